#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <QDate>
#include <QFuture>
#include <QMetaType>

namespace DeviceFeatures {

// Factory reset, reboot, the installed firmware's date and the update to
// the firmware the application carries.
class IDeviceServices : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    // The per-device firmware updater takes these values over unchanged.
    enum FwUpdateState : qint32 {
        UpdatePending = 0,
        UpdateInProgress = 1,
        UpdateSuccess = 2,
        UpdateFailed = 3,
    };

    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    static QStringList GetNames() { return {QStringLiteral("IDeviceServices")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<bool> reset() = 0;
    virtual QFuture<bool> reboot() = 0;
    virtual QFuture<QDate> getFwDate() = 0;
    // May also end false when the update ran and failed.
    virtual QFuture<bool> performFwUpdate() = 0;
    // Asks the connection wrapper to connect again.
    virtual void reconnectToDevice() = 0;
    virtual FwUpdateState fwUpdateState() const = 0;
    // 0.0 to 1.0.
    virtual double fwUpdateProgress() const = 0;

Q_SIGNALS:
    void fwDateChanged(const QDate& date);
    void fwUpdateProgressChanged(double progress);
    void fwUpdateStateChanged(DeviceFeatures::IDeviceServices::FwUpdateState state);
};

} // namespace DeviceFeatures

Q_DECLARE_METATYPE(DeviceFeatures::IDeviceServices::FwUpdateState)
