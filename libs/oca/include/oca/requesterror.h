#pragma once

#include <oca/ocatypes.h>

#include <QDebug>
#include <QObject>

#include <variant>

namespace oca {
Q_NAMESPACE

// Why an OCA call ended without a value. The numbers are fixed: values 5 to
// 19 are the device's own statuses 1 to 15 (plus 4). Timeout is our verdict
// that no answer came; OcaTimeout is a device that answered "timeout".
enum class RequestError : int {
    NotConnected = 0,
    ConnectionLost = 1,
    Timeout = 2,
    InvalidReturnParameter = 3,
    Superseded = 4,
    OcaProtocolVersionError = 5,
    OcaDeviceError = 6,
    OcaLocked = 7,
    OcaBadFormat = 8,
    OcaBadObjectNumber = 9,
    OcaParameterError = 10,
    OcaParameterOutOfRange = 11,
    OcaMethodNotImplemented = 12,
    OcaInvalidRequest = 13,
    OcaProcessingFailed = 14,
    OcaBadMethod = 15,
    OcaPartiallySucceeded = 16,
    OcaTimeout = 17,
    OcaBufferOverflow = 18,
    OcaPermissionDenied = 19,
    OcaOther = 20,
};
Q_ENUM_NS(RequestError)

// The result of one OCA call: the value (alternative 0) or the error
// (alternative 1). Calls that return nothing use std::monostate, so a
// default-constructed Response<std::monostate, E> is success.
template <typename T, typename E>
using Response = std::variant<T, E>;

// Statuses 1 to 15 give the matching Oca* error; every other status,
// 0 included, gives OcaOther. Meant for statuses that are not 0.
RequestError fromOcaStatus(const OcaStatus& status);

// Writes the key name, e.g. "Superseded".
QDebug operator<<(QDebug debug, RequestError error);

} // namespace oca
