#pragma once

// What the device detector knows of a loudspeaker when it appears or goes:
// its announcement, or the description of an emulated one.

#include <L01-base-types/uidtype.h>

#include <logging/record.h>

#include <QHostAddress>
#include <QMetaType>
#include <QString>

#include <memory>
#include <variant>

class LumoWrapper;

// A loudspeaker found by multicast DNS. Copies share its connection.
struct LowZeroConfDeviceId
{
    QHostAddress hostAddress;
    quint16 port = 0;
    // The announced instance name without the service type.
    QString canonicalName;
    std::shared_ptr<LumoWrapper> wrapper;
};

// A loudspeaker that exists only inside the application.
struct LowEmulatedDeviceId
{
    // The detector finds it by this name.
    QString canonicalName;
    // The catalogue model it imitates.
    QString modelId;
    QHostAddress ip;
    UidType uid;
};

// Alternative 0 is the emulated loudspeaker, 1 the discovered one.
using SomeLowDeviceId = std::variant<LowEmulatedDeviceId, LowZeroConfDeviceId>;

// All fields equal; the connections by identity.
bool operator==(const LowZeroConfDeviceId& a, const LowZeroConfDeviceId& b);
bool operator!=(const LowZeroConfDeviceId& a, const LowZeroConfDeviceId& b);
bool operator==(const LowEmulatedDeviceId& a, const LowEmulatedDeviceId& b);
bool operator!=(const LowEmulatedDeviceId& a, const LowEmulatedDeviceId& b);

namespace Logging {
Record&& operator<<(Record&& record, const LowZeroConfDeviceId& id);
Record&& operator<<(Record&& record, const LowEmulatedDeviceId& id);
Record&& operator<<(Record&& record, const SomeLowDeviceId& id);
} // namespace Logging

Q_DECLARE_METATYPE(LowZeroConfDeviceId)
Q_DECLARE_METATYPE(LowEmulatedDeviceId)
Q_DECLARE_METATYPE(SomeLowDeviceId)
