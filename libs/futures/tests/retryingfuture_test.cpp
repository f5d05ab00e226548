/*
 * Tests QtTools::createRetryingFuture. It calls a factory for an attempt future and checks each
 * attempt's result with a validator. On a failure it waits a delay before the next call, until a
 * result is accepted or the attempt limit is used up, and then ends canceled. Attempts hands out
 * manual futures and stamps each start and failure on one clock, so a test can end attempts with
 * chosen outcomes and check their spacing. Further cases cover zero delay, a reused future,
 * validators, and consumer cancel or context death at each stage.
 */
#include "testsupport.h"

#include <futures/readyfuture.h>
#include <futures/retryingfuture.h>

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

namespace FuturesTest {

namespace {

// How one attempt ends.
enum class Outcome { Value, Rejected, Canceled, NoResult };

// Hands out one manual future per attempt and records when each was asked for.
class Attempts
{
public:
    QFuture<int> next()
    {
        // If the clock was never started, the start counts as 0.
        m_started.push_back(m_clock.isValid() ? m_clock.elapsed() : 0);
        // Shared pointers keep each manual future at a fixed address as the vector grows, so a
        // reference from last() stays valid.
        m_futures.push_back(std::make_shared<ManualFuture<int>>());
        return m_futures.back()->future();
    }

    int count() const { return int(m_futures.size()); }
    ManualFuture<int>& last() { return *m_futures.back(); }
    // Attempts are counted from 0, so startedAt(1) is the second attempt; at() throws when out of
    // range.
    qint64 startedAt(int attempt) const { return m_started.at(size_t(attempt)); }

    // Ends the latest attempt and notes the moment of the failure.
    void end(Outcome outcome)
    {
        // Stamped before the future is settled, so the gap to the next start covers the whole
        // retry delay.
        m_failedAt = m_clock.elapsed();
        switch (outcome) {
        case Outcome::Value:
            // 100 passes nonNegative and -1 fails it, so Value and Rejected differ only in what
            // the validator says.
            last().finish(100);
            break;
        case Outcome::Rejected:
            last().finish(-1);
            break;
        case Outcome::Canceled:
            last().cancel();
            break;
        case Outcome::NoResult:
            last().finishEmpty();
            break;
        }
    }
    qint64 failedAt() const { return m_failedAt; }

    void startClock() { m_clock.start(); }

private:
    QElapsedTimer m_clock;
    std::vector<std::shared_ptr<ManualFuture<int>>> m_futures;
    std::vector<qint64> m_started;
    qint64 m_failedAt = 0;
};

// Accepts only non-negative values.
bool nonNegative(const std::optional<int>& result)
{
    // No result fails too: nullopt gives false, -1 false, 100 true.
    return result && *result >= 0;
}

class RetryingFutureTest : public testing::Test
{
protected:
    void TearDown() override
    {
        // Members are destroyed in reverse order, which would drop attempts before context.
        // Resetting context first, and flushing events, ends the series while its manual futures
        // still exist.
        context.reset();
        processEvents();
    }

    QFuture<int> retry(int maxAttempts, int delayMs)
    {
        // The clock starts before the call because the first attempt is made inside
        // createRetryingFuture, stamped near 0.
        attempts.startClock();
        return QtTools::createRetryingFuture(
            context.get(), [this] { return attempts.next(); }, maxAttempts, delayMs, &nonNegative);
    }

    bool waitForAttempt(int n)
    {
        // Waits until the series has asked for the nth attempt.
        return waitFor([&] { return attempts.count() >= n; });
    }

    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    Attempts attempts;
};

} // namespace

TEST_F(RetryingFutureTest, FirstAttemptRunsBeforeTheCallReturns)
{
    const QFuture<int> future = retry(3, 20);
    // The first attempt is asked for synchronously, before any event runs.
    EXPECT_EQ(attempts.count(), 1);
    EXPECT_TRUE(future.isStarted());
    EXPECT_FALSE(future.isFinished());
    EXPECT_FALSE(future.isCanceled());
}

// A series of attempt outcomes and what the consumer gets.
struct SeriesCase
{
    const char* name;
    int maxAttempts;
    std::vector<Outcome> outcomes;
    bool accepted; // else the future ends canceled after the last outcome
};

class RetryingFutureSeries : public RetryingFutureTest,
                             public testing::WithParamInterface<SeriesCase>
{};

TEST_P(RetryingFutureSeries, EndsAfterTheExpectedAttempts)
{
    constexpr int delayMs = 15;
    const SeriesCase& c = GetParam();
    const QFuture<int> future = retry(c.maxAttempts, delayMs);
    for (size_t i = 0; i < c.outcomes.size(); ++i) {
        // Each attempt appears only after the previous failure is handled and the delay has
        // passed, so the test waits before ending it.
        ASSERT_TRUE(waitForAttempt(int(i) + 1));
        EXPECT_FALSE(future.isFinished());
        attempts.end(c.outcomes[i]);
    }
    ASSERT_TRUE(waitForFinished(future));
    if (c.accepted)
        expectFinishedWith(future, 100);
    else
        expectCanceledAndFinished(future);

    QTest::qWait(delayMs * 3); // no further attempt follows the end
    // Exactly as many attempts were made as outcomes were given.
    EXPECT_EQ(attempts.count(), int(c.outcomes.size()));
}

// A limit of zero or less allows one attempt, and an attempt finished without a result counts as
// failed.
INSTANTIATE_TEST_SUITE_P(
    Series, RetryingFutureSeries,
    testing::Values(
        SeriesCase{"AcceptedAtOnce", 3, {Outcome::Value}, true},
        SeriesCase{
            "AcceptedAtTheThird", 3, {Outcome::Canceled, Outcome::Rejected, Outcome::Value}, true},
        SeriesCase{"UsedUp", 3, {Outcome::Rejected, Outcome::Canceled, Outcome::Rejected}, false},
        SeriesCase{"SingleAttemptFails", 1, {Outcome::Canceled}, false},
        SeriesCase{"ZeroAttemptsMeansOne", 0, {Outcome::Rejected}, false},
        SeriesCase{"NegativeAttemptsMeansOne", -4, {Outcome::Canceled}, false},
        SeriesCase{"NoResultIsAFailedAttempt", 2, {Outcome::NoResult, Outcome::NoResult}, false},
        SeriesCase{"NoResultThenAccepted", 2, {Outcome::NoResult, Outcome::Value}, true}),
    [](const testing::TestParamInfo<SeriesCase>& info) { return info.param.name; });

// Each attempt starts the given delay (1000 ms by default) after the failure
// before it.
struct SpacingCase
{
    const char* name;
    std::optional<int> delayMs;
};

class RetryingFutureSpacing : public RetryingFutureTest,
                              public testing::WithParamInterface<SpacingCase>
{};

TEST_P(RetryingFutureSpacing, WaitsTheDelayAfterEachFailure)
{
    // Without a delay, the overload taking only context and factory is used, and it is expected to
    // give three attempts 1000 ms apart.
    const int delayMs = GetParam().delayMs.value_or(1000);
    attempts.startClock();
    const auto call = [this] { return attempts.next(); };
    const QFuture<int> future = GetParam().delayMs
        ? QtTools::createRetryingFuture(context.get(), call, 3, delayMs)
        : QtTools::createRetryingFuture(context.get(), call);

    for (int attempt = 1; attempt < 3; ++attempt) {
        attempts.end(Outcome::Canceled);
        ASSERT_TRUE(waitForAttempt(attempt + 1));
        // With 40 ms, a failure at 100 and a next start at 141 give 41, which passes 35.
        EXPECT_GE(attempts.startedAt(attempt) - attempts.failedAt(), delayMs - 5);
    }
    attempts.end(Outcome::Canceled);
    // No delay follows the last failure.
    ASSERT_TRUE(waitForFinished(future, delayMs / 2 + 2000));
    expectCanceledAndFinished(future);
}

INSTANTIATE_TEST_SUITE_P(Delays, RetryingFutureSpacing,
                         testing::Values(SpacingCase{"Given", 40}, SpacingCase{"Default", {}}),
                         [](const testing::TestParamInfo<SpacingCase>& info) {
                             return info.param.name;
                         });

TEST_F(RetryingFutureTest, NoDelayRetriesWithoutATimer)
{
    int calls = 0;
    const QFuture<int> future = QtTools::createRetryingFuture(
        context.get(),
        [&calls] {
            ++calls;
            // The first two calls fail with canceled futures, and the third is ready with 3.
            return calls < 3 ? QtTools::createCanceledFuture<int>()
                             : QtTools::createReadyFuture(calls);
        },
        3, 0);
    // Every notification is already posted: no timer is needed to get through.
    processEvents();
    EXPECT_EQ(calls, 3);
    expectFinishedWith(future, 3);
}

TEST_F(RetryingFutureTest, SameFutureHandedOutAgainIsStillWatched)
{
    // One already-canceled future is returned every time.
    const QFuture<int> failed = QtTools::createCanceledFuture<int>();
    int calls = 0;
    const QFuture<int> future = QtTools::createRetryingFuture(
        context.get(),
        [&] {
            ++calls;
            return failed;
        },
        3, 0);
    // All three calls count as failures, so each returned future is watched afresh even when it is
    // the same one.
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(calls, 3);
    expectCanceledAndFinished(future);
}

TEST_F(RetryingFutureTest, DefaultValidatorAcceptsAnyValue)
{
    const QFuture<int> future = QtTools::createRetryingFuture(
        context.get(), [] { return QtTools::createReadyFuture(-7); }, 3, 10);
    ASSERT_TRUE(waitForFinished(future));
    expectFinishedWith(future, -7);
}

TEST_F(RetryingFutureTest, ValidatorAcceptingNothingStillNeedsAResult)
{
    int calls = 0;
    const QFuture<int> future = QtTools::createRetryingFuture(
        context.get(),
        [&] {
            ++calls;
            return QtTools::createCanceledFuture<int>();
        },
        2, 0, [](const std::optional<int>&) { return true; });
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(calls, 2);
    expectCanceledAndFinished(future);
}

TEST_F(RetryingFutureTest, CancelDuringAnAttemptCancelsTheAttempt)
{
    QFuture<int> future = retry(3, 10);
    // The consumer cancels during the first attempt, and that attempt's future is canceled with
    // it.
    future.cancel();
    ASSERT_TRUE(waitForFinished(future));
    expectCanceledAndFinished(future);
    EXPECT_TRUE(attempts.last().future().isCanceled());

    // Settling the canceled attempt afterwards starts no new one.
    attempts.end(Outcome::Rejected);
    QTest::qWait(50);
    EXPECT_EQ(attempts.count(), 1);
}

TEST_F(RetryingFutureTest, CancelDuringTheDelayStartsNoFurtherAttempt)
{
    constexpr int delayMs = 30;
    QFuture<int> future = retry(3, delayMs);
    attempts.end(Outcome::Canceled);
    processEvents(); // the failure is handled; the delay runs

    // The cancel arrives while the retry timer is pending, and the count staying at 1 shows no
    // further attempt.
    future.cancel();
    ASSERT_TRUE(waitForFinished(future));
    expectCanceledAndFinished(future);
    QTest::qWait(delayMs * 3);
    EXPECT_EQ(attempts.count(), 1);
}

TEST_F(RetryingFutureTest, CancelWhileTheDelayIsAlreadyDueStartsNoFurtherAttempt)
{
    constexpr int delayMs = 5;
    QFuture<int> future = retry(3, delayMs);
    attempts.end(Outcome::Canceled);
    processEvents();

    future.cancel();
    QThread::msleep(delayMs * 4); // the timer is due before the cancel is handled
    processEvents();
    ASSERT_TRUE(waitForFinished(future));
    QTest::qWait(delayMs * 4);
    EXPECT_EQ(attempts.count(), 1);
    expectCanceledAndFinished(future);
}

// The context object destroyed mid-series ends the future canceled and
// cancels the running attempt.
class RetryingFutureContextDeath : public RetryingFutureTest,
                                   public testing::WithParamInterface<bool>
{};

TEST_P(RetryingFutureContextDeath, EndsTheSeries)
{
    // False ends the context during the first attempt, which is then canceled. True ends it during
    // the delay after a rejected attempt, whose future finished with -1 and stays uncanceled.
    const bool duringDelay = GetParam();
    const QFuture<int> future = retry(3, 30);
    if (duringDelay) {
        attempts.end(Outcome::Rejected);
        processEvents();
    }
    context.reset();
    // No event processing is needed: the future is canceled as the context is destroyed.
    expectCanceledAndFinished(future);
    EXPECT_EQ(attempts.last().future().isCanceled(), !duringDelay);
    // Three times the 30 ms delay, so a timer left running would have had time to start an
    // attempt.
    QTest::qWait(90);
    EXPECT_EQ(attempts.count(), 1);
}

INSTANTIATE_TEST_SUITE_P(Moments, RetryingFutureContextDeath, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             // The names tell at which moment the context dies.
                             return info.param ? "DuringTheDelay" : "DuringAnAttempt";
                         });

} // namespace FuturesTest
