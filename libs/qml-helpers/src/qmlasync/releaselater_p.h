#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

namespace QmlAsync {
namespace Internal {

// Keeps holder alive until the event loop next serves owner (or owner goes).
// A record may end inside a signal of an object it owns, a future wrapper or
// a condition; releasing it there would delete the sender during its own
// emission.
template <typename Holder>
void releaseLater(QObject* owner, Holder holder)
{
    QMetaObject::invokeMethod(
        owner, [holder = std::move(holder)]() {}, Qt::QueuedConnection);
}

} // namespace Internal
} // namespace QmlAsync
