/*
 * Tests QmlFutureWatcher, which turns a future passed as a QVariant into a state number, lifecycle
 * signals and result properties. Each parameterized row prepares a Source<int> in some state and
 * checks the signals emitted synchronously inside setFuture. It then confirms that the next
 * event-loop turn adds nothing, applies a later change to the source, and checks that those
 * signals arrive only after processEvents. The fixed tests cover pausing, a map result, repeated
 * and unsupported inputs, resets, ignoring a replaced future, leaving the future untouched on
 * release, and a QML watcher fed by a QmlPromise.
 */
#include "qmlasynctest.h"

#include <functional>

namespace {

using QmlAsync::QF;
using QmlAsync::QmlFutureWatcher;
using namespace QmlAsyncTest;

// Entries read like "finished(true,7,7)", the label followed by the signal's arguments, matching
// the expected lists below.
void recordAll(QStringList& log, QmlFutureWatcher* w)
{
    record(log, w, &QmlFutureWatcher::uninitialized, "uninitialized");
    record(log, w, &QmlFutureWatcher::initialized, "initialized");
    record(log, w, &QmlFutureWatcher::started, "started");
    record(log, w, &QmlFutureWatcher::paused, "paused");
    record(log, w, &QmlFutureWatcher::finished, "finished");
    record(log, w, &QmlFutureWatcher::fulfilled, "fulfilled");
    record(log, w, &QmlFutureWatcher::canceled, "canceled");
    record(log, w, &QmlFutureWatcher::futureChanged, "future");
    record(log, w, &QmlFutureWatcher::stateChanged, "state");
    record(log, w, &QmlFutureWatcher::resultChanged, "result");
    record(log, w, &QmlFutureWatcher::resultConvertedChanged, "resultConverted");
    record(log, w, &QmlFutureWatcher::isFinishedChanged, "isFinished");
    record(log, w, &QmlFutureWatcher::isCanceledChanged, "isCanceled");
    record(log, w, &QmlFutureWatcher::isFulfilledChanged, "isFulfilled");
}

// The six property signals that close every accepted future.
QStringList properties(const QString& result, bool finished, bool canceled, bool fulfilled)
{
    // For example, properties("7", true, false, true) yields future(QFuture<int>), result(7),
    // resultConverted(7), isFinished(true), isCanceled(false), isFulfilled(true). These follow the
    // lifecycle signals in every whenGiven list.
    return {"future(QFuture<int>)",
            "result(" + result + ")",
            "resultConverted(" + result + ")",
            "isFinished(" + text(finished) + ")",
            "isCanceled(" + text(canceled) + ")",
            "isFulfilled(" + text(fulfilled) + ")"};
}

// One row: before sets the source's starting state, whenGiven is emitted synchronously by
// setFuture, after optionally changes the source later, afterEvents arrives only after
// processEvents, and state is the final QF value.
struct WatcherCase
{
    const char* name;
    std::function<void(Source<int>&)> before; // the future's state when given
    QStringList whenGiven;                    // emitted inside setFuture
    std::function<void(Source<int>&)> after;  // then done to the future
    QStringList afterEvents;
    int state;
};

void PrintTo(const WatcherCase& c, std::ostream* os)
{
    *os << c.name;
}

class Watcher : public QmlAsyncFixture, public testing::WithParamInterface<WatcherCase>
{};

TEST_P(Watcher, SignalsInOrder)
{
    const WatcherCase& c = GetParam();
    Source<int> source;
    c.before(source);
    QmlFutureWatcher watcher;
    QStringList log;
    recordAll(log, &watcher);

    // All whenGiven signals come out during this call, before any event processing.
    watcher.setFuture(source.variant());
    EXPECT_EQ(log, c.whenGiven);
    log.clear();
    // setFuture already reported the current state, so the following loop turn must report nothing
    // more.
    processEvents();
    EXPECT_EQ(log, QStringList()) << "the wrapper's first callout finds nothing new";

    // Rows with nothing to do later leave after empty, and calling an empty std::function would
    // throw.
    if (c.after)
        c.after(source);
    // Changes to the source are reported only from the event loop, never synchronously from start,
    // finish or cancel.
    EXPECT_EQ(log, QStringList()) << "never inside the change";
    processEvents();
    EXPECT_EQ(log, c.afterEvents);
    EXPECT_EQ(watcher.state(), c.state);
}

const auto nothing = [](Source<int>&) {};

// The state numbers track the QF values checked at the end: 1 pending, 2 with Running, 3 with
// Paused, 5 with FinishedFulfilled and 6 with FinishedCanceled. In every row a finishing future
// passes through 4 first. StartedAndFinishedBetweenTurns shows that a start and a finish before
// the loop runs collapse into one report with no state(2) or started. FinishedWhilePaused goes
// from paused straight to finished.
const WatcherCase watcherCases[] = {
    {"AlreadyFulfilled",
     [](Source<int>& s) { s.start().finish(7); },
     QStringList{"initialized", "state(4)", "finished(true,7,7)", "state(5)", "fulfilled(7,7)"} +
         properties("7", true, false, true),
     {},
     {},
     QF::FinishedFulfilled},
    {"AlreadyCanceled",
     [](Source<int>& s) { s.start().cancel(); },
     QStringList{"initialized", "state(4)", "finished(false,undefined,undefined)", "state(6)",
                 "canceled"} +
         properties("undefined", true, true, false),
     {},
     {},
     QF::FinishedCanceled},
    {"PendingThenStarted",
     nothing,
     QStringList{"initialized", "state(1)"} + properties("undefined", false, false, false),
     [](Source<int>& s) { s.start(); },
     {"state(2)", "started"},
     QF::Running},
    {"RunningThenFulfilled",
     [](Source<int>& s) { s.start(); },
     QStringList{"initialized", "state(2)", "started"} +
         properties("undefined", false, false, false),
     [](Source<int>& s) { s.finish(8); },
     {"state(4)", "finished(true,8,8)", "state(5)", "fulfilled(8,8)", "result(8)",
      "resultConverted(8)", "isFinished(true)", "isFulfilled(true)"},
     QF::FinishedFulfilled},
    {"RunningThenCanceled",
     [](Source<int>& s) { s.start(); },
     QStringList{"initialized", "state(2)", "started"} +
         properties("undefined", false, false, false),
     [](Source<int>& s) { s.cancel(); },
     {"state(4)", "finished(false,undefined,undefined)", "state(6)", "canceled", "isFinished(true)",
      "isCanceled(true)"},
     QF::FinishedCanceled},
    {"StartedAndFinishedBetweenTurns",
     nothing,
     QStringList{"initialized", "state(1)"} + properties("undefined", false, false, false),
     [](Source<int>& s) { s.start().finish(9); },
     {"state(4)", "finished(true,9,9)", "state(5)", "fulfilled(9,9)", "result(9)",
      "resultConverted(9)", "isFinished(true)", "isFulfilled(true)"},
     QF::FinishedFulfilled},
    {"PausedWhenGiven",
     [](Source<int>& s) { s.start().setPaused(true); },
     QStringList{"initialized", "state(3)", "paused"} +
         properties("undefined", false, false, false),
     [](Source<int>& s) { s.setPaused(false); },
     {"state(2)", "started"},
     QF::Running},
    {"FinishedWhilePaused",
     [](Source<int>& s) { s.start().setPaused(true); },
     QStringList{"initialized", "state(3)", "paused"} +
         properties("undefined", false, false, false),
     [](Source<int>& s) { s.finish(1); },
     {"state(4)", "finished(true,1,1)", "state(5)", "fulfilled(1,1)", "result(1)",
      "resultConverted(1)", "isFinished(true)", "isFulfilled(true)"},
     QF::FinishedFulfilled},
};

INSTANTIATE_TEST_SUITE_P(Cases, Watcher, testing::ValuesIn(watcherCases),
                         [](const auto& info) { return std::string(info.param.name); });

class WatcherTest : public QmlAsyncFixture
{};

TEST_F(WatcherTest, PauseAndResume)
{
    Source<int> source;
    source.start();
    QmlFutureWatcher watcher;
    watcher.setFuture(source.variant());
    QStringList log;
    recordAll(log, &watcher);

    // Each pause change is reported after processEvents as a state change followed by paused or
    // started.
    source.setPaused(true);
    processEvents();
    EXPECT_EQ(log, QStringList({"state(3)", "paused"}));
    EXPECT_EQ(watcher.state(), QF::Paused);

    source.setPaused(false);
    processEvents();
    EXPECT_EQ(log, QStringList({"state(3)", "paused", "state(2)", "started"}));
    EXPECT_EQ(watcher.state(), QF::Running);
}

// A non-int result passes through unchanged: result and resultConverted both return the same
// QVariantMap.
TEST_F(WatcherTest, PropertiesOfAFulfilledFuture)
{
    Source<QVariantMap> source;
    source.start().finish(QVariantMap{{"k", 1}});
    QmlFutureWatcher watcher;
    watcher.setFuture(source.variant());
    EXPECT_EQ(watcher.future(), source.variant());
    EXPECT_EQ(watcher.state(), QF::FinishedFulfilled);
    EXPECT_EQ(watcher.result(), QVariant(QVariantMap{{"k", 1}}));
    EXPECT_EQ(watcher.resultConverted(), QVariant(QVariantMap{{"k", 1}}));
    EXPECT_TRUE(watcher.isFinished());
    EXPECT_TRUE(watcher.isFulfilled());
    EXPECT_FALSE(watcher.isCanceled());
}

TEST_F(WatcherTest, TheSameFutureAgainChangesNothing)
{
    Source<int> source;
    source.start();
    QmlFutureWatcher watcher;
    watcher.setFuture(source.variant());
    QStringList log;
    recordAll(log, &watcher);
    // A new QVariant wrapping a copy of the same QFuture counts as the same future, so nothing is
    // emitted.
    watcher.setFuture(QVariant::fromValue(source.future())); // another copy
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(WatcherTest, NullOrUnsupportedWhileUninitialized)
{
    QmlFutureWatcher watcher;
    QStringList log;
    recordAll(log, &watcher);
    // An empty QVariant, a null and a plain number are all ignored while nothing is watched: no
    // signals are emitted and the state stays Uninitialized.
    watcher.setFuture(QVariant());
    watcher.setFuture(QVariant::fromValue(nullptr));
    watcher.setFuture(QVariant(3));
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(watcher.state(), QF::Uninitialized);
    EXPECT_FALSE(watcher.future().isValid());
}

TEST_F(WatcherTest, ANumberWhileWatchingResetsOnce)
{
    Source<int> source;
    source.start().finish(1);
    QmlFutureWatcher watcher;
    watcher.setFuture(source.variant());
    QStringList log;
    recordAll(log, &watcher);

    // While a future is watched, the same number instead resets everything once. The state goes to
    // 0 first, each property reverts to undefined or false, and uninitialized comes last.
    watcher.setFuture(QVariant(3));
    EXPECT_EQ(log,
              QStringList({"state(0)", "future(undefined)", "result(undefined)",
                           "resultConverted(undefined)", "isFinished(false)", "isCanceled(false)",
                           "isFulfilled(false)", "uninitialized"}));
    EXPECT_EQ(watcher.state(), QF::Uninitialized);
    EXPECT_FALSE(watcher.isFinished());
    EXPECT_FALSE(watcher.result().isValid());
}

TEST_F(WatcherTest, AReplacedFutureIsNoLongerReported)
{
    Source<int> old;
    Source<int> current;
    old.start();
    current.start();
    QmlFutureWatcher watcher;
    watcher.setFuture(old.variant());
    processEvents();
    QStringList log;
    recordAll(log, &watcher);

    // Switching futures resets first (state(0) is the first entry, and uninitialized appears),
    // then reports the new future's start, all inside setFuture.
    watcher.setFuture(current.variant());
    EXPECT_EQ(log.first(), "state(0)");
    EXPECT_TRUE(log.contains("uninitialized"));
    EXPECT_TRUE(log.contains("started"));
    log.clear();

    // The old future finishing must not reach the watcher, which stays Running for the current
    // one.
    old.finish(1);
    processEvents();
    EXPECT_TRUE(log.isEmpty()) << log.join(' ').toStdString();
    EXPECT_EQ(watcher.state(), QF::Running);

    current.finish(2);
    processEvents();
    EXPECT_EQ(watcher.result(), QVariant(2));
}

TEST_F(WatcherTest, ResetBySetFutureImplWithNull)
{
    Source<int> source;
    source.start();
    QmlFutureWatcher watcher;
    watcher.setFuture(source.variant());
    // setFutureImpl with an empty QVariant also resets to Uninitialized, and the dropped future's
    // later finish is not reported.
    watcher.setFutureImpl(QVariant());
    EXPECT_EQ(watcher.state(), QF::Uninitialized);
    source.finish(1);
    processEvents();
    EXPECT_EQ(watcher.state(), QF::Uninitialized);
}

TEST_F(WatcherTest, LeavesTheFutureAlone)
{
    Source<int> source;
    source.start();
    {
        QmlFutureWatcher watcher;
        watcher.setFuture(source.variant());
        // Neither clearing the future nor destroying the watcher cancels or finishes the future it
        // watched.
        watcher.setFuture(QVariant());
    }
    processEvents();
    EXPECT_TRUE(source.future().isRunning());
    EXPECT_FALSE(source.future().isCanceled());
}

TEST_F(WatcherTest, InQmlWithAPromise)
{
    QObject* root = create(R"(
        QtObject {
            property QtObject promise: QmlPromise {}
            property QtObject watcher: QmlFutureWatcher {
                future: promise.future
                onFulfilled: log.push("fulfilled " + result)
                onStateChanged: log.push("state " + state)
            }
            property var log: []
            property int state: watcher.state
            property var result: watcher.result
            function fulfil() { promise.result = "done" }
        }
    )");
    ASSERT_TRUE(root);
    // A QmlPromise future is running from the start, so the watcher reads Running as soon as the
    // object is created.
    EXPECT_EQ(root->property("state").toInt(), QF::Running);
    QMetaObject::invokeMethod(root, "fulfil");
    // The write has finished the future, but the watcher's state moves only once the event loop
    // runs. The log shows it passing 4 before 5, and the fulfilled handler runs after both state
    // changes.
    EXPECT_EQ(root->property("state").toInt(), QF::Running);
    processEvents();
    EXPECT_EQ(root->property("state").toInt(), QF::FinishedFulfilled);
    EXPECT_EQ(root->property("result"), QVariant(QStringLiteral("done")));
    EXPECT_EQ(root->property("log").toStringList(),
              QStringList({"state 2", "state 4", "state 5", "fulfilled done"}));
}

} // namespace
