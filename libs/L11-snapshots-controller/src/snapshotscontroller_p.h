#pragma once

#include <L11-snapshots-controller/snapshotscontroller.h>
#include <L11-snapshots-controller/snapshotssettings.h>
#include <L11-snapshots-controller/watchdevicesinsnapshot.h>

#include <QSettings>

#include <functional>
#include <memory>

class SnapshotsControllerPrivate
{
public:
    SnapshotsControllerPrivate(SnapshotsController& q, AudioSystemController& systemController,
                               SnapshotsController::Timings timings,
                               SnapshotsController::Clock clock);

    void load();
    // A write the user asked for: a failure is reported by saveFailed().
    void saveAsked();
    void startUp(QAbstractItemModel& devices);
    void watchAndRun(
        QAbstractItemModel& devices, const QJsonValue& snapshot,
        std::function<QFuture<QList<AudioSystemController::ApplySnapshotErrorStatus>>()> action);
    // The naming rule of new and renamed set-ups.
    QString uniqueName(const QString& requested) const;
    QString now() const;
    bool isValidIndex(int i) const;
    // False, with a Warn line, for an index outside the list.
    bool checkIndex(int i, const char* operation) const;

    SnapshotsController& q;
    AudioSystemController& systemController;
    const SnapshotsController::Timings timings;
    const SnapshotsController::Clock clock;
    QSettings settings;
    SnapshotsSettings record;
    QJsonValue copyBuffer{QJsonValue::Null};
    bool hasCopyBuffer = false;
    bool hasSnapshots = true;
    const SnapshotEntry placeholder{SnapshotsController::placeholderName,
                                    QJsonValue(QJsonValue::Null)};
    std::unique_ptr<velt::WatchDevicesInSnapshot> watch;
};
