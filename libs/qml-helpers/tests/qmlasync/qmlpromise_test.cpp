/*
 * Tests QmlPromise, a QML-writable producer whose result, fulfil and cancel properties settle a
 * QFuture<QVariant> handed out by future(). Each row is a sequence of Steps applied to a fresh
 * promise. The test then checks the property-change log, the state and results of a future taken
 * before the steps, and the final property values. PromiseEnd checks what destroying the promise
 * does to an unfinished or a finished future, and that a QML write to promise.result finishes it.
 */
#include "qmlasynctest.h"

#include <functional>

namespace {

using QmlAsync::QF;
using QmlAsync::QmlPromise;
using namespace QmlAsyncTest;

using Step = std::function<void(QmlPromise&)>;

// Steps are closures, so a table row can list operations to run in order on the promise under
// test.
Step result(const QVariant& value)
{
    return [value](QmlPromise& p) { p.setResult(value); };
}
Step fulfil(bool value)
{
    return [value](QmlPromise& p) { p.setFulfil(value); };
}
Step cancel(bool value)
{
    return [value](QmlPromise& p) { p.setCancel(value); };
}
// A consumer cancels a future taken from the promise.
const Step consumerCancels = [](QmlPromise& p) { p.future().cancel(); };

// A QVariant holding nullptr. As a result it updates the property without finishing the future
// (NullResultDoesNotFinish), while fulfil(true) stores it as the single result.
const QVariant null = QVariant::fromValue(nullptr);

// steps run in order; log is the expected property-change log; finished, canceled and results
// describe the taken future; the last three are the promise's final properties.
struct PromiseCase
{
    const char* name;
    QList<Step> steps;
    QStringList log;
    bool finished;
    bool canceled;
    QVariantList results;
    QVariant resultProperty;
    bool fulfilProperty;
    bool cancelProperty;
};

void PrintTo(const PromiseCase& c, std::ostream* os)
{
    *os << c.name;
}

class Promise : public testing::TestWithParam<PromiseCase>
{};

TEST_P(Promise, PropertiesSignalsAndFuture)
{
    const PromiseCase& c = GetParam();
    QmlPromise promise;
    // Taken before any step, so each row also shows that an early future sees later settlement.
    const QFuture<QVariant> taken = promise.future();
    QStringList log;
    record(log, &promise, &QmlPromise::fulfilChanged, "fulfil");
    record(log, &promise, &QmlPromise::cancelChanged, "cancel");
    record(log, &promise, &QmlPromise::resultChanged, "result");

    for (const Step& step : c.steps)
        step(promise);

    EXPECT_EQ(log, c.log);
    // The future counts as started even in the Fresh row with no steps, and finished and running
    // are always opposite here.
    EXPECT_TRUE(taken.isStarted());
    EXPECT_EQ(taken.isFinished(), c.finished);
    EXPECT_EQ(taken.isRunning(), !c.finished);
    EXPECT_EQ(taken.isCanceled(), c.canceled);
    EXPECT_EQ(taken.resultCount(), c.results.size());
    // Results are compared only for a fulfilled future. CancelThenResult keeps 42 in the property,
    // yet its count check expects no results.
    if (c.finished && !c.canceled)
        EXPECT_EQ(taken.results(), QList<QVariant>(c.results));
    EXPECT_EQ(text(promise.result()), text(c.resultProperty));
    EXPECT_EQ(promise.fulfil(), c.fulfilProperty);
    EXPECT_EQ(promise.cancel(), c.cancelProperty);
    EXPECT_TRUE(promise.future() == taken) << "every future shares one state";
}

// The first settlement wins. A later result only updates the property, and the future keeps 42.
// Cancel after fulfil leaves the future uncanceled. fulfil(true) after a consumer cancel still
// sets null and flips fulfil, but the future keeps zero results. false on a fresh promise emits
// nothing.
const PromiseCase promiseCases[] = {
    {"Fresh", {}, {}, false, false, {}, {}, false, false},
    {"ResultFulfils", {result(42)}, {"result(42)"}, true, false, {42}, 42, false, false},
    {"FulfilGivesNull",
     {fulfil(true)},
     {"result(null)", "fulfil(true)"},
     true,
     false,
     {null},
     null,
     true,
     false},
    {"ResultThenFulfilKeepsTheResult",
     {result(42), fulfil(true)},
     {"result(42)", "fulfil(true)"},
     true,
     false,
     {42},
     42,
     true,
     false},
    {"Cancel", {cancel(true)}, {"cancel(true)"}, true, true, {}, {}, false, true},
    {"CancelThenResult",
     {cancel(true), result(42)},
     {"cancel(true)", "result(42)"},
     true,
     true,
     {},
     42,
     false,
     true},
    {"SameResultTwice",
     {result(42), result(42)},
     {"result(42)"},
     true,
     false,
     {42},
     42,
     false,
     false},
    {"LaterResultOnlyChangesTheProperty",
     {result(42), result(7)},
     {"result(42)", "result(7)"},
     true,
     false,
     {42},
     7,
     false,
     false},
    {"FulfilFalseOnFresh", {fulfil(false)}, {}, false, false, {}, {}, false, false},
    {"CancelFalseOnFresh", {cancel(false)}, {}, false, false, {}, {}, false, false},
    {"NullResultDoesNotFinish",
     {result(null)},
     {"result(null)"},
     false,
     false,
     {},
     null,
     false,
     false},
    {"UndefinedResultIsNoChange", {result(QVariant())}, {}, false, false, {}, {}, false, false},
    {"FulfilledStaysFulfilled",
     {fulfil(true), fulfil(false), cancel(true)},
     {"result(null)", "fulfil(true)", "fulfil(false)", "cancel(true)"},
     true,
     false,
     {null},
     null,
     false,
     true},
    {"ConsumerCanceledThenFulfil",
     {consumerCancels, fulfil(true)},
     {"result(null)", "fulfil(true)"},
     true,
     true,
     {},
     null,
     true,
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Promise, testing::ValuesIn(promiseCases),
                         [](const auto& info) { return std::string(info.param.name); });

class PromiseEnd : public QmlAsyncFixture
{};

TEST_F(PromiseEnd, UnfinishedFutureEndsCanceled)
{
    auto promise = std::make_unique<QmlPromise>();
    const QFuture<QVariant> taken = promise->future();
    // The registry wrapper reports the future's state. One loop turn brings it to Running.
    const auto wrapper = registry().createFutureWrapper(QVariant::fromValue(taken));
    processEvents();
    ASSERT_EQ(wrapper->getState(), QF::Running);

    // Destroying an unsettled promise cancels and finishes its future with no results.
    promise.reset();
    EXPECT_TRUE(taken.isCanceled());
    EXPECT_TRUE(taken.isFinished());
    EXPECT_EQ(taken.resultCount(), 0);
    wrapper->waitEL(); // ends: nobody else could have finished it
    EXPECT_EQ(wrapper->getState(), QF::FinishedCanceled);
}

TEST_F(PromiseEnd, FinishedFutureKeepsItsResult)
{
    QFuture<QVariant> taken;
    {
        QmlPromise promise;
        taken = promise.future();
        // A promise destroyed after setResult leaves its future fulfilled with 42, not canceled.
        promise.setResult(42);
    }
    EXPECT_FALSE(taken.isCanceled());
    EXPECT_EQ(taken.result(), QVariant(42));
}

TEST_F(PromiseEnd, QmlWritesFinishTheFuture)
{
    QObject* root = create(R"(
        QtObject {
            property QtObject promise: QmlPromise {}
            property var taken: promise.future
            function fulfilWith(value) { promise.result = value }
        }
    )");
    ASSERT_TRUE(root);
    const QVariant taken = root->property("taken");
    // From QML, promise.future is a QFuture<QVariant> inside a QVariant, so C++ can unwrap and
    // follow the same future.
    ASSERT_STREQ(taken.typeName(), "QFuture<QVariant>");
    const auto future = taken.value<QFuture<QVariant>>();
    EXPECT_TRUE(future.isRunning());

    // The future itself finishes synchronously on the QML write, unlike a watcher's state, which
    // waits for the event loop.
    QMetaObject::invokeMethod(root, "fulfilWith", Q_ARG(QVariant, QVariant(QStringLiteral("x"))));
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(future.result(), QVariant(QStringLiteral("x")));
}

} // namespace
