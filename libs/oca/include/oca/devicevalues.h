#pragma once

#include <QDataStream>
#include <QDebug>
#include <QMetaType>
#include <QString>

// The values the client reads from a device's device manager.

namespace oca {

struct DeviceSerialNumber
{
    QString serialNumber;
};

struct DeviceName
{
    QString name;
};

// The device's model description: its manufacturer, model name and version,
// in that order on the wire.
struct ModelDescription
{
    QString manufacturer;
    QString model;
    QString version;
};

bool operator==(const DeviceSerialNumber& a, const DeviceSerialNumber& b);
bool operator!=(const DeviceSerialNumber& a, const DeviceSerialNumber& b);
bool operator==(const DeviceName& a, const DeviceName& b);
bool operator!=(const DeviceName& a, const DeviceName& b);

// Each text is written as an OcaString.
QDataStream& operator<<(QDataStream& stream, const DeviceSerialNumber& value);
QDataStream& operator<<(QDataStream& stream, const DeviceName& value);
QDataStream& operator<<(QDataStream& stream, const ModelDescription& value);

QDebug operator<<(QDebug debug, const DeviceSerialNumber& value);
QDebug operator<<(QDebug debug, const DeviceName& value);
QDebug operator<<(QDebug debug, const ModelDescription& value);

} // namespace oca

Q_DECLARE_METATYPE(oca::DeviceSerialNumber)
Q_DECLARE_METATYPE(oca::DeviceName)
Q_DECLARE_METATYPE(oca::ModelDescription)
