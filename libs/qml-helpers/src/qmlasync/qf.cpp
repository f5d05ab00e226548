/*
 * QF is the QML singleton that builds QFuture<QVariant> objects from conditions, other futures,
 * timers and combinations, and returns them to QML inside QVariant. Each pending future has a
 * context kept in one of QFPrivate's lists. Connections to its sources carry a raw context
 * pointer, and every recheck first looks that pointer up, so a signal arriving after the context
 * has left the list does nothing. When a context settles, its future is finished and the context
 * is removed from its list. Destroying QF cancels the futures still pending.
 */
#include <qml-helpers/qmlasync/condition.h>
#include <qml-helpers/qmlasync/init.h>
#include <qml-helpers/qmlasync/qf.h>

#include "releaselater_p.h"

#include <QFutureInterface>
#include <QList>
#include <QTimer>
#include <QtQml>

#include <optional>

namespace QmlAsync {

namespace {

// Futures finished by a condition or a combination get a QVariant holding nullptr, not an invalid
// QVariant.
QVariant nullResult()
{
    return QVariant::fromValue(nullptr);
}

QVariant toVariant(QFutureInterface<QVariant>& interface)
{
    return QVariant::fromValue(interface.future());
}

// Canceled is reported before finished, so anyone seeing the future finished also sees it
// canceled.
void reportCanceled(QFutureInterface<QVariant>& interface)
{
    interface.reportCanceled();
    interface.reportFinished();
}

void reportResult(QFutureInterface<QVariant>& interface, const QVariant& result)
{
    interface.reportResult(result);
    interface.reportFinished();
}

QVariant readyFuture(const QVariant& result)
{
    QFutureInterface<QVariant> interface;
    interface.reportStarted();
    reportResult(interface, result);
    return toVariant(interface);
}

QVariant canceledFuture()
{
    QFutureInterface<QVariant> interface;
    interface.reportStarted();
    reportCanceled(interface);
    return toVariant(interface);
}

// A condition is met when isActive equals triggerOn. An object condition, with triggerOn false, is
// met when it turns inactive; a property condition, with triggerOn true, is met when its
// comparison holds.
bool isTriggered(const Condition& condition)
{
    return condition.isActive() == condition.triggerOn();
}

bool isDead(const Condition& condition)
{
    return !condition.isValid();
}

// The condition held in value; an empty one counts as no condition at all.
ConditionPtr conditionOf(const QVariant& value)
{
    return Init::isCondition(value) ? value.value<ConditionPtr>() : ConditionPtr();
}

// Null when there is no Init instance or the value's type has no registered creator.
std::shared_ptr<FutureWrapper> wrap(const QVariant& value)
{
    const Init* init = Init::instance();
    return init ? init->createFutureWrapper(value) : nullptr;
}

// The list form of a combination's sources; an array handed over from
// JavaScript may still be a script value.
QVariantList toList(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<QJSValue>())
        return value.value<QJSValue>().toVariant().toList();
    return value.toList();
}

} // namespace

// State of one createFuture result: at most one fulfil source and one cancel source, each a
// condition or a future. It also holds the condition connections that are dropped once it settles.
struct QF::FutureCtx
{
    explicit FutureCtx(QF* owner)
        : owner(owner)
    {
    }
    ~FutureCtx() { dropConnections(); }

    void dropConnections()
    {
        for (const auto& connection : std::as_const(connections))
            QObject::disconnect(connection);
        connections.clear();
    }

    QF* owner;
    QFutureInterface<QVariant> future;
    ConditionPtr fulfilCondition;
    ConditionPtr cancelCondition;
    std::shared_ptr<FutureWrapper> fulfilFuture;
    std::shared_ptr<FutureWrapper> cancelFuture;
    QList<QMetaObject::Connection> connections;
};

// result stays empty for a timed canceled future, and finishTimedFuture turns that into a cancel.
struct QF::TimedFutureCtx
{
    QFutureInterface<QVariant> future;
    std::unique_ptr<QTimer> timer = std::make_unique<QTimer>();
    std::optional<QVariant> result;
};

// A pending combine: an optional context future whose finishing cancels it, plus source futures
// and conditions that are counted again on each change.
struct QF::CombineCtx
{
    CombineCtx(QF* owner, CombineTrigger trigger)
        : owner(owner)
        , trigger(trigger)
    {
    }

    // A context released while still pending, for instance when QF is destroyed, cancels its
    // future.
    ~CombineCtx()
    {
        for (const auto& connection : std::as_const(connections))
            QObject::disconnect(connection);
        if (!future.isFinished())
            reportCanceled(future);
    }

    void connect()
    {
        // The raw pointer is looked up again by recheckCombineCtx, so a context already removed is
        // ignored.
        const auto recheck = [owner = owner, self = this]() { owner->recheckCombineCtx(self); };
        if (contextFuture)
            connections << QObject::connect(contextFuture.get(), &FutureWrapper::stateChanged,
                                            owner, recheck);
        for (const auto& source : std::as_const(sourceFutures))
            connections << QObject::connect(source.get(), &FutureWrapper::stateChanged, owner,
                                            recheck);
        for (const auto& source : std::as_const(sourceConditions)) {
            connections << QObject::connect(source.get(), &Condition::isActiveChanged, owner,
                                            recheck);
            connections << QObject::connect(source.get(), &Condition::isValidChanged, owner,
                                            recheck);
        }
    }

    QF* owner;
    std::shared_ptr<FutureWrapper> contextFuture;
    CombineTrigger trigger;
    QFutureInterface<QVariant> future;
    QList<std::shared_ptr<FutureWrapper>> sourceFutures;
    QList<ConditionPtr> sourceConditions;
    QList<QMetaObject::Connection> connections;
};

class QFPrivate
{
public:
    // Linear search by raw pointer; an empty result means the context is no longer in the list.
    template <typename Ctx>
    static std::shared_ptr<Ctx> find(const QList<std::shared_ptr<Ctx>>& list, Ctx* ctx)
    {
        for (const auto& item : list) {
            if (item.get() == ctx)
                return item;
        }
        return {};
    }

    // Takes ctx out of its list; it is released once the current emission
    // has returned.
    template <typename Ctx>
    void remove(QF* owner, QList<std::shared_ptr<Ctx>>& list, const std::shared_ptr<Ctx>& ctx)
    {
        list.removeOne(ctx);
        Internal::releaseLater(owner, ctx);
    }

    QList<std::shared_ptr<QF::FutureCtx>> futures;
    QList<std::shared_ptr<QF::TimedFutureCtx>> timed;
    QList<std::shared_ptr<QF::CombineCtx>> combined;
};

QF::QF()
    : d(std::make_unique<QFPrivate>())
{
}

QF::~QF()
{
    // Pending futures are canceled, so waiters do not hang on a future that nothing will finish.
    for (const auto& ctx : std::as_const(d->futures)) {
        if (!ctx->future.isFinished())
            reportCanceled(ctx->future);
    }
    for (const auto& ctx : std::as_const(d->timed)) {
        if (!ctx->future.isFinished())
            reportCanceled(ctx->future);
    }
    // The combined futures are canceled by their contexts' end.
    d.reset();
}

QVariant QF::conditionObj(QObject* object)
{
    return QVariant::fromValue(std::make_shared<Condition>(object));
}

QVariant QF::conditionProp(QObject* object, const QString& propertyName, const QVariant& value,
                           QF::Comparison comparison)
{
    return QVariant::fromValue(
        std::make_shared<Condition>(object, propertyName, value, comparison));
}

// Builds a future fulfilled by fulfilTrigger and canceled by cancelTrigger, each being a condition
// or a supported future; any other value leaves that side without a trigger. When a trigger
// already holds, the future is settled at once and the context is never stored.
QVariant QF::createFuture(const QVariant& fulfilTrigger, const QVariant& cancelTrigger)
{
    auto ctx = std::make_shared<FutureCtx>(this);
    const QVariant result = toVariant(ctx->future);
    FutureCtx* const raw = ctx.get();

    if (const ConditionPtr condition = conditionOf(fulfilTrigger)) {
        ctx->fulfilCondition = condition;
        // A future fulfilled by a condition counts as started at once.
        ctx->future.reportStarted();
        if (isTriggered(*condition)) {
            reportResult(ctx->future, nullResult());
            return result;
        }
        // A dead condition never signals again: the future could never end.
        if (isDead(*condition)) {
            reportCanceled(ctx->future);
            return result;
        }
        const auto recheck = [this, raw]() { recheckFulfilCond(raw); };
        ctx->connections << connect(condition.get(), &Condition::isActiveChanged, this, recheck);
        ctx->connections << connect(condition.get(), &Condition::isValidChanged, this, recheck);
    } else if (isFuture(fulfilTrigger)) {
        ctx->fulfilFuture = wrap(fulfilTrigger);
        const auto& source = ctx->fulfilFuture;
        // Mirrors the source's started and finished states, and a fulfilled source passes its raw
        // result through.
        if (source->isStarted())
            ctx->future.reportStarted();
        if (source->isFinished()) {
            if (source->isCanceled())
                reportCanceled(ctx->future);
            else
                reportResult(ctx->future, source->resultRaw());
            return result;
        }
        connect(source.get(), &FutureWrapper::stateChanged, this,
                [this, raw]() { recheckFutureCond(raw); });
    }

    // Reached only while the fulfil side is still pending, so a fulfil trigger already met wins
    // over a cancel trigger already met.
    if (const ConditionPtr condition = conditionOf(cancelTrigger)) {
        ctx->cancelCondition = condition;
        if (isTriggered(*condition) || isDead(*condition)) {
            reportCanceled(ctx->future);
            return result;
        }
        const auto recheck = [this, raw]() { recheckCancelCond(raw); };
        ctx->connections << connect(condition.get(), &Condition::isActiveChanged, this, recheck);
        ctx->connections << connect(condition.get(), &Condition::isValidChanged, this, recheck);
    } else if (isFuture(cancelTrigger)) {
        ctx->cancelFuture = wrap(cancelTrigger);
        // Any finish of the cancel future, fulfilled or canceled, cancels this one.
        if (ctx->cancelFuture->isFinished()) {
            reportCanceled(ctx->future);
            return result;
        }
        connect(ctx->cancelFuture.get(), &FutureWrapper::stateChanged, this,
                [this, raw]() { recheckFutureCancelCond(raw); });
    }

    d->futures.append(ctx);
    return result;
}

// A time of zero or less gives an already finished future. Otherwise a single-shot timer calls
// finishTimedFuture through a queued connection, at least time milliseconds later.
QVariant QF::createTimedFuture(const QVariant& result, int time)
{
    if (time <= 0)
        return readyFuture(result);

    auto ctx = std::make_shared<TimedFutureCtx>();
    ctx->result = result;
    ctx->future.reportStarted();
    ctx->timer->setSingleShot(true);
    TimedFutureCtx* const raw = ctx.get();
    connect(
        ctx->timer.get(), &QTimer::timeout, this, [this, raw]() { finishTimedFuture(raw); },
        Qt::QueuedConnection);
    d->timed.append(ctx);
    ctx->timer->start(time);
    return toVariant(ctx->future);
}

// Like createTimedFuture, but result stays empty, so the timeout cancels the future.
QVariant QF::createTimedCanceledFuture(int time)
{
    if (time <= 0)
        return canceledFuture();

    auto ctx = std::make_shared<TimedFutureCtx>();
    ctx->future.reportStarted();
    ctx->timer->setSingleShot(true);
    TimedFutureCtx* const raw = ctx.get();
    connect(
        ctx->timer.get(), &QTimer::timeout, this, [this, raw]() { finishTimedFuture(raw); },
        Qt::QueuedConnection);
    d->timed.append(ctx);
    ctx->timer->start(time);
    return toVariant(ctx->future);
}

// Returns a future fulfilled when Any or All of the sources hold, and canceled as soon as a source
// is canceled or the context finishes. A single future or condition is handled as a one-element
// list.
QVariant QF::combine(QF::CombineTrigger trigger, const QVariant& context, const QVariant& sources)
{
    // A context that has already finished, even one canceled, yields a ready future with an
    // invalid result.
    if (!isNull(context) && (isCanceled(context) || isFulfilled(context)))
        return readyFuture(QVariant());
    if (isNull(sources))
        return readyFuture(QVariant());
    if (isFuture(sources) || conditionOf(sources))
        return combine(trigger, context, QVariantList{sources});

    const QVariantList list = toList(sources);
    int fulfilled = 0;
    // One canceled element cancels the whole result, and elements that are neither futures nor
    // conditions count as canceled here.
    for (const QVariant& element : list) {
        if (isCanceled(element))
            return canceledFuture();
        if (isFulfilled(element))
            ++fulfilled;
    }
    const auto triggerHolds = [trigger](int fulfilled, int count) {
        switch (trigger) {
        case Any:
            return fulfilled > 0;
        case All:
            return fulfilled == count;
        }
        return true;
    };
    // Any with sources [fulfilled, pending] returns a ready future at once; All with the same pair
    // builds a context that waits for the second source.
    if (fulfilled > 0 && triggerHolds(fulfilled, list.size()))
        return readyFuture(QVariant());

    auto ctx = std::make_shared<CombineCtx>(this, trigger);
    if (!isNull(context))
        ctx->contextFuture = wrap(combine(Any, QVariant(), context));
    for (const QVariant& element : list) {
        if (isFuture(element))
            ctx->sourceFutures.append(wrap(element));
        else
            ctx->sourceConditions.append(conditionOf(element));
    }
    ctx->connect();
    d->combined.append(ctx);
    return toVariant(ctx->future);
}

bool QF::isCondition(const QVariant& value)
{
    return Init::isCondition(value);
}

bool QF::isFuture(const QVariant& value)
{
    const Init* init = Init::instance();
    return init && init->isSupportedFuture(value);
}

bool QF::isNull(const QVariant& value)
{
    return Init::isNull(value);
}

// A dead condition, a canceled future, a future that cannot be wrapped and any other value all
// count as canceled.
bool QF::isCanceled(const QVariant& value)
{
    if (const ConditionPtr condition = conditionOf(value))
        return isDead(*condition);
    if (isFuture(value)) {
        const auto wrapper = wrap(value);
        return !wrapper || wrapper->isCanceled();
    }
    return true;
}

// A met condition or a fulfilled future counts as fulfilled, and so does any value that is
// neither.
bool QF::isFulfilled(const QVariant& value)
{
    if (const ConditionPtr condition = conditionOf(value))
        return isTriggered(*condition);
    if (isFuture(value)) {
        const auto wrapper = wrap(value);
        return wrapper && wrapper->isFulfilled();
    }
    return true;
}

void QF::registerTypes()
{
    // The static initializer makes the registration run once, however often registerTypes is
    // called.
    static const bool registered = []() {
        qRegisterMetaType<QF::WatcherState>("QF::WatcherState");
        qRegisterMetaType<QF::Comparison>("QF::Comparison");
        qRegisterMetaType<QF::CombineTrigger>("QF::CombineTrigger");
        qmlRegisterSingletonType<QF>(
            "QmlAsync", 1, 0, "QF", [](QQmlEngine*, QJSEngine*) -> QObject* {
                QF* instance = QF::instance();
                // CppOwnership keeps the QML engine from deleting the shared instance.
                QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
                return instance;
            });
        return true;
    }();
    Q_UNUSED(registered)
}

// Runs on each change of the fulfil condition: when met, the future is fulfilled with a null
// result; when dead, it is canceled; otherwise it keeps waiting.
void QF::recheckFulfilCond(FutureCtx* raw)
{
    const auto ctx = QFPrivate::find(d->futures, raw);
    if (!ctx)
        return;
    if (isTriggered(*ctx->fulfilCondition)) {
        ctx->dropConnections();
        reportResult(ctx->future, nullResult());
    } else if (isDead(*ctx->fulfilCondition)) {
        ctx->dropConnections();
        reportCanceled(ctx->future);
    } else {
        return;
    }
    d->remove(this, d->futures, ctx);
}

void QF::recheckCancelCond(FutureCtx* raw)
{
    const auto ctx = QFPrivate::find(d->futures, raw);
    if (!ctx)
        return;
    const Condition& condition = *ctx->cancelCondition;
    if (!isDead(condition) && !isTriggered(condition))
        return;
    ctx->dropConnections();
    reportCanceled(ctx->future);
    d->remove(this, d->futures, ctx);
}

void QF::recheckFutureCond(FutureCtx* raw)
{
    const auto ctx = QFPrivate::find(d->futures, raw);
    if (!ctx)
        return;
    const auto& source = ctx->fulfilFuture;
    // Passes the source's start on once, then waits for the source to finish.
    if (source->isStarted() && !ctx->future.isStarted())
        ctx->future.reportStarted();
    if (!source->isFinished())
        return;
    ctx->dropConnections();
    if (source->isCanceled())
        reportCanceled(ctx->future);
    else
        reportResult(ctx->future, source->resultRaw());
    d->remove(this, d->futures, ctx);
}

void QF::recheckFutureCancelCond(FutureCtx* raw)
{
    const auto ctx = QFPrivate::find(d->futures, raw);
    if (!ctx || !ctx->cancelFuture->isFinished())
        return;
    ctx->dropConnections();
    reportCanceled(ctx->future);
    d->remove(this, d->futures, ctx);
}

void QF::finishTimedFuture(TimedFutureCtx* raw)
{
    const auto ctx = QFPrivate::find(d->timed, raw);
    if (!ctx)
        return;
    // A stored result fulfils the future, and an empty one from createTimedCanceledFuture cancels
    // it.
    if (ctx->result)
        reportResult(ctx->future, *ctx->result);
    else
        reportCanceled(ctx->future);
    // The timeout arrived through a queued connection, so the timer's emission has already
    // returned and the context and its timer can be dropped here directly.
    d->timed.removeOne(ctx);
}

void QF::recheckCombineCtx(CombineCtx* raw)
{
    const auto ctx = QFPrivate::find(d->combined, raw);
    if (!ctx)
        return;

    // The context future finishing, whether fulfilled or canceled, cancels the combination.
    bool cancel = ctx->contextFuture && ctx->contextFuture->isFinished();
    int fulfilled = 0;
    for (const auto& source : std::as_const(ctx->sourceFutures)) {
        cancel = cancel || source->isCanceled();
        fulfilled += source->isFulfilled() ? 1 : 0;
    }
    for (const auto& source : std::as_const(ctx->sourceConditions)) {
        cancel = cancel || isDead(*source);
        fulfilled += isTriggered(*source) ? 1 : 0;
    }
    const int count = ctx->sourceFutures.size() + ctx->sourceConditions.size();

    // With All and 2 of 3 sources fulfilled, holds is false and the combination keeps waiting.
    if (cancel) {
        reportCanceled(ctx->future);
    } else {
        bool holds = true;
        if (ctx->trigger == Any)
            holds = fulfilled > 0;
        else if (ctx->trigger == All)
            holds = fulfilled == count;
        if (!holds)
            return;
        reportResult(ctx->future, nullResult());
    }
    // The connections remain until releaseLater frees the context, whose destructor disconnects
    // them; rechecks in the meantime find nothing in the list and return.
    d->remove(this, d->combined, ctx);
}

} // namespace QmlAsync

// Compiled here, apart from the module's other classes: inside namespace
// QmlAsync the name QmlAsync means the script helper class.
#include "moc_qf.cpp"
