#pragma once

#include <futures/firstresult.h>

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>

#include <optional>
#include <type_traits>
#include <utility>

namespace FutureToolsInternals {

// A closure waiting for a source future: once the source has finished it is
// called with the source's first result, or with nothing when the source was
// canceled (or finished without a result).
template <typename T, typename Closure>
struct Step
{
    QFuture<T> source;
    Closure closure;

    void operator()()
    {
        const std::optional<T> outcome = QtTools::FutureResultInternal::firstResult(source);
        closure(outcome);
    }
};

// Connected to the finished signal of the step's own watcher.
template <typename T, typename Closure>
struct StepWatcherSlot
{
    QFutureWatcher<T>* watcher;
    Step<T, Closure> step;

    void operator()()
    {
        step();
        watcher->deleteLater();
    }
};

// Runs closure in context's thread once future has finished: at once (posted
// with finishedType) when it has finished already, else through a watcher
// from the calling thread's event loop (connected with type). Nothing runs
// once context is destroyed.
template <typename T, typename Closure>
void dispatch(const QFuture<T>& future, QObject* context, Qt::ConnectionType type, Closure closure,
              Qt::ConnectionType finishedType)
{
    static_assert(!std::is_void_v<T>, "a continuation needs a future with a result type");
    Q_ASSERT(context);
    Step<T, Closure> step{future, std::move(closure)};
    if (future.isFinished()) {
        QMetaObject::invokeMethod(context, std::move(step), finishedType);
        return;
    }

    // Parentless, since it must live in the calling thread whatever thread
    // context lives in; it deletes itself after its slot ran, or when context
    // is destroyed first.
    auto* watcher = new QFutureWatcher<T>;
    QObject::connect(context, &QObject::destroyed, watcher, &QObject::deleteLater, type);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     StepWatcherSlot<T, Closure>{watcher, std::move(step)}, type);
    // Set last, so that a future finishing meanwhile is still reported.
    watcher->setFuture(future);
}

template <typename T, typename Closure>
void dispatch(const QFuture<T>& future, QObject* context, Qt::ConnectionType type, Closure closure)
{
    dispatch(future, context, type, std::move(closure), type);
}

} // namespace FutureToolsInternals

namespace FutureTools {

// Calls handler once future has finished, in context's thread, with a
// std::optional<T>: the future's first result, or nothing when it was
// canceled or finished without a result. A future finished already runs the
// handler at once when context lives in the calling thread; with
// Qt::QueuedConnection it too waits for the event loop, as a QFutureWatcher
// would report it, so that a caller is never re-entered. The handler never
// runs after context is destroyed; whatever it returns is ignored.
template <typename T, typename Handler>
void onFinished(const QFuture<T>& future, QObject* context, Handler handler,
                Qt::ConnectionType type = Qt::AutoConnection)
{
    // A pending future reaches the handler from its watcher's event either
    // way: queuing that once more would only let later events overtake it.
    const Qt::ConnectionType pendingType = type == Qt::QueuedConnection ? Qt::AutoConnection : type;
    FutureToolsInternals::dispatch(future, context, pendingType, std::move(handler), type);
}

// Calls handler (no arguments) in context's thread once a consumer cancels
// future, as long as future has not finished and context lives. A cancel
// reaches the handler through an event, so the handler may come after the
// work ended: it checks that its work is still under way.
template <typename T, typename Handler>
void onCanceled(const QFuture<T>& future, QObject* context, Handler handler)
{
    Q_ASSERT(context);
    // A child of context: it goes with context, or once future has finished.
    auto* const watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::canceled, context, std::move(handler));
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(QFuture<void>(future));
}

} // namespace FutureTools
