/*
 * Holds the grid record in a Private object and edits it in place, announcing each change through
 * the list-model signals so that views follow. Additions and removals are reported as row changes,
 * position and group edits as dataChanged, and loading as a model reset. Rows are the item indices
 * of the record, and every lookup is a linear scan that returns the first match, so items that
 * share a uid or a cell are reached only through the first one. unpack vets a loaded layout before
 * it replaces the current one, then re-flows it to the current width.
 */
#include <L07-b-plugins-list-model/pluginslistmodel.h>

#include <common/qmlsingletonprovider.h>

#include <logging/log.h>
#include <serialisation/structio.h>

#include <QQmlEngine>
#include <QScopeGuard>

#include <algorithm>
#include <exception>
#include <set>
#include <utility>

LOG_MODULE("PluginsListModel")

using PluginsListModelData::GridData;
using PluginsListModelData::Item;

namespace {

// Stored cells beyond this are damaged data; the bound keeps the re-flow's
// arithmetic far from overflowing.
constexpr int MaxStoredCoordinate = 65535;

// Empty rows a layout may hold beyond one row for each panel. Moving panels
// leaves a few; a damaged layout could ask the grid for a cell in every
// place up to a far row.
constexpr qint64 MaxSpareRows = 64;

// The cell's number in reading order. 64 bits: a width and a row that each
// fit an int need not fit one multiplied.
qint64 linearCell(const QPoint& position, int width)
{
    // For example, column 2 of row 3 at width 4 is cell 14.
    return qint64(position.y()) * width + position.x();
}

// Where a cell of a grid of the old width goes at the new width, keeping its
// reading order; the division truncates towards zero.
QPoint reflowedCell(const QPoint& position, int oldWidth, int newWidth)
{
    // Column 1 of row 2 at width 3 is cell 7; at width 2 that becomes column 1 of row 3.
    const qint64 cell = linearCell(position, oldWidth);
    return QPoint(int(cell % newWidth), int(cell / newWidth));
}

bool isStorable(const QPoint& cell)
{
    // Negative coordinates fail too, such as the off-grid cell that moveInsert parks an item on
    // while it shifts the others.
    return cell.x() >= 0 && cell.x() <= MaxStoredCoordinate && cell.y() >= 0 &&
        cell.y() <= MaxStoredCoordinate;
}

// Whether a loaded layout can be re-flowed to width and still be stored and
// loaded again (a row pushed beyond the limit would make the next load fail),
// with no more rows than its panels need.
bool isSound(const GridData& grid, int width)
{
    // The loaded width numbers the stored cells, and below 1 there is no reading order to keep;
    // resizeByWidth refuses such widths as well.
    if (grid.gridWidth < 1)
        return false;
    return std::all_of(grid.items.cbegin(), grid.items.cend(), [&](const Item& item) {
        if (!isStorable(item.position))
            return false;
        const qint64 cell = linearCell(item.position, grid.gridWidth);
        // The checks use the width the layout will be re-flowed to: with three panels, a cell that
        // lands on row 66 passes and one that lands on row 67 or beyond is rejected.
        return cell / width <= MaxStoredCoordinate && cell % width <= MaxStoredCoordinate &&
            cell / width < grid.items.size() + MaxSpareRows;
    });
}

QVector<int> toGroups(const QVariant& value)
{
    // A QVector<int> is taken as it is; a list counts only when every element converts to an int,
    // and anything else yields no groups at all.
    if (value.userType() == qMetaTypeId<QVector<int>>())
        return value.value<QVector<int>>();
    if (!value.canConvert<QVariantList>())
        return {};
    QVector<int> groups;
    const QVariantList list = value.toList();
    for (const QVariant& element : list) {
        bool ok = false;
        const int group = element.toInt(&ok);
        if (!ok)
            return {};
        groups.append(group);
    }
    return groups;
}

} // namespace

class PluginsListModel::Private
{
public:
    QPoint nextCell(const QPoint& position) const
    {
        // Wraps only from the last column: at width 3, (2,0) goes to (0,1) and (0,0) goes to
        // (1,0).
        if (position.x() + 1 == grid.gridWidth)
            return QPoint(0, position.y() + 1);
        return QPoint(position.x() + 1, position.y());
    }

    QPoint firstFreeCell() const
    {
        // Keyed by row, then column, to match the order of the scan below.
        std::set<std::pair<int, int>> occupied;
        for (const Item& item : grid.items)
            occupied.emplace(item.position.y(), item.position.x());
        // Ends because only finitely many cells are occupied, provided the width is at least 1,
        // which resizeByWidth and unpack keep.
        for (int y = 0;; ++y) {
            for (int x = 0; x < grid.gridWidth; ++x) {
                if (occupied.count({y, x}) == 0)
                    return QPoint(x, y);
            }
        }
    }

    // The model's whole state; the order of the items gives the rows.
    GridData grid;
};

PluginsListModel::PluginsListModel()
    : d(std::make_unique<Private>())
{
    LOG_DEBUG;
}

PluginsListModel::~PluginsListModel() = default;

void PluginsListModel::registerTypes(const char* uri)
{
    qmlRegisterSingletonType<PluginsListModel>(uri, 1, 0, "PluginsListModel",
                                               &qmlSingletonProvider<PluginsListModel>);
}

void PluginsListModel::addItem(UidType uid)
{
    LOG_DEBUG;
    addItemInPosition(uid, d->firstFreeCell());
}

void PluginsListModel::addItemInPosition(UidType uid, QPoint position)
{
    LOG_DEBUG;
    // The new item always becomes the last row.
    const int row = d->grid.items.size();
    beginInsertRows(QModelIndex(), row, row);
    d->grid.items.append(Item{uid, QString(), position, {}});
    endInsertRows();
}

void PluginsListModel::removeItem(UidType uid)
{
    LOG_DEBUG;
    // Only the first item with uid goes; any other item with the same uid stays.
    const std::optional<int> row = getItemIndex(uid);
    if (!row)
        return;
    beginRemoveRows(QModelIndex(), *row, *row);
    d->grid.items.removeAt(*row);
    endRemoveRows();
}

void PluginsListModel::swap(QPoint position1, QPoint position2)
{
    LOG_DEBUG;
    const std::optional<int> row1 = getItemIndex(position1);
    const std::optional<int> row2 = getItemIndex(position2);
    // Nothing changes unless both cells hold an item; when both are the same cell, the item stays
    // where it was.
    if (!row1 || !row2)
        return;
    d->grid.items[*row1].position = position2;
    d->grid.items[*row2].position = position1;
    // The signal spans every row between the two, which covers both changed ones.
    const auto [first, last] = std::minmax(*row1, *row2);
    Q_EMIT dataChanged(index(first), index(last), {PositionRole});
}

void PluginsListModel::move(QPoint source, QPoint destination)
{
    LOG_DEBUG;
    // Removing the item on the destination would take the moved item itself.
    if (source == destination)
        return;
    // An item on the destination goes even when no item stands on source.
    if (const std::optional<int> row = getItemIndex(destination)) {
        beginRemoveRows(QModelIndex(), *row, *row);
        d->grid.items.removeAt(*row);
        endRemoveRows();
    }
    // Looked up after the removal, since removing a lower row shifts the moved item's row down by
    // one.
    if (const std::optional<int> row = getItemIndex(source)) {
        d->grid.items[*row].position = destination;
        Q_EMIT dataChanged(index(*row), index(*row), {PositionRole});
    }
}

void PluginsListModel::insert(QPoint position, UidType uid, bool toRight)
{
    LOG_DEBUG;
}

void PluginsListModel::moveInsert(QPoint source, QPoint destination, bool toRight)
{
    LOG_DEBUG;
    const std::optional<int> moved = getItemIndex(source);
    if (!moved)
        return;
    // At width 3, toRight onto (2,0) targets (0,1).
    const QPoint target = toRight ? d->nextCell(destination) : destination;
    // Off the grid while the others make room, so that its cell counts as
    // free.
    d->grid.items[*moved].position = QPoint(-1, -1);
    QVector<int> changedRows;
    // For example, at width 3 with A on (0,0), B on (1,0) and C on (2,0), moving C onto (0,0)
    // first moves B to (2,0), the cell C left, then A to (1,0), and C lands on (0,0).
    if (getItemIndex(target))
        shiftPositionToRight(target, changedRows);
    changedRows.append(*moved);
    d->grid.items[*moved].position = target;
    // The changed rows need not be adjacent, so one signal spans from the lowest to the highest.
    const auto [first, last] = std::minmax_element(changedRows.cbegin(), changedRows.cend());
    Q_EMIT dataChanged(index(*first), index(*last), {PositionRole});
}

void PluginsListModel::shiftPositionToRight(const QPoint& position, QVector<int>& changedRows)
{
    LOG_DEBUG;
    // Reached only for an occupied cell, since both moveInsert and the recursion below check
    // first, so row always holds a value.
    const std::optional<int> row = getItemIndex(position);
    const QPoint next = d->nextCell(position);
    // The far end of the chain moves first, so that every cell it moves
    // onto is free.
    if (getItemIndex(next))
        shiftPositionToRight(next, changedRows);
    d->grid.items[*row].position = next;
    changedRows.append(*row);
}

void PluginsListModel::addToGroup(UidType uid, int groupId)
{
    LOG_DEBUG;
    const std::optional<int> row = getItemIndex(uid);
    if (!row)
        return;
    // Appended even when the item is already in that group.
    d->grid.items[*row].groups.append(groupId);
    Q_EMIT dataChanged(index(*row), index(*row), {GroupsRole});
}

void PluginsListModel::removeFromGroup(UidType uid, int groupId)
{
    LOG_DEBUG;
    const std::optional<int> row = getItemIndex(uid);
    // removeOne takes out only the first occurrence of groupId; when there is none, no signal is
    // sent.
    if (!row || !d->grid.items[*row].groups.removeOne(groupId))
        return;
    Q_EMIT dataChanged(index(*row), index(*row), {GroupsRole});
}

void PluginsListModel::resizeByWidth(int newWidth)
{
    // Below 1 there would be no free cell for addItem to find.
    if (newWidth < 1 || newWidth == d->grid.gridWidth)
        return;
    resizeByWidthImpl(newWidth);
    // Every position may change, so the signal covers all rows; with no items there is no valid
    // range to report.
    if (!d->grid.items.isEmpty())
        Q_EMIT dataChanged(index(0), index(d->grid.items.size() - 1), {PositionRole});
}

void PluginsListModel::resizeByWidthImpl(int newWidth)
{
    // Each position is computed from the old width, which is replaced only after the loop.
    for (Item& item : d->grid.items)
        item.position = reflowedCell(item.position, d->grid.gridWidth, newWidth);
    d->grid.gridWidth = newWidth;
}

QJsonValue PluginsListModel::pack() const
{
    return StructIO::ssJsonSave(d->grid, true);
}

void PluginsListModel::unpack(const QJsonValue& value)
{
    LOG_DEBUG;
    // The scope guard pairs every beginResetModel with endResetModel, including the early returns
    // on failure.
    beginResetModel();
    const auto endReset = qScopeGuard([this] { endResetModel(); });
    // The width to keep, read before loading, since the stored record carries its own.
    const int width = d->grid.gridWidth;
    // Loaded into a separate record, so a failed load or a rejected layout leaves the current one
    // untouched.
    GridData loaded;
    try {
        StructIO::ssJsonLoad(value, loaded, true);
    } catch (const std::exception&) {
        LOG_ERROR << "PluginsListModel::unpack failed!";
        return;
    }
    if (!isSound(loaded, width)) {
        LOG_ERROR << "PluginsListModel::unpack failed!";
        return;
    }
    d->grid = std::move(loaded);
    // A stored width of 4 with an item on (3,1) gives cell 7; at a current width of 2 it lands on
    // (1,3), and the record takes the current width back.
    resizeByWidthImpl(width);
}

std::optional<int> PluginsListModel::getItemIndex(const QPoint& position) const
{
    const auto& items = d->grid.items;
    // The first match wins; nothing else decides between items that stand on the same cell.
    for (int row = 0; row < items.size(); ++row) {
        if (items.at(row).position == position)
            return row;
    }
    return std::nullopt;
}

std::optional<int> PluginsListModel::getItemIndex(UidType uid) const
{
    const auto& items = d->grid.items;
    for (int row = 0; row < items.size(); ++row) {
        if (items.at(row).uid == uid)
            return row;
    }
    return std::nullopt;
}

int PluginsListModel::rowCount(const QModelIndex&) const
{
    return d->grid.items.size();
}

QVariant PluginsListModel::data(const QModelIndex& index, int role) const
{
    // Out-of-range rows yield an invalid QVariant rather than reading past the items.
    if (!index.isValid() || index.row() < 0 || index.row() >= d->grid.items.size())
        return QVariant();
    const Item& item = d->grid.items.at(index.row());
    switch (role) {
    case UidRole:
        return item.uid.toVariant();
    case DisplayNameCacheRole:
        return item.displayName;
    case PositionRole:
        return item.position;
    case GroupsRole:
        return QVariant::fromValue(item.groups);
    default:
        return QVariant();
    }
}

bool PluginsListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || index.row() >= d->grid.items.size())
        return false;
    Item& item = d->grid.items[index.row()];
    switch (role) {
    case UidRole:
        // As the header states, writing this role ends the program, so the uid is never rewritten.
        LOG_FATAL << "UID is read-only role";
        return false;
    case DisplayNameCacheRole:
        item.displayName = value.toString();
        Q_EMIT dataChanged(index, index, {DisplayNameCacheRole});
        return true;
    case PositionRole:
        LOG_FATAL << "Position is read-only role";
        return false;
    case GroupsRole:
        // A value that does not convert clears the item's groups, and the change is still
        // announced.
        item.groups = toGroups(value);
        Q_EMIT dataChanged(index, index, {GroupsRole});
        return true;
    // Roles the model does not know are reported as written while nothing changes.
    default:
        return true;
    }
}

QHash<int, QByteArray> PluginsListModel::roleNames() const
{
    return {
        {UidRole, QByteArrayLiteral("uid")},
        {DisplayNameCacheRole, QByteArrayLiteral("displayNameCache")},
        {PositionRole, QByteArrayLiteral("position")},
        {GroupsRole, QByteArrayLiteral("groups")},
    };
}
