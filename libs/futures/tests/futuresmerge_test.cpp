/*
 * Tests mergeFuturesAll, which waits for several QFutures and finishes one future holding every
 * result at its source's position. Each result is an optional, left empty where a source had no
 * result or was canceled. A list of futures gives a list of the same container type, QList or
 * QVector, while a fixed set of futures gives a tuple in argument order. The CancellationBehavior
 * argument decides whether canceled sources cancel the whole merge, and the parameterised cases
 * cover each behaviour with sources canceled before the call and while the merge waits. The
 * fixture supplies three hand-settled sources and a context; destroying the context, or a consumer
 * cancel, ends a waiting merge and cancels its sources.
 */
#include "testsupport.h"

#include <futures/futuresmerge.h>
#include <futures/readyfuture.h>

#include <QObject>

#include <array>
#include <memory>
#include <optional>
#include <tuple>

namespace FuturesTest {
using QtTools::CancellationBehavior;
using Entries = QList<std::optional<int>>;

namespace {

class FuturesMergeTest : public testing::Test
{
protected:
    // Destroying the context ends any merge still waiting, and processing events lets its deferred
    // work run before the next test.
    void TearDown() override
    {
        context.reset();
        processEvents();
    }

    // Defaults to CancelIfAnyCanceled, the behaviour most tests here rely on; the cancellation
    // cases pass their own.
    QFuture<Entries> merge(const QList<QFuture<int>>& futures,
                           CancellationBehavior behavior = QtTools::CancelIfAnyCanceled)
    {
        return QtTools::mergeFuturesAll(context.get(), behavior, futures);
    }

    std::unique_ptr<QObject> context = std::make_unique<QObject>();
    // Three hand-settled sources; each test uses as many as it needs, and unused ones are never
    // settled.
    std::array<ManualFuture<int>, 3> sources;
};

} // namespace

TEST_F(FuturesMergeTest, EmptyListIsCanceledAndNeverStarted)
{
    // With nothing to wait for under CancelIfAnyCanceled, the merge ends canceled and never
    // reports started, unlike a merge of finished sources.
    const QFuture<Entries> merged = merge({});
    EXPECT_FALSE(merged.isStarted());
    expectCanceledAndFinished(merged);
}

TEST_F(FuturesMergeTest, FinishedSourcesAreMergedAtOnce)
{
    const QFuture<Entries> merged =
        merge({QtTools::createReadyFuture(1), QtTools::createReadyFuture(2)});
    // Both sources were ready, so the merge is started and finished inside the call, with no event
    // loop needed.
    EXPECT_TRUE(merged.isStarted());
    expectFinishedWith(merged, Entries{1, 2});
}

TEST_F(FuturesMergeTest, EntriesKeepTheSourceOrder)
{
    const QFuture<Entries> merged =
        merge({sources[0].future(), sources[1].future(), sources[2].future()});
    // Two of three finishing is not enough: the merge waits for the last source. Entries follow
    // list positions, not finishing order, so finishing 30, 10 and then 20 still gives {10, 20,
    // 30}.
    sources[2].finish(30);
    sources[0].finish(10);
    processEvents();
    EXPECT_FALSE(merged.isFinished());
    sources[1].finish(20);
    ASSERT_TRUE(waitForFinished(merged));
    expectFinishedWith(merged, Entries{10, 20, 30});
}

TEST_F(FuturesMergeTest, FinishedSourcesAreWatchedBesidePendingOnes)
{
    // A ready future beside a pending one does not make the merge finish early; the ready value
    // keeps position 0.
    const QFuture<Entries> merged = merge({QtTools::createReadyFuture(1), sources[0].future()});
    sources[0].finish(2);
    EXPECT_FALSE(merged.isFinished()); // only through the event loop
    ASSERT_TRUE(waitForFinished(merged));
    expectFinishedWith(merged, Entries{1, 2});
}

TEST_F(FuturesMergeTest, SameFutureTwiceStandsAtBothPositions)
{
    // A future listed twice fills both positions from its single result, giving {5, 5}.
    const QFuture<Entries> merged = merge({sources[0].future(), sources[0].future()});
    sources[0].finish(5);
    ASSERT_TRUE(waitForFinished(merged));
    expectFinishedWith(merged, Entries{5, 5});
}

TEST_F(FuturesMergeTest, SourceWithoutResultGivesAnEmptyEntry)
{
    const QFuture<Entries> merged = merge({sources[0].future(), sources[1].future()});
    // finishEmpty ends the source without a result; the merge still finishes, with nullopt at that
    // position.
    sources[0].finishEmpty();
    sources[1].finish(7);
    ASSERT_TRUE(waitForFinished(merged));
    expectFinishedWith(merged, Entries{std::nullopt, 7});
}

TEST_F(FuturesMergeTest, IsStartedOnceASourceStarts)
{
    // NoState keeps this source unstarted, so the merge must not report started until
    // reportStarted is relayed through the event loop.
    ManualFuture<int> idle{QFutureInterfaceBase::NoState};
    const QFuture<Entries> merged = merge({idle.future()});
    EXPECT_FALSE(merged.isStarted());

    idle.interface().reportStarted();
    ASSERT_TRUE(waitFor([&] { return merged.isStarted(); }));
    EXPECT_FALSE(merged.isFinished());
}

// How canceled sources end a merge, by behaviour. Sources marked canceled
// are canceled before the merge is made, or while the merge waits; the
// others finish with their index times ten.
struct CancellationCase
{
    const char* name;
    CancellationBehavior behavior;
    std::array<bool, 3> canceled;
    // True cancels before mergeFuturesAll, so the behaviour is applied inside the call; false
    // cancels after it, while the merge waits on the event loop.
    bool canceledBefore;
    std::optional<Entries> entries; // nothing: the merge ends canceled
};

class FuturesMergeCancellation : public FuturesMergeTest,
                                 public testing::WithParamInterface<CancellationCase>
{};

TEST_P(FuturesMergeCancellation, FollowsTheBehaviour)
{
    const CancellationCase& c = GetParam();
    const auto cancelSources = [&] {
        for (size_t i = 0; i < sources.size(); ++i) {
            if (c.canceled[i])
                sources[i].cancel();
        }
    };
    if (c.canceledBefore)
        cancelSources();

    const QFuture<Entries> merged =
        merge({sources[0].future(), sources[1].future(), sources[2].future()}, c.behavior);
    // Only cancel-before cases that expect no entries are checked at once; a cancel-before case
    // that expects entries still waits for the uncanceled sources.
    if (c.canceledBefore && !c.entries) {
        expectCanceledAndFinished(merged); // decided inside the call
    } else if (!c.canceledBefore) {
        cancelSources();
    }

    // Uncanceled sources finish with i times ten. In AllOneCanceledWhileWaiting source 1 is
    // canceled, so sources 0 and 2 give 0 and 20, and the entries read {0, nullopt, 20}.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!c.canceled[i])
            sources[i].finish(int(i) * 10);
    }
    ASSERT_TRUE(waitForFinished(merged));
    if (c.entries) {
        expectFinishedWith(merged, *c.entries);
    } else {
        expectCanceledAndFinished(merged);
    }
    // A merge canceled because of a source leaves the others alone.
    for (size_t i = 0; i < sources.size(); ++i) {
        if (!c.canceled[i]) {
            EXPECT_FALSE(sources[i].future().isCanceled()) << "source " << i;
        }
    }
}

// A behaviour value named neither CancelIfAnyCanceled nor CancelIfAllCanceled here. The cases
// below expect it to keep canceled sources as empty entries without canceling the merge.
const auto otherBehavior = static_cast<CancellationBehavior>(2);

// Each case name gives the behaviour (Any, All or Other), how many sources are canceled and when.
// Under All a merge ends canceled only when every source is, so one canceled source of three
// leaves a nullopt entry instead.
INSTANTIATE_TEST_SUITE_P(
    Behaviours, FuturesMergeCancellation,
    testing::Values(CancellationCase{"AnyOneCanceledWhileWaiting",
                                     QtTools::CancelIfAnyCanceled,
                                     {false, true, false},
                                     false,
                                     std::nullopt},
                    CancellationCase{"AnyOneCanceledBefore",
                                     QtTools::CancelIfAnyCanceled,
                                     {true, false, false},
                                     true,
                                     std::nullopt},
                    CancellationCase{"AllOneCanceledWhileWaiting",
                                     QtTools::CancelIfAllCanceled,
                                     {false, true, false},
                                     false,
                                     Entries{0, std::nullopt, 20}},
                    CancellationCase{"AllOneCanceledBefore",
                                     QtTools::CancelIfAllCanceled,
                                     {false, false, true},
                                     true,
                                     Entries{0, 10, std::nullopt}},
                    CancellationCase{"AllEveryOneCanceledWhileWaiting",
                                     QtTools::CancelIfAllCanceled,
                                     {true, true, true},
                                     false,
                                     std::nullopt},
                    CancellationCase{"AllEveryOneCanceledBefore",
                                     QtTools::CancelIfAllCanceled,
                                     {true, true, true},
                                     true,
                                     std::nullopt},
                    CancellationCase{"AnyEveryOneCanceledBefore",
                                     QtTools::CancelIfAnyCanceled,
                                     {true, true, true},
                                     true,
                                     std::nullopt},
                    CancellationCase{"OtherEveryOneCanceledWhileWaiting",
                                     otherBehavior,
                                     {true, true, true},
                                     false,
                                     Entries{std::nullopt, std::nullopt, std::nullopt}},
                    CancellationCase{"OtherEveryOneCanceledBefore",
                                     otherBehavior,
                                     {true, true, true},
                                     true,
                                     Entries{std::nullopt, std::nullopt, std::nullopt}},
                    CancellationCase{"OtherOneCanceled",
                                     otherBehavior,
                                     {false, true, false},
                                     false,
                                     Entries{0, std::nullopt, 20}}),
    [](const testing::TestParamInfo<CancellationCase>& info) { return info.param.name; });

TEST_F(FuturesMergeTest, AllCanceledCountsACanceledUnfinishedSourceAsCanceledOnly)
{
    QFuture<Entries> merged =
        merge({sources[0].future(), sources[1].future()}, QtTools::CancelIfAllCanceled);
    sources[0].interface().reportCanceled(); // its producer never reports finished
    sources[1].finish(4);
    processEvents();
    // Under CancelIfAllCanceled a source that is canceled but never finished keeps the merge
    // waiting, so it is still unfinished after source 1 finishes.
    EXPECT_FALSE(merged.isFinished());

    merged.cancel(); // only the consumer ends such a merge
    ASSERT_TRUE(waitForFinished(merged));
    expectCanceledAndFinished(merged);
}

TEST_F(FuturesMergeTest, OtherBehaviourMergesAnEmptyListToNoEntries)
{
    // Unlike CancelIfAnyCanceled, this behaviour finishes an empty list with an empty entry list
    // instead of canceling it.
    const QFuture<Entries> merged = merge({}, otherBehavior);
    expectFinishedWith(merged, Entries{});
}

TEST_F(FuturesMergeTest, AnyCanceledSourceEndsTheMergeWithoutWaiting)
{
    const QFuture<Entries> merged = merge({sources[0].future(), sources[1].future()});
    // Under CancelIfAnyCanceled one canceled source ends the merge without waiting for source 1,
    // and source 1 is left uncanceled.
    sources[0].cancel();
    ASSERT_TRUE(waitForFinished(merged));
    expectCanceledAndFinished(merged);
    EXPECT_FALSE(sources[1].future().isCanceled());
}

// Ending a waiting merge from outside cancels every source.
enum class Ending { ConsumerCancel, ContextDeath };

// Prints the parameter by name, so gtest failure messages show which ending was used.
std::ostream& operator<<(std::ostream& out, Ending ending)
{
    return out << (ending == Ending::ConsumerCancel ? "ConsumerCancel" : "ContextDeath");
}

class FuturesMergeEnding : public FuturesMergeTest, public testing::WithParamInterface<Ending>
{};

TEST_P(FuturesMergeEnding, CancelsEverySource)
{
    // The third source is already finished, so only the two pending sources are checked for the
    // cancel.
    QFuture<Entries> merged =
        merge({sources[0].future(), sources[1].future(), QtTools::createReadyFuture(3)});
    if (GetParam() == Ending::ConsumerCancel) {
        merged.cancel();
        ASSERT_TRUE(waitForFinished(merged));
    } else {
        // Destroying the context ends the merge synchronously, so no waiting is needed before the
        // check below.
        context.reset();
    }
    expectCanceledAndFinished(merged);
    // waitFor covers a cancel that reaches the sources through the event loop rather than inside
    // the consumer's cancel call.
    ASSERT_TRUE(waitFor(
        [&] { return sources[0].future().isCanceled() && sources[1].future().isCanceled(); }));
}

INSTANTIATE_TEST_SUITE_P(Endings, FuturesMergeEnding,
                         testing::Values(Ending::ConsumerCancel, Ending::ContextDeath),
                         [](const testing::TestParamInfo<Ending>& info) {
                             return info.param == Ending::ConsumerCancel ? "ConsumerCancel"
                                                                         : "ContextDeath";
                         });

TEST_F(FuturesMergeTest, WorksOverQVector)
{
    const QVector<QFuture<int>> futures{QtTools::createReadyFuture(4), sources[0].future()};
    // The container type carries through: a QVector of futures gives a QVector of optionals.
    const QFuture<QVector<std::optional<int>>> merged =
        QtTools::mergeFuturesAll(context.get(), QtTools::CancelIfAnyCanceled, futures);
    sources[0].finish(8);
    ASSERT_TRUE(waitForFinished(merged));
    expectFinishedWith(merged, QVector<std::optional<int>>{4, 8});
}

using Pair = std::tuple<std::optional<int>, std::optional<QString>>;

TEST_F(FuturesMergeTest, FixedSetGivesATupleInArgumentOrder)
{
    ManualFuture<QString> text;
    // Each source's value goes to its own typed tuple slot in argument order, whichever source
    // finishes first.
    const QFuture<Pair> merged = QtTools::mergeFuturesAll(
        context.get(), QtTools::CancelIfAnyCanceled, sources[0].future(), text.future());
    text.finish(QStringLiteral("serial"));
    sources[0].finish(1);
    ASSERT_TRUE(waitForFinished(merged));
    expectFinishedWith(merged, Pair{1, QStringLiteral("serial")});
}

TEST_F(FuturesMergeTest, FixedSetOfFinishedFuturesIsMergedAtOnce)
{
    // Under CancelIfAllCanceled a canceled member of a finished fixed set becomes nullopt, and the
    // merge finishes inside the call without the event loop.
    const QFuture<Pair> merged = QtTools::mergeFuturesAll(
        context.get(), QtTools::CancelIfAllCanceled, QtTools::createReadyFuture(2),
        QtTools::createCanceledFuture<QString>());
    expectFinishedWith(merged, Pair{2, std::nullopt});
}

TEST_F(FuturesMergeTest, FixedSetIsCanceledByAnyCanceledSource)
{
    ManualFuture<QString> text;
    const QFuture<Pair> merged = QtTools::mergeFuturesAll(
        context.get(), QtTools::CancelIfAnyCanceled, sources[0].future(), text.future());
    // The fixed set follows the same rule as a list: one canceled member cancels the merge under
    // CancelIfAnyCanceled, and the other source is left alone.
    text.cancel();
    ASSERT_TRUE(waitForFinished(merged));
    expectCanceledAndFinished(merged);
    EXPECT_FALSE(sources[0].future().isCanceled());
}

TEST_F(FuturesMergeTest, FixedSetCancelsItsSourcesWithTheContext)
{
    ManualFuture<QString> text;
    const QFuture<Pair> merged = QtTools::mergeFuturesAll(
        context.get(), QtTools::CancelIfAnyCanceled, sources[0].future(), text.future());
    // Destroying the context cancels both typed sources and the merge inside the reset, with no
    // event processing.
    context.reset();
    expectCanceledAndFinished(merged);
    EXPECT_TRUE(sources[0].future().isCanceled());
    EXPECT_TRUE(text.future().isCanceled());
}

} // namespace FuturesTest
