/*
 * Waits until every loudspeaker named in a snapshot's deviceConfigs has appeared in a device model
 * and reports IsReady, or until a timeout, and then emits finished. The constructor collects the
 * uids. start seeds the seen uids from the model's existing rows, follows later row inserts, and
 * re-checks readiness on each insert and each poll tick.
 */
#include <L11-snapshots-controller/watchdevicesinsnapshot.h>

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <logging/log.h>

#include <QAbstractItemModel>

LOG_MODULE("WatchDevicesInSnapshot")

namespace velt {

WatchDevicesInSnapshot::WatchDevicesInSnapshot(QAbstractItemModel& model, QJsonValue snapshot,
                                               std::chrono::milliseconds pollInterval)
    : m_model(model)
    , m_pollInterval(pollInterval)
{
    AudioSystemController::SnapshotData data;
    // The keys of deviceConfigs are uid strings. If there are no configs, the set stays empty and
    // start finishes at once.
    AudioSystemController::SnapshotData::fromJson(data, snapshot);
    for (auto it = data.deviceConfigs.cbegin(); it != data.deviceConfigs.cend(); ++it)
        m_snapshotUids.insert(UidType::fromString(it.key()));
}

WatchDevicesInSnapshot::~WatchDevicesInSnapshot() = default;

void WatchDevicesInSnapshot::start(int timeoutMs)
{
    // These connections are made before the first check, because verifyIfDevicesReady can emit
    // allDevicesReady synchronously inside start. Both the timeout path and the ready path end in
    // finish.
    connect(this, &WatchDevicesInSnapshot::timeout, this, [this] {
        LOG_INFO << "TIMEOUT";
        finish();
    });
    connect(this, &WatchDevicesInSnapshot::allDevicesReady, this, [this] {
        LOG_INFO << "ALL DEVICES READY";
        finish();
    });
    connect(&m_pollTimer, &QTimer::timeout, this, &WatchDevicesInSnapshot::verifyIfDevicesReady);
    connect(&m_timeoutTimer, &QTimer::timeout, this, &WatchDevicesInSnapshot::timeout);

    m_timeoutTimer.setSingleShot(true);
    m_pollTimer.setInterval(m_pollInterval);
    m_timeoutTimer.start(timeoutMs);
    m_pollTimer.start();

    connect(&m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) {
                addDevicesInRange(m_model, first, last);
                verifyIfDevicesReady();
            });
    // For an empty model rowCount is 0, so last is -1 and addDevicesInRange ignores the range.
    addDevicesInRange(m_model, 0, m_model.rowCount() - 1);
    verifyIfDevicesReady();
}

void WatchDevicesInSnapshot::verifyIfDevicesReady()
{
    // Presence in the model is checked first, then each controller's state in DevicesList. Any
    // missing uid or non-ready controller returns and waits for the next poll or insert.
    for (const UidType& uid : qAsConst(m_snapshotUids)) {
        if (!m_seenUids.contains(uid))
            return;
    }
    DevicesList* devices = Singleton<DevicesList>::instance();
    for (const UidType& uid : qAsConst(m_snapshotUids)) {
        const DeviceControllerPtr controller = devices ? devices->getDeviceCtrl(uid) : nullptr;
        if (!controller || controller->stateHandler()->state() != StateHandler::IsReady)
            return;
    }
    m_pollTimer.stop();
    m_timeoutTimer.stop();
    emit allDevicesReady();
}

void WatchDevicesInSnapshot::addDevicesInRange(QAbstractItemModel& model, int first, int last)
{
    if (first < 0 || first > last)
        return;
    // The role is looked up by name. Without a "uid" role, key returns 0, the display role.
    const int role = model.roleNames().key(QByteArrayLiteral("uid"), 0);
    const int uidType = qMetaTypeId<UidType>();
    for (int row = first; row <= last; ++row) {
        QVariant value = model.data(model.index(row, 0), role);
        UidType uid;
        // A value that is neither a UidType nor convertible leaves uid default-constructed, and
        // that value is inserted too.
        if (value.userType() == uidType)
            uid = value.value<UidType>();
        else if (value.convert(uidType))
            uid = value.value<UidType>();
        m_seenUids.insert(uid);
    }
}

void WatchDevicesInSnapshot::finish()
{
    m_pollTimer.stop();
    // Disconnecting the model and the timeout timer stops any later insert or timeout from
    // reaching verifyIfDevicesReady or finish again.
    disconnect(&m_model, nullptr, this, nullptr);
    disconnect(&m_timeoutTimer, nullptr, this, nullptr);
    emit finished();
}

} // namespace velt
