/*
 * Tests Chain: a Chain<int> built on a source future and a context object grows through then(),
 * and each handler gets the previous future's first result as a std::optional and returns a
 * future, a plain value or nothing. Each link's future follows what its handler returned, and a
 * throwing handler cancels every later link and leaves the exception in the shared state. The
 * fixture owns the context object and a log that steps append to, so each test checks which
 * handlers ran and in what order.
 */
#include "testsupport.h"

#include <futures/chain.h>
#include <futures/promise.h>
#include <futures/readyfuture.h>

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace FuturesTest {
using FutureTools::Chain;

namespace {

class ChainTest : public testing::Test
{
protected:
    // The context is destroyed first, so any work still bound to it is dropped, and then pending
    // events such as deferred deletes run before the next test.
    void TearDown() override
    {
        context.reset();
        processEvents();
    }

    // A step that notes its input and answers it plus one at once.
    auto addOne(const char* name)
    {
        // Example: an input of 1 gives a ready future of 2, while an empty input gives a canceled
        // future, so nothing passes on down the chain.
        return [this, name](const std::optional<int>& in) {
            log.push_back(QString::fromLatin1(name));
            return in ? QtTools::createReadyFuture(*in + 1) : QtTools::createCanceledFuture<int>();
        };
    }

    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    QStringList log;
};

} // namespace

TEST_F(ChainTest, FinishedSourceRunsEveryStepWhileTheChainIsBuilt)
{
    // All futures are ready, so each then() runs its handler at once: 1 becomes 2, then 3 and
    // finally 4, and the log is full before future() is taken.
    const QFuture<int> result = Chain<int>(QtTools::createReadyFuture(1), context.get())
                                    .then(addOne("first"))
                                    .then(addOne("second"))
                                    .then(addOne("third"))
                                    .future();
    EXPECT_EQ(log, (QStringList{"first", "second", "third"}));
    expectFinishedWith(result, 4);
}

TEST_F(ChainTest, PendingSourceRunsTheStepsInOrderLater)
{
    ManualFuture<int> source;
    ManualFuture<QString> pendingStep;
    // Traced: the source gives 1 and first answers 2; second checks for 2 and returns pendingStep;
    // third gets "abcde" and answers its size, 5.
    const QFuture<int> result = Chain<int>(source.future(), context.get())
                                    .then(addOne("first"))
                                    .then([&](const std::optional<int>& in) {
                                        log.push_back(QStringLiteral("second"));
                                        EXPECT_EQ(in, 2);
                                        return pendingStep.future();
                                    })
                                    .then([&](const std::optional<QString>& in) {
                                        log.push_back(QStringLiteral("third"));
                                        return QtTools::createReadyFuture(in->size());
                                    })
                                    .future();
    processEvents();
    EXPECT_TRUE(log.isEmpty());

    source.finish(1);
    EXPECT_TRUE(log.isEmpty()); // never inside the producer's report
    // The first two handlers run from the event loop, and the third waits for pendingStep, so the
    // result is still open.
    ASSERT_TRUE(waitFor([&] { return log.size() == 2; }));
    EXPECT_FALSE(result.isFinished());

    pendingStep.finish(QStringLiteral("abcde"));
    ASSERT_TRUE(waitForFinished(result));
    EXPECT_EQ(log, (QStringList{"first", "second", "third"}));
    expectFinishedWith(result, 5);
}

TEST_F(ChainTest, LinkFuturesFollowTheirSteps)
{
    ManualFuture<int> source;
    const Chain<int> head(source.future(), context.get());
    const Chain<int> first = head.then(addOne("first"));
    // The head's future is the source itself, while a link's future is started before its handler
    // ever runs.
    EXPECT_EQ(head.future(), source.future());
    EXPECT_TRUE(first.future().isStarted());
    EXPECT_FALSE(first.future().isFinished());

    source.finish(9);
    ASSERT_TRUE(waitForFinished(first.future()));
    expectFinishedWith(first.future(), 10);
}

// What a step's handler returns, and what the step's future and the next
// handler get from it.
struct ReturnCase
{
    const char* name;
    // answer builds the future the handler returns, using the case's ManualFuture; settleLater,
    // when set, settles that future after the chain is built; an empty expected means the step's
    // future ends canceled.
    std::function<QFuture<int>(ManualFuture<int>&)> answer; // may settle later
    std::function<void(ManualFuture<int>&)> settleLater;
    std::optional<int> expected;
};

class ChainStepReturn : public ChainTest, public testing::WithParamInterface<ReturnCase>
{};

TEST_P(ChainStepReturn, DecidesTheStepsFuture)
{
    ManualFuture<int> returned;
    std::vector<std::optional<int>> seen;
    const Chain<int> step =
        Chain<int>(QtTools::createReadyFuture(0), context.get())
            .then([&](const std::optional<int>&) { return GetParam().answer(returned); });
    // The next handler records its input, so the test can compare it with the step's own future.
    step.then([&](const std::optional<int>& in) { seen.push_back(in); });

    if (GetParam().settleLater)
        GetParam().settleLater(returned);
    ASSERT_TRUE(waitFor([&] { return !seen.empty(); }));
    if (GetParam().expected)
        expectFinishedWith(step.future(), *GetParam().expected);
    else
        expectCanceledAndFinished(step.future());
    EXPECT_EQ(seen.front(), GetParam().expected);
    // A handler that returns a canceled or empty future does not mark the chain failed.
    EXPECT_FALSE(step.state()->failed);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, ChainStepReturn,
    testing::Values(
        ReturnCase{
            "DefaultFuture", [](ManualFuture<int>&) { return QFuture<int>(); }, {}, std::nullopt},
        ReturnCase{"CanceledFuture",
                   [](ManualFuture<int>&) { return QtTools::createCanceledFuture<int>(); },
                   {},
                   std::nullopt},
        ReturnCase{"LaterValue", [](ManualFuture<int>& f) { return f.future(); },
                   [](ManualFuture<int>& f) { f.finish(12); }, 12},
        ReturnCase{"LaterCancelAfterAResult", [](ManualFuture<int>& f) { return f.future(); },
                   [](ManualFuture<int>& f) {
                       // A result reported before the cancel is not kept: the step ends canceled
                       // and passes on nothing.
                       f.interface().reportResult(3);
                       f.cancel();
                   },
                   std::nullopt},
        ReturnCase{"TwoResults", [](ManualFuture<int>& f) { return f.future(); },
                   [](ManualFuture<int>& f) {
                       // With two results, only the first reaches the step's future and the next
                       // handler.
                       f.interface().reportResult(1);
                       f.interface().reportResult(2);
                       f.interface().reportFinished();
                   },
                   1},
        ReturnCase{"LaterWithoutResult", [](ManualFuture<int>& f) { return f.future(); },
                   [](ManualFuture<int>& f) { f.finishEmpty(); }, std::nullopt}),
    [](const testing::TestParamInfo<ReturnCase>& info) { return info.param.name; });

TEST_F(ChainTest, CanceledSourceReachesTheFirstHandlerAsNothing)
{
    // The outer optional tells a handler that never ran apart from one that ran with nothing.
    std::optional<std::optional<int>> seen;
    Chain<int>(QtTools::createCanceledFuture<int>(), context.get())
        .then([&](const std::optional<int>& in) { seen = in; });
    // A canceled source is already finished, so the handler ran inside then().
    ASSERT_TRUE(seen);
    EXPECT_FALSE(*seen);
}

TEST_F(ChainTest, HandlerMayAnswerAPlainValue)
{
    // A plain QString answer makes a QFuture<QString> link: 2 doubled becomes the string "4".
    const QFuture<QString> result =
        Chain<int>(QtTools::createReadyFuture(2), context.get())
            .then([](const std::optional<int>& in) { return QString::number(*in * 2); })
            .future();
    expectFinishedWith(result, QStringLiteral("4"));
}

// A throwing step cancels itself and every later step without calling their
// handlers; the exception stays in the chain's state.
struct ThrowCase
{
    const char* name;
    // withErrorHandler installs the error callback, and pendingSource finishes the source only
    // after the whole chain is built.
    bool withErrorHandler;
    bool pendingSource;
};

class ChainThrowingStep : public ChainTest, public testing::WithParamInterface<ThrowCase>
{};

TEST_P(ChainThrowingStep, EndsTheRestOfTheChain)
{
    const ThrowCase& c = GetParam();
    ManualFuture<int> source;
    // A finished source runs the first step inside then(), before firstFuture is assigned.
    if (!c.pendingSource)
        source.finish(1);

    QFuture<int> firstFuture;
    std::vector<bool> firstCanceledWhenReported;
    int errors = 0;
    Chain<int>::ErrorHandler onError;
    if (c.withErrorHandler) {
        // Captures firstFuture by reference, so it records that future's state at the moment the
        // error is reported.
        onError = [&](std::exception_ptr error) {
            ++errors;
            firstCanceledWhenReported.push_back(firstFuture.isCanceled());
            EXPECT_THROW(std::rethrow_exception(error), std::runtime_error);
        };
    }

    const Chain<int> head(source.future(), context.get(), Qt::AutoConnection, onError);
    const Chain<int> first = head.then([&](const std::optional<int>&) -> QFuture<int> {
        log.push_back(QStringLiteral("first"));
        throw std::runtime_error("step failed");
    });
    firstFuture = first.future();
    const Chain<int> second = first.then(addOne("second"));
    const Chain<int> third = second.then(addOne("third"));
    third.then([&](const std::optional<int>&) { log.push_back(QStringLiteral("final")); });

    if (c.pendingSource)
        source.finish(1);
    // The extra event round lets any error report still queued run before the checks.
    ASSERT_TRUE(waitForFinished(third.future()));
    processEvents();

    // The second, third and final handlers never ran, and every later link is canceled and
    // finished.
    EXPECT_EQ(log, QStringList{"first"});
    for (const QFuture<int>& future : {first.future(), second.future(), third.future()})
        expectCanceledAndFinished(future);

    const auto state = head.state();
    EXPECT_TRUE(state->failed);
    ASSERT_TRUE(state->exception);
    EXPECT_THROW(std::rethrow_exception(state->exception), std::runtime_error);
    // Without a handler, the error is only flagged in the state.
    EXPECT_EQ(state->errorUnhandled, !c.withErrorHandler);
    if (c.withErrorHandler) {
        EXPECT_EQ(errors, 1);
        // Reported before the step's future was canceled (seen only when the
        // future had been handed out by then).
        if (c.pendingSource)
            EXPECT_EQ(firstCanceledWhenReported, std::vector<bool>{false});
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, ChainThrowingStep,
                         testing::Values(ThrowCase{"Unhandled", false, false},
                                         ThrowCase{"UnhandledPending", false, true},
                                         ThrowCase{"Handled", true, false},
                                         ThrowCase{"HandledPending", true, true}),
                         [](const testing::TestParamInfo<ThrowCase>& info) {
                             return info.param.name;
                         });

TEST_F(ChainTest, ReadingAMissingValueFailsTheChain)
{
    const Chain<int> step = Chain<int>(QtTools::createCanceledFuture<int>(), context.get())
                                .then([](const std::optional<int>& in) {
                                    // in.value() on an empty optional throws
                                    // std::bad_optional_access, which fails the chain like any
                                    // other throw.
                                    return QtTools::createReadyFuture(in.value());
                                });
    const QFuture<int> next = step.then(addOne("next")).future();
    expectCanceledAndFinished(step.future());
    expectCanceledAndFinished(next);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(step.state()->failed);
    EXPECT_THROW(std::rethrow_exception(step.state()->exception), std::bad_optional_access);
}

TEST_F(ChainTest, ThrowingFinalStepIsOnlyReported)
{
    int errors = 0;
    const Chain<int> head(QtTools::createCanceledFuture<int>(), context.get(), Qt::AutoConnection,
                          [&errors](std::exception_ptr) { ++errors; });
    // A void handler ends the chain. Its throw reaches the error handler at once, since the
    // context lives in this thread, but with no later link to cancel, the state is not marked
    // failed.
    head.then([](const std::optional<int>& in) { (void)in.value(); });
    EXPECT_EQ(errors, 1);
    EXPECT_FALSE(head.state()->failed);
    EXPECT_THROW(std::rethrow_exception(head.state()->exception), std::bad_optional_access);
}

TEST_F(ChainTest, ContextDeathDropsTheRestOfTheChain)
{
    ManualFuture<int> source;
    ManualFuture<int> firstAnswer;
    QFuture<bool> captured;
    QFuture<int> second;
    {
        // The block drops the test's own promise copy, so the only copy left is inside the second
        // handler.
        QtTools::Promise<bool> promise;
        captured = promise.future();
        second = Chain<int>(source.future(), context.get())
                     .then([&](const std::optional<int>&) { return firstAnswer.future(); })
                     .then([this, promise](const std::optional<int>& in) mutable {
                         log.push_back(QStringLiteral("second"));
                         promise.finish(true);
                         return QtTools::createReadyFuture(*in);
                     })
                     .future();
    }
    source.finish(1);
    ASSERT_TRUE(waitForFinished(source.future()));
    processEvents(); // the first step ran; the second waits for firstAnswer

    // Destroying the context drops the waiting second step along with its handler, which releases
    // the last promise copy and so cancels captured.
    context.reset();
    expectCanceledAndFinished(captured);

    firstAnswer.finish(2);
    processEvents();
    EXPECT_TRUE(log.isEmpty());
    // The dropped link is neither finished nor canceled: its future stays open.
    EXPECT_FALSE(second.isFinished());
    EXPECT_FALSE(second.isCanceled());
}

TEST_F(ChainTest, ConsumerCancelOfAPendingStepStillRunsItsHandler)
{
    ManualFuture<int> source;
    QFuture<int> result = Chain<int>(source.future(), context.get()).then(addOne("step")).future();
    // Canceling the link's future before the source finishes does not stop its handler, and the
    // result stays canceled.
    result.cancel();
    source.finish(1);
    ASSERT_TRUE(waitForFinished(result));
    EXPECT_EQ(log, QStringList{"step"});
    expectCanceledAndFinished(result);
}

TEST_F(ChainTest, StepsRunInTheContextObjectsThread)
{
    QThread worker;
    worker.start();
    auto* workerContext = new QObject;
    workerContext->moveToThread(&worker);

    ManualFuture<int> source;
    // Atomic, since the steps increment it in worker while this thread reads it.
    std::atomic<int> stepsInWorker{0};
    const auto step = [&](const std::optional<int>& in) {
        if (QThread::currentThread() == &worker)
            ++stepsInWorker;
        return QtTools::createReadyFuture(in.value_or(0) + 1);
    };
    const QFuture<int> result =
        Chain<int>(source.future(), workerContext).then(step).then(step).future();
    source.finish(1);

    ASSERT_TRUE(waitForFinished(result));
    EXPECT_EQ(stepsInWorker.load(), 2);
    expectFinishedWith(result, 3);

    // workerContext lives in worker, so it is deleted through deleteLater once the thread finishes
    // rather than from this thread.
    QObject::connect(&worker, &QThread::finished, workerContext, &QObject::deleteLater);
    worker.quit();
    ASSERT_TRUE(worker.wait(10000));
    processEvents();
}

} // namespace FuturesTest
