#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <QFuture>
#include <QString>

namespace DeviceFeatures {

// The loudspeaker's friendly name, hardware address, serial number, model
// and identification.
class IDeviceInfo : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    static QStringList GetNames() { return {QStringLiteral("IDeviceInfo")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<bool> setDeviceName(const QString& name) = 0;
    virtual QFuture<QString> getDeviceName() = 0;
    virtual QFuture<QString> getMac() = 0;
    virtual QFuture<QString> getSerialNumber() = 0;
    virtual QFuture<QString> getModelName() = 0;
    // Makes the loudspeaker identify itself.
    virtual QFuture<bool> triggerIdentify() = 0;

Q_SIGNALS:
    void deviceNameChanged(const QString& deviceName);
    void deviceNameSetterDone(const QString& deviceName);
    void macChanged(const QString& mac);
    void serialNumberChanged(const QString& serialNumber);
    void modelNameChanged(const QString& model);
    // True while the loudspeaker identifies itself.
    void reverseIdentifyChanged(bool identify);
};

} // namespace DeviceFeatures
