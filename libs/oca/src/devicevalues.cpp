/*
 * Gives the device value records equality by their single text field, writes them to a QDataStream
 * as OcaString values, and prints them to QDebug. A ModelDescription is written and printed as
 * three strings: manufacturer, model, version.
 */
#include <oca/devicevalues.h>

#include <oca/ocatypes.h>

namespace oca {

bool operator==(const DeviceSerialNumber& a, const DeviceSerialNumber& b)
{
    return a.serialNumber == b.serialNumber;
}

bool operator!=(const DeviceSerialNumber& a, const DeviceSerialNumber& b)
{
    // Defined through operator== so that the two can never disagree.
    return !(a == b);
}

bool operator==(const DeviceName& a, const DeviceName& b)
{
    return a.name == b.name;
}

bool operator!=(const DeviceName& a, const DeviceName& b)
{
    return !(a == b);
}

QDataStream& operator<<(QDataStream& stream, const DeviceSerialNumber& value)
{
    return stream << OcaString(value.serialNumber);
}

QDataStream& operator<<(QDataStream& stream, const DeviceName& value)
{
    return stream << OcaString(value.name);
}

QDataStream& operator<<(QDataStream& stream, const ModelDescription& value)
{
    // A reader of this stream must take the three strings back in this same order.
    return stream << OcaString(value.manufacturer) << OcaString(value.model)
                  << OcaString(value.version);
}

QDebug operator<<(QDebug debug, const DeviceSerialNumber& value)
{
    return debug << value.serialNumber;
}

QDebug operator<<(QDebug debug, const DeviceName& value)
{
    return debug << value.name;
}

QDebug operator<<(QDebug debug, const ModelDescription& value)
{
    return debug << "manufacturer:" << value.manufacturer << "model:" << value.model
                 << "version:" << value.version;
}

} // namespace oca
