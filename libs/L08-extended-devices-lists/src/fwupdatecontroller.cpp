/*
 * Runs one firmware update across every loudspeaker that a filter over the given list finds ready
 * and needing an update, and whose updater can take one. A proxy follows those rows, and any
 * change to it recomputes updateAvailable. A run records each scheduled loudspeaker with its names
 * and starts every update at once. Each update completes either immediately, when its future is
 * already finished, or later through a watcher. The last completion builds the failure list,
 * clears the records, ends the run and emits updateFinished; the records are shared by the start
 * and by every completion.
 */
#include <L08-extended-devices-lists/fwupdatecontroller.h>

#include "roles_p.h"

#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <common/qmlsingletonprovider.h>

#include <logging/log.h>

#include <QFutureWatcher>
#include <QPointer>
#include <QQmlEngine>
#include <QSortFilterProxyModel>

#include <vector>

LOG_MODULE("FwUpdateController")

using ExtendedDevicesListsInternal::roleNumber;
using ExtendedDevicesListsInternal::toDeviceState;

namespace {

// The ready loudspeakers that need an update, followed as the list changes.
class UpdateNeededModel : public QSortFilterProxyModel
{
public:
    explicit UpdateNeededModel(QAbstractItemModel& devices)
        : m_stateRole(roleNumber(devices, QByteArrayLiteral("deviceState")))
        , m_needsUpdateRole(roleNumber(devices, QByteArrayLiteral("needsFwUpdate")))
    {
        setSourceModel(&devices);
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override
    {
        const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
        const QAbstractItemModel& source = *sourceModel();
        // A row needs both a ready state and an update; a missing needsFwUpdate reads as false.
        return toDeviceState(source.data(index, m_stateRole)) == StateHandler::IsReady &&
            source.data(index, m_needsUpdateRole).toBool();
    }

private:
    const int m_stateRole;
    const int m_needsUpdateRole;
};

FwDeviceUpdater::State stateOf(const FwDeviceUpdater& updater)
{
    const QVariant state = updater.state();
    // A registered updater state is taken as it is, and a number as the state of that number;
    // anything else counts as UpdatePending.
    if (state.userType() == qMetaTypeId<FwDeviceUpdater::State>())
        return state.value<FwDeviceUpdater::State>();
    bool ok = false;
    const int number = state.toInt(&ok);
    return ok ? FwDeviceUpdater::State(number) : FwDeviceUpdater::UpdatePending;
}

} // namespace

class FwUpdateController::Private
{
public:
    // One loudspeaker's update in the current run.
    struct Record
    {
        // Held until the loudspeaker's update completes.
        DeviceControllerPtr controller;
        QString deviceName;
        QString canonicalName;
        bool completed = false;
        bool succeeded = false;
    };

    explicit Private(QAbstractItemModel& devices)
        : devices(devices)
        , updateNeeded(devices)
    {
    }

    // Every row's controller, in list order.
    QList<DeviceControllerPtr> controllers() const
    {
        QList<DeviceControllerPtr> result;
        const int role = roleNumber(updateNeeded, QByteArrayLiteral("devController"));
        for (int row = 0; row < updateNeeded.rowCount(); ++row) {
            // Rows whose controller is gone, or holds none, read as null and are skipped.
            if (DeviceControllerPtr controller = DeviceController::lockFromQVariant(
                    updateNeeded.data(updateNeeded.index(row, 0), role)))
                result.append(controller);
        }
        return result;
    }

    QAbstractItemModel& devices;
    UpdateNeededModel updateNeeded;
    bool inProgress = false;
    // Reserved in full before a run starts its first update, so that the
    // records never move while completions refer to them.
    std::vector<Record> records;
    bool updateAvailable = false;
    QStringList failed;
    // Watchers of updates not finished yet; deleted with the controller.
    QList<QPointer<QFutureWatcher<bool>>> watchers;
};

FwUpdateController::FwUpdateController(QAbstractItemModel& devices)
    : d(std::make_unique<Private>(devices))
{
    const auto recompute = [this] { setUpdateAvailable(checkUpdateAvailable()); };
    // Any change in the rows needing an update recomputes availability; the setter announces only
    // real changes.
    connect(&d->updateNeeded, &QAbstractItemModel::dataChanged, this, recompute);
    connect(&d->updateNeeded, &QAbstractItemModel::rowsInserted, this, recompute);
    connect(&d->updateNeeded, &QAbstractItemModel::rowsRemoved, this, recompute);
    connect(&d->updateNeeded, &QAbstractItemModel::modelReset, this, recompute);
    setUpdateAvailable(checkUpdateAvailable());
}

FwUpdateController::~FwUpdateController()
{
    // Completions of a run still going are not delivered.
    for (const QPointer<QFutureWatcher<bool>>& watcher : qAsConst(d->watchers)) {
        // A watcher that has already been deleted reads as null through QPointer.
        if (watcher) {
            watcher->disconnect(this);
            watcher->deleteLater();
        }
    }
}

void FwUpdateController::registerTypes(const char* uri)
{
    qmlRegisterSingletonType<FwUpdateController>(uri, 1, 0, "FwUpdateController",
                                                 &qmlSingletonProvider<FwUpdateController>);
}

bool FwUpdateController::updateAvailable() const
{
    return d->updateAvailable;
}

bool FwUpdateController::updateInProgress() const
{
    return d->inProgress;
}

QStringList FwUpdateController::updateFailedDevices() const
{
    return d->failed;
}

QList<DeviceControllerPtr> FwUpdateController::getScheduledDevices() const
{
    QList<DeviceControllerPtr> scheduled;
    for (const DeviceControllerPtr& controller : d->controllers()) {
        // For example, two listed loudspeakers of which only one updater can update give a list of
        // one.
        if (controller->updater()->canUpdate())
            scheduled.append(controller);
    }
    return scheduled;
}

bool FwUpdateController::checkUpdateAvailable() const
{
    bool canUpdate = false;
    // An empty list gives false. One updater in progress makes the answer false at once, whatever
    // the others say: cannot, can, in progress gives false.
    for (const DeviceControllerPtr& controller : d->controllers()) {
        const FwDeviceUpdater& updater = *controller->updater();
        if (stateOf(updater) == FwDeviceUpdater::UpdateInProgress)
            return false;
        canUpdate = canUpdate || updater.canUpdate();
    }
    return canUpdate;
}

void FwUpdateController::updateScheduledDevices()
{
    if (d->inProgress) {
        LOG_DEBUG << "Firmware update already in progress, request ignored";
        return;
    }
    // Set first, so that a call made while this run is starting is ignored by the check above.
    setUpdateInProgress(true);
    clear();
    // The last run's failures are dropped and announced as an empty list.
    setUpdateFailedDevices({});

    const QList<DeviceControllerPtr> scheduled = getScheduledDevices();
    d->records.reserve(std::size_t(scheduled.size()));
    for (const DeviceControllerPtr& controller : scheduled) {
        const DeviceCommonSettingsSubcontroller* settings = controller->commonSettings();
        d->records.push_back(Private::Record{controller, settings->deviceName().toString(),
                                             settings->canonicalName().toString()});
    }
    // With nothing to update, the run ends at once as a success.
    if (d->records.empty()) {
        setUpdateInProgress(false);
        Q_EMIT updateFinished(true);
        return;
    }

    // The count is fixed before the updates start, because completing the last record clears the
    // records.
    const std::size_t count = d->records.size();
    for (std::size_t record = 0; record < count; ++record) {
        const QFuture<bool> future = d->records[record].controller->updater()->performUpdate();
        // An update that is already over is completed here, without a watcher. If every update
        // ends this way, the last one finishes the run inside this loop.
        if (future.isFinished()) {
            completeDevice(record, future);
            continue;
        }
        auto* watcher = new QFutureWatcher<bool>();
        d->watchers.append(watcher);
        // The record's index is captured, not a reference. The watcher removes itself from the
        // list before completing, so the destructor will not touch it.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, record] {
            d->watchers.removeAll(watcher);
            completeDevice(record, watcher->future());
            watcher->deleteLater();
        });
        // Connected before the future is set, so that the finished signal cannot be missed.
        watcher->setFuture(future);
    }
}

void FwUpdateController::completeDevice(std::size_t index, const QFuture<bool>& future)
{
    Private::Record& record = d->records[index];
    // A future that finished without a result counts as failed.
    const bool succeeded = !future.isCanceled() && future.resultCount() > 0 && future.result();
    record.completed = true;
    record.succeeded = succeeded;
    if (!succeeded)
        record.controller->updater()->reconnectToDevice();
    // Once its update is done, the record no longer keeps the controller alive.
    record.controller.reset();

    for (const Private::Record& other : d->records) {
        if (!other.completed)
            return;
    }
    QStringList failed;
    for (const Private::Record& other : d->records) {
        if (other.succeeded)
            continue;
        // For example, a record with no name and the canonical name X is listed as "CN: X".
        failed.append(other.deviceName.isEmpty() ? QStringLiteral("CN: ") + other.canonicalName
                                                 : other.deviceName);
    }
    setUpdateFailedDevices(failed);
    clear();
    // The run is marked as over before updateFinished is emitted, so a handler may start a new
    // run; availability is recomputed last.
    setUpdateInProgress(false);
    Q_EMIT updateFinished(failed.isEmpty());
    setUpdateAvailable(checkUpdateAvailable());
}

void FwUpdateController::setUpdateAvailable(bool value)
{
    if (d->updateAvailable == value)
        return;
    d->updateAvailable = value;
    Q_EMIT updateAvailableChanged(value);
}

void FwUpdateController::setUpdateInProgress(bool value)
{
    if (d->inProgress == value)
        return;
    d->inProgress = value;
    Q_EMIT updateInProgressChanged(value);
}

void FwUpdateController::setUpdateFailedDevices(const QStringList& value)
{
    d->failed = value;
    Q_EMIT updateFailedDevicesChanged(value);
}

void FwUpdateController::clear()
{
    d->records.clear();
}
