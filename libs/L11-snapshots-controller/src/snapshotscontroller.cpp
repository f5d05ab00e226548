/*
 * Keeps a list model of named audio-system snapshots, stored as JSON in QSettings and applied
 * through AudioSystemController. load runs in the constructor. Once the system controller reports
 * initialized, startUp uses WatchDevicesInSnapshot to wait for the loudspeakers of the current
 * entry and restores it, or falls back to lastSettings. While hasSnapshots is false the list holds
 * one placeholder row, which save takes out before writing and puts back after. Selecting, making
 * or updating an entry also sets lastSettings and saves, and apply, makeSnapshot and
 * updateSnapshot store the biquad banks through BiquadDeviceServices before snapshotApplied is
 * emitted.
 */
#include <L11-snapshots-controller/snapshotscontroller.h>

#include "snapshotscontroller_p.h"

#include <L11-snapshots-controller/biquaddeviceservices.h>
#include <L11-snapshots-controller/snapshotconverter.h>

#include <common/settingscommit.h>

#include <futures/onfinished.h>
#include <futures/onproperty.h>
#include <futures/readyfuture.h>
#include <logging/log.h>
#include <serialisation/structio.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <exception>

LOG_MODULE("SnapshotsController")

namespace {

const QString settingsKey = QStringLiteral("snapshots");
// Where a stored value that could not be read in full is kept, so that no
// set-up is lost when the record is written again.
const QString backupKey = QStringLiteral("snapshots-backup");

using ApplyFuture = QFuture<QList<AudioSystemController::ApplySnapshotErrorStatus>>;

// Unwraps one versioned layer. A non-object becomes an empty object, so a missing layer yields an
// undefined value and every later type check fails.
QJsonValue contentOf(const QJsonValue& versioned)
{
    return versioned.toObject().value(QLatin1String("content"));
}

// The loader reads a missing or mistyped piece as empty, so a record of
// another shape, as another version might write it, would lose set-ups
// without a word. Every piece this program writes must be there.
bool hasStoredShape(const QJsonValue& stored)
{
    // The record's fields sit two content layers deep, and each field value is wrapped once more,
    // which is why entries and lastSettings are unwrapped again below.
    const QJsonObject fields = contentOf(contentOf(stored)).toObject();
    const QJsonValue entries = contentOf(fields.value(QLatin1String("entries")));
    // An empty entries array passes, but lastSettings must still unwrap to an object.
    if (!entries.isArray() || !contentOf(fields.value(QLatin1String("lastSettings"))).isObject())
        return false;
    const QJsonArray list = entries.toArray();
    // Each entry needs a string name and an object data. With no entries, all_of yields true.
    return std::all_of(list.begin(), list.end(), [](const QJsonValue& entry) {
        const QJsonObject entryFields = contentOf(entry).toObject();
        return contentOf(entryFields.value(QLatin1String("name"))).isString() &&
            entryFields.value(QLatin1String("data")).isObject();
    });
}

} // namespace

SnapshotsControllerPrivate::SnapshotsControllerPrivate(SnapshotsController& q,
                                                       AudioSystemController& systemController,
                                                       SnapshotsController::Timings timings,
                                                       SnapshotsController::Clock clock)
    : q(q)
    , systemController(systemController)
    , timings(timings)
    , clock(std::move(clock))
{
}

void SnapshotsControllerPrivate::load()
{
    // The invalid default lets a missing key and a null value take the same first-start path.
    const QVariant value = settings.value(settingsKey, QVariant());
    if (!value.isValid() || value.isNull()) {
        LOG_WARN << "Settings for SnapshotsController had not been found! (First start?)";
        // The empty default record is written directly through the member QSettings, with no
        // commit check. hasSnapshots stays true until startUp finds the list empty.
        settings.setValue(settingsKey, QVariant::fromValue(StructIO::ssJsonSave(record, true)));
        return;
    }

    const int type = value.userType();
    if (type == QMetaType::QByteArray) {
        LOG_WARN << "Load old style of snapshots";
        // The old byte-array form is kept before conversion, because q.save() below replaces
        // settingsKey with the JSON form.
        settings.setValue(backupKey, value);
        SnapshotConverter::convertSnapshots(value.toByteArray(), record);
        // startUp indexes entries only when the list is non-empty, so falling back to 0 is enough.
        if (!isValidIndex(record.currentIdx))
            record.currentIdx = 0;
        q.save();
        return;
    }

    if (type == QMetaType::QJsonValue || type == QMetaType::QJsonObject) {
        try {
            StructIO::ssJsonLoad(value.toJsonValue(), record, true);
            // The shape is checked after loading. A failed check throws into the same catch, so
            // the partial record is dropped and the stored value is backed up.
            if (!hasStoredShape(value.toJsonValue())) {
                record = SnapshotsSettings();
                StructIO::Internal::throwIntegrity();
            }
        } catch (const std::exception& error) {
            // backupKey is never written by save, so the unreadable value survives the next save
            // of settingsKey.
            settings.setValue(backupKey, value);
            LOG_ERROR << "Found settings for SnapshotsController couldn't be loaded! ("
                      << error.what() << ") The stored value is kept under " << backupKey;
            record = SnapshotsSettings();
            return;
        }
        if (!isValidIndex(record.currentIdx))
            record.currentIdx = 0;
        return;
    }

    // Any other stored type leaves the default record in place. Only the backup is written here.
    settings.setValue(backupKey, value);
    LOG_ERROR << "Found settings for SnapshotsController couldn't be loaded! (Is not QJsonValue. "
                 "Corrupted data?), data type: "
              << QString::fromLatin1(value.typeName());
}

// Picks what to apply at start: the current entry if any are stored, otherwise lastSettings. With
// neither, the live state is recorded as lastSettings and nothing is applied.
void SnapshotsControllerPrivate::startUp(QAbstractItemModel& devices)
{
    if (!record.entries.isEmpty()) {
        // The at() call relies on load having reset an out-of-range index to 0.
        watchAndRun(devices, record.entries.at(record.currentIdx).data,
                    [this] { return q.restore(record.currentIdx); });
        return;
    }
    record.entries.append(placeholder);
    q.setHasSnapshots(false);
    if (!record.lastSettings) {
        record.lastSettings = systemController.makeSnapshot();
        q.save();
        return;
    }
    watchAndRun(devices, *record.lastSettings, [this] {
        // record.lastSettings is read when the watch finishes, not when startUp runs, so value_or
        // covers it being empty by then.
        return q.apply(record.lastSettings.value_or(QJsonValue(QJsonValue::Null)));
    });
}

// Assigning watch destroys any earlier watcher together with its connections. The action runs on
// finished, whether all devices became ready or startupWait ran out. Whatever the action's future
// holds, after startupStoreDelay the live state becomes lastSettings and is saved.
void SnapshotsControllerPrivate::watchAndRun(QAbstractItemModel& devices,
                                             const QJsonValue& snapshot,
                                             std::function<ApplyFuture()> action)
{
    watch = std::make_unique<velt::WatchDevicesInSnapshot>(devices, snapshot, timings.startupPoll);
    QObject::connect(watch.get(), &velt::WatchDevicesInSnapshot::finished, &q, [this, action] {
        FutureTools::onFinished(action(), &q, [this](const auto&) {
            QTimer::singleShot(timings.startupStoreDelay, &q, [this] {
                record.lastSettings = systemController.makeSnapshot();
                q.save();
            });
        });
    });
    // start is called after the connect above, because it can emit finished synchronously when the
    // snapshot names no devices.
    watch->start(int(timings.startupWait.count()));
}

QString SnapshotsControllerPrivate::now() const
{
    // An injected clock replaces the system time, which keeps generated names predictable in
    // tests.
    const QDateTime time = clock ? clock() : QDateTime::currentDateTime();
    return time.toString(Qt::ISODateWithMs);
}

// An empty request gives now(). A free name is kept as is. A taken "Bass" becomes "Bass
// (<now()>)". The comparison is exact and case-sensitive.
QString SnapshotsControllerPrivate::uniqueName(const QString& requested) const
{
    if (requested.isEmpty())
        return now();
    const bool taken =
        std::any_of(record.entries.cbegin(), record.entries.cend(),
                    [&requested](const SnapshotEntry& entry) { return entry.name == requested; });
    if (!taken)
        return requested;
    // Both filled in one pass: a "%1" typed into the name stays as typed.
    return QStringLiteral("%1 (%2)").arg(requested, now());
}

bool SnapshotsControllerPrivate::isValidIndex(int i) const
{
    // With no entries, no index is valid.
    return i >= 0 && i < record.entries.size();
}

bool SnapshotsControllerPrivate::checkIndex(int i, const char* operation) const
{
    if (isValidIndex(i))
        return true;
    LOG_WARN << operation << ": no snapshot at index " << i << ", " << record.entries.size()
             << " listed";
    return false;
}

SnapshotsController::SnapshotsController(AudioSystemController& systemController,
                                         QAbstractItemModel& devices, Timings timings, Clock clock)
    : d(std::make_unique<SnapshotsControllerPrivate>(*this, systemController, timings,
                                                     std::move(clock)))
{
    LOG_DEBUG;
    // isInitialized forwards to the system controller, so its change signal is relayed unchanged.
    connect(&systemController, &AudioSystemController::isInitializedChanged, this,
            &SnapshotsController::isInitializedChanged);
    // load must run before startUp, which reads the loaded entries and currentIdx.
    d->load();
    // Through these two relays, setHasSnapshots and setCurrentIdx emit currentNameChanged without
    // emitting it themselves.
    connect(this, &SnapshotsController::hasSnapshotsChanged, this,
            &SnapshotsController::currentNameChanged);
    connect(this, &SnapshotsController::currentIdxChanged, this,
            &SnapshotsController::currentNameChanged);
    // devices is captured by reference, so the model must outlive the controller until startUp has
    // run.
    QtTools::onProperty(this, &SnapshotsController::isInitialized,
                        &SnapshotsController::isInitializedChanged, true, QtTools::Equal, true,
                        this, [this, &devices] { d->startUp(devices); });
}

SnapshotsController::~SnapshotsController() = default;

void SnapshotsController::registerTypes(const char* uri)
{
    SnapshotsController* controller = instance();
    // C++ ownership keeps the QML engine from deleting the singleton it is handed.
    QQmlEngine::setObjectOwnership(controller, QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance(uri, 1, 0, "SnapshotsController", controller);
}

int SnapshotsController::rowCount(const QModelIndex&) const
{
    return d->record.entries.size();
}

QVariant SnapshotsController::data(const QModelIndex& index, int role) const
{
    // Only the display role carries data, the entry name. Other roles and out-of-range rows give
    // an invalid QVariant.
    if (!index.isValid() || role != Qt::DisplayRole || !d->isValidIndex(index.row()))
        return {};
    return d->record.entries.at(index.row()).name;
}

QHash<int, QByteArray> SnapshotsController::roleNames() const
{
    return {{Qt::DisplayRole, QByteArrayLiteral("displayRole")}};
}

bool SnapshotsController::isInitialized() const
{
    return d->systemController.isInitialized();
}

int SnapshotsController::currentIdx() const
{
    return d->record.currentIdx;
}

bool SnapshotsController::hasSnapshots() const
{
    return d->hasSnapshots;
}

bool SnapshotsController::hasCopyBuffer() const
{
    return d->hasCopyBuffer;
}

// Emits only on a real change. The constructor's relay turns each emission into
// currentNameChanged.
void SnapshotsController::setHasSnapshots(bool value)
{
    if (d->hasSnapshots == value)
        return;
    d->hasSnapshots = value;
    emit hasSnapshotsChanged(value);
}

void SnapshotsController::updateHasCopyBuffer()
{
    LOG_DEBUG;
    // copyBuffer stays null until copyPEQ fills it.
    setHasCopyBuffer(!d->copyBuffer.isNull());
}

void SnapshotsController::setHasCopyBuffer(bool value)
{
    LOG_DEBUG;
    if (d->hasCopyBuffer == value)
        return;
    d->hasCopyBuffer = value;
    emit hasCopyBufferChanged(value);
}

const SnapshotsSettings& SnapshotsController::settings() const
{
    return d->record;
}

bool SnapshotsController::save()
{
    LOG_DEBUG;
    // While hasSnapshots is false the placeholder is removed only for serialisation, so the stored
    // list is empty and the model keeps its one row.
    if (!d->hasSnapshots)
        d->record.entries.clear();
    const QVariant stored = QVariant::fromValue(StructIO::ssJsonSave(d->record, true));
    if (!d->hasSnapshots)
        d->record.entries.append(d->placeholder);
    // An object of its own: QSettings keeps reporting a failed write
    // after later ones succeed.
    QSettings settings;
    settings.setValue(settingsKey, stored);
    // The result is returned to the caller. saveAsked turns false into saveFailed, while other
    // callers only get the log line.
    if (velt::SettingsCommit::commit(settings, {{settingsKey, stored}}))
        return true;
    LOG_ERROR << "The snapshots could not be written to " << settings.fileName();
    return false;
}

void SnapshotsControllerPrivate::saveAsked()
{
    if (!q.save())
        emit q.saveFailed();
}

ApplyFuture SnapshotsController::apply(QJsonValue snapshot)
{
    // The apply future is returned at once. The biquad store and snapshotApplied follow after it
    // finishes.
    const ApplyFuture future = d->systemController.applySnapshot(snapshot);
    FutureTools::onFinished(future, this, [this](const auto&) {
        // Whichever comes first, the sync or the timer, stores the banks.
        struct Wait
        {
            QMetaObject::Connection connection;
            bool done = false;
        };
        // Both handlers share wait. Whichever runs first sets done and drops the sync connection,
        // and the other returns, so storeBiquadsAndEmitSnapshotApplied runs once per apply. With
        // this as the timer's context, the pending timer is dropped if the controller is
        // destroyed.
        auto wait = std::make_shared<Wait>();
        wait->connection = connect(&d->systemController,
                                   &AudioSystemController::syncDevicesFinished, this, [this, wait] {
                                       if (wait->done)
                                           return;
                                       wait->done = true;
                                       disconnect(wait->connection);
                                       storeBiquadsAndEmitSnapshotApplied();
                                   });
        QTimer::singleShot(d->timings.syncWait, this, [this, wait] {
            if (wait->done)
                return;
            wait->done = true;
            disconnect(wait->connection);
            storeBiquadsAndEmitSnapshotApplied();
        });
    });
    return future;
}

ApplyFuture SnapshotsController::restore(int i)
{
    LOG_DEBUG;
    // An invalid index gives a canceled future instead of applying anything. Unlike apply, restore
    // neither stores biquads nor emits snapshotApplied.
    if (!d->checkIndex(i, "restore"))
        return QtTools::createCanceledFuture<
            QList<AudioSystemController::ApplySnapshotErrorStatus>>();
    return d->systemController.applySnapshot(d->record.entries.at(i).data);
}

void SnapshotsController::storeBiquadsAndEmitSnapshotApplied()
{
    BiquadDeviceServices* services = Singleton<BiquadDeviceServices>::instance();
    // Without a BiquadDeviceServices instance the signal goes out at once. Otherwise it waits for
    // storeBiquads to finish, whatever the result, canceled included.
    if (!services) {
        emit snapshotApplied();
        return;
    }
    FutureTools::onFinished(services->storeBiquads(), this,
                            [this](const auto&) { emit snapshotApplied(); });
}

void SnapshotsController::storeLastSettings(const QJsonValue& value)
{
    d->record.lastSettings = value;
    // Plain save, so a failed write is only logged and saveFailed is not emitted.
    save();
}

void SnapshotsController::storeLastSettings()
{
    storeLastSettings(d->systemController.makeSnapshot());
}

void SnapshotsController::applyCurrentSnapshot()
{
    // Without a valid current entry only the Warn line is written.
    if (d->checkIndex(d->record.currentIdx, "applyCurrentSnapshot"))
        apply(d->record.entries.at(d->record.currentIdx).data);
}

void SnapshotsController::applyLastSettings()
{
    // Even with nothing stored, snapshotApplied is emitted, so anyone waiting for it is still
    // answered.
    if (!d->record.lastSettings) {
        emit snapshotApplied();
        return;
    }
    apply(*d->record.lastSettings);
}

QJsonValue SnapshotsController::lastSettings() const
{
    return d->record.lastSettings.value_or(QJsonValue(QJsonValue::Null));
}

void SnapshotsController::makeSnapshot(QString name)
{
    LOG_DEBUG;
    SnapshotEntry entry{d->uniqueName(name), d->systemController.makeSnapshot()};
    int index = 0;
    // With real entries the new one is appended as one inserted row: with 3 entries it becomes
    // index 3.
    if (d->hasSnapshots) {
        index = d->record.entries.size();
        beginInsertRows(QModelIndex(), index, index);
        d->record.entries.append(std::move(entry));
        endInsertRows();
    } else {
        // While only the placeholder is shown, the new entry takes row 0 under a model reset, and
        // hasSnapshots turns true.
        d->hasSnapshots = true;
        emit hasSnapshotsChanged(true);
        beginResetModel();
        if (d->record.entries.isEmpty())
            d->record.entries.append(std::move(entry));
        else
            d->record.entries[0] = std::move(entry);
        endResetModel();
    }
    storeBiquadsAndEmitSnapshotApplied();
    // doLoad false selects the entry without re-applying it, sets lastSettings to its data and
    // saves.
    setCurrentIdx(index, false);
    emit currentNameChanged();
}

void SnapshotsController::updateSnapshot()
{
    LOG_DEBUG;
    if (!d->checkIndex(d->record.currentIdx, "updateSnapshot"))
        return;
    // One live snapshot is written to both the entry and lastSettings, so the two hold the same
    // value.
    const QJsonValue snapshot = d->systemController.makeSnapshot();
    d->record.entries[d->record.currentIdx].data = snapshot;
    d->record.lastSettings = snapshot;
    d->saveAsked();
    storeBiquadsAndEmitSnapshotApplied();
}

void SnapshotsController::renameSnapshot(QString name)
{
    if (!d->checkIndex(d->record.currentIdx, "renameSnapshot"))
        return;
    // The name goes through uniqueName, so an empty name becomes a timestamp.
    beginResetModel();
    d->record.entries[d->record.currentIdx].name = d->uniqueName(name);
    endResetModel();
    d->saveAsked();
    emit currentNameChanged();
}

void SnapshotsController::remove()
{
    LOG_DEBUG;
    // The last entry is not removed. The placeholder takes its row and hasSnapshots turns false.
    if (d->record.entries.size() == 1) {
        setHasSnapshots(false);
        beginResetModel();
        d->record.entries[0] = d->placeholder;
        endResetModel();
    } else {
        const int i = d->record.currentIdx;
        if (!d->checkIndex(i, "remove"))
            return;
        beginRemoveRows(QModelIndex(), i, i);
        d->record.entries.removeAt(i);
        endRemoveRows();
        // The previous row is selected and applied: removing index 2 of 3 selects 1. Removing
        // index 0 selects the new 0, which leaves currentIdx unchanged and emits no
        // currentIdxChanged, hence the explicit currentNameChanged below.
        setCurrentIdx(i > 0 ? i - 1 : 0, true);
    }
    d->saveAsked();
    emit currentNameChanged();
}

QString SnapshotsController::generateNewName()
{
    return QStringLiteral("New Snapshot (%1)").arg(d->now());
}

QString SnapshotsController::getCurrentName() const
{
    if (!d->isValidIndex(d->record.currentIdx))
        return QString();
    return d->record.entries.at(d->record.currentIdx).name;
}

void SnapshotsController::copyPEQ(DeviceControllerWPtr deviceController)
{
    LOG_DEBUG;
    // The loudspeaker is held weakly, so it may be gone by the time the copy is asked for.
    const DeviceControllerPtr device = deviceController.lock();
    if (!device) {
        LOG_WARN << "copyPEQ: the loudspeaker no longer exists";
        return;
    }
    // Each copy replaces the previous buffer.
    d->copyBuffer = d->systemController.makePEQSnapshot(device);
    updateHasCopyBuffer();
}

void SnapshotsController::pastePEQ(DeviceControllerWPtr deviceController)
{
    LOG_DEBUG;
    const DeviceControllerPtr device = deviceController.lock();
    if (!device) {
        LOG_WARN << "pastePEQ: the loudspeaker no longer exists";
        return;
    }
    // A paste before any copy does nothing.
    if (d->copyBuffer.isNull())
        return;
    d->systemController.applyPEQSnapshot(d->copyBuffer, device);
}

void SnapshotsController::setCurrentIdx(int value, bool doLoad)
{
    LOG_DEBUG;
    if (!d->checkIndex(value, "setCurrentIdx"))
        return;
    const int old = d->record.currentIdx;
    d->record.currentIdx = value;
    // The new index is saved before any apply starts.
    d->saveAsked();
    // The data is copied by value, so the delayed lambdas never read entries, whose row may be
    // removed by then.
    const QJsonValue copy = d->record.entries.at(value).data;
    if (!doLoad) {
        d->record.lastSettings = copy;
        d->saveAsked();
    } else {
        // doLoad true changes lastSettings only after the apply finishes and lastSettingsDelay
        // passes, and then uses plain save.
        FutureTools::onFinished(apply(copy), this, [this, copy](const auto&) {
            QTimer::singleShot(d->timings.lastSettingsDelay, this, [this, copy] {
                d->record.lastSettings = copy;
                save();
            });
        });
    }
    if (d->record.currentIdx != old)
        emit currentIdxChanged(d->record.currentIdx);
}

void SnapshotsController::setCurrentIdx(int value)
{
    // This overload always applies the selected entry.
    setCurrentIdx(value, true);
}
