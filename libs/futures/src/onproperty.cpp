/*
 * Out-of-line parts of property waits: a cancel handler that ignores its reason, and
 * cancel-then-delete when a dependency is destroyed.
 */
#include <futures/onproperty.h>

namespace QtTools {
namespace OnPropertyInternal {

void cancelStubHandler(QtTools::CancelReason) {}

void PropertyWatcherBase::addDependency(QObject* object, QtTools::CancelReason reason)
{
    connect(object, &QObject::destroyed, this, [this, reason] {
        cancel(reason);
        deleteLater();
    });
}

} // namespace OnPropertyInternal
} // namespace QtTools
