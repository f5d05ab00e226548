/*
 * Maps OCA statuses to RequestError values and prints RequestError to QDebug.
 */
#include <oca/requesterror.h>

#include <oca/enumkeys.h>

namespace oca {

RequestError fromOcaStatus(const OcaStatus& status)
{
    // Statuses 1 to 15 shift by four, so 1 gives RequestError(5); 0 and anything above 15 give
    // OcaOther.
    if (status >= 1 && status <= 15)
        return RequestError(int(status) + 4);
    return RequestError::OcaOther;
}

QDebug operator<<(QDebug debug, RequestError error)
{
    const QString key = enumKey(error);
    const QDebugStateSaver saver(debug);
    if (!key.isEmpty())
        debug.noquote().nospace() << key;
    else
        debug.nospace() << "RequestError(" << int(error) << ')';
    return debug;
}

} // namespace oca
