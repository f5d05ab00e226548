#pragma once

#include <L02-features-base/ideviceinfo.h>

namespace DeviceFeatures {

// One loudspeaker's friendly name, serial number, model and
// identification. Nothing is cached: every read asks the loudspeaker.
class DeviceInfo : public IDeviceInfo
{
    Q_OBJECT

public:
    DeviceInfo(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~DeviceInfo() override;

    static QStringList GetNames();
    QStringList names() const override;

    // Written as given: not trimmed, checked nor limited.
    QFuture<bool> setDeviceName(const QString& name) override;
    QFuture<QString> getDeviceName() override;
    // The loudspeaker does not tell its hardware address: always
    // "00:00:00:00:00:00", at once.
    QFuture<QString> getMac() override;
    QFuture<QString> getSerialNumber() override;
    QFuture<QString> getModelName() override;
    // Switches identification on; there is no way to switch it off.
    QFuture<bool> triggerIdentify() override;
};

} // namespace DeviceFeatures
