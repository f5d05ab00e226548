/*
 * Keeps the loudspeakers of a model in step with the system settings. Settings changes, model
 * inserts, resets and data changes all lead to syncItem, which for a ready loudspeaker builds one
 * future each for voicing, mode and sleep. Each future is an already-finished false when nothing
 * needs sending. All model access goes through getData and setData, which turn a NeededRoles value
 * into the model's role id cached by reinitCache, so that cache must be filled before any read.
 * While d->busy is set, no command is built.
 */
#include "audiosystemcontroller_p.h"

#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/statehandler.h>
#include <L04-subcontroller-base/devicesettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <common/qmlsingletonprovider.h>
#include <futures/futuresmerge.h>
#include <futures/onfinished.h>
#include <futures/readyfuture.h>
#include <logging/log.h>

#include <QMetaObject>
#include <QQmlEngine>
#include <QTimer>

#include <algorithm>

LOG_MODULE("AudioSystemController")

namespace {

// The section may arrive as the enum's own type or as a plain number. Both compare equal to
// InSystem; a value that converts to neither reads as not in the system.
bool isInSystem(const QVariant& section)
{
    using Sections = ExtendedDevicesLists::DevicesListSections;
    if (section.userType() == qMetaTypeId<Sections>())
        return section.value<Sections>() == ExtendedDevicesLists::InSystem;
    bool converted = false;
    const int number = section.toInt(&converted);
    return converted && number == ExtendedDevicesLists::InSystem;
}

// A voice that does not convert to a number reads as Pure. So with Pure wanted and an invalid
// voice reported, syncVoicing sends nothing.
AudioSystemSettings::VoicingMode voicingOf(const QVariant& voice)
{
    bool converted = false;
    const int number = voice.toInt(&converted);
    return converted ? static_cast<AudioSystemSettings::VoicingMode>(number)
                     : AudioSystemSettings::Pure;
}

} // namespace

AudioSystemController::AudioSystemController(QAbstractItemModel& devices,
                                             AudioSystemSettings& settings,
                                             std::chrono::milliseconds resyncDelay)
    : d(std::make_unique<AudioSystemControllerPrivate>(devices, settings, resyncDelay))
{
    LOG_DEBUG;
    // Registered so that values of these enum types can be carried in QVariant and across queued
    // connections.
    qRegisterMetaType<AudioSystemSettings::DeviceMode>("AudioSystemSettings::DeviceMode");
    qRegisterMetaType<AudioSystemSettings::VoicingMode>("AudioSystemSettings::VoicingMode");

    // Queued, so the sync runs from the event loop after the settings change has been made, not
    // inside the setter.
    connect(&settings, &AudioSystemSettings::modeChanged, this,
            &AudioSystemController::onModeChanged, Qt::QueuedConnection);
    connect(&settings, &AudioSystemSettings::voicingChanged, this,
            &AudioSystemController::onVoicingChanged, Qt::QueuedConnection);
    connect(&settings, &AudioSystemSettings::sleepStateChanged, this,
            &AudioSystemController::onSleepStateChanged, Qt::QueuedConnection);

    connect(&devices, &QAbstractItemModel::dataChanged, this,
            &AudioSystemController::onDataChanged);
    connect(&devices, &QAbstractItemModel::rowsInserted, this,
            &AudioSystemController::onAfterInserted);
    // Queued: the ready state is checked again from the event loop, once the removal is complete.
    connect(&devices, &QAbstractItemModel::rowsRemoved, this,
            &AudioSystemController::onAfterRemoved, Qt::QueuedConnection);
    // A reset replaces every row: the hooks of the rows that went are
    // dropped and the rows that came get theirs before the queued resync.
    connect(&devices, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { disconnectSignals(QModelIndex(), 0, d->model.rowCount() - 1); });
    connect(&devices, &QAbstractItemModel::modelReset, this,
            [this] { connectSignals(QModelIndex(), 0, d->model.rowCount() - 1); });
    // Queued, so it runs after the direct connectSignals above has hooked the new rows.
    connect(&devices, &QAbstractItemModel::modelReset, this, &AudioSystemController::onAfterReset,
            Qt::QueuedConnection);
    // Direct connections run in the order they were made, so onAfterInserted runs before this.
    // onAfterInserted only queues work, though, so the new rows are hooked before that work runs.
    connect(&devices, &QAbstractItemModel::rowsInserted, this,
            &AudioSystemController::connectSignals);
    // Connected to the about-to-be-removed signal because the leaving rows' controllers can only
    // be read while the rows still exist.
    connect(&devices, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &AudioSystemController::disconnectSignals);

    // The role ids must be cached first; trySyncData and updateInitState read the model through
    // them.
    reinitCache();
    trySyncData();
    updateInitState(-1, -1);
}

AudioSystemController::~AudioSystemController()
{
    LOG_DEBUG;
}

void AudioSystemController::registerTypes(const char* uri)
{
    qmlRegisterSingletonType<AudioSystemController>(uri, 1, 0, "AudioSystemController",
                                                    &qmlSingletonProvider<AudioSystemController>);
}

bool AudioSystemController::isInitialized() const
{
    return d->isInitialized;
}

bool AudioSystemController::busy() const
{
    return d->busy;
}

void AudioSystemController::aboutToShutDown()
{
    d->shuttingDown = true;
}

void AudioSystemController::setIsInitialized(bool value)
{
    if (value == d->isInitialized)
        return;
    d->isInitialized = value;
    emit isInitializedChanged(value);
}

void AudioSystemController::setBusy(bool value)
{
    if (value == d->busy)
        return;
    d->busy = value;
    emit busyChanged(value);
}

QVariant AudioSystemController::getData(const QModelIndex& index, NeededRoles role) const
{
    // A role missing from roleIds reads as role 0.
    return d->model.data(index, d->roleIds.value(role));
}

QVariant AudioSystemController::getData(int row, NeededRoles role) const
{
    return getData(d->model.index(row, 0), role);
}

bool AudioSystemController::setData(const QModelIndex& index, NeededRoles role,
                                    const QVariant& value)
{
    return d->model.setData(index, value, d->roleIds.value(role));
}

bool AudioSystemController::setData(int row, NeededRoles role, const QVariant& value)
{
    return setData(d->model.index(row, 0), role, value);
}

bool AudioSystemController::areRolesOfInterest(const QVector<int>& roles) const
{
    // An empty role list means every role may have changed, so it always counts as of interest.
    return roles.isEmpty() || std::any_of(roles.cbegin(), roles.cend(), [this](int role) {
               return d->rolesOfInterest.contains(role);
           });
}

void AudioSystemController::reinitCache()
{
    LOG_DEBUG;
    d->roleIds.clear();
    d->rolesOfInterest.clear();
    const QHash<int, QByteArray> names = d->model.roleNames();
    const auto& wanted = AudioSystemControllerPrivate::roleNames();
    // Each wanted role is matched to the model's role by name. For example, if the model names
    // role 261 the same as DeviceState, then DeviceState reads role 261.
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        // A role the list lacks reads and writes role 0.
        const int id = names.key(it.value(), 0);
        d->roleIds.insert(it.key(), id);
        d->rolesOfInterest.insert(id);
    }
}

void AudioSystemController::trySyncData()
{
    LOG_DEBUG;
    // Returns without emitting syncDevicesFinished, so no finished signal comes out of a pass
    // skipped while busy.
    if (d->busy)
        return;
    QList<QFuture<bool>> futures;
    for (int row = 0, rows = d->model.rowCount(); row < rows; ++row)
        futures += syncItem(row);
    // With no rows, or with every row skipped, the pass finishes at once.
    if (futures.isEmpty()) {
        emit syncDevicesFinished();
        return;
    }
    // The merged future is canceled if any command is canceled. Either way the lambda emits
    // syncDevicesFinished, whatever the results.
    const auto merged = QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, futures);
    FutureTools::onFinished(merged, this, [this](const auto&) { emit syncDevicesFinished(); });
}

QList<QFuture<bool>> AudioSystemController::syncItem(int row)
{
    if (d->busy)
        return {};
    const QModelIndex index = d->model.index(row, 0);
    const QString name = getData(index, CanonicalName).toString();
    // The steps below run in this order: name, ready state, display name cache, firmware,
    // controller, system section, then mode subcontroller readiness. Any failed step stops the row
    // with no commands.
    if (name.isEmpty())
        return {};
    const int state = getData(index, DeviceState).toInt();
    LOG_VERB << "syncItem(" << name << ", " << state << ")";
    if (state != StateHandler::IsReady)
        return {};

    // The grid panel remembers the loudspeaker's name for when it is offline.
    const QVariant displayName = getData(index, DisplayName);
    if (displayName != getData(index, DisplayNameCache))
        setData(index, DisplayNameCache, displayName);

    if (getData(index, NeedsFwUpdate).toBool())
        return {};
    DeviceControllerPtr device = getData(index, DevController).value<DeviceControllerPtr>();
    if (!device)
        return {};
    // Set up before the readiness check, so a loudspeaker that just joined can still reach
    // readiness on a later pass.
    if (isInSystem(getData(index, ListSection)))
        device->initialAudioSystemSubcontroller();
    if (!device->modeController()->subcontrollerIsReady())
        return {};
    return {syncVoicing(device), syncMode(device), syncSleep(device)};
}

QFuture<bool> AudioSystemController::syncVoicing(DeviceControllerPtr& device)
{
    // Gated on the system's wanted mode, not the loudspeaker's current one. In the same pass the
    // voice can be sent before the mode command.
    if (d->busy || d->settings.mode() != AudioSystemSettings::Simple)
        return QtTools::createReadyFuture(false);
    BackplateModeSubcontroller* backplate = device->modeController()->bpSubcontroller();
    if (!backplate)
        return QtTools::createReadyFuture(false);
    const AudioSystemSettings::VoicingMode wanted = d->settings.voicing();
    if (voicingOf(backplate->voice()) == wanted)
        return QtTools::createReadyFuture(false);
    return backplate->setVoice(QVariant(int(wanted)));
}

QFuture<bool> AudioSystemController::syncMode(DeviceControllerPtr& device)
{
    // The system mode is compared and sent by its number, cast straight to the loudspeaker's mode
    // type.
    const int wanted = d->settings.mode();
    ModeController* modes = device->modeController();
    if (d->busy || int(modes->mode()) == wanted)
        return QtTools::createReadyFuture(false);
    return modes->setMode(static_cast<ModeController::DeviceMode>(wanted), false);
}

QFuture<bool> AudioSystemController::syncSleep(DeviceControllerPtr& device)
{
    const bool wanted = d->settings.sleepState();
    DeviceSettingsSubcontroller* settings = device->settings();
    // The loudspeaker's sleep state is compared as a bool; a value that is not set reads as false.
    if (d->busy || settings->sleepState().toBool() == wanted)
        return QtTools::createReadyFuture(false);
    return settings->setSleepState(QVariant(wanted));
}

QStringList AudioSystemController::getDevices(int first, int last) const
{
    QStringList names;
    const int rows = d->model.rowCount();
    // The range is clipped to the list. For example, first -1 and last 5 with three rows reads
    // rows 0 to 2. Rows with an empty name are left out.
    for (int row = std::max(first, 0); row <= last && row < rows; ++row) {
        const QString name = getData(row, CanonicalName).toString();
        if (!name.isEmpty())
            names.append(name);
    }
    return names;
}

// Rows are found again by name because the rows may have moved between queueing and running. Only
// the first row with the name is used, and a name no longer listed is skipped. The futures are
// dropped, so no syncDevicesFinished follows.
void AudioSystemController::syncDevices(const QStringList& names)
{
    for (const QString& name : names) {
        for (int row = 0, rows = d->model.rowCount(); row < rows; ++row) {
            if (getData(row, CanonicalName).toString() == name) {
                syncItem(row);
                break;
            }
        }
    }
}

void AudioSystemController::updateInitState(int first, int last)
{
    LOG_DEBUG;
    const int from = first < 0 ? 0 : first;
    // Negative bounds mean the whole list. With no rows, to is -1, the loop never runs and the
    // list counts as initialized.
    const int to = last < 0 ? d->model.rowCount() - 1 : last;
    bool ready = true;
    for (int row = from; row <= to; ++row) {
        if (getData(row, DeviceState).toInt() != StateHandler::IsReady) {
            ready = false;
            break;
        }
    }
    setIsInitialized(ready);
}

void AudioSystemController::onModeChanged()
{
    LOG_DEBUG;
    trySyncData();
}

void AudioSystemController::onVoicingChanged()
{
    LOG_DEBUG;
    trySyncData();
}

void AudioSystemController::onSleepStateChanged()
{
    LOG_DEBUG;
    trySyncData();
}

void AudioSystemController::onDataChanged(const QModelIndex& topLeft,
                                          const QModelIndex& bottomRight, const QVector<int>& roles)
{
    if (!areRolesOfInterest(roles))
        return;
    // An empty role list counts as a state change. The section branch below, however, runs only
    // when the section role is named explicitly.
    const bool stateChanged = roles.isEmpty() || roles.contains(d->roleIds.value(DeviceState));

    if (roles.contains(d->roleIds.value(ListSection))) {
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
            if (!isInSystem(getData(row, ListSection)))
                continue;
            const DeviceControllerPtr device =
                getData(row, DevController).value<DeviceControllerPtr>();
            if (!device)
                continue;
            device->initialAudioSystemSubcontroller();
            // Each time the loudspeaker joins before its modes are ready.
            if (!d->pendingLastSettings || device->modeController()->subcontrollerIsReady())
                continue;
            const QMap<QString, QJsonValue>& pending = *d->pendingLastSettings;
            for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
                if (UidType::fromString(it.key()) == device->uid())
                    device->modeController()->applyLastSettings(it.value());
            }
        }
    }

    // Names, not rows, are captured now. The sync and the ready check then run from the event
    // loop.
    const QStringList names = getDevices(topLeft.row(), bottomRight.row());
    QMetaObject::invokeMethod(
        this,
        [this, names, stateChanged] {
            syncDevices(names);
            if (stateChanged)
                updateInitState(-1, -1);
        },
        Qt::QueuedConnection);
}

void AudioSystemController::onAfterInserted(const QModelIndex& parent, int first, int last)
{
    Q_UNUSED(parent)
    LOG_DEBUG;
    const QStringList names = getDevices(first, last);
    QMetaObject::invokeMethod(
        this,
        [this, names] {
            // The SoundID profiles are synced before the inserted loudspeakers get their mode,
            // voicing and sleep.
            syncSoundIdProfileForAllDevices();
            syncDevices(names);
            if (!d->isInitialized)
                updateInitState(-1, -1);
        },
        Qt::QueuedConnection);
}

void AudioSystemController::onAfterRemoved(const QModelIndex& parent, int first, int last)
{
    Q_UNUSED(parent)
    Q_UNUSED(first)
    Q_UNUSED(last)
    LOG_DEBUG;
    // Removing rows cannot make an all-ready list not ready, so the check is only needed while it
    // is false.
    if (!d->isInitialized)
        updateInitState(-1, -1);
}

void AudioSystemController::onAfterReset()
{
    LOG_DEBUG;
    // A reset can bring a model with other role ids, so the cache is rebuilt before anything reads
    // it.
    reinitCache();
    trySyncData();
    updateInitState(-1, -1);
}

void AudioSystemController::connectSignals(const QModelIndex& parent, int first, int last)
{
    Q_UNUSED(parent)
    LOG_DEBUG;
    for (int row = first; row <= last; ++row) {
        const DeviceControllerPtr device = getData(row, DevController).value<DeviceControllerPtr>();
        // Loudspeakers waiting for a firmware update get no hooks, so their own changes are not
        // answered.
        if (!device || device->updater()->needsFwUpdate().toBool())
            continue;
        // The lambdas hold only a weak pointer, so they do not keep the loudspeaker alive. Once it
        // is gone they do nothing.
        const DeviceControllerWPtr weak = device;
        // When the loudspeaker changes its own mode, the system mode is sent back to it.
        connect(device->modeController(), &ModeController::modeChanged, this, [this, weak] {
            if (DeviceControllerPtr alive = weak.lock())
                syncMode(alive);
        });
        connect(device->settings(), &DeviceSettingsSubcontroller::sleepStateChanged, this,
                [this, weak] {
                    if (DeviceControllerPtr alive = weak.lock())
                        syncSleep(alive);
                });
    }
}

void AudioSystemController::disconnectSignals(const QModelIndex& parent, int first, int last)
{
    Q_UNUSED(parent)
    LOG_DEBUG;
    for (int row = first; row <= last; ++row) {
        const DeviceControllerPtr device =
            DeviceController::lockFromQVariant(getData(row, DevController));
        if (!device)
            continue;
        ModeController* modes = device->modeController();
        // Drops every connection from these signals to this object, whichever slot it was made
        // with.
        disconnect(modes, &ModeController::modeChanged, this, nullptr);
        if (BackplateModeSubcontroller* backplate = modes->bpSubcontroller())
            disconnect(backplate, &BackplateModeSubcontroller::voiceChanged, this, nullptr);
        disconnect(device->settings(), &DeviceSettingsSubcontroller::sleepStateChanged, this,
                   nullptr);
    }
}

void AudioSystemController::scheduleResync()
{
    // Waits resyncDelay, then does what a model reset does: role cache, full sync and ready check.
    // The sync ends in syncDevicesFinished unless busy is still set. With this object as context,
    // the timer is dropped if the controller is destroyed first.
    QTimer::singleShot(d->resyncDelay, Qt::PreciseTimer, this, [this] { onAfterReset(); });
}
