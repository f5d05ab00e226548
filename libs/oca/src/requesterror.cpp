#include <oca/requesterror.h>

#include <QMetaEnum>

namespace oca {

RequestError fromOcaStatus(const OcaStatus& status)
{
    if (status >= 1 && status <= 15)
        return RequestError(int(status) + 4);
    return RequestError::OcaOther;
}

QDebug operator<<(QDebug debug, RequestError error)
{
    const char* const key = QMetaEnum::fromType<RequestError>().valueToKey(int(error));
    const QDebugStateSaver saver(debug);
    if (key)
        debug.noquote().nospace() << key;
    else
        debug.nospace() << "RequestError(" << int(error) << ')';
    return debug;
}

} // namespace oca
