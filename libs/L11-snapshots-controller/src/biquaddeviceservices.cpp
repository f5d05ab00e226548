/*
 * Runs filter-bank store and restore commands over the loudspeakers in the ready list from the
 * extended devices lists, reading each row's controller through its "devController" role.
 * storeAllBiquads and restoreAllBiquads record the command, set the waiting state and send the
 * command only to loudspeakers that report edited filters. A shared run context gathers their
 * answers into one promise, and after the settle delay the state becomes success or failure.
 * Success schedules closeAppRequested, and a successful store also calls updateSnapshot when
 * set-ups exist. storeBiquads is separate: it stores every loudspeaker's bank and merges the
 * answers.
 */
#include <L11-snapshots-controller/biquaddeviceservices.h>
#include <L11-snapshots-controller/snapshotscontroller.h>

#include <L08-extended-devices-lists/extendeddeviceslists.h>

#include <L05-device-controller/modecontroller.h>

#include <common/qmlsingletonprovider.h>
#include <futures/futuresmerge.h>
#include <futures/onfinished.h>
#include <futures/promise.h>
#include <logging/log.h>

#include <QAbstractItemModel>
#include <QQmlEngine>
#include <QTimer>

#include <unordered_map>
#include <unordered_set>

LOG_MODULE("BiquadDeviceServices")

class BiquadDeviceServicesPrivate
{
public:
    // One store or restore run, shared by its continuations.
    struct Ctx
    {
        // Finished once, when the last pending loudspeaker answers; its future drives the final
        // state of the run.
        QtTools::Promise<bool> promise;
        // Uids still awaited; the run is decided when this becomes empty.
        std::unordered_set<UidType> pending;
        // Each answered uid's outcome, false for a canceled answer; it also records which
        // loudspeakers took part.
        std::unordered_map<UidType, bool> results;
    };

    QAbstractItemModel* model = nullptr;
    int controllerRole = 0;
    // Holds State values, while lastCommand holds Command values; the numbers of the two enums
    // line up for the waiting states.
    int state = BiquadDeviceServices::state_AskStoreOrRestore;
    int lastCommand = BiquadDeviceServices::NoCommand;
    BiquadDeviceServices::Timings timings;
};

BiquadDeviceServices::BiquadDeviceServices(Timings timings)
    : d(std::make_unique<BiquadDeviceServicesPrivate>())
{
    LOG_DEBUG;
    d->timings = timings;
    ExtendedDevicesLists* lists = Singleton<ExtendedDevicesLists>::instance();
    Q_ASSERT(lists);
    d->model = lists->onlineInSystemReadyAndUpToDateFw();
    // Without a "devController" role the key falls back to 0, Qt's display role.
    d->controllerRole = d->model->roleNames().key(QByteArrayLiteral("devController"), 0);
}

BiquadDeviceServices::~BiquadDeviceServices()
{
    LOG_DEBUG;
}

void BiquadDeviceServices::registerTypes(const char* uri)
{
    qmlRegisterSingletonType<BiquadDeviceServices>(uri, 1, 0, "BiquadDeviceServices",
                                                   &qmlSingletonProvider<BiquadDeviceServices>);
}

int BiquadDeviceServices::state() const
{
    return d->state;
}

QString BiquadDeviceServices::commandName() const
{
    switch (d->lastCommand) {
    case StoreCommand:
        return QStringLiteral("store");
    case RestoreCommand:
        return QStringLiteral("restore");
    default:
        return QString();
    }
}

void BiquadDeviceServices::setState(int value)
{
    if (d->state == value)
        return;
    d->state = value;
    emit stateChanged();
}

void BiquadDeviceServices::setLastCommandState(int value)
{
    if (d->lastCommand == value)
        return;
    d->lastCommand = value;
    emit commandNameChanged();
}

QList<DeviceControllerPtr> BiquadDeviceServices::getDevices() const
{
    QList<DeviceControllerPtr> devices;
    for (int row = 0; row < d->model->rowCount(); ++row) {
        // Only column 0 is read; a row whose value holds no controller gives a null pointer and is
        // skipped.
        const QVariant value = d->model->data(d->model->index(row, 0), d->controllerRole);
        auto controller = value.value<DeviceControllerPtr>();
        if (controller)
            devices.append(std::move(controller));
    }
    return devices;
}

bool BiquadDeviceServices::biquadsUpdated()
{
    const QList<DeviceControllerPtr> devices = getDevices();
    for (const DeviceControllerPtr& device : devices) {
        // Stops at the first loudspeaker with edited filters; an empty list gives false.
        if (device->modeController()->needUpdateBiquads().toBool())
            return true;
    }
    return false;
}

void BiquadDeviceServices::storeAllBiquads()
{
    setState(state_WaitStore);
    setLastCommandState(StoreCommand);
    sendBiquadCommandToAllDevices();
}

void BiquadDeviceServices::restoreAllBiquads()
{
    setState(state_WaitRestore);
    setLastCommandState(RestoreCommand);
    sendBiquadCommandToAllDevices();
}

void BiquadDeviceServices::retryCommand()
{
    // Before any command there is nothing to retry, and a restore would throw
    // away every unsaved filter edit.
    if (d->lastCommand == NoCommand)
        return;
    // The enums line up: StoreCommand 1 becomes state_WaitStore 1, and RestoreCommand 2 becomes
    // state_WaitRestore 2.
    setState(d->lastCommand);
    sendBiquadCommandToAllDevices();
}

void BiquadDeviceServices::sendBiquadCommandToAllDevices()
{
    // Shared by every continuation of this run, so it lives until the last of them has run, long
    // after this method returns.
    auto ctx = std::make_shared<BiquadDeviceServicesPrivate::Ctx>();
    const bool store = d->lastCommand == StoreCommand;

    // Only loudspeakers with edited filters get the command; the others keep their banks as they
    // are.
    QList<DeviceControllerPtr> edited;
    for (const DeviceControllerPtr& device : getDevices()) {
        if (device->modeController()->needUpdateBiquads().toBool())
            edited.append(device);
    }
    // Every uid is pending before the first answer can arrive: an answer
    // that is already there must not end the run early.
    for (const DeviceControllerPtr& device : qAsConst(edited))
        ctx->pending.insert(device->uid());

    for (const DeviceControllerPtr& device : qAsConst(edited)) {
        const UidType uid = device->uid();
        const QFuture<bool> future = store ? device->modeController()->storeBiquads()
                                           : device->modeController()->restoreBiquads();
        FutureTools::onFinished(future, this, [this, ctx, uid](std::optional<bool> result) {
            // A canceled answer has no value and counts as a failure.
            ctx->results[uid] = result.value_or(false);
            ctx->pending.erase(uid);
            if (!ctx->pending.empty())
                return;
            for (const auto& answer : ctx->results) {
                if (!answer.second) {
                    ctx->promise.finish(false);
                    return;
                }
            }
            // A loudspeaker now listed with edited filters that took no part in this run, such as
            // one that became ready meanwhile, also makes the run fail.
            for (const DeviceControllerPtr& device : getDevices()) {
                if (device->modeController()->needUpdateBiquads().toBool() &&
                    ctx->results.find(device->uid()) == ctx->results.end()) {
                    ctx->promise.finish(false);
                    return;
                }
            }
            ctx->promise.finish(true);
        });
    }

    if (edited.isEmpty()) {
        // With nothing edited no command is sent, and after the settle delay the run counts as
        // success without calling updateSnapshot.
        QTimer::singleShot(d->timings.settle, this, [this] { goToSuccessState(); });
        return;
    }

    // A canceled promise gives no outcome and is treated as failure.
    FutureTools::onFinished(ctx->promise.future(), this, [this, ctx](std::optional<bool> outcome) {
        const bool success = outcome.value_or(false);
        QTimer::singleShot(d->timings.settle, this, [this, success] {
            if (!success) {
                setState(state_CommandFail);
                return;
            }
            // The state is read when the settle delay ends, so only a run still waiting on a store
            // calls updateSnapshot, and only when set-ups exist.
            if (d->state == state_WaitStore) {
                SnapshotsController* snapshots = Singleton<SnapshotsController>::instance();
                if (snapshots && snapshots->hasSnapshots())
                    snapshots->updateSnapshot();
            }
            goToSuccessState();
        });
    });
}

void BiquadDeviceServices::goToSuccessState()
{
    setState(state_CommandSuccess);
    // With the default timings, closeAppRequested comes 2000 ms after success, which itself comes
    // 3000 ms after the last answer.
    QTimer::singleShot(d->timings.closeDelay, this, [this] { emit closeAppRequested(); });
}

QFuture<QList<std::optional<bool>>> BiquadDeviceServices::storeBiquads()
{
    QList<QFuture<bool>> futures;
    for (const DeviceControllerPtr& device : getDevices())
        futures.append(device->modeController()->storeBiquads());
    // Without loudspeakers biquadsStored is emitted before returning, so only receivers already
    // connected see it, and a default future with no result is returned.
    if (futures.isEmpty()) {
        emit biquadsStored();
        return QFuture<QList<std::optional<bool>>>();
    }
    auto merged = QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, futures);
    // biquadsStored follows the end of the merged future whatever its outcome.
    FutureTools::onFinished(merged, this, [this](const auto&) { emit biquadsStored(); });
    return merged;
}
