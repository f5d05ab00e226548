/*
 * Tests QtTools' ready-made futures. A ready future is finished with its value on return, and a
 * canceled one is finished without a result. A timed future finishes with its value after a delay,
 * or at once for a delay of zero or less. Its context's death cancels it at once, though a
 * consumer cancel still waits for the timeout before the future is finished. The last case checks
 * that a context dying just as the timer fires keeps the value.
 */
#include "testsupport.h"

#include <futures/readyfuture.h>

#include <QElapsedTimer>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>

namespace FuturesTest {

TEST(ReadyFuture, IsFinishedWithItsValue)
{
    const QFuture<int> future = QtTools::createReadyFuture(5);
    EXPECT_TRUE(future.isStarted());
    expectFinishedWith(future, 5);
}

TEST(ReadyFuture, MayHoldAFuture)
{
    // A ready future may carry another future as its value, and the inner one is finished too.
    const QFuture<QFuture<int>> outer = QtTools::createReadyFuture(QtTools::createReadyFuture(8));
    ASSERT_TRUE(outer.isFinished());
    ASSERT_EQ(outer.resultCount(), 1);
    expectFinishedWith(outer.resultAt(0), 8);
}

TEST(CanceledFuture, IsCanceledAndFinishedWithoutResult)
{
    const QFuture<QStringList> future = QtTools::createCanceledFuture<QStringList>();
    EXPECT_TRUE(future.isStarted());
    expectCanceledAndFinished(future);
}

// A delay of 0, or below (which a timer would refuse), gives a ready future.
class TimedFutureWithoutDelay : public testing::TestWithParam<int>
{};

TEST_P(TimedFutureWithoutDelay, IsReadyAtOnceAndIgnoresItsContext)
{
    auto context = std::make_unique<QObject>();
    // Finished on return, so destroying the context afterwards must leave the value untouched.
    const QFuture<bool> future = QtTools::createTimedFuture(GetParam(), true, context.get());
    expectFinishedWith(future, true);
    context.reset();
    processEvents();
    expectFinishedWith(future, true);
}

INSTANTIATE_TEST_SUITE_P(Delays, TimedFutureWithoutDelay, testing::Values(0, -1, -1000));

TEST(TimedFuture, FinishesWithItsValueAfterTheDelay)
{
    constexpr int delayMs = 50;
    QElapsedTimer clock;
    clock.start();
    const QFuture<bool> future = QtTools::createTimedFuture(delayMs, true);
    EXPECT_TRUE(future.isStarted());
    EXPECT_FALSE(future.isFinished());

    ASSERT_TRUE(waitForFinished(future));
    // Allows 5 ms of slack below the delay; with 50 ms, an elapsed time of 45 passes.
    EXPECT_GE(clock.elapsed(), delayMs - 5);
    expectFinishedWith(future, true);
}

TEST(TimedFuture, ContextDeathCancelsItAtOnce)
{
    constexpr int delayMs = 40;
    auto context = std::make_unique<QObject>();
    const QFuture<bool> future = QtTools::createTimedFuture(delayMs, false, context.get());

    context.reset();
    expectCanceledAndFinished(future);

    QTest::qWait(delayMs * 3); // the stopped timer never delivers the value
    expectCanceledAndFinished(future);
}

TEST(TimedFuture, ConsumerCancelWaitsForTheTimeout)
{
    QFuture<int> future = QtTools::createTimedFuture(30, 4);
    // The cancel marks the future canceled without finishing it before the timeout.
    future.cancel();
    EXPECT_TRUE(future.isCanceled());
    EXPECT_FALSE(future.isFinished());

    ASSERT_TRUE(waitForFinished(future));
    expectCanceledAndFinished(future);
}

TEST(TimedFuture, ContextDestroyedAsTheTimerFiresKeepsTheValue)
{
    constexpr int delayMs = 30;
    // Owned by no one but the killer's slot, which deletes it.
    auto* context = new QObject;
    const QFuture<int> future = QtTools::createTimedFuture(delayMs, 6, context);
    // Due right after the future's own timer. Both are overdue when the event
    // loop next looks, so they fire in one pass, and the context goes before
    // the fired timer's deferred deletion.
    auto* killer = new QTimer;
    killer->setSingleShot(true);
    QObject::connect(killer, &QTimer::timeout, [context, killer] {
        delete context;
        killer->deleteLater();
    });
    killer->start(delayMs);
    // The thread blocks for twice the delay without running the loop, so both timers are overdue
    // when it resumes.
    QThread::msleep(delayMs * 2);

    ASSERT_TRUE(waitForFinished(future));
    // Flushes deferred deletions, including the killer's, and the value must still be there
    // afterwards.
    processEvents();
    expectFinishedWith(future, 6);
}

} // namespace FuturesTest
