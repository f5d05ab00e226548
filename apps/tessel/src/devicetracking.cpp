/*
 * Keeps one record per device row of an item model. It adds records for rows present at
 * construction and for inserted rows, and drops them just before rows are removed. Row data is
 * read through roles looked up by name. Records, keyed by uid, hold the model name and the
 * selected input; a connection to each controller's inputChanged keeps the input current. Adding a
 * device emits deviceAdded and logs an analytics event, and sendUsageSummary() turns the records
 * into analytics user data.
 */
#include "devicetracking.h"

#include <L05-device-controller/modecontroller.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>

#include <L01-base-types/uidtype.h>

#include <common/analytics.h>

#include <logging/log.h>

#include <QAbstractItemModel>

#include <map>
#include <string>

LOG_MODULE("DeviceTracking")

namespace velt {

namespace {

namespace Vocabulary = AnalyticsVocabulary;

int roleOf(const QAbstractItemModel& model, const QByteArray& name)
{
    // Gives 0 when the model has no role of that name.
    return model.roleNames().key(name, 0);
}

QString uidAt(const QAbstractItemModel& model, int row, int uidRole)
{
    const QVariant value = model.data(model.index(row, 0), uidRole);
    if (value.canConvert<UidType>())
        return value.value<UidType>().toString();
    // Every row whose uid cannot be converted gets the same key, the text of a default UidType.
    return UidType().toString();
}

int inputOf(const DeviceController& controller)
{
    return controller.modeController()->input().toInt();
}

} // namespace

DeviceTracking::DeviceTracking(QAbstractItemModel& model)
{
    // For an empty model this passes 0 and -1, which addDevicesInRange ignores.
    addDevicesInRange(model, 0, model.rowCount() - 1);
    connect(&model, &QAbstractItemModel::rowsInserted, this,
            [this, &model](const QModelIndex&, int first, int last) {
                addDevicesInRange(model, first, last);
            });
    // Connected to the "about to be" signal so the removed rows' uids can still be read.
    connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this, &model](const QModelIndex&, int first, int last) {
                removeDevicesInRange(model, first, last);
            });
}

DeviceTracking::~DeviceTracking() = default;

void DeviceTracking::addDevicesInRange(const QAbstractItemModel& model, int first, int last)
{
    if (first < 0 || first > last)
        return;
    const int controllerRole = roleOf(model, QByteArrayLiteral("devController"));
    const int uidRole = roleOf(model, QByteArrayLiteral("uid"));
    for (int row = first; row <= last; ++row) {
        const DeviceControllerPtr controller =
            model.data(model.index(row, 0), controllerRole).value<DeviceControllerPtr>();
        // Rows without a controller are not tracked at all.
        if (controller)
            addDevice(uidAt(model, row, uidRole), controller);
    }
}

void DeviceTracking::removeDevicesInRange(const QAbstractItemModel& model, int first, int last)
{
    const int uidRole = roleOf(model, QByteArrayLiteral("uid"));
    for (int row = first; row <= last; ++row)
        removeDevice(uidAt(model, row, uidRole));
}

void DeviceTracking::addDevice(const UID& uid, const DeviceControllerPtr& controller)
{
    // A duplicate uid adds no second connection, signal or analytics event.
    if (m_devices.contains(uid))
        return;

    QString modelName = controller->commonSettings()->modelName().toString();
    if (modelName.isEmpty())
        modelName = QStringLiteral("?");
    const int input = inputOf(*controller);

    // The lambda holds only a weak pointer, so it never keeps the controller alive; if the record
    // is gone, the update is skipped.
    const std::weak_ptr<DeviceController> weak = controller;
    connect(controller->modeController(), &ModeController::inputChanged, this, [this, uid, weak] {
        const DeviceControllerPtr device = weak.lock();
        if (!device)
            return;
        const auto record = m_devices.find(uid);
        if (record != m_devices.end())
            record->input = inputOf(*device);
    });

    // The record is inserted before the signal, so slots already see the device in devices().
    m_devices.insert(uid, TrackedDevice{modelName, input});
    Q_EMIT deviceAdded(uid);
    LOG_INFO << "Device tracking added for " << uid << " (" << modelName << ")";

    // An input of 1 is reported as RCA, and any other value as XLR.
    Analytics::instance()->logEvent(
        Vocabulary::DeviceAddedEvent,
        {{Vocabulary::DeviceModel, modelName.toStdString()},
         {Vocabulary::DeviceInput, input == 1 ? Vocabulary::InputRca : Vocabulary::InputXlr}},
        1, 1, 0);
}

void DeviceTracking::removeDevice(const UID& uid)
{
    // The signal fires only when a record was actually removed.
    if (m_devices.remove(uid) > 0)
        Q_EMIT deviceRemoved(uid);
}

QList<DeviceTracking::TrackedDevice> DeviceTracking::devices() const
{
    // QMap keeps its values in key order, hence uid order.
    return m_devices.values();
}

// For example, records {Wren, input 1} and {Heron, input 0} give devices 1=Heron and 2=Wren, RCA
// 1, XLR 1, and a setup of "Heron,Wren".
void sendUsageSummary(const QList<DeviceTracking::TrackedDevice>& devices, int systemDeviceCount,
                      const QString& systemMode)
{
    QStringList models;
    int rcaCount = 0;
    int xlrCount = 0;
    for (const DeviceTracking::TrackedDevice& device : devices) {
        models.append(device.modelName);
        if (device.input == 1)
            ++rcaCount;
        else
            ++xlrCount;
    }
    // The sort is case-sensitive, so uppercase names sort before lowercase ones.
    models.sort(Qt::CaseSensitive);

    Analytics* analytics = Analytics::instance();
    int number = 1;
    for (const QString& model : qAsConst(models)) {
        analytics->logUserData(
            {{Vocabulary::DevicePrefix + std::to_string(number), model.toStdString()}});
        ++number;
    }
    analytics->logUserData({
        {Vocabulary::SystemDeviceCount, std::to_string(systemDeviceCount)},
        {Vocabulary::SystemDeviceInputCountRca, std::to_string(rcaCount)},
        {Vocabulary::SystemDeviceInputCountXlr, std::to_string(xlrCount)},
        {Vocabulary::SystemDeviceMode, systemMode.toStdString()},
        {Vocabulary::SystemSetup, models.join(QLatin1Char(',')).toStdString()},
    });
}

} // namespace velt
