#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <utility>

namespace oca_dfu {

// Calls handler in context's thread once a consumer cancels future, until
// future has finished and its watcher is gone. A cancel reaches the handler
// through an event, so it may come after the work ended: the handler checks
// that its work is still under way.
template <typename T, typename Handler>
void whenCanceled(const QFuture<T>& future, QObject* context, Handler handler)
{
    // A child of context: it goes with it.
    auto* const watcher = new QFutureWatcher<void>(context);
    QObject::connect(watcher, &QFutureWatcherBase::canceled, context, std::move(handler));
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, &QObject::deleteLater);
    watcher->setFuture(QFuture<void>(future));
}

} // namespace oca_dfu
