#pragma once

#include <L05-device-controller/devicecontrollerinfo.h>
#include <L05-device-controller/modecontroller.h>

#include <L04-subcontroller-base/rereadschedule.h>

#include <L02-features-base/transportfeaturepool.h>

#include <QFuture>
#include <QJsonValue>
#include <QMetaType>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

class DeviceCommonSettingsSubcontroller;
class DeviceSettingsSubcontroller;
class FwDeviceUpdater;
class StateHandler;
class SubcontrollerBase;

// One loudspeaker: its feature pool and everything that works through it,
// the mode controller, the common settings, the sleep state, the state
// handler and the firmware updater. Everything reaches the loudspeaker
// through this object.
//
// The common settings and the sleep state are fetched from construction
// on; the state turns IsReady once both are. The mode controller starts only
// when the system takes the loudspeaker in (initialAudioSystemSubcontroller),
// and then drives the state in turn.
//
// A read that fails for good on the way to IsReady (a subcontroller's, or
// the mode controller's profile flag or voicing) turns the state
// InitializingError. The reads that failed are then made again after a
// pause that grows with every try that fails, for as long as the
// loudspeaker is listed and not being updated; once they succeed the state
// turns IsReady as after a first read. Only some tries write their lines in
// full (RereadSchedule).
class DeviceController : public QObject
{
    Q_OBJECT

public:
    // The pause before the failed reads are made again: first after a
    // failure, doubled after every try that fails again, at most longest.
    using RereadPauses = RereadSchedule::Pauses;

    DeviceController(const DeviceControllerInfo& info, std::shared_ptr<TransportFeaturePool>& pool);
    ~DeviceController() override;

    // Owned by the controller, valid for its lifetime.
    ModeController* modeController() const;
    DeviceCommonSettingsSubcontroller* commonSettings() const;
    DeviceSettingsSubcontroller* settings() const;
    StateHandler* stateHandler() const;
    FwDeviceUpdater* updater() const;

    const UidType& uid() const;
    const QString& codename() const;
    const std::optional<SomeLowDeviceId>& lowDeviceId() const;

    // Counts subcontroller as pending until it reports its initialisation,
    // and lets its reports drive the state. name is its name in the log.
    void registerPendingSubcontroller(SubcontrollerBase* subcontroller, const QString& name);
    // Initialised, without reading error or failed send.
    bool subcontrollerIsReady(SubcontrollerBase* subcontroller) const;

    // Starts the mode controller, once the common settings and the sleep
    // state are initialised without error and no firmware update is needed.
    // A refusal is logged, changes nothing and may be tried again later.
    void initialAudioSystemSubcontroller();

    // The loudspeaker's device settings record.
    QJsonValue makeSnapshot();
    // Applies a device settings record for the target mode; the texts of
    // what was not applied, headed by "Device <name>", or an empty list.
    QFuture<QStringList> applySnapshot(const QJsonValue& snapshot, ModeController::DeviceMode mode);

    // The controller held by a QVariant of DeviceControllerPtr, or of a
    // DeviceControllerWPtr whose controller still lives; else empty.
    static std::shared_ptr<DeviceController> lockFromQVariant(const QVariant& value);

    // Tests shorten them; a pause that runs keeps its length.
    void setRereadPauses(const RereadPauses& pauses);
    // The loudspeaker has left the device list or is being updated: the
    // failed reads are not made again, and those of a try under way end
    // without a further request. For good; a loudspeaker that comes back
    // gets a new controller.
    void stopRereading();

private:
    void onFactoryResetSuccessful();
    // A read failed for good: the pause before the next try starts, unless
    // a try runs or waits already.
    void scheduleReread();
    void readFailedAgain();
    // A read of the running try has ended; after the last one the next
    // pause starts when reads are still failing.
    void onRereadFinished();

    class Private;
    const std::unique_ptr<Private> d;
};

using DeviceControllerPtr = std::shared_ptr<DeviceController>;
using DeviceControllerWPtr = std::weak_ptr<DeviceController>;

Q_DECLARE_METATYPE(DeviceControllerPtr)
Q_DECLARE_METATYPE(DeviceControllerWPtr)
