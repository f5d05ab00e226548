/*
 * Private state shared by the audio system controller's methods. The device row model and the
 * system settings are held by reference, so both must outlive this object. The role maps, the
 * flags and the two optional snapshots start empty or false and are filled as the controller runs.
 * lastSnapshot is written by makeSnapshot and applySnapshot and read back by keepAbsentDevices and
 * syncSoundIdProfileForAllDevices.
 */
#pragma once

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include <QAbstractItemModel>
#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QSet>

#include <chrono>
#include <optional>

class AudioSystemControllerPrivate
{
public:
    AudioSystemControllerPrivate(QAbstractItemModel& devices, AudioSystemSettings& systemSettings,
                                 std::chrono::milliseconds delay)
        : model(devices)
        , settings(systemSettings)
        , resyncDelay(delay)
    {
    }

    // Every role the controller reads or writes, by name.
    static const QMap<AudioSystemController::NeededRoles, QByteArray>& roleNames()
    {
        // Built once, on the first call. findDevice turns these names into the role strings that
        // ListModelTools matches against the model's role names.
        static const QMap<AudioSystemController::NeededRoles, QByteArray> names{
            {AudioSystemController::Uid, QByteArrayLiteral("uid")},
            {AudioSystemController::DeviceState, QByteArrayLiteral("deviceState")},
            {AudioSystemController::NeedsFwUpdate, QByteArrayLiteral("needsFwUpdate")},
            {AudioSystemController::DisplayName, QByteArrayLiteral("displayName")},
            {AudioSystemController::DisplayNameCache, QByteArrayLiteral("displayNameCache")},
            {AudioSystemController::DevController, QByteArrayLiteral("devController")},
            {AudioSystemController::ListSection, QByteArrayLiteral("listSection")},
            {AudioSystemController::CanonicalName, QByteArrayLiteral("canonicalName")},
        };
        return names;
    }

    QAbstractItemModel& model;
    AudioSystemSettings& settings;
    // Fixed at construction. The tests pass a short value so that the re-sync after an apply comes
    // quickly.
    const std::chrono::milliseconds resyncDelay;

    QMap<AudioSystemController::NeededRoles, int> roleIds;
    QSet<int> rolesOfInterest;
    bool isInitialized = false;
    bool busy = false;
    // Stays empty until a snapshot is made or applied. While it is empty, keepAbsentDevices adds
    // nothing and syncSoundIdProfileForAllDevices returns at once.
    std::optional<QJsonValue> lastSnapshot;
    // Per-loudspeaker records from applyLastSettings, keyed by uid string. They are held here
    // instead of being sent when applyLastSettings runs.
    std::optional<QMap<QString, QJsonValue>> pendingLastSettings;
    // Set before the application quits; nothing reads it.
    bool shuttingDown = false;
};
