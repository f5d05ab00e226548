#pragma once

#include <L05-device-controller/devicecontroller.h>

#include <common/singleton.h>

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

// Updates, on one request of the user, the firmware of every loudspeaker of
// the given list that is ready, needs an update and can take one, all at the
// same time, and tells the user interface whether such an update is
// possible, whether one runs and which loudspeakers failed. The loudspeakers'
// own firmware updaters do the work.
class FwUpdateController : public QObject, public Singleton<FwUpdateController>
{
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(bool updateInProgress READ updateInProgress NOTIFY updateInProgressChanged)
    Q_PROPERTY(
        QStringList updateFailedDevices READ updateFailedDevices NOTIFY updateFailedDevicesChanged)

public:
    // devices: the online loudspeakers of the system, with the roles
    // "deviceState", "needsFwUpdate" and "devController"; it must outlive
    // the controller.
    explicit FwUpdateController(QAbstractItemModel& devices);
    ~FwUpdateController() override;

    // The QML singleton "FwUpdateController" 1.0 under uri; QML never owns
    // the object.
    static void registerTypes(const char* uri);

    // Starts the update of every scheduled loudspeaker; ignored while a run
    // is in progress.
    Q_INVOKABLE void updateScheduledDevices();

    bool updateAvailable() const;
    bool updateInProgress() const;
    // The name of each loudspeaker whose update failed in the last run, or
    // "CN: " and its canonical name when it has none.
    QStringList updateFailedDevices() const;

    // The loudspeakers a run would update, in list order.
    QList<DeviceControllerPtr> getScheduledDevices() const;
    // Some loudspeaker can be updated and none is being updated.
    bool checkUpdateAvailable() const;

Q_SIGNALS:
    // True when no loudspeaker of the run failed.
    void updateFinished(bool success);
    void updateAvailableChanged(bool updateAvailable);
    void updateInProgressChanged(bool updateInProgress);
    void updateFailedDevicesChanged(const QStringList& updateFailedDevices);

private:
    void setUpdateAvailable(bool value);
    void setUpdateInProgress(bool value);
    // Announces every write, also of the list already held.
    void setUpdateFailedDevices(const QStringList& value);
    void clear();
    void completeDevice(std::size_t record, const QFuture<bool>& future);

    class Private;
    const std::unique_ptr<Private> d;
};
