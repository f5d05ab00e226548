#pragma once

#include <L01-base-types/lowdeviceids.h>
#include <L01-base-types/uidtype.h>

#include <QDate>
#include <QHostAddress>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// What a device controller is built from, as the device factory finds it:
// the loudspeaker's identity, its catalogue entry and where it was found.
struct DeviceControllerInfo
{
    // Derived from the serial number, or the emulated loudspeaker's own.
    UidType uid;
    // The catalogue's code name of the model.
    QString codename;
    // Kept for the device collection; the controller reads neither.
    QString displayName;
    QStringList featuresList;
    // The multicast DNS canonical name, or the emulated loudspeaker's name.
    QString canonicalName;
    QHostAddress address;
    // The catalogue's configuration of the model: "EQMinFreq", "EQMaxFreq",
    // "needsFwUpdate".
    QJsonValue config;
    // Invalid when it was not read (emulated loudspeakers).
    QDate fwDate;
    std::optional<SomeLowDeviceId> lowDeviceId;
};
