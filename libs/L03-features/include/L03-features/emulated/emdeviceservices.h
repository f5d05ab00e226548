#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/ideviceservices.h>

namespace EmDeviceFeatures {

class EmSettings;

// The services of an emulated loudspeaker: reset and reboot are confirmed
// and change nothing, the firmware dates from the object's creation, and a
// firmware update always fails. Nothing is stored.
class EmDeviceServices : public DeviceFeatures::IDeviceServices, public EmFeaturesBase
{
    Q_OBJECT

public:
    EmDeviceServices(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                     const std::shared_ptr<EmSettings>& settings);
    ~EmDeviceServices() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<bool> reset() override;
    QFuture<bool> reboot() override;
    QFuture<QDate> getFwDate() override;
    // false after a while, or canceled when the feature goes first.
    QFuture<bool> performFwUpdate() override;
    void reconnectToDevice() override;
    FwUpdateState fwUpdateState() const override;
    double fwUpdateProgress() const override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
