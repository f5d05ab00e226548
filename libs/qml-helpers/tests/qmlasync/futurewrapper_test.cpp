/*
 * Checks FutureWrapper, the object the registry builds around a QFuture held in a QVariant. The
 * wrapper reports the future's state and flags at once, but it announces state changes through
 * stateChanged only from the event loop, never inside the change itself. Results are read once the
 * future finishes, both raw and through the registered converter. Further tests cover the result
 * of each supported type, getFuture and getWatcher, and the waiting calls waitEL and
 * waitForFinished. Source<T> supplies the futures that the tests start, pause, finish or cancel.
 */
#include "qmlasynctest.h"

#include <QEventLoop>
#include <QSignalSpy>

#include <functional>
#include <thread>

namespace {

using QmlAsync::FutureWrapper;
using QmlAsync::QF;
using namespace QmlAsyncTest;

class FutureWrapperTest : public QmlAsyncFixture
{
protected:
    // EXPECT_TRUE only records a failure, so a null wrapper still reaches the caller.
    std::shared_ptr<FutureWrapper> wrap(const QVariant& value)
    {
        auto wrapper = registry().createFutureWrapper(value);
        EXPECT_TRUE(wrapper);
        return wrapper;
    }
};

// A QFuture<int> brought into one state before it is wrapped.
struct StateCase
{
    const char* name;
    std::function<void(Source<int>&)> prepare;
    // The QF enum value that getState must give, followed by the expected flags.
    int state;
    bool started, running, paused, finished, canceled, fulfilled;
    int emissions; // stateChanged once the event loop has run
    QVariant result;
};

void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class WrapperState : public FutureWrapperTest, public testing::WithParamInterface<StateCase>
{};

TEST_P(WrapperState, ExactAtOnceAndAnnouncedFromTheEventLoop)
{
    const StateCase& c = GetParam();
    Source<int> source;
    c.prepare(source);
    // The wrapper is made only after prepare, so it must read the future's current state rather
    // than wait for a transition.
    const auto wrapper = wrap(source.variant());
    QSignalSpy spy(wrapper.get(), &FutureWrapper::stateChanged);

    EXPECT_EQ(wrapper->getState(), c.state);
    EXPECT_EQ(wrapper->isStarted(), c.started);
    EXPECT_EQ(wrapper->isRunning(), c.running);
    EXPECT_EQ(wrapper->isPaused(), c.paused);
    EXPECT_EQ(wrapper->isFinished(), c.finished);
    EXPECT_EQ(wrapper->isCanceled(), c.canceled);
    EXPECT_EQ(wrapper->isFulfilled(), c.fulfilled);
    EXPECT_EQ(wrapper->resultRaw(), c.result);
    EXPECT_EQ(wrapper->resultConverted(), c.result);
    // The spy is attached right after wrap returns, so an announcement of the initial state must
    // have been queued rather than emitted.
    EXPECT_EQ(spy.count(), 0) << "never during construction";

    processEvents();
    // Every state except Pending gets one queued announcement of the state found at wrapping.
    EXPECT_EQ(spy.count(), c.emissions);
    EXPECT_EQ(wrapper->getState(), c.state);
}

// reportCanceled without finishing leaves the state Running while isCanceled is already true.
// Finishing with no result still counts as fulfilled, with an empty result.
const StateCase stateCases[] = {
    {"Pending", [](Source<int>&) {}, QF::Pending, false, false, false, false, false, false, 0, {}},
    {"Running",
     [](Source<int>& s) { s.start(); },
     QF::Running,
     true,
     true,
     false,
     false,
     false,
     false,
     1,
     {}},
    {"Paused",
     [](Source<int>& s) { s.start().setPaused(true); },
     QF::Paused,
     true,
     true,
     true,
     false,
     false,
     false,
     1,
     {}},
    {"FulfilledBeforeWrapping", [](Source<int>& s) { s.start().finish(42); }, QF::FinishedFulfilled,
     true, false, false, true, false, true, 1, 42},
    {"CanceledAndFinished",
     [](Source<int>& s) { s.start().cancel(); },
     QF::FinishedCanceled,
     true,
     false,
     false,
     true,
     true,
     false,
     1,
     {}},
    {"CanceledStillRunning",
     [](Source<int>& s) { s.start().interface().reportCanceled(); },
     QF::Running,
     true,
     true,
     false,
     false,
     true,
     false,
     1,
     {}},
    // Results that are there already are not read before the end.
    {"RunningWithAResult",
     [](Source<int>& s) { s.start().interface().reportResult(7); },
     QF::Running,
     true,
     true,
     false,
     false,
     false,
     false,
     1,
     {}},
    {"FinishedWithoutResult",
     [](Source<int>& s) { s.start().finish(); },
     QF::FinishedFulfilled,
     true,
     false,
     false,
     true,
     false,
     true,
     1,
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, WrapperState, testing::ValuesIn(stateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FutureWrapperTest, RunningThenFulfilledAnnouncesEachState)
{
    Source<bool> source;
    source.start();
    const auto wrapper = wrap(source.variant());
    QList<int> states;
    QObject::connect(wrapper.get(), &FutureWrapper::stateChanged,
                     [&]() { states << wrapper->getState(); });
    processEvents();
    EXPECT_EQ(states, QList<int>({QF::Running}));

    source.finish(true);
    // getState follows the finish immediately, while the signal waits for the event loop.
    EXPECT_EQ(wrapper->getState(), QF::FinishedFulfilled);
    EXPECT_EQ(states, QList<int>({QF::Running})) << "never inside the change";
    processEvents();
    EXPECT_EQ(states, QList<int>({QF::Running, QF::FinishedFulfilled}));
    EXPECT_EQ(wrapper->resultRaw(), QVariant(true));
    EXPECT_EQ(wrapper->resultConverted(), QVariant(true));
}

TEST_F(FutureWrapperTest, FinishedOnAnotherThread)
{
    Source<QString> source;
    source.start();
    const auto wrapper = wrap(source.variant());
    processEvents();
    QSignalSpy spy(wrapper.get(), &FutureWrapper::stateChanged);

    std::thread producer([&source]() { source.finish(QStringLiteral("far")); });
    // join makes the finish complete before the checks, yet the signal still needs this thread's
    // event loop to arrive.
    producer.join();
    EXPECT_EQ(spy.count(), 0);
    processEvents();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(wrapper->resultRaw(), QVariant(QStringLiteral("far")));
}

TEST_F(FutureWrapperTest, PausedAndResumed)
{
    Source<int> source;
    source.start();
    const auto wrapper = wrap(source.variant());
    QList<int> states;
    QObject::connect(wrapper.get(), &FutureWrapper::stateChanged,
                     [&]() { states << wrapper->getState(); });
    processEvents();
    // Events are processed after each step so that every state gets its own emission.
    source.setPaused(true);
    EXPECT_EQ(wrapper->getState(), QF::Paused);
    processEvents();
    source.setPaused(false);
    EXPECT_EQ(wrapper->getState(), QF::Running);
    processEvents();
    EXPECT_EQ(states, QList<int>({QF::Running, QF::Paused, QF::Running}));
}

TEST_F(FutureWrapperTest, ResumeWithoutPauseAnnouncesNothing)
{
    Source<int> source;
    source.start();
    const auto wrapper = wrap(source.variant());
    processEvents();
    QSignalSpy spy(wrapper.get(), &FutureWrapper::stateChanged);
    // setPaused(false) on a future that was never paused leaves it Running, so nothing is
    // announced.
    source.setPaused(false);
    processEvents();
    EXPECT_EQ(spy.count(), 0);
}

// One finished future of each supported type and the QVariant it gives.
struct TypeCase
{
    const char* name;
    std::function<QVariant()> future;
    QVariant result;
    int resultType;
};

void PrintTo(const TypeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Captures the value by copy; the Source is local to the call, and the test relies on the returned
// variant still giving the result.
template <typename T>
std::function<QVariant()> finished(const T& value)
{
    return [value]() {
        Source<T> source;
        source.start().finish(value);
        return source.variant();
    };
}

class WrapperResult : public FutureWrapperTest, public testing::WithParamInterface<TypeCase>
{};

TEST_P(WrapperResult, RawAndConvertedOfEachType)
{
    const TypeCase& c = GetParam();
    const auto wrapper = wrap(c.future());
    // The type is checked apart from equality, so a float result that came back as a double would
    // be caught.
    EXPECT_EQ(wrapper->resultRaw().userType(), c.resultType);
    EXPECT_EQ(wrapper->resultRaw(), c.result);
    EXPECT_EQ(wrapper->resultConverted().userType(), c.resultType);
    EXPECT_EQ(wrapper->resultConverted(), c.result);
    EXPECT_TRUE(wrapper->isFulfilled());
}

const QVariantMap map{{"a", 1}, {"b", "two"}};

// A void future gives a null-pointer variant. A QFuture<QVariant> gives the inner value itself, so
// a held map comes back as a map and a held 3 as an Int.
const TypeCase typeCases[] = {
    {"QString", finished(QStringLiteral("text")), QStringLiteral("text"), QMetaType::QString},
    {"Int", finished(42), 42, QMetaType::Int},
    {"Void",
     []() {
         Source<void> source;
         source.start().finish();
         return source.variant();
     },
     QVariant::fromValue(nullptr), QMetaType::Nullptr},
    {"Bool", finished(true), true, QMetaType::Bool},
    {"Float", finished(1.5f), QVariant::fromValue(1.5f), QMetaType::Float},
    {"Double", finished(2.25), 2.25, QMetaType::Double},
    {"QByteArray", finished(QByteArray("bytes")), QByteArray("bytes"), QMetaType::QByteArray},
    {"QVariantHoldingAMapIsNotNested", finished(QVariant(map)), map, QMetaType::QVariantMap},
    {"QVariantHoldingAnInt", finished(QVariant(3)), 3, QMetaType::Int},
    {"QVariantMap", finished(map), map, QMetaType::QVariantMap},
    {"QSize", finished(QSize(3, 4)), QSize(3, 4), QMetaType::QSize},
};

INSTANTIATE_TEST_SUITE_P(Types, WrapperResult, testing::ValuesIn(typeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FutureWrapperTest, VoidResultsAreNullInEveryState)
{
    Source<void> running;
    running.start();
    Source<void> canceled;
    canceled.start().cancel();
    // Void futures give Nullptr also while running and when canceled, not only once fulfilled.
    for (auto* source : {&running, &canceled}) {
        const auto wrapper = wrap(source->variant());
        EXPECT_EQ(wrapper->resultRaw().userType(), QMetaType::Nullptr);
        EXPECT_EQ(wrapper->resultConverted().userType(), QMetaType::Nullptr);
    }
}

TEST_F(FutureWrapperTest, GetFutureGivesTheSameFuture)
{
    Source<QVariantMap> source;
    const QVariant value = source.variant();
    const auto wrapper = wrap(value);
    const QVariant back = wrapper->getFuture();
    EXPECT_STREQ(back.typeName(), "QFuture<QVariantMap>");
    // The returned variant compares equal to the one wrapped and holds the very future of the
    // source.
    EXPECT_EQ(back, value);
    EXPECT_TRUE(back.value<QFuture<QVariantMap>>() == source.future());
}

TEST_F(FutureWrapperTest, TwoWrappersOfOneValueAreDistinct)
{
    Source<int> source;
    source.start();
    const QVariant value = source.variant();
    const auto first = wrap(value);
    const auto second = wrap(value);
    // Each createFutureWrapper call builds a new wrapper with its own watcher, and both see the
    // finish synchronously through isFinished.
    EXPECT_NE(first, second);
    EXPECT_NE(first->getWatcher(), second->getWatcher());
    source.finish(1);
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->isFinished());
}

TEST_F(FutureWrapperTest, WatcherIsSharedAndWatchesTheFuture)
{
    Source<int> source;
    source.start();
    const auto wrapper = wrap(source.variant());
    const auto watcher = wrapper->getWatcher();
    ASSERT_TRUE(watcher);
    // Two owners: the wrapper and the copy taken here.
    EXPECT_EQ(watcher.use_count(), 2);
    EXPECT_TRUE(watcher->isRunning());
}

TEST_F(FutureWrapperTest, ReleasingTheWrapperLeavesTheFutureAlone)
{
    Source<int> source;
    source.start();
    // The temporary wrapper is dropped at once, and the future must keep running without being
    // canceled.
    wrap(source.variant()).reset();
    processEvents();
    EXPECT_TRUE(source.future().isRunning());
    EXPECT_FALSE(source.future().isCanceled());
}

TEST_F(FutureWrapperTest, WaitElOnAFinishedFutureRunsNoEventLoop)
{
    Source<int> source;
    source.start().finish(1);
    const auto wrapper = wrap(source.variant());
    bool delivered = false;
    QMetaObject::invokeMethod(
        wrapper.get(), [&]() { delivered = true; }, Qt::QueuedConnection);
    // On a finished future waitEL returns without running a local loop, so the queued call stays
    // queued until processEvents.
    wrapper->waitEL();
    EXPECT_FALSE(delivered);
    processEvents();
    EXPECT_TRUE(delivered);
}

TEST_F(FutureWrapperTest, WaitElProcessesEventsUntilTheEnd)
{
    Source<int> source;
    source.start();
    const auto wrapper = wrap(source.variant());
    // Finished by an event that only the local loop can deliver.
    QMetaObject::invokeMethod(
        wrapper.get(), [&]() { source.setPaused(true); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        wrapper.get(), [&]() { source.finish(5); }, Qt::QueuedConnection);
    // Both queued calls run inside waitEL, which returns once the finish arrives.
    wrapper->waitEL();
    EXPECT_TRUE(source.future().isFinished());
    EXPECT_EQ(wrapper->resultRaw(), QVariant(5));
}

TEST_F(FutureWrapperTest, WaitForFinishedReturnsForAFinishedFuture)
{
    Source<int> source;
    source.start().cancel();
    const auto wrapper = wrap(source.variant());
    // Returns for a future that already ended by cancellation.
    wrapper->waitForFinished();
    EXPECT_EQ(wrapper->getState(), QF::FinishedCanceled);
}

} // namespace
