/*
 * Presents the extended devices list of online, ready, up-to-date loudspeakers, with an extra
 * first row that stands for no selection. The constructor forwards each reset, insertion, removal
 * and data change of that source with row numbers shifted down by one, so views see a consistent
 * model. data answers row 0 itself for three roles and reads every other row from the source row
 * above it. setData writes only the identification role through to the source.
 */
#include <L09-c-soundid-controller/availabledevicelistmodel.h>

#include <L08-extended-devices-lists/extendeddeviceslists.h>

#include <logging/log.h>

LOG_MODULE("SoundIdModels")

namespace {

// Every accessor goes through this call, so the model keeps no pointer of its own to the source.
QAbstractItemModel* sourceList()
{
    return ExtendedDevicesLists::instance()->onlineInSystemReadyAndUpToDateFw();
}

} // namespace

AvailableDeviceListModel::AvailableDeviceListModel()
{
    // Every source row is one row further down here.
    QAbstractItemModel* source = sourceList();
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    connect(source, &QAbstractItemModel::modelReset, this, [this] { endResetModel(); });
    connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex& parent, int first, int last) {
                // A source insertion at rows 0..2 is announced here as rows 1..3, which keeps row
                // 0 as the placeholder.
                beginInsertRows(parent, first + 1, last + 1);
            });
    connect(source, &QAbstractItemModel::rowsInserted, this, [this] { endInsertRows(); });
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex& parent, int first, int last) {
                beginRemoveRows(parent, first + 1, last + 1);
            });
    connect(source, &QAbstractItemModel::rowsRemoved, this, [this] { endRemoveRows(); });
    connect(source, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QVector<int>& roles) {
                emit dataChanged(index(topLeft.row() + 1, 0), index(bottomRight.row() + 1, 0),
                                 roles);
            });
}

AvailableDeviceListModel::~AvailableDeviceListModel() = default;

int AvailableDeviceListModel::rowCount(const QModelIndex&) const
{
    // Because of the extra row, an empty source still gives one row.
    return onlineInSysDevices()->rowCount() + 1;
}

QHash<int, QByteArray> AvailableDeviceListModel::roleNames() const
{
    return onlineInSysDevices()->roleNames();
}

QVariant AvailableDeviceListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (index.row() == 0) {
        // The role numbers come from the source, so row 0 is matched by role name. Any other role
        // gives an invalid QVariant.
        const QByteArray name = roleNames().value(role);
        if (name == "displayName")
            return QStringLiteral("Not selected");
        if (name == "isIdentification")
            return false;
        if (name == "internalId")
            return QString(QLatin1String(""));
        return QVariant();
    }
    const QAbstractItemModel* source = onlineInSysDevices();
    // Row n of this model reads row n - 1, column 0, of the source.
    return source->data(source->index(index.row() - 1, 0), role);
}

bool AvailableDeviceListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // The placeholder row cannot be written, and isIdentification is the only source role passed
    // on.
    if (!index.isValid() || index.row() == 0)
        return false;
    if (roleNames().value(role) != "isIdentification")
        return false;
    QAbstractItemModel* source = onlineInSysDevices();
    return source->setData(source->index(index.row() - 1, 0), value, role);
}

QAbstractItemModel* AvailableDeviceListModel::onlineInSysDevices()
{
    return sourceList();
}

const QAbstractItemModel* AvailableDeviceListModel::onlineInSysDevices() const
{
    return sourceList();
}
