#include <futures/chain.h>

#include <QMetaObject>

namespace FutureToolsInternals {

Context::Context(QObject* context, Qt::ConnectionType connectionType, ErrorHandler errorHandler)
    : context(context)
    , connectionType(connectionType)
    , errorHandler(std::move(errorHandler))
{
}

void Context::errorOccured()
{
    if (!errorHandler) {
        errorUnhandled = true;
        return;
    }
    // The functor holds copies, not the state, so it may outlive the chain.
    QMetaObject::invokeMethod(
        context, [handler = errorHandler, error = exception] { handler(error); }, connectionType);
}

} // namespace FutureToolsInternals
