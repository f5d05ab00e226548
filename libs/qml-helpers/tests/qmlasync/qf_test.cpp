/*
 * Checks the QF singleton, which makes QFuture<QVariant> values from triggers. createFuture
 * fulfils or cancels on a condition or a future, createTimedFuture and createTimedCanceledFuture
 * finish after a delay, and combine joins several triggers under All or Any with an optional
 * context. describe turns each made future into a short text. The table cases compare that text at
 * creation, right after an action in the same turn, and after an event-loop turn. Condition
 * triggers act within the turn of their change, while future triggers are followed from the event
 * loop.
 */
#include "qmlasynctest.h"
#include "testtarget.h"

#include <tessel_test/eventloop.h>

#include <QPointer>

#include <functional>

namespace {

using QmlAsync::QF;
using namespace QmlAsyncTest;

// What a future made by QF has come to.
QString describe(const QVariant& value)
{
    // Any other value is reported by its type name, so the mismatch shows in the failure message.
    if (qstrcmp(value.typeName(), "QFuture<QVariant>") != 0)
        return QStringLiteral("not a QFuture<QVariant>: ") + value.typeName();
    const auto future = value.value<QFuture<QVariant>>();
    if (future.isFinished()) {
        if (future.isCanceled())
            return future.resultCount() ? "canceled with a result" : "canceled";
        // A fulfilled future made by QF is expected to carry exactly one result.
        if (future.resultCount() != 1)
            return QStringLiteral("fulfilled with %1 results").arg(future.resultCount());
        return "fulfilled:" + text(future.resultAt(0));
    }
    // Pending means not started, as when no trigger can ever fulfil the future.
    return future.isStarted() ? "running" : "pending";
}

// The objects a case plays with; each case builds its triggers from them.
struct Env
{
    explicit Env(QF& qf)
        : qf(qf)
    {
    }

    QF& qf;
    // Both targets start at 5, so property(5) already holds and property(6) waits for a write.
    QPointer<Target> target = new Target(5);
    QPointer<Target> other = new Target(5);
    Source<int> source;
    Source<int> second;

    ~Env()
    {
        // A deleted target leaves its QPointer null, so deleting it again here does nothing.
        delete target;
        delete other;
    }
    // A condition that lasts as long as target lives.
    QVariant lifetime() { return qf.conditionObj(target); }
    QVariant property(int value, QF::Comparison comparison = QF::Equal)
    {
        return qf.conditionProp(target, "value", value, comparison);
    }
};

using Maker = std::function<QVariant(Env&)>;
using Action = std::function<void(Env&)>;

// An empty variant, which createFuture and combine take as no trigger.
const Maker none = [](Env&) { return QVariant(); };

class QFTest : public QmlAsyncFixture
{
protected:
    QF& qf() { return *QF::instance(); }
};

struct CreateCase
{
    const char* name;
    Maker fulfil;
    Maker cancel;
    QString atOnce;
    Action act;
    QString inTheSameTurn; // right after act
    QString afterEvents;
};

void PrintTo(const CreateCase& c, std::ostream* os)
{
    *os << c.name;
}

class CreateFuture : public QFTest, public testing::WithParamInterface<CreateCase>
{};

TEST_P(CreateFuture, TriggerKinds)
{
    const CreateCase& c = GetParam();
    Env env{qf()};
    const QVariant future = qf().createFuture(c.fulfil(env), c.cancel(env));
    EXPECT_EQ(describe(future), c.atOnce);
    processEvents();
    EXPECT_EQ(describe(future), c.atOnce) << "nothing changes by itself";

    // Cases without an action stop after the checks at creation.
    if (!c.act)
        return;
    c.act(env);
    EXPECT_EQ(describe(future), c.inTheSameTurn);
    processEvents();
    EXPECT_EQ(describe(future), c.afterEvents);
}

const Action destroyTarget = [](Env& e) { delete e.target; };
const auto setValue = [](int value) {
    return Action([value](Env& e) { e.target->setValue(value); });
};
const Maker running = [](Env& e) { return e.source.start().variant(); };

// A condition fulfils within the turn of its change, while a finishing future is seen only after
// an event-loop turn. When the object of a property condition dies, the made future is canceled;
// an object condition fulfils on that death instead. A cancel trigger of either kind cancels, even
// a future that was fulfilled, and with no fulfil trigger the made future stays pending. When both
// triggers hold at once, the fulfilment wins. Values that are neither a future nor a condition
// count as no trigger.
const CreateCase createCases[] = {
    {"LifetimeFulfilsInTheTurnOfTheDestruction", [](Env& e) { return e.lifetime(); }, none,
     "running", destroyTarget, "fulfilled:null", "fulfilled:null"},
    {"PropertyAlreadyHolding",
     [](Env& e) { return e.property(5); },
     none,
     "fulfilled:null",
     {},
     {},
     {}},
    {"PropertyComesToHold", [](Env& e) { return e.property(6); }, none, "running", setValue(6),
     "fulfilled:null", "fulfilled:null"},
    {"NotEqualComesToHold", [](Env& e) { return e.property(5, QF::NotEqual); }, none, "running",
     setValue(1), "fulfilled:null", "fulfilled:null"},
    {"PropertyObjectDestroyedFirst", [](Env& e) { return e.property(6); }, none, "running",
     destroyTarget, "canceled", "canceled"},
    {"DeadConditionAtCreation",
     [](Env& e) {
         const QVariant condition = e.property(6);
         // The condition is already dead when createFuture receives it, which cancels the made
         // future at once.
         delete e.target;
         return condition;
     },
     none,
     "canceled",
     {},
     {},
     {}},
    {"RunningFutureAndTriggeredCancel",
     running,
     [](Env& e) { return e.property(5); },
     "canceled",
     {},
     {},
     {}},
    {"BothTriggeredFulfilWins",
     [](Env& e) { return e.property(5); },
     [](Env& e) { return e.property(5); },
     "fulfilled:null",
     {},
     {},
     {}},
    {"FutureFulfilledLater", running, none, "running", [](Env& e) { e.source.finish(7); },
     "running", "fulfilled:7"},
    {"FutureCanceledLater", running, none, "running", [](Env& e) { e.source.cancel(); }, "running",
     "canceled"},
    {"FutureFulfilledAlready",
     [](Env& e) { return e.source.start().finish(7).variant(); },
     none,
     "fulfilled:7",
     {},
     {},
     {}},
    {"FutureCanceledAlready",
     [](Env& e) { return e.source.start().cancel().variant(); },
     none,
     "canceled",
     {},
     {},
     {}},
    {"FutureNotStartedYet", [](Env& e) { return e.source.variant(); }, none, "pending",
     [](Env& e) { e.source.start(); }, "pending", "running"},
    {"FutureOfAnotherType",
     [](Env&) {
         // A future with a result type other than int is accepted too.
         Source<QString> text;
         return text.start().finish(QStringLiteral("done")).variant();
     },
     none,
     "fulfilled:done",
     {},
     {},
     {}},
    {"CancelFutureFulfilledLater", none, running, "pending", [](Env& e) { e.source.finish(1); },
     "pending", "canceled"},
    {"CancelFutureFinishedAlready",
     none,
     [](Env& e) { return e.source.start().finish(1).variant(); },
     "canceled",
     {},
     {},
     {}},
    {"CancelPropertyObjectDestroyed", running, [](Env& e) { return e.property(6); }, "running",
     destroyTarget, "canceled", "canceled"},
    {"CancelLifetimeObjectDestroyed", running, [](Env& e) { return e.lifetime(); }, "running",
     destroyTarget, "canceled", "canceled"},
    {"CancelConditionComesToHold", running, [](Env& e) { return e.property(6); }, "running",
     setValue(6), "canceled", "canceled"},
    {"FulfilFutureBeatsLaterCancel", running, [](Env& e) { return e.second.start().variant(); },
     "running",
     [](Env& e) {
         // source finishes before second in the same turn, so the fulfilment with 3 wins over the
         // cancel.
         e.source.finish(3);
         e.second.finish(4);
     },
     "running", "fulfilled:3"},
    {"TwoNullTriggers", none, none, "pending", {}, {}, {}},
    {"OtherValuesCountAsNull",
     [](Env&) { return QVariant(42); },
     [](Env&) { return QVariant(QStringLiteral("x")); },
     "pending",
     {},
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, CreateFuture, testing::ValuesIn(createCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QFTest, OneConditionFulfilsEveryFutureMadeFromIt)
{
    Env env{qf()};
    const QVariant condition = env.property(6);
    const QVariant first = qf().createFuture(condition, QVariant());
    const QVariant second = qf().createFuture(condition, QVariant());
    // The one write fulfils both futures synchronously.
    env.target->setValue(6);
    EXPECT_EQ(describe(first), "fulfilled:null");
    EXPECT_EQ(describe(second), "fulfilled:null");
}

// The future's record is the condition's last owner and ends inside the
// condition's own signal.
TEST_F(QFTest, ConditionHeldOnlyByItsFuture)
{
    Env env{qf()};
    const QVariant fulfilled = qf().createFuture(env.lifetime(), QVariant());
    const QVariant canceled = qf().createFuture(QVariant(), qf().conditionObj(env.other));
    delete env.target;
    delete env.other;
    EXPECT_EQ(describe(fulfilled), "fulfilled:null");
    EXPECT_EQ(describe(canceled), "canceled");
    // This last turn runs whatever the destructions posted, after both records are gone.
    processEvents();
}

struct TimedCase
{
    const char* name;
    std::function<QVariant(QF&)> make;
    QString atOnce;
    QString atTheEnd;
};

void PrintTo(const TimedCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimedFuture : public QFTest, public testing::WithParamInterface<TimedCase>
{};

TEST_P(TimedFuture, FinishesFromTheEventLoop)
{
    const TimedCase& c = GetParam();
    const QVariant future = c.make(qf());
    EXPECT_EQ(describe(future), c.atOnce);
    // EXPECT_TRUE requires the wait to report that the future finished.
    EXPECT_TRUE(tessel_test::waitForFinished(future.value<QFuture<QVariant>>()));
    EXPECT_EQ(describe(future), c.atTheEnd);
}

// A delay of zero or below decides the future during the call; one millisecond leaves it running
// until the event loop finishes it.
const TimedCase timedCases[] = {
    {"ResultAtOnce", [](QF& qf) { return qf.createTimedFuture(42, 0); }, "fulfilled:42",
     "fulfilled:42"},
    {"NegativeTimeCountsAsZero", [](QF& qf) { return qf.createTimedFuture("x", -5); },
     "fulfilled:x", "fulfilled:x"},
    {"UndefinedResultAtOnce", [](QF& qf) { return qf.createTimedFuture(QVariant(), 0); },
     "fulfilled:undefined", "fulfilled:undefined"},
    {"ResultLater", [](QF& qf) { return qf.createTimedFuture(42, 1); }, "running", "fulfilled:42"},
    {"CanceledAtOnce", [](QF& qf) { return qf.createTimedCanceledFuture(0); }, "canceled",
     "canceled"},
    {"CanceledNegative", [](QF& qf) { return qf.createTimedCanceledFuture(-1); }, "canceled",
     "canceled"},
    {"CanceledLater", [](QF& qf) { return qf.createTimedCanceledFuture(1); }, "running",
     "canceled"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TimedFuture, testing::ValuesIn(timedCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct CombineCase
{
    const char* name;
    QF::CombineTrigger trigger;
    Maker context;
    Maker sources;
    QString atOnce;
    Action act;
    QString afterEvents;
};

void PrintTo(const CombineCase& c, std::ostream* os)
{
    *os << c.name;
}

class Combine : public QFTest, public testing::WithParamInterface<CombineCase>
{};

TEST_P(Combine, Cases)
{
    const CombineCase& c = GetParam();
    Env env{qf()};
    const QVariant future = qf().combine(c.trigger, c.context(env), c.sources(env));
    EXPECT_EQ(describe(future), c.atOnce);
    processEvents();
    EXPECT_EQ(describe(future), c.atOnce) << "nothing changes by itself";
    if (!c.act)
        return;
    c.act(env);
    processEvents();
    EXPECT_EQ(describe(future), c.afterEvents);
}

// Turns several makers into one maker that builds a QVariantList from the same Env when the case
// runs.
Maker list(std::initializer_list<Maker> makers)
{
    const QList<Maker> all(makers);
    return [all](Env& e) {
        QVariantList values;
        for (const Maker& make : all)
            values << make(e);
        return QVariant(values);
    };
}

const Maker fulfilledSource = [](Env& e) { return e.source.start().finish(1).variant(); };
const Maker runningSource = [](Env& e) { return e.source.start().variant(); };
const Maker runningSecond = [](Env& e) { return e.second.start().variant(); };
const Action finishSecond = [](Env& e) { e.second.finish(2); };

// Under All every element must be fulfilled, and under Any a single one suffices. A result decided
// during combine reads undefined, one decided later reads null. A canceled element, a plain value
// or a null element cancels the combined future. A context that finishes or loses its object first
// also cancels it, while a context already finished or of another kind at creation fulfils it at
// once. An empty list stays pending, a null source fulfils, and a single future or condition may
// stand in for the list.
const CombineCase combineCases[] = {
    {"AllWaitsForTheLast", QF::All, none, list({fulfilledSource, runningSecond}), "pending",
     finishSecond, "fulfilled:null"},
    {"AnyWithOneFulfilled",
     QF::Any,
     none,
     list({fulfilledSource, runningSecond}),
     "fulfilled:undefined",
     {},
     {}},
    {"AnyOnTheFirstFulfilment", QF::Any, none, list({runningSource, runningSecond}), "pending",
     finishSecond, "fulfilled:null"},
    {"AllOverConditionAndFuture", QF::All, none,
     list({[](Env& e) { return e.property(6); }, runningSecond}), "pending",
     [](Env& e) {
         // The condition holds within this turn, and All still waits for second to finish as well.
         e.target->setValue(6);
         e.second.finish(2);
     },
     "fulfilled:null"},
    {"AllNotYet", QF::All, none, list({runningSource, runningSecond}), "pending", finishSecond,
     "pending"},
    {"AllAlreadyFulfilled",
     QF::All,
     none,
     list({fulfilledSource, [](Env& e) { return e.property(5); }}),
     "fulfilled:undefined",
     {},
     {}},
    {"EmptyListAny",
     QF::Any,
     none,
     [](Env&) { return QVariant(QVariantList()); },
     "pending",
     {},
     {}},
    {"EmptyListAll",
     QF::All,
     none,
     [](Env&) { return QVariant(QVariantList()); },
     "pending",
     {},
     {}},
    {"NonFutureElement",
     QF::Any,
     none,
     list({runningSource, [](Env&) { return QVariant(3); }}),
     "canceled",
     {},
     {}},
    {"NullElement", QF::All, none, list({runningSource, none}), "canceled", {}, {}},
    {"CanceledElement",
     QF::Any,
     none,
     list({fulfilledSource, [](Env& e) { return e.second.start().cancel().variant(); }}),
     "canceled",
     {},
     {}},
    {"NullSources", QF::All, none, none, "fulfilled:undefined", {}, {}},
    {"SingleFuture", QF::All, none, runningSecond, "pending", finishSecond, "fulfilled:null"},
    {"SingleCondition", QF::Any, none, [](Env& e) { return e.property(6); }, "pending", setValue(6),
     "fulfilled:null"},
    {"SourceCanceledUnderAny", QF::Any, none, list({runningSource, runningSecond}), "pending",
     [](Env& e) { e.second.cancel(); }, "canceled"},
    {"SourceCanceledUnderAll", QF::All, none, list({fulfilledSource, runningSecond}), "pending",
     [](Env& e) { e.second.cancel(); }, "canceled"},
    {"SourceConditionDies", QF::All, none,
     list({[](Env& e) { return e.property(6); }, runningSecond}), "pending", destroyTarget,
     "canceled"},
    {"ContextFulfilledAlready",
     QF::All,
     fulfilledSource,
     list({runningSecond}),
     "fulfilled:undefined",
     {},
     {}},
    {"ContextCanceledAlready",
     QF::All,
     [](Env& e) { return e.source.start().cancel().variant(); },
     list({runningSecond}),
     "fulfilled:undefined",
     {},
     {}},
    {"ContextOfAnotherKind",
     QF::Any,
     [](Env&) { return QVariant(QStringLiteral("x")); },
     list({runningSecond}),
     "fulfilled:undefined",
     {},
     {}},
    {"ContextFinishesFirst", QF::All, runningSource, list({runningSecond}), "pending",
     [](Env& e) { e.source.finish(1); }, "canceled"},
    {"ContextObjectDestroyed", QF::All, [](Env& e) { return e.lifetime(); }, list({runningSecond}),
     "pending", destroyTarget, "canceled"},
    {"ContextStillOpenWhenFulfilled", QF::All, runningSource, list({runningSecond}), "pending",
     finishSecond, "fulfilled:null"},
};

INSTANTIATE_TEST_SUITE_P(Cases, Combine, testing::ValuesIn(combineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QFTest, StaticTestsOfValues)
{
    Env env{qf()};
    const QVariant triggered = env.property(5);
    // property(5) holds at once, and property(6) waits.
    const QVariant waiting = env.property(6);
    const QVariant running = env.source.start().variant();
    const QVariant done = env.second.start().finish(1).variant();
    EXPECT_TRUE(QF::isCondition(triggered));
    EXPECT_TRUE(QF::isFuture(running));
    EXPECT_FALSE(QF::isFuture(triggered));
    EXPECT_TRUE(QF::isNull(QVariant()));

    // Conditions and futures count as fulfilled only once triggered or finished, but plain values
    // and empty variants count as both fulfilled and canceled.
    EXPECT_TRUE(QF::isFulfilled(triggered));
    EXPECT_FALSE(QF::isFulfilled(waiting));
    EXPECT_FALSE(QF::isFulfilled(running));
    EXPECT_TRUE(QF::isFulfilled(done));
    EXPECT_TRUE(QF::isFulfilled(QVariant(1)));
    EXPECT_TRUE(QF::isFulfilled(QVariant()));

    EXPECT_FALSE(QF::isCanceled(waiting));
    EXPECT_FALSE(QF::isCanceled(running));
    EXPECT_TRUE(QF::isCanceled(QVariant(1)));
    EXPECT_TRUE(QF::isCanceled(QVariant()));
    // Deleting the watched object makes the waiting condition count as canceled.
    delete env.target;
    EXPECT_TRUE(QF::isCanceled(waiting));
}

TEST_F(QFTest, EndingCancelsEveryPendingFuture)
{
    Env env{qf()};
    // Covers a future with no triggers, a waiting condition, a running future, one-hour timers
    // (3600 * 1000 ms), an empty Any combine and a combine with a context; none of them can finish
    // during the test.
    const QVariantList futures{
        qf().createFuture(QVariant(), QVariant()),
        qf().createFuture(env.property(6), QVariant()),
        qf().createFuture(env.source.start().variant(), QVariant()),
        qf().createTimedFuture(1, 3600 * 1000),
        qf().createTimedCanceledFuture(3600 * 1000),
        qf().combine(QF::Any, QVariant(), QVariantList()),
        qf().combine(QF::All, env.second.start().variant(), QVariantList{env.property(7)}),
    };
    // Decided during the call, this future must stay fulfilled when Init ends.
    const QVariant decided = qf().createTimedFuture(9, 0);
    processEvents();
    for (const QVariant& future : futures)
        ASSERT_NE(describe(future), "canceled");

    // Ending Init cancels each listed future while it is still open.
    init.reset();
    for (const QVariant& future : futures)
        EXPECT_EQ(describe(future), "canceled");
    EXPECT_EQ(describe(decided), "fulfilled:9");
}

TEST_F(QFTest, FromQml)
{
    Source<int> first;
    Source<int> second;
    first.start();
    second.start();
    // The QML bindings call QF directly; all is re-evaluated when sources changes, so it is read
    // only after setProperty.
    QObject* root = create(R"(
        QtObject {
            id: root
            property int value: 0
            property var sources: []
            property var all: QF.combine(QF.All, null, sources)
            property var watched: QF.createFuture(QF.conditionProp(root, "value", 3, QF.Equal),
                                                  null)
            property var lifetime: QF.conditionObj(root)
            function anyOf(a, b) { return QF.combine(QF.Any, null, [a, b]) }
        }
    )");
    ASSERT_TRUE(root);
    EXPECT_EQ(describe(root->property("watched")), "running");
    // The condition on root.value fulfils the future synchronously on this write.
    root->setProperty("value", 3);
    EXPECT_EQ(describe(root->property("watched")), "fulfilled:null");
    EXPECT_TRUE(QF::isCondition(root->property("lifetime")));

    Source<int> third;
    third.start();
    QVariant any;
    // anyOf combines a C++ future with the lifetime condition of root, and under Any the future
    // finishing is enough.
    QMetaObject::invokeMethod(root, "anyOf", Q_RETURN_ARG(QVariant, any),
                              Q_ARG(QVariant, third.variant()),
                              Q_ARG(QVariant, root->property("lifetime")));
    EXPECT_EQ(describe(any), "pending");
    third.finish(3);
    processEvents();
    EXPECT_EQ(describe(any), "fulfilled:null");

    root->setProperty("sources", QVariantList{first.variant(), second.variant()});
    // Read after the assignment, once the binding has rerun with both sources.
    const QVariant all = root->property("all");
    EXPECT_EQ(describe(all), "pending");
    first.finish(1);
    second.finish(2);
    processEvents();
    // Both sources finished in the same turn, and All fulfils after the next one.
    EXPECT_EQ(describe(all), "fulfilled:null");
}

} // namespace
