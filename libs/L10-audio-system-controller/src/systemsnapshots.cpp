/*
 * Turns the whole audio system's set-up into one JSON snapshot and back. A snapshot holds the
 * system settings, the packed states of the SoundID and plug-in panel singletons, and one record
 * per loudspeaker keyed by its uid string. makeSnapshot reads each loudspeaker row that can be
 * read and fills the gaps from the last snapshot. applySnapshot unpacks the system parts first,
 * then gives each loudspeaker it finds its record together with the system's device mode, and
 * merges their futures into one list of error statuses. Both methods store their JSON as
 * lastSnapshot. applyLastSettings unpacks only the system parts and keeps the loudspeaker records
 * pending.
 */
#include "audiosystemcontroller_p.h"

#include <L09-c-soundid-controller/soundidcontroller.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>
#include <L05-device-controller/advancemodesubcontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <futures/futureconverter.h>
#include <futures/futuresmerge.h>
#include <futures/onfinished.h>
#include <futures/promise.h>
#include <futures/readyfuture.h>
#include <logging/log.h>
#include <qml-helpers/listmodeltools.h>

#include <QJsonArray>
#include <QJsonObject>

LOG_MODULE("AudioSystemController")

namespace {

// These strings are the JSON layout that toJson and fromJson share. A snapshot written with one
// key cannot be read back under another.
const QString systemConfigKey = QStringLiteral("SysteConfig");
const QString plugInsListKey = QStringLiteral("PlugInsList");
const QString soundIdConfigKey = QStringLiteral("SoundIdConfig");
const QString deviceConfigsKey = QStringLiteral("DeviceConfigs");
const QString deviceUidKey = QStringLiteral("DeviceUid");
const QString deviceSnapshotKey = QStringLiteral("DeviceSnapshot");

using ErrorStatus = AudioSystemController::ApplySnapshotErrorStatus;

// A loudspeaker's list of texts: its title, then what it did not apply.
ErrorStatus statusOf(const QStringList& texts)
{
    // An empty list gives a default status, with an empty title and no errors.
    ErrorStatus status;
    if (texts.isEmpty())
        return status;
    // For example, {"Desk", "gain", "eq"} gives the title "Desk" and the errors {"gain", "eq"}.
    status.title = texts.first();
    status.errors = texts.mid(1);
    return status;
}

// The device mode of the system mode's number; Invalid for no mode.
ModeController::DeviceMode deviceModeOf(AudioSystemSettings::DeviceMode mode)
{
    // The number is cast unchanged. It only lands on the matching device mode while both enums
    // number their modes alike from Backplate through Off. Anything outside that range gives
    // Invalid.
    const int number = mode;
    if (number >= ModeController::Backplate && number <= ModeController::Off)
        return static_cast<ModeController::DeviceMode>(number);
    return ModeController::Invalid;
}

// The equaliser of a loudspeaker that has its modes.
AdvanceModeSubcontroller* equaliserOf(const DeviceControllerPtr& device)
{
    // A null device gives null. A non-null device is expected to have a mode controller, and the
    // advance subcontroller itself may still be null, so callers check the result.
    return device ? device->modeController()->advanceSubcontroller() : nullptr;
}

bool needsUpdate(const DeviceControllerPtr& device)
{
    // An invalid QVariant converts to false. A loudspeaker whose update state is unknown therefore
    // counts as not needing an update.
    return device->updater()->needsFwUpdate().toBool();
}

// A loudspeaker of the system whose settings cannot be read now (offline,
// not ready, not read yet or waiting for its firmware) keeps those it had
// in the last snapshot made or applied: a set-up saved while it is away
// must not lose it.
void keepAbsentDevices(AudioSystemController::SnapshotData& data,
                       const std::optional<QJsonValue>& lastSnapshot)
{
    const PluginsListModel* panels = PluginsListModel::instance();
    // With no panel list or no previous snapshot, nothing is carried over.
    if (!panels || !lastSnapshot)
        return;
    AudioSystemController::SnapshotData last;
    AudioSystemController::SnapshotData::fromJson(last, *lastSnapshot);
    // An old record is copied only when its uid is missing from the new data and the panel list
    // still has an item for it. A loudspeaker removed from the panels therefore drops out of the
    // next snapshot.
    for (auto it = last.deviceConfigs.cbegin(); it != last.deviceConfigs.cend(); ++it) {
        if (!data.deviceConfigs.contains(it.key()) &&
            panels->getItemIndex(UidType::fromString(it.key())))
            data.deviceConfigs.insert(it.key(), it.value());
    }
}

} // namespace

QJsonValue AudioSystemController::SnapshotData::toJson(const SnapshotData& data)
{
    // Loudspeakers are stored as an array of {DeviceUid, DeviceSnapshot} objects, not as one
    // object keyed by uid.
    QJsonArray devices;
    for (auto it = data.deviceConfigs.cbegin(); it != data.deviceConfigs.cend(); ++it)
        devices.append(QJsonObject{{deviceUidKey, it.key()}, {deviceSnapshotKey, it.value()}});
    QJsonObject json;
    json.insert(systemConfigKey, data.systemConfig);
    json.insert(plugInsListKey, data.plugInsList);
    json.insert(soundIdConfigKey, data.soundIdConfig);
    json.insert(deviceConfigsKey, devices);
    return json;
}

void AudioSystemController::SnapshotData::fromJson(SnapshotData& data, const QJsonValue& json)
{
    // A value that is not an object reads as an empty object. All three system parts then come
    // back Undefined and no loudspeakers are added.
    const QJsonObject object = json.toObject();
    data.systemConfig = object.value(systemConfigKey);
    data.plugInsList = object.value(plugInsListKey);
    data.soundIdConfig = object.value(soundIdConfigKey);
    // Cleared first, so a reused SnapshotData keeps no loudspeakers from an earlier read.
    data.deviceConfigs.clear();
    const QJsonArray devices = object.value(deviceConfigsKey).toArray();
    for (const QJsonValue& device : devices) {
        const QJsonObject entry = device.toObject();
        data.deviceConfigs.insert(entry.value(deviceUidKey).toString(),
                                  entry.value(deviceSnapshotKey));
    }
}

DeviceControllerPtr AudioSystemController::findDevice(const UidType& uid) const
{
    const auto& names = AudioSystemControllerPrivate::roleNames();
    // Finds the row whose uid role equals the uid and reads that row's device controller role. If
    // no row matches, the result is a null pointer.
    const std::optional<QVariant> found = ListModelTools::findValueByValues(
        d->model, {{QString::fromLatin1(names.value(Uid)), uid.toVariant()}},
        QString::fromLatin1(names.value(DevController)));
    return found ? found->value<DeviceControllerPtr>() : DeviceControllerPtr();
}

QJsonValue AudioSystemController::makeSnapshot()
{
    LOG_DEBUG;
    SnapshotData data;
    data.systemConfig = d->settings.pack();
    if (const SoundIdController* soundId = SoundIdController::instance())
        data.soundIdConfig = soundId->pack();
    if (const PluginsListModel* panels = PluginsListModel::instance())
        data.plugInsList = panels->pack();
    // Goes over every row of the model, including rows outside the system. A row whose controller
    // role holds no controller is skipped.
    for (int row = 0, rows = d->model.rowCount(); row < rows; ++row) {
        const DeviceControllerPtr device = getData(row, DevController).value<DeviceControllerPtr>();
        // Until its modes have read the loudspeaker, its record would hold
        // defaults: it counts as absent then.
        if (!device || needsUpdate(device) || !device->modeController()->settingsRead())
            continue;
        // The key is the uid's string form, which findDevice parses back with UidType::fromString
        // when the snapshot is applied.
        data.deviceConfigs.insert(device->uid().toString(), device->makeSnapshot());
    }
    // Runs after the readable loudspeakers are collected, so it only fills uids that are still
    // missing and never overwrites a fresh record.
    keepAbsentDevices(data, d->lastSnapshot);
    const QJsonValue json = SnapshotData::toJson(data);
    // Remembered so that the next snapshot can keep the records of loudspeakers that are absent by
    // then.
    d->lastSnapshot = json;
    return json;
}

QFuture<QList<AudioSystemController::ApplySnapshotErrorStatus>> AudioSystemController::
    applySnapshot(const QJsonValue& snapshot)
{
    LOG_DEBUG;
    // Stored before anything is applied. A loudspeaker skipped below still keeps its record in the
    // next makeSnapshot, as long as the panel list holds it.
    d->lastSnapshot = snapshot;
    // Cleared only in the merge callback below. The tests show that nothing is sent to the
    // loudspeakers while busy is set.
    setBusy(true);

    // Never empty, so that the merge always waits for something.
    QList<QFuture<QStringList>> applied{QtTools::createReadyFuture(QStringList())};
    SnapshotData data;
    SnapshotData::fromJson(data, snapshot);

    // The system settings are unpacked before the mode is read. The mode handed to each
    // loudspeaker is therefore the snapshot's mode, not the previous one.
    d->settings.unpack(data.systemConfig);
    const ModeController::DeviceMode mode = deviceModeOf(d->settings.mode());
    if (SoundIdController* soundId = SoundIdController::instance())
        soundId->unpack(data.soundIdConfig);
    if (PluginsListModel* panels = PluginsListModel::instance())
        panels->unpack(data.plugInsList);

    for (auto it = data.deviceConfigs.cbegin(); it != data.deviceConfigs.cend(); ++it) {
        const DeviceControllerPtr device = findDevice(UidType::fromString(it.key()));
        // A loudspeaker that cannot be found, or that needs a firmware update, gets nothing. Its
        // record stays in lastSnapshot.
        if (!device || needsUpdate(device))
            continue;
        applied.append(device->applySnapshot(it.value(), mode));
    }

    QtTools::Promise<QList<ApplySnapshotErrorStatus>> promise;
    // Each entry of the result is optional per future. On the cancel path, entries itself is
    // empty.
    const auto merged = QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, applied);
    // A loudspeaker destroyed meanwhile cancels the whole apply; the window
    // must not stay locked for it, and the others are synced all the same.
    FutureTools::onFinished(merged, this, [this, promise](const auto& entries) mutable {
        // Both of these run on success and on cancel. The re-sync then sends whatever changed
        // while busy was set.
        setBusy(false);
        scheduleResync();
        if (!entries) {
            promise.cancel();
            return;
        }
        QList<ApplySnapshotErrorStatus> statuses;
        // The ready placeholder yields an empty list and is dropped. For example, the results {},
        // {"A", "gain"} and {} give one status, titled "A", with the error "gain".
        for (const std::optional<QStringList>& texts : *entries) {
            if (texts && !texts->isEmpty())
                statuses.append(statusOf(*texts));
        }
        promise.finish(statuses);
    });
    return promise.future();
}

QJsonValue AudioSystemController::makePEQSnapshot(const DeviceControllerPtr& device)
{
    AdvanceModeSubcontroller* equaliser = equaliserOf(device);
    // With no loudspeaker or no equaliser, the result is JSON null.
    return equaliser ? equaliser->pack() : QJsonValue(QJsonValue::Null);
}

QFuture<AudioSystemController::ApplySnapshotErrorStatus> AudioSystemController::applyPEQSnapshot(
    const QJsonValue& peq, const DeviceControllerPtr& device)
{
    AdvanceModeSubcontroller* equaliser = equaliserOf(device);
    if (!equaliser)
        return QtTools::createCanceledFuture<ApplySnapshotErrorStatus>();
    return QtTools::convertFuture(this, equaliser->unpack(peq), [](const QStringList& texts) {
        if (!texts.isEmpty())
            LOG_WARN << texts;
        // Empty texts give a default status. Any other texts are also logged as a warning.
        return statusOf(texts);
    });
}

// Unlike applySnapshot, this does not touch busy, lastSnapshot or any loudspeaker. The test shows
// the pending records are sent each time a row turns InSystem.
void AudioSystemController::applyLastSettings(const QJsonValue& lastSettings)
{
    LOG_DEBUG;
    SnapshotData data;
    SnapshotData::fromJson(data, lastSettings);
    d->settings.unpack(data.systemConfig);
    if (SoundIdController* soundId = SoundIdController::instance())
        soundId->unpack(data.soundIdConfig);
    if (PluginsListModel* panels = PluginsListModel::instance())
        panels->unpack(data.plugInsList);
    // Replaces any earlier pending set as a whole.
    d->pendingLastSettings = data.deviceConfigs;
}

void AudioSystemController::syncSoundIdProfileForAllDevices()
{
    // Acts only in SoundID mode and only once a snapshot has been made or applied. The profiles
    // come from that snapshot, not from the loudspeakers' current state.
    if (d->settings.mode() != AudioSystemSettings::SoundID || !d->lastSnapshot)
        return;
    SnapshotData data;
    SnapshotData::fromJson(data, *d->lastSnapshot);
    if (SoundIdController* soundId = SoundIdController::instance())
        soundId->unpack(data.soundIdConfig);
    for (auto it = data.deviceConfigs.cbegin(); it != data.deviceConfigs.cend(); ++it) {
        const DeviceControllerPtr device = findDevice(UidType::fromString(it.key()));
        if (!device)
            continue;
        SoundIdModeSubcontroller* soundId = device->modeController()->soundIdSubcontroller();
        if (!soundId)
            continue;
        // Each loudspeaker's SoundID part is read from its record under the mode controller's
        // soundId key. A record that is not an object passes an Undefined value to unpack.
        soundId->unpack(
            it.value().toObject().value(ModeController::JsonKeysVocabulary::soundIdKey));
    }
}
