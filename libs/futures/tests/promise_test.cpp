/*
 * Tests QtTools::Promise, a copyable producer handle whose copies share one future. That future is
 * running from the moment the promise is made and ends with the first finish or cancel. It is
 * canceled when the last unsettled copy is destroyed, overwritten or moved from. The cases cover
 * copies, moves, closures holding copies inside timers and threads, and a table of act sequences
 * checking which settlement wins.
 */
#include "testsupport.h"

#include <futures/promise.h>

#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

namespace FuturesTest {
using QtTools::Promise;

TEST(Promise, NewPromiseGivesARunningFuture)
{
    // A fresh promise already reports started and running, so a consumer never sees a
    // not-yet-started future.
    const Promise<int> promise;
    const QFuture<int> future = promise.future();
    EXPECT_TRUE(future.isStarted());
    EXPECT_TRUE(future.isRunning());
    EXPECT_FALSE(future.isFinished());
    EXPECT_FALSE(future.isCanceled());
}

TEST(Promise, DestroyingTheOnlyCopyCancelsTheFuture)
{
    QFuture<int> future;
    {
        const Promise<int> promise;
        future = promise.future();
    }
    expectCanceledAndFinished(future);
}

TEST(Promise, FutureEndsOnlyWhenTheLastCopyGoes)
{
    auto first = std::make_unique<Promise<int>>();
    // The copy shares first's state, so dropping first leaves the future running.
    const Promise<int> second = *first;
    const QFuture<int> future = first->future();

    first.reset();
    EXPECT_TRUE(future.isRunning());
    EXPECT_FALSE(future.isCanceled());

    // A temporary copy is answered because second is const. Destroying that copy afterwards leaves
    // the value in place.
    Promise<int>(second).finish(7);
    expectFinishedWith(future, 7);
}

TEST(Promise, DestroyingAFinishedPromiseChangesNothing)
{
    QFuture<int> future;
    {
        Promise<int> promise;
        future = promise.future();
        // Once finished, the destructor neither cancels nor drops the result.
        promise.finish(3);
    }
    expectFinishedWith(future, 3);
}

TEST(Promise, FutureTakenAfterTheAnswerIsFinishedWithIt)
{
    Promise<int> promise;
    // The future is taken after the answer, and it still carries the value.
    promise.finish(3);
    expectFinishedWith(promise.future(), 3);
}

TEST(Promise, DroppedClosureAbandonsThePromise)
{
    Promise<int> promise;
    const QFuture<int> future = promise.future();
    // mutable lets the closure call finish on its captured copy.
    auto closure =
        std::make_unique<std::function<void()>>([promise]() mutable { promise.finish(1); });
    promise = Promise<int>(); // the closure now holds the only copy

    EXPECT_FALSE(future.isFinished());
    closure.reset(); // destroyed without having been called
    // The closure held the last copy, so destroying it unrun cancels the future.
    expectCanceledAndFinished(future);
}

TEST(Promise, TimerClosureDroppedWithItsContextAbandonsThePromise)
{
    auto context = std::make_unique<QObject>();
    QFuture<bool> future;
    {
        Promise<bool> promise;
        future = promise.future();
        // The only copy left lives in the closure Qt holds for the single shot; the outer promise
        // ends with this scope.
        QTimer::singleShot(30, context.get(), [promise]() mutable { promise.finish(true); });
    }
    EXPECT_FALSE(future.isFinished());
    context.reset();
    // Qt drops the closure unrun when the single shot comes due.
    ASSERT_TRUE(waitForFinished(future));
    expectCanceledAndFinished(future);
}

TEST(Promise, MoveAssignmentAbandonsThePreviousFuture)
{
    Promise<int> promise;
    const QFuture<int> oldFuture = promise.future();

    // The old state had no other copy, so overwriting it cancels the old future at once while the
    // new one runs.
    promise = Promise<int>();
    expectCanceledAndFinished(oldFuture);

    const QFuture<int> newFuture = promise.future();
    EXPECT_NE(newFuture, oldFuture);
    EXPECT_TRUE(newFuture.isRunning());
    promise.finish(5);
    expectFinishedWith(newFuture, 5);
}

TEST(Promise, MovedFromPromiseNoLongerKeepsTheFuture)
{
    auto source = std::make_unique<Promise<int>>();
    const QFuture<int> future = source->future();
    // Moving hands the shared state to target, so destroying the moved-from source cancels
    // nothing.
    const Promise<int> target(std::move(*source));

    source.reset();
    EXPECT_TRUE(future.isRunning());

    Promise<int>(target).finish(9);
    expectFinishedWith(future, 9);
}

TEST(Promise, CopyAssignmentSharesTheFuture)
{
    Promise<int> first;
    const QFuture<int> future = first.future();
    auto second = std::make_unique<Promise<int>>();
    *second = first;
    first = Promise<int>();

    EXPECT_TRUE(future.isRunning());
    second.reset();
    expectCanceledAndFinished(future);
}

// What the future holds after a sequence of answers and consumer cancels.
enum class Act { Finish1, Finish2, Cancel, ConsumerCancel, Drop };

struct SettlementCase
{
    const char* name;
    std::vector<Act> acts;
    bool canceled;
    std::optional<int> result;
};

class PromiseSettlement : public testing::TestWithParam<SettlementCase>
{};

TEST_P(PromiseSettlement, EndsAsExpected)
{
    auto promise = std::make_unique<Promise<int>>();
    QFuture<int> future = promise->future();
    // Acts run in order on one promise and its future. After Drop the promise pointer is null, and
    // every table row ends with Drop if it has one.
    for (const Act act : GetParam().acts) {
        switch (act) {
        case Act::Finish1:
            promise->finish(1);
            break;
        case Act::Finish2:
            promise->finish(2);
            break;
        case Act::Cancel:
            promise->cancel();
            break;
        case Act::ConsumerCancel:
            future.cancel();
            break;
        case Act::Drop:
            promise.reset();
            break;
        }
    }
    // Every sequence ends finished, since each either settles the promise or drops it.
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(future.isCanceled(), GetParam().canceled);
    if (GetParam().result) {
        ASSERT_EQ(future.resultCount(), 1);
        EXPECT_EQ(future.resultAt(0), *GetParam().result);
    } else {
        EXPECT_EQ(future.resultCount(), 0);
    }
}

// The first settlement wins. A second finish keeps 1, and a finish after either kind of cancel
// stores no result. Dropping after a settlement changes nothing, and dropping after a consumer
// cancel ends it canceled.
INSTANTIATE_TEST_SUITE_P(
    Sequences, PromiseSettlement,
    testing::Values(
        SettlementCase{"FinishTwiceKeepsTheFirstValue", {Act::Finish1, Act::Finish2}, false, 1},
        SettlementCase{"CancelThenFinish", {Act::Cancel, Act::Finish1}, true, std::nullopt},
        SettlementCase{
            "ConsumerCancelThenFinish", {Act::ConsumerCancel, Act::Finish1}, true, std::nullopt},
        SettlementCase{
            "ConsumerCancelThenDrop", {Act::ConsumerCancel, Act::Drop}, true, std::nullopt},
        SettlementCase{"FinishThenDrop", {Act::Finish2, Act::Drop}, false, 2},
        SettlementCase{"CancelThenDrop", {Act::Cancel, Act::Drop}, true, std::nullopt}),
    [](const testing::TestParamInfo<SettlementCase>& info) { return info.param.name; });

TEST(Promise, ConsumerCancelLeavesTheFutureUnfinishedUntilThePromiseAnswers)
{
    Promise<int> promise;
    QFuture<int> future = promise.future();
    // A consumer cancel marks the future canceled, but only the producer's answer, here a cancel,
    // finishes it.
    future.cancel();
    EXPECT_TRUE(future.isCanceled());
    EXPECT_FALSE(future.isFinished());
    promise.cancel();
    expectCanceledAndFinished(future);
}

TEST(Promise, CanBeAnsweredAndDroppedInAnotherThread)
{
    Promise<QString> promise;
    const QFuture<QString> future = promise.future();
    std::unique_ptr<QThread> thread(
        QThread::create([promise]() mutable { promise.finish(QStringLiteral("from worker")); }));
    promise = Promise<QString>();
    thread->start();
    // Waits up to 10 s for the worker to end.
    ASSERT_TRUE(thread->wait(10000));
    thread.reset();
    expectFinishedWith(future, QStringLiteral("from worker"));
}

} // namespace FuturesTest
