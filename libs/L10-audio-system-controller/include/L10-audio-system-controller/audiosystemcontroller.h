#pragma once

#include <L09-b-audio-system-settings/audiosystemsettings.h>

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/modecontroller.h>

#include <common/singleton.h>

#include <QFuture>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <memory>

class QAbstractItemModel;
class QModelIndex;
class AudioSystemControllerPrivate;

// Keeps every ready loudspeaker of the system on the system's mode, voicing
// and sleep state: whatever differs is sent again when the settings change,
// when a loudspeaker enters the list or changes in it, and when a loudspeaker
// changes its own mode or sleep state. The voicing is sent only in the
// Simple mode. Commands are never retried.
//
// Also makes and applies system snapshots: the settings, the grid, the
// SoundID assignment and every loudspeaker's own settings in one JSON value.
// While a snapshot is being applied (busy) nothing is sent; once it is done
// every loudspeaker is synced again after a short delay, ending in
// syncDevicesFinished().
class AudioSystemController : public QObject, public Singleton<AudioSystemController>
{
    Q_OBJECT
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    // The roles read or written, each bound to its role name.
    enum NeededRoles {
        Uid = 0,
        DeviceState = 1,
        NeedsFwUpdate = 2,
        DisplayName = 3,
        DisplayNameCache = 4,
        DevController = 5,
        ListSection = 6,
        CanonicalName = 8,
    };

    // What one loudspeaker did not take of a snapshot.
    struct ApplySnapshotErrorStatus
    {
        // "Device " and the loudspeaker's name, for a system snapshot.
        QString title;
        // One text per setting not applied.
        QStringList errors;
    };

    // A system snapshot in memory.
    struct SnapshotData
    {
        QJsonValue systemConfig;
        QJsonValue plugInsList;
        QJsonValue soundIdConfig;
        // By the uid's text form.
        QMap<QString, QJsonValue> deviceConfigs;

        // {"SysteConfig", "PlugInsList", "SoundIdConfig", "DeviceConfigs"},
        // the device entries in ascending order of their uid.
        static QJsonValue toJson(const SnapshotData& data);
        // Never fails: what is missing or of another type reads as
        // undefined or empty; of two entries for one uid the later wins.
        static void fromJson(SnapshotData& data, const QJsonValue& json);
    };

    static constexpr std::chrono::milliseconds defaultResyncDelay{150};

    // devices: the ready, online loudspeakers of the system; both must
    // outlive the object. resyncDelay: from the end of an applied snapshot
    // to the sync that follows it.
    AudioSystemController(QAbstractItemModel& devices, AudioSystemSettings& settings,
                          std::chrono::milliseconds resyncDelay = defaultResyncDelay);
    ~AudioSystemController() override;

    // The QML singleton "AudioSystemController" 1.0 under uri; QML never
    // owns it.
    static void registerTypes(const char* uri);

    // Every listed loudspeaker is ready; also true for an empty list.
    bool isInitialized() const;
    // A snapshot is being applied.
    bool busy() const;

    // Announces that the application is about to quit.
    Q_INVOKABLE void aboutToShutDown();

    QJsonValue makeSnapshot();
    // The loudspeakers that failed to apply something, in ascending order of
    // their uid; canceled when one of them was destroyed meanwhile.
    QFuture<QList<ApplySnapshotErrorStatus>> applySnapshot(const QJsonValue& snapshot);
    // The loudspeaker's equaliser record; JSON null for no loudspeaker or
    // one without modes.
    QJsonValue makePEQSnapshot(const DeviceControllerPtr& device);
    // Canceled for no loudspeaker or one without modes.
    QFuture<ApplySnapshotErrorStatus> applyPEQSnapshot(const QJsonValue& peq,
                                                       const DeviceControllerPtr& device);
    // The system parts at once; the loudspeakers' parts are handed to each
    // loudspeaker when it joins the system before its modes are ready.
    void applyLastSettings(const QJsonValue& lastSettings);
    // In the SoundID mode: every loudspeaker of the last snapshot that is in
    // the list gets its SoundID part of it again.
    void syncSoundIdProfileForAllDevices();

Q_SIGNALS:
    void isInitializedChanged(bool isInitialized);
    void busyChanged(bool busy);
    // The commands of one full sync pass have all finished.
    void syncDevicesFinished();

private Q_SLOTS:
    void setIsInitialized(bool value);

private:
    friend class AudioSystemControllerPrivate;

    QVariant getData(const QModelIndex& index, NeededRoles role) const;
    QVariant getData(int row, NeededRoles role) const;
    bool setData(const QModelIndex& index, NeededRoles role, const QVariant& value);
    bool setData(int row, NeededRoles role, const QVariant& value);
    bool areRolesOfInterest(const QVector<int>& roles) const;
    void reinitCache();

    void trySyncData();
    QList<QFuture<bool>> syncItem(int row);
    QFuture<bool> syncVoicing(DeviceControllerPtr& device);
    QFuture<bool> syncMode(DeviceControllerPtr& device);
    QFuture<bool> syncSleep(DeviceControllerPtr& device);
    QStringList getDevices(int first, int last) const;
    void syncDevices(const QStringList& names);
    void updateInitState(int first, int last);
    void setBusy(bool value);

    void onModeChanged();
    void onVoicingChanged();
    void onSleepStateChanged();
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QVector<int>& roles);
    void onAfterInserted(const QModelIndex& parent, int first, int last);
    void onAfterRemoved(const QModelIndex& parent, int first, int last);
    void onAfterReset();
    void connectSignals(const QModelIndex& parent, int first, int last);
    void disconnectSignals(const QModelIndex& parent, int first, int last);

    // The controller of the listed loudspeaker with uid, if any.
    DeviceControllerPtr findDevice(const UidType& uid) const;
    void scheduleResync();

    const std::unique_ptr<AudioSystemControllerPrivate> d;
};
