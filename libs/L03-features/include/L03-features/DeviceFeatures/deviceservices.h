#pragma once

#include <L02-features-base/ideviceservices.h>

#include <QDate>
#include <QFuture>
#include <QString>

#include <memory>

namespace DeviceFeatures {

class DeviceServicesPrivate;

// Factory reset, reboot, the installed firmware's date and the update of a
// loudspeaker to the firmware package embedded in the application.
//
// Reboot, firmware date, the update information and the update share the
// loudspeaker's one DFU task queue, and each of them empties it first: a
// reboot or a firmware-date request during an update ends that update
// failed.
class DeviceServices : public IDeviceServices
{
    Q_OBJECT

public:
    // What the embedded package means for one loudspeaker.
    struct FwUpdateInfo
    {
        // Of the installed application firmware.
        QDate fwDate;
        // The package has work to do on the loudspeaker.
        bool needsFwUpdate = false;
    };

    DeviceServices(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~DeviceServices() override;

    static QStringList GetNames();
    QStringList names() const override;

    // true once the loudspeaker accepted it; never false.
    QFuture<bool> reset() override;
    // Not retried. true when the reboot task completed, false when it ended
    // otherwise, canceled when it could not be carried out.
    QFuture<bool> reboot() override;
    // Not retried.
    QFuture<QDate> getFwDate() override;
    // true when the package was installed; false when the last task failed
    // or an update is already running; canceled when the update failed
    // before its last task answered, also when the feature goes first.
    QFuture<bool> performFwUpdate() override;
    void reconnectToDevice() override;
    FwUpdateState fwUpdateState() const override;
    double fwUpdateProgress() const override;

    // Announced only on a change; the progress only on a change of at least
    // 1e-6.
    void setFwUpdateState(FwUpdateState state);
    void setFwUpdateProgress(double progress);

    // The device factory's entry: the same as getFullFwUpdateInfo().
    static QFuture<FwUpdateInfo> getFwUpdateInfo(const std::shared_ptr<LumoWrapper>& wrapper,
                                                 const QString& uidText, QObject* owner = nullptr);
    // Reads the installed date and has the package's procedure prepared on
    // the loudspeaker (queued, not started). Canceled when any step fails
    // or the loudspeaker object goes first.
    //
    // The read ends with owner (the wrapper when none), or when its future
    // is canceled: what it waits for is canceled, so that nothing more goes
    // to the loudspeaker for it, and it writes nothing more.
    static QFuture<FwUpdateInfo> getFullFwUpdateInfo(const std::shared_ptr<LumoWrapper>& wrapper,
                                                     const QString& uidText,
                                                     QObject* owner = nullptr);
    // The date alone; needsFwUpdate is always false.
    static QFuture<FwUpdateInfo> getBasicFwUpdateInfo(const std::shared_ptr<LumoWrapper>& wrapper,
                                                      const QString& uidText);

private:
    QFuture<bool> performFwUpdateImpl();
    void establishProgressConnection(quint64 taskCount);

    friend class DeviceServicesPrivate;
    const std::unique_ptr<DeviceServicesPrivate> d;
};

} // namespace DeviceFeatures
