/*
 * Tests convertFuture, which turns a QFuture of one type into a QFuture of another through a
 * converter, with a context QObject owning the conversion. Each test builds a source, either
 * ready, default-constructed or a ManualFuture it settles by hand. It converts that source with
 * evenToText or a lambda, then checks the target's started, canceled and finished flags, its
 * result and how often the converter ran. Conversions are children of the fixture's context, so
 * conversionsAlive shows when one has gone, and destroying the context ends one that is still
 * waiting. A pending source is only converted from the event loop, so those tests wait or process
 * events before checking.
 */
#include "testsupport.h"

#include <futures/futureconverter.h>
#include <futures/readyfuture.h>

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace FuturesTest {

namespace {

class FutureConverterTest : public testing::Test
{
protected:
    // Destroying the context first ends any conversion still parented to it. The event pass then
    // lets deferred deletions and queued calls run before the next test starts.
    void TearDown() override
    {
        context.reset();
        processEvents();
    }

    // Counts its calls; refuses odd numbers.
    auto evenToText()
    {
        // A nullopt answer is what the refusal tests expect to cancel the target; for example 4
        // becomes "4" while 3 gives nullopt.
        return [this](const int& value) -> std::optional<QString> {
            ++calls;
            if (value % 2 != 0)
                return std::nullopt;
            return QString::number(value);
        };
    }

    // Each live conversion is a child of the context, so the child count is the number of
    // conversions not yet deleted.
    int conversionsAlive() const { return context->children().size(); }

    // Created afresh for every test; TearDown resets it, and some tests reset it early to end a
    // conversion that is still waiting.
    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    int calls = 0;
};

} // namespace

// A ready source is converted inside the convertFuture call itself, so the call count and result
// are checked before any event processing.
TEST_F(FutureConverterTest, FinishedSourceIsConvertedAtOnce)
{
    const QFuture<QString> target =
        QtTools::convertFuture(context.get(), QtTools::createReadyFuture(4), evenToText());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(target.isStarted());
    expectFinishedWith(target, QStringLiteral("4"));

    // The finished conversion lingers as a child until the event loop deletes it, so the count
    // drops from 1 to 0 only after processEvents.
    EXPECT_EQ(conversionsAlive(), 1);
    processEvents();
    EXPECT_EQ(conversionsAlive(), 0);
}

TEST_F(FutureConverterTest, PendingSourceIsConvertedFromTheEventLoop)
{
    ManualFuture<int> source;
    const QFuture<QString> target =
        QtTools::convertFuture(context.get(), source.future(), evenToText());
    EXPECT_TRUE(target.isStarted());
    EXPECT_FALSE(target.isFinished());

    // Finishing the source only queues the conversion; waitForFinished has to run the event loop
    // before the converter is called.
    source.finish(10);
    EXPECT_EQ(calls, 0); // never inside the producer's report
    ASSERT_TRUE(waitForFinished(target));
    EXPECT_EQ(calls, 1);
    expectFinishedWith(target, QStringLiteral("10"));
    processEvents();
    EXPECT_EQ(conversionsAlive(), 0);
}

TEST_F(FutureConverterTest, CanceledSourceEndsTheTargetWithoutConverting)
{
    const QFuture<QString> target =
        QtTools::convertFuture(context.get(), QFuture<int>(), evenToText());
    EXPECT_TRUE(target.isStarted());
    expectCanceledAndFinished(target);
    EXPECT_EQ(calls, 0);
}

TEST_F(FutureConverterTest, SourceCanceledLaterCancelsTheTargetAtOnce)
{
    ManualFuture<int> source;
    const QFuture<QString> target =
        QtTools::convertFuture(context.get(), source.future(), evenToText());
    source.interface().reportCanceled(); // the producer has not finished yet

    // The cancel reaches the target through the event loop, but the target stays unfinished
    // because the source never reports finished.
    ASSERT_TRUE(waitFor([&] { return target.isCanceled(); }));
    EXPECT_FALSE(target.isFinished());

    context.reset(); // only the conversion's end finishes it
    expectCanceledAndFinished(target);
    EXPECT_EQ(calls, 0);
}

TEST_F(FutureConverterTest, TargetMirrorsALateStart)
{
    // NoState keeps the source unstarted, so the target must not report started either until the
    // source's reportStarted is relayed through the event loop.
    ManualFuture<int> source{QFutureInterfaceBase::NoState};
    const QFuture<QString> target =
        QtTools::convertFuture(context.get(), source.future(), evenToText());
    EXPECT_FALSE(target.isStarted());

    source.interface().reportStarted();
    ASSERT_TRUE(waitFor([&] { return target.isStarted(); }));
    source.finish(2);
    ASSERT_TRUE(waitForFinished(target));
    expectFinishedWith(target, QStringLiteral("2"));
}

// A refused value or a source without any result cancels the target; only a
// source that was being watched is marked canceled in turn.
struct RefusalCase
{
    const char* name;
    // True settles the source before convertFuture, taking the immediate path; false settles it
    // while the conversion waits.
    bool sourceFinishedBefore;
    // True finishes with 3, which evenToText refuses; false finishes with no result, so the
    // converter is never reached.
    bool sourceHasResult;
};

class FutureConverterRefusal : public FutureConverterTest,
                               public testing::WithParamInterface<RefusalCase>
{};

TEST_P(FutureConverterRefusal, CancelsTheTarget)
{
    const RefusalCase& c = GetParam();
    ManualFuture<int> source;
    const auto settle = [&] {
        if (c.sourceHasResult)
            source.finish(3); // odd: refused
        else
            source.finishEmpty();
    };
    if (c.sourceFinishedBefore)
        settle();

    const QFuture<QString> target =
        QtTools::convertFuture(context.get(), source.future(), evenToText());
    if (!c.sourceFinishedBefore) {
        EXPECT_FALSE(target.isFinished());
        settle();
        ASSERT_TRUE(waitForFinished(target));
    }

    expectCanceledAndFinished(target);
    // Only a source with a result reaches the converter; an empty source ends the target without
    // calling it.
    EXPECT_EQ(calls, c.sourceHasResult ? 1 : 0);
    // For RefusedPendingSource the 3 arrives through the event loop, calls becomes 1, the target
    // ends canceled and the source must read canceled. For RefusedFinishedSource the same refusal
    // leaves the source uncanceled.
    EXPECT_EQ(source.future().isCanceled(), !c.sourceFinishedBefore);
}

// The last argument names each instance after its case's name field, so a failure reads as
// Sources/FutureConverterRefusal.CancelsTheTarget/RefusedPendingSource.
INSTANTIATE_TEST_SUITE_P(
    Sources, FutureConverterRefusal,
    testing::Values(RefusalCase{"RefusedFinishedSource", true, true},
                    RefusalCase{"RefusedPendingSource", false, true},
                    RefusalCase{"FinishedSourceWithoutResult", true, false},
                    RefusalCase{"PendingSourceFinishingWithoutResult", false, false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST_F(FutureConverterTest, ConsumerCancelIsPassedBackToTheSource)
{
    ManualFuture<int> source;
    QFuture<QString> target = QtTools::convertFuture(context.get(), source.future(), evenToText());

    // The target's cancel is passed back to the source from the event loop, which is why the test
    // waits for it instead of checking at once.
    target.cancel();
    ASSERT_TRUE(waitFor([&] { return source.future().isCanceled(); }));
    EXPECT_FALSE(target.isFinished()); // until the source finishes

    // Finishing with no result lets the conversion end; the target was already canceled, so it
    // finishes canceled and the converter is skipped.
    source.interface().reportFinished();
    ASSERT_TRUE(waitForFinished(target));
    expectCanceledAndFinished(target);
    EXPECT_EQ(calls, 0);
    // The finished conversion is deleted later, so events must run before the context has no child
    // left.
    processEvents();
    EXPECT_EQ(conversionsAlive(), 0);
}

TEST_F(FutureConverterTest, ContextDeathCancelsBothEnds)
{
    ManualFuture<int> source;
    const QFuture<QString> target =
        QtTools::convertFuture(context.get(), source.future(), evenToText());

    // Destroying the context ends the conversion synchronously: the target is canceled and
    // finished and the source canceled, all without event processing.
    context.reset();
    expectCanceledAndFinished(target);
    EXPECT_TRUE(source.future().isCanceled());

    // A result arriving after the context is gone must find nothing left to call, so the count
    // stays 0.
    source.finish(2);
    processEvents();
    EXPECT_EQ(calls, 0);
}

TEST_F(FutureConverterTest, CancelRacingTheSourcesFinishStillConverts)
{
    ManualFuture<int> source;
    QFuture<QString> target = QtTools::convertFuture(context.get(), source.future(), evenToText());

    source.finish(6);
    target.cancel(); // before the finished notification was handled
    ASSERT_TRUE(waitForFinished(target));
    // The source had already finished, so the converter still runs once, yet the target ends
    // canceled because the consumer's cancel stands.
    EXPECT_EQ(calls, 1);
    expectCanceledAndFinished(target);
}

struct VoidSourceCase
{
    const char* name;
    bool finishedBefore;
};

class FutureConverterVoidSource : public FutureConverterTest,
                                  public testing::WithParamInterface<VoidSourceCase>
{};

TEST_P(FutureConverterVoidSource, CallsTheConverterWithoutArgument)
{
    ManualFuture<void> source;
    if (GetParam().finishedBefore)
        source.finish();
    // A void source passes no value, so the converter takes no parameter; its optional answer is
    // handled as for any other source.
    const QFuture<int> target = QtTools::convertFuture(context.get(), source.future(), [this] {
        ++calls;
        return std::optional<int>(42);
    });
    if (!GetParam().finishedBefore) {
        EXPECT_EQ(calls, 0);
        source.finish();
        ASSERT_TRUE(waitForFinished(target));
    }
    EXPECT_EQ(calls, 1);
    expectFinishedWith(target, 42);
}

INSTANTIATE_TEST_SUITE_P(Sources, FutureConverterVoidSource,
                         testing::Values(VoidSourceCase{"Finished", true},
                                         VoidSourceCase{"Pending", false}),
                         [](const testing::TestParamInfo<VoidSourceCase>& info) {
                             return info.param.name;
                         });

TEST_F(FutureConverterTest, CanceledVoidSourceSkipsTheConverter)
{
    ManualFuture<void> source;
    const QFuture<int> target = QtTools::convertFuture(context.get(), source.future(), [this] {
        ++calls;
        // This converter returns a plain int rather than an optional, and it is never reached
        // because the source ends canceled.
        return 1;
    });
    source.cancel();
    ASSERT_TRUE(waitForFinished(target));
    expectCanceledAndFinished(target);
    EXPECT_EQ(calls, 0);
}

TEST_F(FutureConverterTest, PlainValueConverterNeverRefuses)
{
    const QFuture<QStringList> target =
        QtTools::convertFuture(context.get(), QtTools::createReadyFuture(true), [](bool ok) {
            // A converter returning a plain value has no way to refuse; even the empty list for
            // true becomes the target's result.
            return ok ? QStringList() : QStringList{QStringLiteral("failed")};
        });
    expectFinishedWith(target, QStringList());
}

// A converter answering a future answers a plain value: the target holds
// that future as it is, whatever state it is in, and is never refused.
struct FutureAnswerCase
{
    const char* name;
    // Called inside the converter, so each run builds its own answer future.
    std::function<QFuture<QStringList>()> answer;
    bool answerFinished;
    bool answerCanceled;
};

class FutureConverterFutureAnswer : public FutureConverterTest,
                                    public testing::WithParamInterface<FutureAnswerCase>
{};

TEST_P(FutureConverterFutureAnswer, TargetHoldsTheAnsweredFuture)
{
    const FutureAnswerCase& c = GetParam();
    // The converter captures by reference, which holds only because the ready source makes
    // convertFuture call it before returning.
    const auto answer = c.answer;
    const QFuture<QFuture<QStringList>> target = QtTools::convertFuture(
        context.get(), QtTools::createReadyFuture(1), [&](int) { return answer(); });
    ASSERT_TRUE(target.isFinished());
    EXPECT_FALSE(target.isCanceled());
    ASSERT_EQ(target.resultCount(), 1);

    const QFuture<QStringList> held = target.resultAt(0);
    EXPECT_EQ(held.isFinished(), c.answerFinished);
    EXPECT_EQ(held.isCanceled(), c.answerCanceled);
    // A result is read only from an answer that finished without being canceled.
    if (c.answerFinished && !c.answerCanceled)
        expectFinishedWith(held, QStringList{QStringLiteral("ready")});
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FutureConverterFutureAnswer,
    testing::Values(FutureAnswerCase{"Ready",
                                     [] {
                                         return QtTools::createReadyFuture(
                                             QStringList{QStringLiteral("ready")});
                                     },
                                     true, false},
                    FutureAnswerCase{"Canceled",
                                     [] { return QtTools::createCanceledFuture<QStringList>(); },
                                     true, true},
                    FutureAnswerCase{"Pending", [] { return ManualFuture<QStringList>().future(); },
                                     false, false}),
    [](const testing::TestParamInfo<FutureAnswerCase>& info) { return info.param.name; });

TEST_F(FutureConverterTest, EmptyConverterFunctionThrowsWhenDue)
{
    const std::function<std::optional<QString>(const int&)> empty;
    // An empty std::function throws only when it is called, and the ready source makes that happen
    // inside convertFuture, so the exception leaves the call.
    EXPECT_THROW(QtTools::convertFuture(context.get(), QtTools::createReadyFuture(1), empty),
                 std::bad_function_call);
    // The failed conversion leaves no child behind on the context.
    EXPECT_EQ(conversionsAlive(), 0);
}

TEST_F(FutureConverterTest, SourceFinishedInAnotherThreadConvertsInTheContextThread)
{
    ManualFuture<int> source;
    QThread* converterThread = nullptr;
    const QFuture<QString> target =
        QtTools::convertFuture(context.get(), source.future(), [&](const int& value) {
            // Records which thread runs the converter, so the test can compare it with the
            // context's thread.
            converterThread = QThread::currentThread();
            return QString::number(value);
        });

    // The producer thread finishes the source, but the converter must still run in the context's
    // thread, here the test's main thread, which waitForFinished drives.
    std::unique_ptr<QThread> producer(QThread::create([&source] { source.finish(12); }));
    producer->start();
    // Joining the producer, for up to ten seconds, makes sure the finish has happened before the
    // main thread looks for the result.
    ASSERT_TRUE(producer->wait(10000));

    ASSERT_TRUE(waitForFinished(target));
    EXPECT_EQ(converterThread, QThread::currentThread());
    expectFinishedWith(target, QStringLiteral("12"));
}

} // namespace FuturesTest
