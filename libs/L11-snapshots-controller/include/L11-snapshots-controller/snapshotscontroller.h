#pragma once

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include <L05-device-controller/devicecontroller.h>

#include <common/singleton.h>

#include <QAbstractListModel>
#include <QDateTime>
#include <QFuture>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class SnapshotsControllerPrivate;
struct SnapshotsSettings;

// The delays of the snapshots controller; tests shorten them.
struct SnapshotsControllerTimings
{
    // From the end of an apply to the filter-bank store when the
    // system controller reports no sync.
    std::chrono::milliseconds syncWait{3000};
    // From the end of a chosen set-up's apply to its becoming the last
    // settings.
    std::chrono::milliseconds lastSettingsDelay{600};
    // From the end of the start-up restore to storing the system's
    // actual snapshot as the last settings.
    std::chrono::milliseconds startupStoreDelay{1000};
    // How long the start-up restore waits for the loudspeakers.
    std::chrono::milliseconds startupWait{5000};
    // How often the start-up restore looks at them.
    std::chrono::milliseconds startupPoll{400};
};

// The user's named set-ups of the whole loudspeaker system, as a list model
// for QML, kept in the settings under "snapshots" with the last settings
// (the system snapshot last saved or applied). Applies set-ups through the
// system controller, restores the current one once at start-up when its
// loudspeakers are ready, and holds the equaliser copy buffer.
class SnapshotsController : public QAbstractListModel, public Singleton<SnapshotsController>
{
    Q_OBJECT
    Q_PROPERTY(bool isInitialized READ isInitialized NOTIFY isInitializedChanged)
    Q_PROPERTY(bool hasCopyBuffer READ hasCopyBuffer NOTIFY hasCopyBufferChanged)
    Q_PROPERTY(int currentIdx READ currentIdx WRITE setCurrentIdx NOTIFY currentIdxChanged)
    Q_PROPERTY(bool hasSnapshots READ hasSnapshots NOTIFY hasSnapshotsChanged)
    Q_PROPERTY(QString currentName READ getCurrentName NOTIFY currentNameChanged)

public:
    using Timings = SnapshotsControllerTimings;

    // The local time that new names carry.
    using Clock = std::function<QDateTime()>;

    static inline const QString placeholderName = QStringLiteral("< No saved setups >");

    // devices: the list of every known loudspeaker, which must outlive the
    // start-up restore.
    SnapshotsController(AudioSystemController& systemController, QAbstractItemModel& devices,
                        Timings timings = Timings(), Clock clock = Clock());
    ~SnapshotsController() override;

    // The existing instance as the QML singleton "SnapshotsController" 1.0
    // under uri; QML never owns it.
    static void registerTypes(const char* uri);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool isInitialized() const;
    int currentIdx() const;
    bool hasSnapshots() const;
    bool hasCopyBuffer() const;
    void setHasSnapshots(bool value);
    void updateHasCopyBuffer();
    void setHasCopyBuffer(bool value);

    // The stored record as held; for the state-change tracker and tests.
    const SnapshotsSettings& settings() const;

    // Writes the record and reads it back; false, with an Error line, when
    // the settings file does not hold it. The set-ups stay as they are.
    bool save();
    // Applies snapshot, then stores every loudspeaker's filter bank and
    // emits snapshotApplied().
    QFuture<QList<AudioSystemController::ApplySnapshotErrorStatus>> apply(QJsonValue snapshot);
    // Applies entry i and nothing else; canceled for an index outside the
    // list.
    QFuture<QList<AudioSystemController::ApplySnapshotErrorStatus>> restore(int i);
    void storeBiquadsAndEmitSnapshotApplied();
    void storeLastSettings(const QJsonValue& value);
    void storeLastSettings();

    Q_INVOKABLE void applyCurrentSnapshot();
    Q_INVOKABLE void applyLastSettings();
    Q_INVOKABLE QJsonValue lastSettings() const;
    Q_INVOKABLE void makeSnapshot(QString name);
    Q_INVOKABLE void updateSnapshot();
    Q_INVOKABLE void renameSnapshot(QString name);
    Q_INVOKABLE void remove();
    Q_INVOKABLE QString generateNewName();
    Q_INVOKABLE QString getCurrentName() const;
    Q_INVOKABLE void copyPEQ(DeviceControllerWPtr deviceController);
    Q_INVOKABLE void pastePEQ(DeviceControllerWPtr deviceController);

public Q_SLOTS:
    void setCurrentIdx(int value, bool doLoad);
    void setCurrentIdx(int value);

Q_SIGNALS:
    void isInitializedChanged(bool isInitialized);
    void hasCopyBufferChanged(bool hasCopyBuffer);
    void currentIdxChanged(int currentIdx);
    void hasSnapshotsChanged(bool hasSnapshots);
    void currentNameChanged();
    void snapshotApplied();
    // A save, rename, removal or choice of a set-up could not be written.
    void saveFailed();

private:
    friend class SnapshotsControllerPrivate;
    const std::unique_ptr<SnapshotsControllerPrivate> d;
};
