#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/ideviceinfo.h>

namespace EmDeviceFeatures {

class EmSettings;

// The name, hardware address, serial number and model of an emulated
// loudspeaker. Only the name is stored; the others are empty until the
// emulation sets them, and live as long as the object.
class EmDeviceInfo : public DeviceFeatures::IDeviceInfo, public EmFeaturesBase
{
    Q_OBJECT

public:
    EmDeviceInfo(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                 const std::shared_ptr<EmSettings>& settings);
    ~EmDeviceInfo() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<bool> setDeviceName(const QString& name) override;
    QFuture<QString> getDeviceName() override;
    QFuture<QString> getMac() override;
    QFuture<QString> getSerialNumber() override;
    QFuture<QString> getModelName() override;
    // Confirmed after a delay; nothing to identify.
    QFuture<bool> triggerIdentify() override;

    // The emulation's own changes: each reports a different text as
    // changed, and neither logs nor stores it.
    void setEmDeviceName(const QString& name);
    void setMac(const QString& mac);
    void setSerialNumber(const QString& serialNumber);
    void setModelName(const QString& model);

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
