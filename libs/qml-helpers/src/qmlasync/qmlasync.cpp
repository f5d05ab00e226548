/*
 * Lets script code attach handlers to a future's finished, fulfilled or canceled outcome,
 * optionally tied to a condition that must stay active and valid. Futures are turned into wrappers
 * through the Init singleton, which also supplies the engine used to call the handlers. A handler
 * whose outcome has already happened runs at once. Otherwise it joins a per-future record, and the
 * wrapper's stateChanged signal drives futureChanged to run it. Condition changes go to
 * conditionChanged, which prunes dead entries and drops emptied records. Removed records and
 * conditions go through releaseLater, so they are freed only after the signal being emitted has
 * returned.
 */
#include <qml-helpers/qmlasync/qmlasync.h>

#include "releaselater_p.h"

#include <QJSEngine>
#include <QQmlEngine>
#include <QtQml>

namespace QmlAsync {

namespace {

// A handler and the condition that gates it; a null condition means only the future's end or
// forget removes the entry.
struct HandlerEntry
{
    ConditionPtr condition;
    QJSValue handler;
};

// Losing either flag counts as dead: the entry is pruned and the handler never runs.
bool isAlive(const Condition& condition)
{
    return condition.isActive() && condition.isValid();
}

// Null when no Init instance exists or it makes no wrapper; every query below then answers false
// or an empty value.
std::shared_ptr<FutureWrapper> wrap(const QVariant& future)
{
    const Init* init = Init::instance();
    return init ? init->createFutureWrapper(future) : nullptr;
}

// Calls handler with args turned into script values; a handler that is not
// a function, or an engine that has quit, calls nothing.
void call(QJSValue handler, const QVariantList& args)
{
    const Init* init = Init::instance();
    QQmlEngine* engine = init ? init->engine() : nullptr;
    if (!engine || !handler.isCallable())
        return;
    QJSValueList values;
    values.reserve(args.size());
    for (const QVariant& arg : args)
        values << engine->toScriptValue(arg);
    handler.call(values);
}

// Fulfilled handlers get three arguments in this order: the future itself, its raw result and its
// converted result.
QVariantList fulfilledArgs(const QVariant& future, const FutureWrapper& wrapper)
{
    return {future, wrapper.resultRaw(), wrapper.resultConverted()};
}

} // namespace

// One record per future: the future as given, the wrapper whose stateChanged drives it, and the
// pending handlers for each outcome.
struct QmlAsync::Context
{
    QVariant future;
    std::shared_ptr<FutureWrapper> wrapper;
    QList<HandlerEntry> finished;
    QList<HandlerEntry> fulfilled;
    QList<HandlerEntry> canceled;
};

class QmlAsyncPrivate
{
public:
    // Shared pointers let releaseLater keep a record alive after it leaves this list.
    QList<std::shared_ptr<QmlAsync::Context>> contexts;
};

QmlAsync::QmlAsync()
    : d(std::make_unique<QmlAsyncPrivate>())
{
}

QmlAsync::~QmlAsync() = default;

bool QmlAsync::isSupportedFuture(const QVariant& value) const
{
    const Init* init = Init::instance();
    return init && init->isSupportedFuture(value);
}

void QmlAsync::onFinished(const QVariant& future, const QVariant& context, const QJSValue& handler)
{
    registerHandler(Kind::Finished, future, context, handler);
}

// onResult and onFulfilled register for the same fulfilled outcome.
void QmlAsync::onResult(const QVariant& future, const QVariant& context, const QJSValue& handler)
{
    registerHandler(Kind::Fulfilled, future, context, handler);
}

void QmlAsync::onFulfilled(const QVariant& future, const QVariant& context, const QJSValue& handler)
{
    registerHandler(Kind::Fulfilled, future, context, handler);
}

void QmlAsync::onCanceled(const QVariant& future, const QVariant& context, const QJSValue& handler)
{
    registerHandler(Kind::Canceled, future, context, handler);
}

// A context that is not null and not a live condition drops the handler without calling it. If the
// future already shows the wanted outcome, the handler runs at once and is not stored. Otherwise
// it is appended to the future's record.
void QmlAsync::registerHandler(Kind kind, const QVariant& future, const QVariant& context,
                               const QJSValue& handler)
{
    if (isConditionCanceled(context))
        return;
    const auto wrapper = wrap(future);
    if (!wrapper)
        return;

    switch (kind) {
    case Kind::Finished:
        if (wrapper->isFinished()) {
            // A canceled finish passes only the future, a fulfilled one the three fulfilled
            // arguments.
            call(handler,
                 wrapper->isCanceled() ? QVariantList{future} : fulfilledArgs(future, *wrapper));
            return;
        }
        break;
    case Kind::Fulfilled:
        if (wrapper->isFulfilled()) {
            call(handler, fulfilledArgs(future, *wrapper));
            return;
        }
        break;
    case Kind::Canceled:
        if (wrapper->isCanceled()) {
            call(handler, {future});
            return;
        }
        break;
    }

    // Reached only while the outcome is still ahead; the first pending registration for a future
    // creates its record.
    const auto ctx = findOrAppendFutureCtx(future, true);
    // Here the context is null or a live condition, since isConditionCanceled returned early for
    // anything else.
    const ConditionPtr condition = isNull(context) ? ConditionPtr() : context.value<ConditionPtr>();
    HandlerEntry entry{condition, handler};
    switch (kind) {
    case Kind::Finished:
        ctx->finished << entry;
        break;
    case Kind::Fulfilled:
        ctx->fulfilled << entry;
        break;
    case Kind::Canceled:
        ctx->canceled << entry;
        break;
    }
    // Either flag changing makes conditionChanged re-check every entry.
    if (condition) {
        connect(condition.get(), &Condition::isActiveChanged, this, &QmlAsync::conditionChanged);
        connect(condition.get(), &Condition::isValidChanged, this, &QmlAsync::conditionChanged);
    }
}

void QmlAsync::forget(const QVariant& future)
{
    const auto ctx = findFutureCtx(future);
    if (!ctx)
        return;
    // Once out of the list, futureChanged no longer finds the record, so none of its handlers run
    // later.
    d->contexts.removeOne(ctx);
    // forget may be called from a handler run by the context's own wrapper.
    Internal::releaseLater(this, ctx);
}

void QmlAsync::wait(const QVariant& future)
{
    if (const auto wrapper = wrap(future))
        wrapper->waitEL();
}

bool QmlAsync::isRunning(const QVariant& future) const
{
    const auto wrapper = wrap(future);
    return wrapper && wrapper->isRunning();
}

bool QmlAsync::isFinished(const QVariant& future) const
{
    const auto wrapper = wrap(future);
    return wrapper && wrapper->isFinished();
}

bool QmlAsync::isFulfilled(const QVariant& future) const
{
    const auto wrapper = wrap(future);
    return wrapper && wrapper->isFulfilled();
}

bool QmlAsync::isCanceled(const QVariant& future) const
{
    const auto wrapper = wrap(future);
    return wrapper && wrapper->isCanceled();
}

QVariant QmlAsync::resultRawOf(const QVariant& future) const
{
    const auto wrapper = wrap(future);
    return wrapper ? wrapper->resultRaw() : QVariant();
}

QVariant QmlAsync::resultConvOf(const QVariant& future) const
{
    const auto wrapper = wrap(future);
    return wrapper ? wrapper->resultConverted() : QVariant();
}

// The wrapper's integer state is cast straight to the watcher enum; without a wrapper the answer
// is Uninitialized.
QF::WatcherState QmlAsync::stateOf(const QVariant& future) const
{
    const auto wrapper = wrap(future);
    return wrapper ? static_cast<QF::WatcherState>(wrapper->getState()) : QF::Uninitialized;
}

void QmlAsync::registerTypes()
{
    // The static local runs the registration only on the first call; C++ ownership stops the QML
    // engine from deleting the shared instance.
    static const int id = qmlRegisterSingletonType<QmlAsync>(
        "QmlAsync", 1, 0, "QmlAsync", [](QQmlEngine*, QJSEngine*) -> QObject* {
            QmlAsync* instance = QmlAsync::instance();
            QQmlEngine::setObjectOwnership(instance, QQmlEngine::CppOwnership);
            return instance;
        });
    Q_UNUSED(id)
}

// A null context never cancels; any other value that is not a condition counts as canceled, as
// does a condition that is no longer alive.
bool QmlAsync::isConditionCanceled(const QVariant& context)
{
    if (isNull(context))
        return false;
    const ConditionPtr condition =
        isCondition(context) ? context.value<ConditionPtr>() : ConditionPtr();
    return !condition || !isAlive(*condition);
}

bool QmlAsync::isNull(const QVariant& value)
{
    return Init::isNull(value);
}

bool QmlAsync::isCondition(const QVariant& value)
{
    return Init::isCondition(value);
}

// Futures match by QVariant equality, so handlers registered on the same future share one record;
// the first match wins.
std::shared_ptr<QmlAsync::Context> QmlAsync::findFutureCtx(const QVariant& future) const
{
    for (const auto& ctx : std::as_const(d->contexts)) {
        if (ctx->future == future)
            return ctx;
    }
    return {};
}

// Lookup by address lets a signal holding only a raw pointer tell whether its record is still
// registered.
std::shared_ptr<QmlAsync::Context> QmlAsync::findFutureCtx(Context* context) const
{
    for (const auto& ctx : std::as_const(d->contexts)) {
        if (ctx.get() == context)
            return ctx;
    }
    return {};
}

// With append false this is a plain lookup returning null on a miss.
std::shared_ptr<QmlAsync::Context> QmlAsync::findOrAppendFutureCtx(const QVariant& future,
                                                                   bool append)
{
    if (auto ctx = findFutureCtx(future))
        return ctx;
    if (!append)
        return {};
    auto ctx = createFutureCtx(future);
    d->contexts.append(ctx);
    return ctx;
}

std::shared_ptr<QmlAsync::Context> QmlAsync::createFutureCtx(const QVariant& future)
{
    auto ctx = std::make_shared<Context>();
    ctx->future = future;
    ctx->wrapper = wrap(future);
    Context* const raw = ctx.get();
    // The lambda holds the raw pointer because the record owns the wrapper; a shared pointer
    // stored in the wrapper's connection would keep the record alive through itself.
    connect(ctx->wrapper.get(), &FutureWrapper::stateChanged, this,
            [this, raw]() { futureChanged(raw); });
    return ctx;
}

// A record that was forgotten, pruned or already finished is gone from the list, so a later signal
// from its wrapper does nothing.
void QmlAsync::futureChanged(Context* raw)
{
    const auto ctx = findFutureCtx(raw);
    if (!ctx)
        return;
    const FutureWrapper& wrapper = *ctx->wrapper;
    // Any outcome other than fulfilled passes only the future.
    const QVariantList fulfilled =
        wrapper.isFulfilled() ? fulfilledArgs(ctx->future, wrapper) : QVariantList{ctx->future};
    // The lists are copied: a handler may register or forget meanwhile.
    if (wrapper.isFinished()) {
        // The record leaves the list before any handler runs. A handler that registers on this
        // future again therefore gets a fresh lookup in registerHandler, not this record.
        d->contexts.removeOne(ctx);
        Internal::releaseLater(this, ctx);
        const auto handlers = ctx->finished;
        for (const HandlerEntry& entry : handlers)
            call(entry.handler, wrapper.isCanceled() ? QVariantList{ctx->future} : fulfilled);
    }
    // Finished handlers run first, then either the canceled or the fulfilled list, with canceled
    // checked first.
    if (wrapper.isCanceled()) {
        const auto handlers = ctx->canceled;
        for (const HandlerEntry& entry : handlers)
            call(entry.handler, {ctx->future});
    } else if (wrapper.isFulfilled()) {
        const auto handlers = ctx->fulfilled;
        for (const HandlerEntry& entry : handlers)
            call(entry.handler, fulfilled);
    }
}

void QmlAsync::conditionChanged()
{
    // Entries hold their conditions, one of which is emitting right now.
    QList<ConditionPtr> dropped;
    // Dead entries are disconnected from this object and removed; their conditions are collected
    // in dropped instead of being freed inside the loop.
    const auto prune = [this, &dropped](QList<HandlerEntry>& entries) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->condition && !isAlive(*it->condition)) {
                disconnect(it->condition.get(), nullptr, this, nullptr);
                dropped << it->condition;
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    };
    // Every record is pruned, not only those holding the emitting condition, because the sender is
    // never looked up.
    for (auto it = d->contexts.begin(); it != d->contexts.end();) {
        const auto& ctx = *it;
        prune(ctx->finished);
        prune(ctx->fulfilled);
        prune(ctx->canceled);
        // A record with no handlers left in any list is removed, and its wrapper survives until
        // the queued release.
        if (ctx->finished.isEmpty() && ctx->fulfilled.isEmpty() && ctx->canceled.isEmpty()) {
            Internal::releaseLater(this, ctx);
            it = d->contexts.erase(it);
        } else {
            ++it;
        }
    }
    // The dropped conditions, possibly including the one emitting now, are freed only after this
    // emission returns.
    if (!dropped.isEmpty())
        Internal::releaseLater(this, dropped);
}

} // namespace QmlAsync

// Compiled here, apart from the module's other classes: inside namespace
// QmlAsync the name QmlAsync means the script helper class.
#include "moc_qmlasync.cpp"
