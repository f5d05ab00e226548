/*
 * Tests the QmlAsync helper's QML-facing registrations and queries against futures that the test
 * drives by hand through Source. A QML host object registers handlers through QmlAsync, and each
 * handler appends its kind and arguments to a log array. ScriptHelper reaches that object with
 * QMetaObject::invokeMethod and reads the log back as a QStringList. The parameterized cases
 * prepare a future, make their registrations, and check what ran synchronously; they then act,
 * pump events and check what ran afterwards. The remaining fixtures cover forget, non-function
 * handlers, non-future values, queries from C++ and QML, wait, engine quit, re-entrant handlers
 * and tearing down Init.
 */
#include "qmlasynctest.h"
#include "testtarget.h"

#include "../messagerecorder.h"

#include <QPointer>

#include <functional>

namespace {

using QmlAsync::QF;
using namespace QmlAsyncTest;

// Registrations made from QML; every handler logs its kind and arguments.
const QByteArray scriptHost = R"QML(
    QtObject {
        id: root
        property var log: []
        function describe(args) {
            var parts = []
            for (var i = 0; i < args.length; ++i)
                parts.push(i === 0 ? (QmlAsync.isSupportedFuture(args[i]) ? "future" : "other")
                                   : String(args[i]))
            return parts.join(",")
        }
        function handler(kind) {
            return function() { log.push(kind + "(" + describe(arguments) + ")") }
        }
        function reg(kind, future, context) {
            if (kind === "finished")
                QmlAsync.onFinished(future, context, handler(kind))
            else if (kind === "fulfilled")
                QmlAsync.onFulfilled(future, context, handler(kind))
            else if (kind === "result")
                QmlAsync.onResult(future, context, handler(kind))
            else if (kind === "canceled")
                QmlAsync.onCanceled(future, context, handler(kind))
        }
        function forget(future) { QmlAsync.forget(future) }
        function lifetime(object) { return QF.conditionObj(object) }
        function property(object, value) { return QF.conditionProp(object, "value", value, QF.Equal) }
    }
)QML";

// Fixture that owns one scriptHost object; reg, call and log are the only ways the tests reach it.
class ScriptHelper : public QmlAsyncFixture
{
protected:
    // ASSERT_TRUE aborts the test when create returns null, so later invokeMethod calls never run
    // on a null host.
    void SetUp() override
    {
        host = create(scriptHost);
        ASSERT_TRUE(host);
    }

    // An absent context reaches QML as an undefined value; a kind other than the four strings
    // handled in reg registers nothing.
    void reg(const QString& kind, const QVariant& future, const QVariant& context = QVariant())
    {
        QMetaObject::invokeMethod(host, "reg", Q_ARG(QVariant, kind), Q_ARG(QVariant, future),
                                  Q_ARG(QVariant, context));
    }
    // Uses the two-argument form only when second is valid, so an invalid QVariant can never be
    // passed as a second argument.
    QVariant call(const char* function, const QVariant& arg, const QVariant& second = QVariant())
    {
        QVariant result;
        if (second.isValid())
            QMetaObject::invokeMethod(host, function, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, arg), Q_ARG(QVariant, second));
        else
            QMetaObject::invokeMethod(host, function, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, arg));
        return result;
    }
    // Entries look like "finished(future,true,true)": the first argument is printed as "future" or
    // "other", the rest through String().
    QStringList log() const { return host->property("log").toStringList(); }
    // Dereferences the singleton without a null check, so Init must already exist (the fixture
    // constructor creates it).
    QmlAsync::QmlAsync& helper() { return *QmlAsync::QmlAsync::instance(); }

    // Owned by the fixture's objects vector through create, so it stays valid until the fixture is
    // destroyed.
    QObject* host = nullptr;
};

// A future, the registrations made for it and what comes of them.
struct AsyncEnv
{
    Source<bool> source;
    // QPointer turns null when a case deletes the target, so the destructor's delete is then a
    // no-op; 5 is the value the withProperty cases compare against.
    QPointer<Target> target = new Target(5);
    ~AsyncEnv() { delete target; }
};

struct Registration
{
    const char* kind;
    // An empty function means no context; otherwise it is called during the test, after before(),
    // so the condition sees the target as before() left it.
    std::function<QVariant(ScriptHelper&, AsyncEnv&)> context;
};

// One row of the Handlers table: atOnce must be logged during registration, and afterEvents is
// appended only after act and processEvents.
struct ScriptCase
{
    const char* name;
    std::function<void(AsyncEnv&)> before;
    QList<Registration> registrations;
    QStringList atOnce;
    std::function<void(AsyncEnv&)> act;
    QStringList afterEvents;
};

// Lets gtest print a parameter by its name instead of dumping raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* os)
{
    *os << c.name;
}

// Parameterized fixture whose helpers build condition objects through the QML functions lifetime
// and property.
class ScriptRegistration : public ScriptHelper, public testing::WithParamInterface<ScriptCase>
{
public:
    QVariant lifetimeOf(Target* target) { return call("lifetime", QVariant::fromValue(target)); }
    QVariant propertyOf(Target* target, int value)
    {
        // Builds a condition that holds while the target's "value" property equals value, as the
        // QML property() function uses QF.Equal.
        return call("property", QVariant::fromValue<QObject*>(target), value);
    }
};

TEST_P(ScriptRegistration, Handlers)
{
    const ScriptCase& c = GetParam();
    AsyncEnv env;
    c.before(env);
    for (const Registration& r : c.registrations)
        reg(r.kind, env.source.variant(), r.context ? r.context(*this, env) : QVariant());
    EXPECT_EQ(log(), c.atOnce);
    if (c.act)
        c.act(env);
    // Delivers watcher callouts queued by act; handlers for a future that was already finished are
    // checked before this point.
    processEvents();
    // Concatenating the lists requires that nothing logged at once is repeated or removed later.
    EXPECT_EQ(log(), c.atOnce + c.afterEvents);
}

const auto start = [](AsyncEnv& e) { e.source.start(); };
const auto fulfilTrue = [](AsyncEnv& e) { e.source.finish(true); };
const auto cancelSource = [](AsyncEnv& e) { e.source.cancel(); };
const Registration onFinished{"finished", {}};
const Registration fulfilled{"fulfilled", {}};
const Registration onResult{"result", {}};
const Registration canceled{"canceled", {}};

// The static_cast is valid only because these registrations are used solely in ScriptRegistration
// cases.
Registration withLifetime(const char* kind)
{
    return {kind, [](ScriptHelper& h, AsyncEnv& e) {
                return static_cast<ScriptRegistration&>(h).lifetimeOf(e.target);
            }};
}
Registration withProperty(const char* kind, int value)
{
    // value is captured by copy so the lambda outlives this call.
    return {kind, [value](ScriptHelper& h, AsyncEnv& e) {
                return static_cast<ScriptRegistration&>(h).propertyOf(e.target, value);
            }};
}

// For example, OrderWhenFulfilled registers canceled, fulfilled, finished, yet expects finished
// then fulfilled and no canceled entry, so handlers fire grouped by kind.
const ScriptCase scriptCases[] = {
    {"FinishedOnAFulfilledFuture",
     [](AsyncEnv& e) { e.source.start().finish(true); },
     {onFinished},
     {"finished(future,true,true)"},
     {},
     {}},
    {"FinishedOnARunningFutureCanceledLater",
     start,
     {onFinished},
     {},
     cancelSource,
     {"finished(future)"}},
    {"FulfilledOnARunningFutureCanceledLater", start, {fulfilled}, {}, cancelSource, {}},
    {"CanceledOnACanceledFuture",
     [](AsyncEnv& e) { e.source.start().cancel(); },
     {canceled},
     {"canceled(future)"},
     {},
     {}},
    {"CanceledOnACanceledButRunningFuture",
     [](AsyncEnv& e) { e.source.start().interface().reportCanceled(); },
     {canceled},
     {"canceled(future)"},
     {},
     {}},
    {"FulfilledOnACanceledFuture",
     [](AsyncEnv& e) { e.source.start().cancel(); },
     {fulfilled},
     {},
     {},
     {}},
    {"CanceledOnAFulfilledFuture",
     [](AsyncEnv& e) { e.source.start().finish(false); },
     {canceled},
     {},
     {},
     {}},
    {"ResultIsFulfilled", start, {onResult}, {}, fulfilTrue, {"result(future,true,true)"}},
    {"OrderWhenFulfilled",
     start,
     {canceled, fulfilled, onFinished},
     {},
     fulfilTrue,
     {"finished(future,true,true)", "fulfilled(future,true,true)"}},
    {"OrderWhenCanceled",
     start,
     {fulfilled, canceled, onFinished},
     {},
     cancelSource,
     {"finished(future)", "canceled(future)"}},
    {"EachHandlerOnce",
     start,
     {onFinished, onFinished},
     {},
     fulfilTrue,
     {"finished(future,true,true)", "finished(future,true,true)"}},
    {"LifetimeContextEndsFirst",
     start,
     {withLifetime("finished"), onFinished},
     {},
     [](AsyncEnv& e) {
         // The target is gone before the future ends, so only the registration without a context
         // logs.
         delete e.target;
         e.source.finish(true);
     },
     {"finished(future,true,true)"}},
    {"LifetimeContextStillThere",
     start,
     {withLifetime("finished")},
     {},
     fulfilTrue,
     {"finished(future,true,true)"}},
    {"PropertyContextHolding",
     start,
     {withProperty("fulfilled", 5)},
     {},
     fulfilTrue,
     {"fulfilled(future,true,true)"}},
    {"PropertyContextNotHolding", start, {withProperty("fulfilled", 6)}, {}, fulfilTrue, {}},
    {"PropertyContextStopsHolding",
     start,
     {withProperty("finished", 5)},
     {},
     [](AsyncEnv& e) {
         e.target->setValue(6);
         // Once the property leaves 5 the registration is dropped, and restoring 5 does not bring
         // it back, so nothing is logged.
         e.target->setValue(5); // dropped for good
         e.source.finish(true);
     },
     {}},
    {"DeadContextOnAFinishedFuture",
     [](AsyncEnv& e) { e.source.start().finish(true); },
     {withProperty("finished", 6)},
     {},
     {},
     {}},
    {"NumberAsContext",
     [](AsyncEnv& e) { e.source.start().finish(true); },
     {{"finished", [](ScriptHelper&, AsyncEnv&) { return QVariant(3); }}},
     {},
     {},
     {}},
};

// Test names come from each case's name, which gtest requires to be alphanumeric or underscore.
INSTANTIATE_TEST_SUITE_P(Cases, ScriptRegistration, testing::ValuesIn(scriptCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The registration is the condition's last owner and goes inside the
// condition's own signal; the context goes inside its wrapper's.
TEST_F(ScriptHelper, RecordsEndInsideTheirOwnSignals)
{
    // A Condition is passed straight from C++; after its object is deleted, the dropped
    // registration never calls the handler, so only called adds to calls.
    auto* target = new Target;
    Source<bool> dropped;
    Source<bool> called;
    dropped.start();
    called.start();
    QJSValue handler = engine.evaluate("(function() { calls += 1 })");
    // Set before any future finishes, so the handler's first increment starts from 0.
    engine.globalObject().setProperty("calls", 0);
    helper().onFinished(dropped.variant(),
                        QVariant::fromValue(std::make_shared<QmlAsync::Condition>(target)),
                        handler);
    helper().onFinished(called.variant(), QVariant(), handler);

    delete target;
    dropped.finish(true);
    called.finish(true);
    processEvents();
    EXPECT_EQ(engine.globalObject().property("calls").toInt(), 1);
}

// A single forget must drop both handlers registered on the same future.
TEST_F(ScriptHelper, ForgetDropsEveryHandler)
{
    Source<bool> source;
    source.start();
    reg("finished", source.variant());
    reg("fulfilled", source.variant());
    call("forget", QVariant::fromValue(source.future()));
    source.finish(true);
    processEvents();
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ScriptHelper, NonFunctionHandlersAreIgnored)
{
    // Non-function handlers, on both a running future (cancelled later) and an already finished
    // one, must be ignored without any warning.
    MessageRecorder warnings(QtWarningMsg);
    QObject* root = create(R"QML(
        QtObject {
            function run(future) {
                QmlAsync.onFinished(future, null, 42)
                QmlAsync.onFulfilled(future, null, "text")
                QmlAsync.onCanceled(future, null, null)
            }
        }
    )QML");
    Source<bool> running;
    Source<bool> done;
    running.start();
    done.start().finish(true);
    QMetaObject::invokeMethod(root, "run", Q_ARG(QVariant, running.variant()));
    QMetaObject::invokeMethod(root, "run", Q_ARG(QVariant, done.variant()));
    running.cancel();
    processEvents();
    EXPECT_TRUE(warnings.messages().isEmpty()) << warnings.messages().join('\n').toStdString();
}

// A number, a list and an invalid QVariant must all be treated as no future: false, invalid or
// Uninitialized answers, with wait, reg and forget doing nothing.
TEST_F(ScriptHelper, UnsupportedValuesAreNoFuture)
{
    const QVariant number(3);
    const QVariant list(QVariantList{1});
    for (const QVariant& value : {number, list, QVariant()}) {
        EXPECT_FALSE(helper().isSupportedFuture(value));
        EXPECT_FALSE(helper().isRunning(value));
        EXPECT_FALSE(helper().isFinished(value));
        EXPECT_FALSE(helper().isFulfilled(value));
        EXPECT_FALSE(helper().isCanceled(value));
        EXPECT_FALSE(helper().resultRawOf(value).isValid());
        EXPECT_FALSE(helper().resultConvOf(value).isValid());
        EXPECT_EQ(helper().stateOf(value), QF::Uninitialized);
        // Must return at once, or the test would block here.
        helper().wait(value);
        reg("finished", value);
        helper().forget(value);
    }
    processEvents();
    EXPECT_TRUE(log().isEmpty());
}

TEST_F(ScriptHelper, Queries)
{
    Source<int> source;
    const QVariant future = source.variant();
    // A future that has not started is Pending and not running.
    EXPECT_EQ(helper().stateOf(future), QF::Pending);
    EXPECT_FALSE(helper().isRunning(future));

    source.start();
    // A result reported while still running is not exposed; resultRawOf gives an invalid value
    // until the future finishes.
    source.interface().reportResult(4);
    EXPECT_EQ(helper().stateOf(future), QF::Running);
    EXPECT_TRUE(helper().isRunning(future));
    // Read at once, never waited for.
    EXPECT_FALSE(helper().resultRawOf(future).isValid());
    EXPECT_FALSE(helper().resultConvOf(future).isValid());

    // Finishing without a value keeps the result 4 reported earlier.
    source.finish();
    EXPECT_EQ(helper().stateOf(future), QF::FinishedFulfilled);
    EXPECT_TRUE(helper().isFulfilled(future));
    EXPECT_EQ(helper().resultRawOf(future), QVariant(4));
    EXPECT_EQ(helper().resultConvOf(future), QVariant(4));

    Source<int> canceled;
    canceled.start().cancel();
    EXPECT_TRUE(helper().isCanceled(canceled.variant()));
    EXPECT_FALSE(helper().isFulfilled(canceled.variant()));
    EXPECT_FALSE(helper().resultRawOf(canceled.variant()).isValid());
    EXPECT_FALSE(helper().resultConvOf(canceled.variant()).isValid());
    EXPECT_EQ(helper().stateOf(canceled.variant()), QF::FinishedCanceled);
}

TEST_F(ScriptHelper, QueriesFromQml)
{
    Source<bool> source;
    source.start().finish(true);
    QObject* root = create(R"QML(
        QtObject {
            function ask(future) {
                return [QmlAsync.stateOf(future), QmlAsync.resultRawOf(future),
                        QmlAsync.isFulfilled(future), typeof QmlAsync.resultRawOf(42)].join(",")
            }
        }
    )QML");
    QVariant answer;
    QMetaObject::invokeMethod(root, "ask", Q_RETURN_ARG(QVariant, answer),
                              Q_ARG(QVariant, source.variant()));
    // The expected string shows FinishedFulfilled as 5 in QML and resultRawOf of a non-future as
    // undefined.
    EXPECT_EQ(answer.toString(), "5,true,true,undefined");
}

TEST_F(ScriptHelper, WaitProcessesEventsUntilTheEnd)
{
    Source<bool> source;
    source.start();
    // The queued lambda runs only if wait pumps the event loop, so isFinished afterwards shows
    // that wait processed events.
    QMetaObject::invokeMethod(
        host, [&]() { source.finish(true); }, Qt::QueuedConnection);
    helper().wait(source.variant());
    EXPECT_TRUE(source.future().isFinished());
    // The future is already finished, so this wait has nothing left to process.
    helper().wait(source.variant()); // onFinished: returns at once
}

// After Qt.quit, neither the pending registration nor a new one on a finished future may call its
// handler.
TEST_F(ScriptHelper, NoHandlerAfterTheEngineQuit)
{
    Source<bool> running;
    running.start();
    reg("finished", running.variant());
    QObject* root = create("QtObject { function quit() { Qt.quit() } }");
    QMetaObject::invokeMethod(root, "quit");
    running.finish(true);
    processEvents();
    Source<bool> done;
    done.start().finish(true);
    reg("finished", done.variant());
    EXPECT_TRUE(log().isEmpty());
}

// A handler that uses the helper again, its own future included, from
// inside the call that runs it.
TEST_F(ScriptHelper, HandlerCallingTheHelper)
{
    // The first handler queries its own future's state, forgets it, registers on it again and
    // registers on second; the expected log shows the re-registration runs before the next
    // existing handler, and forget does not drop that handler.
    QObject* root = create(R"QML(
        QtObject {
            property var log: []
            function run(first, second) {
                QmlAsync.onFinished(first, null, function(future, value) {
                    log.push("first " + value + " state " + QmlAsync.stateOf(future))
                    QmlAsync.forget(future)
                    QmlAsync.onFinished(future, null, function(f, v) { log.push("again " + v) })
                    QmlAsync.onFulfilled(second, null, function(f, v) {
                        log.push("second " + v)
                        QmlAsync.forget(f)
                    })
                })
                QmlAsync.onFinished(first, null, function(future, value) {
                    log.push("first, next handler " + value)
                })
            }
        }
    )QML");
    Source<int> first;
    Source<int> second;
    first.start();
    second.start();
    QMetaObject::invokeMethod(root, "run", Q_ARG(QVariant, first.variant()),
                              Q_ARG(QVariant, second.variant()));
    first.finish(1);
    processEvents();
    second.finish(2);
    processEvents();
    EXPECT_EQ(root->property("log").toStringList(),
              QStringList({"first 1 state 5", "again 1", "first, next handler 1", "second 2"}));
}

// Resetting Init ends the module, so handlers registered earlier stay uncalled when the future is
// cancelled afterwards.
TEST_F(ScriptHelper, EndingDropsHandlersUncalled)
{
    Source<bool> source;
    source.start();
    reg("finished", source.variant());
    reg("canceled", source.variant());
    const QStringList before = log();
    init.reset();
    source.cancel();
    processEvents();
    EXPECT_EQ(log(), before);
    // The source was still running when registered, so nothing was logged before the reset either.
    EXPECT_TRUE(before.isEmpty());
}

} // namespace
