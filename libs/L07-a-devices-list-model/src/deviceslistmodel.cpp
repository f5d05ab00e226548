/*
 * Keeps one row per device controller from the device list, in announcement order, and turns each
 * controller's settings, state, mode controller and firmware updater into the roles that views
 * read. The constructor loads the list's present controllers and then follows its added and
 * removed signals. Each row holds a shared controller and a set of queued follower connections. A
 * queued state follower made at insertion drives onStateChanged: each entry into IsReady replaces
 * the row's followers through connectFeatures, and ConnectingError cuts every connection through
 * disconnectFeatures. Followers and state notifications carry weak pointers and look the row up
 * again, so a notification for a removed row is dropped.
 */
#include <L07-a-devices-list-model/deviceslistmodel.h>

#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/devicesettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <logging/log.h>

#include <QDate>
#include <QList>
#include <QMetaObject>
#include <QVector>

LOG_MODULE("DevicesListModel")

namespace {

// Shown for the serial number, model and firmware date until the device has delivered them, and
// for an invalid firmware date.
const QString unknownValue = QStringLiteral("???");

struct Row
{
    // The model's share: the row keeps its controller alive.
    DeviceControllerPtr controller;
    // A view-side flag: only setData writes it, and nothing of it reaches the device.
    bool showInfo = false;
    // Made at the last entry into IsReady; replaced at the next one, so
    // each change is reported once.
    QList<QMetaObject::Connection> followers;
};

// Values the device has not delivered yet are shown as placeholders.
bool isEarly(StateHandler::DeviceState state)
{
    // Every other state, the later errors included, reads the device's values as they stand.
    return state == StateHandler::Initializing || state == StateHandler::ConnectingError;
}

// Read even while the device initialises, which is why it feeds the early display name and the log
// lines.
QString canonicalNameText(const DeviceController& controller)
{
    return controller.commonSettings()->canonicalName().toString();
}

QVariant fwDateText(const QVariant& fwDate)
{
    // A missing or non-date QVariant gives an invalid QDate and so the placeholder. For example,
    // QDate(2021, 3, 5) under the C locale gives "05 Mar 2021".
    const QDate date = fwDate.toDate();
    // QDate's own formatting: the month's name follows the system locale.
    return date.isValid() ? date.toString(QStringLiteral("dd MMM yyyy")) : unknownValue;
}

} // namespace

class DevicesListModel::Private
{
public:
    // -1 when the controller has no row; writes nothing.
    int rowOf(const DeviceController* controller) const
    {
        // A linear search comparing raw pointers, made afresh on each call. Rows shift down when
        // one is removed, so a stored index could point at another controller by the time a queued
        // notification arrives.
        for (int i = 0; i < rows.size(); ++i) {
            if (rows.at(i).controller.get() == controller)
                return i;
        }
        return -1;
    }

    // Row order is the view's row order.
    QList<Row> rows;
};

DevicesListModel::DevicesListModel()
    : d(std::make_unique<Private>())
{
    LOG_DEBUG;
    // The rows start as the list's present controllers, in its order. Later arrivals are appended
    // through deviceAdded.
    onLoadAllDevices();

    DevicesList* list = DevicesList::instance();
    connect(list, &IDevicesList::deviceAdded, this, &DevicesListModel::onDeviceAdded);
    connect(list, &IDevicesList::deviceRemoved, this, &DevicesListModel::onDeviceRemoved);
}

DevicesListModel::~DevicesListModel()
{
    LOG_DEBUG;
}

void DevicesListModel::registerTypes(const char* uri)
{
    // Registered under the bare name "Roles", the name the tests look up through QMetaType.
    qRegisterMetaType<DevicesListModel::Roles>("Roles");
    // The one registration of the holder, shared with the device controller.
    StateHandler::registerTypes(uri);
}

int DevicesListModel::rowCount(const QModelIndex&) const
{
    return d->rows.size();
}

QVariant DevicesListModel::data(const QModelIndex& index, int role) const
{
    // An invalid index, or one outside the rows, reads as an empty QVariant.
    if (!index.isValid() || index.row() < 0 || index.row() >= d->rows.size())
        return QVariant();

    const Row& row = d->rows.at(index.row());
    const DeviceController& controller = *row.controller;
    const DeviceCommonSettingsSubcontroller& common = *controller.commonSettings();
    const FwDeviceUpdater& updater = *controller.updater();
    const StateHandler::DeviceState state = controller.stateHandler()->state();
    const bool early = isEarly(state);

    // Roles not listed here, Qt::DisplayRole among them, fall to the default and read as empty.
    switch (role) {
    case DisplayName:
        return early ? QVariant(QStringLiteral("[CN: ") + canonicalNameText(controller) +
                                QStringLiteral("]"))
                     : common.deviceName();
    case DevController:
        return QVariant::fromValue(row.controller);
    case UID:
        return controller.uid().toVariant();
    case SerialNumber:
        return early ? QVariant(unknownValue) : common.serialNumber();
    case IP:
        // IP, UID, canonical name and the updater roles are read in every state and never show a
        // placeholder.
        return common.ip();
    case DeviceModel:
        return early ? QVariant(unknownValue) : common.modelName();
    case FwDate:
        return early ? QVariant(unknownValue) : fwDateText(updater.fwDate());
    case ShowInfo:
        return row.showInfo;
    case DeviceState:
        return int(state);
    case IsIdentification:
        return early ? QVariant() : common.triggerIdentifyState();
    // Initializing counts as busy. Every other state apart from IsReady counts as idle, whatever
    // the mode controller says. In IsReady, a mode switch or a snapshot being applied makes the
    // row busy. For example, IsReady with a snapshot applying gives true, and ConnectingError with
    // one gives false.
    case IsBusy: {
        if (state == StateHandler::Initializing)
            return true;
        if (state != StateHandler::IsReady)
            return false;
        const ModeController& modes = *controller.modeController();
        return modes.switchModeInProcessing() || modes.applySnapshotInProcessing();
    }
    case CanonicalName:
        return common.canonicalName();
    case NeedsFwUpdate:
        return updater.needsFwUpdate();
    case FwUpdateState:
        return updater.state();
    default:
        return QVariant();
    }
}

bool DevicesListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= d->rows.size())
        return false;

    Row& row = d->rows[index.row()];
    switch (role) {
    // The name is only requested here. The row's DisplayName changes when deviceNameChanged comes
    // back through a follower, which exists only after an entry into IsReady, so nothing is
    // emitted now.
    case DisplayName:
        row.controller->commonSettings()->setDeviceName(value);
        return true;
    case ShowInfo:
        // Reported at once and on every write, even when the value is the same: two writes of true
        // give two reports.
        row.showInfo = value.toBool();
        Q_EMIT dataChanged(index, index, {ShowInfo});
        return true;
    case IsIdentification:
        row.controller->commonSettings()->setTriggerIdentifyState(value);
        return true;
    case DevController:
        // LOG_FATAL ends the program, so the return after it is not reached; the same holds for
        // each read-only case below.
        LOG_FATAL << "Controller is read-only role";
        return false;
    case UID:
        LOG_FATAL << "UID is read-only role";
        return false;
    case SerialNumber:
        LOG_FATAL << "Serial number is read-only role";
        return false;
    case IP:
        LOG_FATAL << "IP is read-only role";
        return false;
    case DeviceModel:
        LOG_FATAL << "Model is read-only role";
        return false;
    case FwDate:
        LOG_FATAL << "Firmware date is read-only role";
        return false;
    case DeviceState:
        LOG_FATAL << "Device state is read-only role";
        return false;
    case IsBusy:
        LOG_FATAL << "Busy is read-only role";
        return false;
    case CanonicalName:
        LOG_FATAL << "CanonicalName is read-only role";
        return false;
    case NeedsFwUpdate:
        LOG_FATAL << "Needs fw update is read-only role";
        return false;
    case FwUpdateState:
        LOG_FATAL << "Fw update state is read-only role";
        return false;
    default:
        // Not one of ours: nothing to change.
        return true;
    }
}

QHash<int, QByteArray> DevicesListModel::roleNames() const
{
    // The property names that QML delegates use. The role values run from Qt::UserRole (256) up to
    // 269, in enum order.
    return {
        {DisplayName, QByteArrayLiteral("displayName")},
        {DevController, QByteArrayLiteral("devController")},
        {UID, QByteArrayLiteral("uid")},
        {SerialNumber, QByteArrayLiteral("serialNumber")},
        {IP, QByteArrayLiteral("ip")},
        {DeviceModel, QByteArrayLiteral("deviceModel")},
        {FwDate, QByteArrayLiteral("fwDate")},
        {ShowInfo, QByteArrayLiteral("showInfo")},
        {DeviceState, QByteArrayLiteral("deviceState")},
        {IsIdentification, QByteArrayLiteral("isIdentification")},
        {IsBusy, QByteArrayLiteral("isBusy")},
        {CanonicalName, QByteArrayLiteral("canonicalName")},
        {NeedsFwUpdate, QByteArrayLiteral("needsFwUpdate")},
        {FwUpdateState, QByteArrayLiteral("fwUpdateState")},
    };
}

void DevicesListModel::onLoadAllDevices()
{
    LOG_INFO << "Loading all devices";
    DevicesList* list = DevicesList::instance();
    // Precondition: DevicesList's instance already exists.
    LOG_ASSERT(list) << "the device list is made before the devices list model";
    const QList<DeviceControllerPtr> controllers = list->devices();
    for (const DeviceControllerPtr& controller : controllers)
        onDeviceAdded(controller);
    LOG_INFO << "All devices loaded";
}

void DevicesListModel::onDeviceAdded(const DeviceControllerPtr& controller)
{
    LOG_INFO << "Adding device: " << canonicalNameText(*controller) << ", "
             << controller->stateHandler()->state();

    // New rows always go at the end, so row order follows announcement order.
    const int row = d->rows.size();
    beginInsertRows(QModelIndex(), row, row);
    d->rows.append(Row{controller, false, {}});
    const DeviceControllerWPtr weak = controller;
    // Queued, and capturing only a weak pointer, so the connection keeps no controller alive and a
    // state change reaches the row one event-loop pass later. This follower is not in
    // row.followers; only disconnectFeatures cuts it.
    connect(
        controller->stateHandler(), &StateHandler::stateChanged, this,
        [this, weak] { onStateChanged(weak); }, Qt::QueuedConnection);
    endInsertRows();
    LOG_INFO << "Device added";
}

void DevicesListModel::onDeviceRemoved(const DeviceControllerPtr& controller)
{
    LOG_INFO << "Removing device";
    // Precondition: the controller has a row; otherwise getIndex logs a fatal error.
    const int row = getIndex(controller.get());
    beginRemoveRows(QModelIndex(), row, row);
    // Holds a share until the function returns, so the controller outlives removeAt and
    // endRemoveRows even when the row held the last share.
    const DeviceControllerPtr kept = d->rows.at(row).controller;
    // Cuts every connection before the row goes, so nothing new is queued for it. Notifications
    // already queued are dropped by the row checks in onStateChanged and reportChanged.
    disconnectFeatures(kept.get());
    d->rows.removeAt(row);
    endRemoveRows();
    LOG_INFO << "Device removed";
}

void DevicesListModel::onStateChanged(const DeviceControllerWPtr& weak)
{
    // The controller is already destroyed, so there is nothing to report.
    const DeviceControllerPtr controller = weak.lock();
    if (!controller)
        return;

    const StateHandler::DeviceState state = controller->stateHandler()->state();
    LOG_INFO << "Device " << canonicalNameText(*controller) << " changed state: " << state;

    // A notification queued before the row was removed.
    if (d->rowOf(controller.get()) < 0)
        return;
    const QModelIndex changed = index(getIndex(controller.get()));

    // ConnectingError ends all following, this state follower included, so a later return to
    // IsReady goes unheard. IsReady rebuilds the followers and reports all roles through an empty
    // roles list. Any other state reports only DeviceState.
    switch (state) {
    case StateHandler::ConnectingError:
        disconnectFeatures(controller.get());
        Q_EMIT dataChanged(changed, changed, {DeviceState});
        break;
    case StateHandler::IsReady:
        connectFeatures(controller.get());
        Q_EMIT dataChanged(changed, changed);
        break;
    default:
        Q_EMIT dataChanged(changed, changed, {DeviceState});
        break;
    }
}

void DevicesListModel::reportChanged(const DeviceControllerWPtr& weak, const QVector<int>& roles)
{
    const DeviceControllerPtr controller = weak.lock();
    // A notification queued before the row was removed.
    if (!controller || d->rowOf(controller.get()) < 0)
        return;
    const QModelIndex changed = index(getIndex(controller.get()));
    // Every follower made in connectFeatures lands here, with its roles captured at connection
    // time.
    Q_EMIT dataChanged(changed, changed, roles);
}

int DevicesListModel::getIndex(const DeviceController* controller)
{
    LOG_VERB << "Getting index for " << controller;
    // Used where a missing row is a programming error; callers that can meet one check rowOf
    // first.
    const int row = d->rowOf(controller);
    if (row < 0)
        LOG_FATAL << "Failed to get index for " << controller;
    return row;
}

void DevicesListModel::connectFeatures(DeviceController* controller)
{
    // Precondition: the controller has a row, which onStateChanged checks just before calling
    // this.
    Row& row = d->rows[d->rowOf(controller)];
    // The old followers go first, so a second entry into IsReady replaces them rather than
    // doubling them, and each signal still reports once.
    for (const QMetaObject::Connection& connection : qAsConst(row.followers))
        disconnect(connection);
    row.followers.clear();

    const DeviceControllerWPtr weak = row.controller;
    // row is captured by reference and stays valid only while rows is not changed, which holds
    // throughout this function.
    const auto follow = [this, weak, &row](const auto* sender, auto signal, QVector<int> roles) {
        row.followers.append(connect(
            sender, signal, this, [this, weak, roles] { reportChanged(weak, roles); },
            Qt::QueuedConnection));
    };

    // ipChanged is not followed; the IP role is read afresh on every data call.
    const DeviceCommonSettingsSubcontroller* common = controller->commonSettings();
    const ModeController* modes = controller->modeController();
    const FwDeviceUpdater* updater = controller->updater();
    // A second follower of the state, beside the one made in onDeviceAdded: while following, each
    // state change yields a DeviceState report and an IsBusy report.
    follow(controller->stateHandler(), &StateHandler::stateChanged, {IsBusy});
    follow(modes, &ModeController::switchModeInProcessingChanged, {IsBusy});
    follow(modes, &ModeController::applySnapshotInProcessingChanged, {IsBusy});
    // Initialising the common settings changes every role that had a placeholder at once.
    follow(common, &SubcontrollerBase::initializedChanged,
           {DisplayName, UID, SerialNumber, DeviceModel, FwDate});
    follow(common, &DeviceCommonSettingsSubcontroller::deviceNameChanged, {DisplayName});
    follow(common, &DeviceCommonSettingsSubcontroller::serialNumberChanged, {UID, SerialNumber});
    follow(common, &DeviceCommonSettingsSubcontroller::modelNameChanged, {DeviceModel});
    follow(common, &DeviceCommonSettingsSubcontroller::triggerIdentifyStateChanged,
           {IsIdentification});
    follow(common, &DeviceCommonSettingsSubcontroller::canonicalNameChanged, {CanonicalName});
    follow(updater, &FwDeviceUpdater::fwDateChanged, {FwDate});
    follow(updater, &FwDeviceUpdater::stateChanged, {FwUpdateState});
}

void DevicesListModel::disconnectFeatures(DeviceController* controller)
{
    // Every connection to the model goes, the state follower's included.
    disconnect(controller, nullptr, this, nullptr);
    disconnect(controller->stateHandler(), nullptr, this, nullptr);
    disconnect(controller->commonSettings(), nullptr, this, nullptr);
    disconnect(controller->settings(), nullptr, this, nullptr);
    disconnect(controller->modeController(), nullptr, this, nullptr);
    disconnect(controller->updater(), nullptr, this, nullptr);

    // The connections are already cut above; clearing only drops their stale handles.
    const int row = d->rowOf(controller);
    if (row >= 0)
        d->rows[row].followers.clear();
}
