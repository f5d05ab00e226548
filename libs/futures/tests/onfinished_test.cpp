/*
 * Tests onFinished and onCanceled, which attach a handler to a QFuture and run it in the thread of
 * a context QObject. onFinished hands its handler an optional holding the future's first result,
 * which is empty when the future was canceled or has no result. For an already finished future the
 * handler runs inside the call, unless Qt::QueuedConnection is passed; for a pending one it runs
 * only from the event loop. Destroying the context drops a handler that has not yet run, together
 * with its captures.
 */
#include "testsupport.h"

#include <futures/onfinished.h>
#include <futures/promise.h>
#include <futures/readyfuture.h>

#include <QObject>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace FuturesTest {

namespace {

class OnFinishedTest : public testing::Test
{
protected:
    // Destroying the context drops any handler still attached, and the event pass clears queued
    // calls before the next test.
    void TearDown() override
    {
        context.reset();
        processEvents();
    }

    auto record()
    {
        // Each call appends, so a size of exactly one also proves the handler ran once.
        return [this](const std::optional<int>& outcome) { outcomes.push_back(outcome); };
    }

    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    std::vector<std::optional<int>> outcomes;
};

} // namespace

TEST_F(OnFinishedTest, FinishedFutureRunsTheHandlerAtOnce)
{
    // The future is already finished, so the handler runs inside onFinished and its outcome can be
    // checked straight after.
    FutureTools::onFinished(QtTools::createReadyFuture(3), context.get(), record());
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], 3);
}

TEST_F(OnFinishedTest, PendingFutureRunsTheHandlerFromTheEventLoop)
{
    ManualFuture<int> source;
    FutureTools::onFinished(source.future(), context.get(), record());
    source.finish(4);
    EXPECT_TRUE(outcomes.empty()); // never inside the producer's report
    ASSERT_TRUE(waitFor([&] { return !outcomes.empty(); }));
    // Extra event processing after the first outcome would expose a second, unwanted call.
    processEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], 4);
}

// What the handler receives for the ways a future can end.
struct OutcomeCase
{
    const char* name;
    std::vector<int> results;
    bool canceled;
    std::optional<int> expected;
};

class OnFinishedOutcome : public OnFinishedTest, public testing::WithParamInterface<OutcomeCase>
{};

TEST_P(OnFinishedOutcome, HandlerGetsTheFirstResultUnlessCanceled)
{
    // Each case runs twice, with the future settled before and after onFinished, since both paths
    // must hand over the same outcome.
    for (const bool finishedBefore : {true, false}) {
        SCOPED_TRACE(finishedBefore ? "finished before" : "pending");
        outcomes.clear();
        ManualFuture<int> source;
        const auto settle = [&] {
            // Results are reported first, then the cancel, then the finish, so
            // CanceledAfterAResult has a result yet must still hand nullopt.
            for (const int result : GetParam().results)
                source.interface().reportResult(result);
            if (GetParam().canceled)
                source.interface().reportCanceled();
            source.interface().reportFinished();
        };
        if (finishedBefore)
            settle();
        FutureTools::onFinished(source.future(), context.get(), record());
        if (!finishedBefore)
            settle();
        ASSERT_TRUE(waitFor([&] { return !outcomes.empty(); }));
        processEvents();
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_EQ(outcomes[0], GetParam().expected);
    }
}

// ThreeResults expects 7, the first of 7, 8 and 9; any cancel gives nullopt, even one that follows
// a result.
INSTANTIATE_TEST_SUITE_P(
    Endings, OnFinishedOutcome,
    testing::Values(OutcomeCase{"OneResult", {5}, false, 5},
                    OutcomeCase{"ThreeResults", {7, 8, 9}, false, 7},
                    OutcomeCase{"Canceled", {}, true, std::nullopt},
                    OutcomeCase{"CanceledAfterAResult", {6}, true, std::nullopt},
                    OutcomeCase{"FinishedWithoutResult", {}, false, std::nullopt}),
    [](const testing::TestParamInfo<OutcomeCase>& info) { return info.param.name; });

TEST_F(OnFinishedTest, ContextDeathDropsThePendingHandler)
{
    ManualFuture<int> source;
    // The handler holds the only other reference, so use_count shows whether the closure exists: 2
    // while attached, 1 once the context is destroyed.
    const auto captured = std::make_shared<int>(0);
    FutureTools::onFinished(
        source.future(), context.get(),
        [this, captured](const std::optional<int>& outcome) { outcomes.push_back(outcome); });
    EXPECT_EQ(captured.use_count(), 2);

    context.reset();
    EXPECT_EQ(captured.use_count(), 1); // the handler is gone with its closure
    source.finish(1);
    processEvents();
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(OnFinishedTest, DroppedHandlerAbandonsTheCapturedPromise)
{
    ManualFuture<int> source;
    QFuture<bool> answer;
    {
        QtTools::Promise<bool> promise;
        answer = promise.future();
        FutureTools::onFinished(
            source.future(), context.get(),
            [promise](const std::optional<int>&) mutable { promise.finish(true); });
    }
    // Destroying the context destroys the closure and its promise copy without finish ever being
    // called, and the test expects that to leave the answer canceled and finished.
    context.reset();
    expectCanceledAndFinished(answer);
}

TEST_F(OnFinishedTest, HandlerResultIsIgnored)
{
    int calls = 0;
    FutureTools::onFinished(QtTools::createReadyFuture(1), context.get(),
                            [&calls](std::optional<int> outcome) { return calls += *outcome; });
    EXPECT_EQ(calls, 1);
}

TEST_F(OnFinishedTest, QueuedFinishedFutureWaitsForTheEventLoop)
{
    FutureTools::onFinished(QtTools::createReadyFuture(5), context.get(), record(),
                            Qt::QueuedConnection);
    EXPECT_TRUE(outcomes.empty()); // the caller is never re-entered
    processEvents();
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], 5);
}

// Queued, a pending future's handler runs from the watcher's own event, as
// soon as an unqueued one would: a call posted after the future finished
// still comes after it.
TEST_F(OnFinishedTest, QueuedPendingFutureIsNotOvertaken)
{
    ManualFuture<int> source;
    std::vector<int> order;
    FutureTools::onFinished(
        source.future(), context.get(), [&order](const std::optional<int>&) { order.push_back(1); },
        Qt::QueuedConnection);
    source.finish(6);
    // Posted after the source finished, so it must run second, behind the handler's queued call.
    QMetaObject::invokeMethod(
        context.get(), [&order] { order.push_back(2); }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(OnFinishedTest, QueuedHandlerIsDroppedWithItsContext)
{
    // Queued, even a finished future's handler is only posted, so destroying the context before
    // events run drops it.
    FutureTools::onFinished(QtTools::createReadyFuture(7), context.get(), record(),
                            Qt::QueuedConnection);
    context.reset();
    processEvents();
    EXPECT_TRUE(outcomes.empty());
}

// A consumer's cancel reaches the handler once, from the event loop; a
// future that ends otherwise, or a context that goes first, calls nothing,
// and nothing of the watch stays behind.
struct CanceledCase
{
    const char* name;
    // Ends the watch by a consumer's cancel, by a normal finish, or by destroying the context
    // before canceling.
    std::function<void(ManualFuture<int>&, std::unique_ptr<QObject>&)> end;
    // Handler calls expected after the ending; only a consumer's cancel gives 1.
    int calls;
};

class OnCanceledTest : public OnFinishedTest, public testing::WithParamInterface<CanceledCase>
{};

TEST_P(OnCanceledTest, CallsTheHandlerForAConsumersCancelOnly)
{
    ManualFuture<int> source;
    int calls = 0;
    FutureTools::onCanceled(source.future(), context.get(), [&calls] { ++calls; });
    GetParam().end(source, context);
    EXPECT_EQ(calls, 0); // never inside the cancel
    processEvents();
    EXPECT_EQ(calls, GetParam().calls);
    // After a cancel has been handled, finishing the source must not call the handler a second
    // time.
    if (GetParam().calls == 1)
        source.finish(1);
    processEvents();
    EXPECT_EQ(calls, GetParam().calls);
    // An empty child list shows the watch removed itself; there is nothing to check when the
    // context is already gone.
    if (context)
        EXPECT_TRUE(context->children().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    OnCanceled, OnCanceledTest,
    testing::Values(CanceledCase{"ConsumersCancel",
                                 [](ManualFuture<int>& source, std::unique_ptr<QObject>&) {
                                     source.future().cancel();
                                 },
                                 1},
                    CanceledCase{"Finished",
                                 [](ManualFuture<int>& source, std::unique_ptr<QObject>&) {
                                     source.finish(2);
                                 },
                                 0},
                    CanceledCase{"ContextGoneFirst",
                                 [](ManualFuture<int>& source, std::unique_ptr<QObject>& context) {
                                     context.reset();
                                     source.future().cancel();
                                 },
                                 0}),
    [](const testing::TestParamInfo<CanceledCase>& info) { return info.param.name; });

// The handler runs in the context object's thread, whether the future had
// finished before or finishes later.
class OnFinishedInAnotherThread : public testing::TestWithParam<bool>
{};

TEST_P(OnFinishedInAnotherThread, RunsTheHandlerThere)
{
    const bool finishedBefore = GetParam();
    QThread worker;
    worker.start();
    // Created raw and moved to the worker, so the handler runs in that thread and the context must
    // be deleted there rather than by a smart pointer here.
    auto* context = new QObject;
    context->moveToThread(&worker);

    // Atomics, because the handler writes from the worker thread while the main thread polls them.
    std::atomic<QThread*> handlerThread{nullptr};
    std::atomic<int> value{0};
    ManualFuture<int> source;
    if (finishedBefore)
        source.finish(11);
    FutureTools::onFinished(source.future(), context, [&](const std::optional<int>& outcome) {
        // value_or(-1) makes a missing result show as -1, so a wrong outcome fails the check
        // against 11.
        value = outcome.value_or(-1);
        handlerThread = QThread::currentThread();
    });
    if (!finishedBefore)
        source.finish(11);

    ASSERT_TRUE(waitFor([&] { return handlerThread.load() != nullptr; }));
    EXPECT_EQ(handlerThread.load(), &worker);
    EXPECT_EQ(value.load(), 11);

    // Connected before quit, so the worker's finished signal hands the context to deleteLater;
    // waiting for the thread and processing events then let that deletion run before the stack
    // objects go.
    QObject::connect(&worker, &QThread::finished, context, &QObject::deleteLater);
    worker.quit();
    ASSERT_TRUE(worker.wait(10000));
    processEvents();
}

INSTANTIATE_TEST_SUITE_P(Sources, OnFinishedInAnotherThread, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "FinishedBefore" : "Pending";
                         });

} // namespace FuturesTest
