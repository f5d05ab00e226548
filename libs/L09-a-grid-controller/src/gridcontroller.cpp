/*
 * Keeps two hash indexes over the source list, row to cell and cell to row, so that each cell
 * query is one lookup followed by one read of a role of that row. The constructor and
 * onAfterReset() build them from scratch through rebuildIndex(), which also resolves the six role
 * numbers by name and decides validity. The insert, remove and data-change slots patch the indexes
 * row by row, renumber later rows, and hand the touched cells to finishChange(), which chooses
 * between cellChanged() per cell and a size change with configurationChanged(). Mode connections
 * to a loudspeaker's mode controller are made when a row is indexed or its source turns online,
 * and dropped before removal, before reset, or when the source turns to anything else.
 */
#include <L09-a-grid-controller/gridcontroller.h>

#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L05-device-controller/modecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <logging/log.h>
#include <qml-helpers/qmlutils.h>

#include <QAbstractItemModel>
#include <QQmlEngine>
#include <QVector>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>

// The module name under which the tests pick these log lines out.
LOG_MODULE("GridController")

namespace {

// The cell's x rotated by half a word against its y, so that neighbouring
// cells of one column and of one row spread alike.
struct CellHash
{
    std::size_t operator()(const QPoint& cell) const noexcept
    {
        // The cast to unsigned keeps the shifts defined for negative coordinates; e.g. (1, 2)
        // hashes to 0x10000 ^ 2 = 0x10002, while (2, 1) gives 0x20001.
        const quint32 x = quint32(cell.x());
        return std::size_t(((x << 16) | (x >> 16)) ^ quint32(cell.y()));
    }
};

struct RowHash
{
    // The row number itself serves as its hash.
    std::size_t operator()(int row) const noexcept { return std::size_t(row); }
};

// Column first, then row.
struct CellOrder
{
    bool operator()(const QPoint& a, const QPoint& b) const
    {
        // It orders the touched set in onDataChanged(), so (0, 1) is announced before (1, 0).
        return a.x() < b.x() || (a.x() == b.x() && a.y() < b.y());
    }
};

using CellIndex = std::unordered_map<QPoint, int, CellHash>;
using RowIndex = std::unordered_map<int, QPoint, RowHash>;

// Only these two source values are told apart: any other value counts as offline for
// getCellDeviceController() and the mode connections, but is read like online by getMode().
constexpr int SourceOfflineInSystem = 2;
constexpr int SourceOnlineInSystem = 3;

} // namespace

// rows maps each indexed row to its cell; cells maps each occupied cell to the one row that claims
// it, so rows can hold more entries than cells when two rows share a cell.
class GridController::Private
{
public:
    // Role numbers resolved by name in rebuildIndex(); -1 marks a role the list lacks.
    struct Roles
    {
        int position = -1;
        int displayNameCache = -1;
        int uid = -1;
        int source = -1;
        int devController = -1;
        int deviceState = -1;
    };

    explicit Private(QAbstractItemModel* source)
        : model(source)
    {
        // Rehash as soon as the elements outnumber the buckets.
        cells.max_load_factor(1.0f);
        rows.max_load_factor(1.0f);
    }

    QVariant data(QAbstractItemModel& source, int row, int role) const
    {
        return source.data(source.index(row, 0), role);
    }

    QPoint readCell(QAbstractItemModel& source, int row) const
    {
        // A missing or non-point position converts to (0, 0), so such a row lands on the origin.
        return data(source, row, roles.position).toPoint();
    }

    // An occupied cell keeps its occupant.
    void insert(int row, const QPoint& cell)
    {
        // The row records its cell even when it loses the cell to an earlier occupant, so take()
        // still finds it.
        rows[row] = cell;
        cells.emplace(cell, row);
    }

    // The cell the row stood on, if it was indexed.
    std::optional<QPoint> take(int row)
    {
        const auto found = rows.find(row);
        if (found == rows.end())
            return std::nullopt;
        const QPoint cell = found->second;
        rows.erase(found);
        // Another row may claim the same cell; it stays where it is.
        const auto occupant = cells.find(cell);
        if (occupant != cells.end() && occupant->second == row)
            cells.erase(occupant);
        return cell;
    }

    // Both indexes again, every row number passed through shift.
    template <typename Shift>
    void renumber(Shift shift)
    {
        // Built anew rather than rekeyed in place, because a shifted key could collide with a row
        // not yet shifted; shift must be one-to-one on the kept rows, or emplace drops one. E.g.
        // inserting two rows at 1 maps rows 0, 1, 2 to 0, 3, 4.
        RowIndex newRows;
        newRows.max_load_factor(1.0f);
        newRows.reserve(rows.size());
        for (const auto& [row, cell] : rows)
            newRows.emplace(shift(row), cell);
        CellIndex newCells;
        newCells.max_load_factor(1.0f);
        newCells.reserve(cells.size());
        for (const auto& [cell, row] : cells)
            newCells.emplace(cell, shift(row));
        rows = std::move(newRows);
        cells = std::move(newCells);
    }

    std::optional<int> rowAt(const QPoint& cell) const
    {
        // Every cell query passes through here, so an invalid grid answers as if each cell were
        // empty.
        if (!valid)
            return std::nullopt;
        const auto found = cells.find(cell);
        if (found == cells.end())
            return std::nullopt;
        return found->second;
    }

    // Null when built over the in-system list, which sourceModel() looks up again on each call.
    QAbstractItemModel* const model;
    // Start at -1 so that calculateMinimalSize() in the constructor clamps the width to 0 instead
    // of keeping an earlier value.
    int width = -1;
    int height = -1;
    CellIndex cells;
    RowIndex rows;
    Roles roles;
    // Set only by rebuildIndex(): true when all six roles were found.
    bool valid = false;
};

namespace {

void connectModeChanges(GridController* grid, const QVariant& controllerValue)
{
    // A row whose devController does not yield a DeviceControllerPtr is left unconnected;
    // UniqueConnection lets a re-indexed row be connected again without doubling the signal.
    const DeviceControllerPtr controller = controllerValue.value<DeviceControllerPtr>();
    if (!controller)
        return;
    QObject::connect(controller->modeController(), &ModeController::modeChanged, grid,
                     &GridController::configurationChanged, Qt::UniqueConnection);
}

void disconnectModeChanges(GridController* grid, const DeviceControllerPtr& controller)
{
    // A null method drops every connection from that mode controller to this grid, whatever its
    // slot.
    if (controller)
        QObject::disconnect(controller->modeController(), &ModeController::modeChanged, grid,
                            nullptr);
}

} // namespace

GridController::GridController(QObject* parent)
    : GridController(initialize_base_tag{}, parent, nullptr)
{
}

GridController::GridController(QAbstractItemModel& model, QObject* parent)
    : GridController(initialize_base_tag{}, parent, &model)
{
}

GridController::GridController(initialize_base_tag, QObject* parent, QAbstractItemModel* model)
    : QObject(parent)
    , d(std::make_unique<Private>(model))
{
    // The index comes first, since the size is read off the indexed rows.
    rebuildIndex();
    const QSize size = calculateMinimalSize();
    d->width = size.width();
    d->height = size.height();
    // An invalid grid is still connected below, so its slots run and log each change they ignore.
    if (!d->valid)
        LOG_ERROR << "Invalid model used! (Wrong model roles?)";

    QAbstractItemModel* source = sourceModel();
    // With no list at all the grid stays unconnected, invalid and empty.
    if (!source)
        return;
    connect(source, &QAbstractItemModel::dataChanged, this, &GridController::onDataChanged);
    connect(source, &QAbstractItemModel::rowsInserted, this, &GridController::onAfterInserted);
    connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &GridController::onBeforeRemoved);
    connect(source, &QAbstractItemModel::rowsRemoved, this, &GridController::onAfterRemoved);
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &GridController::onBeforeReset);
    connect(source, &QAbstractItemModel::modelReset, this, &GridController::onAfterReset);
}

GridController::~GridController() = default;

void GridController::registerTypes(const char* uri)
{
    qmlRegisterType<GridController>(uri, 1, 0, "GridController");
}

int GridController::width() const
{
    return d->width;
}

int GridController::height() const
{
    return d->height;
}

QAbstractItemModel* GridController::sourceModel() const
{
    // Looked up on each call, so the grid reads whichever in-system list exists at that moment,
    // while its connections stay with the one found at construction.
    if (d->model)
        return d->model;
    const ExtendedDevicesLists* lists = ExtendedDevicesLists::instance();
    return lists ? lists->inSystem() : nullptr;
}

bool GridController::calculateValidity() const
{
    const Private::Roles& roles = d->roles;
    return roles.position >= 0 && roles.displayNameCache >= 0 && roles.uid >= 0 &&
        roles.source >= 0 && roles.devController >= 0 && roles.deviceState >= 0;
}

void GridController::rebuildIndex()
{
    QAbstractItemModel* source = sourceModel();
    // Cleared first, so a role that vanished across a reset reads as missing.
    d->roles = Private::Roles();
    if (source) {
        const QHash<int, QByteArray> names = source->roleNames();
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            const QByteArray& name = it.value();
            if (name == "position")
                d->roles.position = it.key();
            else if (name == "displayNameCache")
                d->roles.displayNameCache = it.key();
            else if (name == "uid")
                d->roles.uid = it.key();
            else if (name == "source")
                d->roles.source = it.key();
            else if (name == "devController")
                d->roles.devController = it.key();
            else if (name == "deviceState")
                d->roles.deviceState = it.key();
        }
    }
    d->valid = calculateValidity();
    // Emptied even for an invalid list, so an invalid grid indexes no rows.
    d->cells.clear();
    d->rows.clear();
    if (!d->valid)
        return;

    // Rows are indexed in order, so on a shared cell the lowest row keeps it.
    for (int row = 0, rows = source->rowCount(); row < rows; ++row) {
        d->insert(row, d->readCell(*source, row));
        connectModeChanges(this, d->data(*source, row, d->roles.devController));
    }
}

QSize GridController::calculateMinimalSize() const
{
    // The width never drops below the current one, clamped at zero, while the height comes from
    // the indexed rows alone; e.g. width 4 with rows at (0, 0) and (1, 2) gives 4 × 3.
    int width = std::max(d->width, 0);
    int height = 0;
    for (const auto& entry : d->rows) {
        width = std::max(width, entry.second.x() + 1);
        height = std::max(height, entry.second.y() + 1);
    }
    return QSize(width, height);
}

void GridController::setWidth(int width)
{
    // A different width is stored as given, even below the cells' needs, and announced with both
    // signals; the index is not touched.
    if (width == d->width)
        return;
    d->width = width;
    emit widthChanged(width);
    emit configurationChanged();
}

void GridController::setHeight(int height)
{
    // Only finishChange() calls it, with the height the indexed rows need.
    if (height == d->height)
        return;
    d->height = height;
    emit heightChanged(height);
    emit configurationChanged();
}

// The common end of every incremental change: the touched cells are
// announced one by one while the grid keeps its size; a new size instead
// tells every cell to read itself again.
void GridController::finishChange(const QVector<QPoint>& touched)
{
    const QSize minimal = calculateMinimalSize();
    // The width may exceed the cells' needs but the height must match them; e.g. width 2, height 1
    // and a new cell at (3, 0) give minimal 4 × 1, so the width grows to 4 and no cellChanged() is
    // sent.
    if (d->width >= minimal.width() && d->height == minimal.height()) {
        for (const QPoint& cell : touched)
            emit cellChanged(cell);
        return;
    }
    if (d->width < minimal.width()) {
        d->width = minimal.width();
        emit widthChanged(d->width);
        emit configurationChanged();
    }
    // setHeight() emits only on a different height, so growing just the width gives one
    // configurationChanged(), and growing both gives two.
    setHeight(minimal.height());
}

void GridController::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    if (!d->valid) {
        LOG_WARN << "Ignoring onDataChanged because GridController in invalid state";
        return;
    }
    const Private::Roles& read = d->roles;
    // An empty role list means any role may have changed.
    const bool interesting =
        roles.isEmpty() || std::any_of(roles.cbegin(), roles.cend(), [&read](int role) {
            return role == read.position || role == read.displayNameCache || role == read.uid ||
                role == read.source || role == read.devController || role == read.deviceState;
        });
    if (!interesting)
        return;

    QAbstractItemModel& source = *sourceModel();
    const int first = topLeft.row();
    const int last = bottomRight.row();

    // Mode connections follow only an explicit source change; a change listing no roles leaves
    // them as they are.
    if (roles.contains(read.source)) {
        for (int row = first; row <= last; ++row) {
            const QVariant controller = d->data(source, row, read.devController);
            if (d->data(source, row, read.source).toInt() == SourceOnlineInSystem)
                connectModeChanges(this, controller);
            else
                disconnectModeChanges(this, DeviceController::lockFromQVariant(controller));
        }
    }

    // Old and new cells go into one ordered set, so a cell both left and entered is announced
    // once, column first; e.g. moving a row from (0, 1) to (1, 0) touches (0, 1), then (1, 0).
    std::set<QPoint, CellOrder> touched;
    for (int row = first; row <= last; ++row) {
        // Every row of the range is taken before any is inserted again, so a row can move onto a
        // cell another row of the range has just left.
        if (const std::optional<QPoint> cell = d->take(row))
            touched.insert(*cell);
    }
    for (int row = first; row <= last; ++row) {
        const QPoint cell = d->readCell(source, row);
        d->insert(row, cell);
        touched.insert(cell);
    }
    finishChange(QVector<QPoint>(touched.cbegin(), touched.cend()));
}

void GridController::onAfterInserted(const QModelIndex& parent, int first, int last)
{
    Q_UNUSED(parent)
    if (!d->valid) {
        LOG_WARN << "Ignoring onAfterInserted because GridController in invalid state";
        return;
    }
    const int count = last - first + 1;
    // Later rows move first, freeing the numbers first..last; e.g. one row inserted at 0 over rows
    // 0 and 1 moves them to 1 and 2.
    d->renumber([first, count](int row) { return row >= first ? row + count : row; });

    QAbstractItemModel& source = *sourceModel();
    QVector<QPoint> touched;
    // The new rows are inserted after the existing ones, so they cannot take a cell already
    // occupied.
    for (int row = first; row <= last; ++row) {
        const QPoint cell = d->readCell(source, row);
        d->insert(row, cell);
        touched.append(cell);
        connectModeChanges(this, d->data(source, row, d->roles.devController));
    }
    finishChange(touched);
}

void GridController::onBeforeRemoved(const QModelIndex& parent, int first, int last)
{
    Q_UNUSED(parent)
    QAbstractItemModel* source = sourceModel();
    // Runs while the rows still exist, the last moment their controllers can be read; it needs
    // only the controller role, so it disconnects even over an invalid grid.
    if (!source || d->roles.devController < 0)
        return;
    for (int row = first; row <= last; ++row) {
        disconnectModeChanges(
            this,
            DeviceController::lockFromQVariant(d->data(*source, row, d->roles.devController)));
    }
}

void GridController::onAfterRemoved(const QModelIndex& parent, int first, int last)
{
    Q_UNUSED(parent)
    if (!d->valid) {
        LOG_WARN << "Ignoring onAfterRemoved because GridController in invalid state";
        return;
    }
    QVector<QPoint> touched;
    for (int row = first; row <= last; ++row) {
        // Taken while the removed rows still have their old numbers; a removed row that shared a
        // cell without owning it leaves the owner in place.
        if (const std::optional<QPoint> cell = d->take(row))
            touched.append(*cell);
    }
    const int count = last - first + 1;
    // E.g. removing rows 1 and 2 of five leaves row 0 and maps rows 3 and 4 to 1 and 2.
    d->renumber([last, count](int row) { return row > last ? row - count : row; });
    finishChange(touched);
}

void GridController::onBeforeReset()
{
    if (!d->valid)
        return;
    // Reads the controllers while the old contents still stand.
    QAbstractItemModel& source = *sourceModel();
    for (int row = 0, rows = source.rowCount(); row < rows; ++row) {
        disconnectModeChanges(
            this, DeviceController::lockFromQVariant(d->data(source, row, d->roles.devController)));
    }
}

void GridController::onAfterReset()
{
    // Unlike the incremental slots, only configurationChanged() is sent, with no size signals even
    // when the size changes, and no log line when the list turned invalid; the width still only
    // grows.
    rebuildIndex();
    const QSize size = calculateMinimalSize();
    d->width = size.width();
    d->height = size.height();
    emit configurationChanged();
}

DeviceControllerWPtr GridController::getCellDeviceController(QPoint cellPosition)
{
    const std::optional<int> row = d->rowAt(cellPosition);
    if (!row)
        return {};
    QAbstractItemModel& source = *sourceModel();
    if (d->data(source, *row, d->roles.source).toInt() != SourceOnlineInSystem)
        return {};
    return DeviceController::lockFromQVariant(d->data(source, *row, d->roles.devController));
}

UidType GridController::getCellUID(QPoint cellPosition)
{
    const std::optional<int> row = d->rowAt(cellPosition);
    if (!row)
        return {};
    return UidType::fromVariant(d->data(*sourceModel(), *row, d->roles.uid));
}

QString GridController::getName(QPoint cellPosition)
{
    const std::optional<int> row = d->rowAt(cellPosition);
    if (!row)
        return {};
    return d->data(*sourceModel(), *row, d->roles.displayNameCache).toString();
}

namespace {

// The row's device state, when it has one.
std::optional<int> stateOf(const QVariant& value)
{
    // An empty QVariant yields no state here instead of the 0 that toInt() would give.
    if (QmlUtils::instance()->isNull(value))
        return std::nullopt;
    return value.toInt();
}

} // namespace

bool GridController::isInitialized(QPoint cellPosition)
{
    // The cell is logged first and the answer last; an empty cell returns between the two.
    LOG_DEBUG << cellPosition;
    const std::optional<int> row = d->rowAt(cellPosition);
    if (!row)
        return false;
    const std::optional<int> state = stateOf(d->data(*sourceModel(), *row, d->roles.deviceState));
    const bool initialized = state && *state != StateHandler::Initializing;
    LOG_DEBUG << initialized;
    return initialized;
}

bool GridController::isMalfunction(QPoint cellPosition)
{
    LOG_DEBUG << cellPosition;
    const std::optional<int> row = d->rowAt(cellPosition);
    if (!row)
        return false;
    const std::optional<int> state = stateOf(d->data(*sourceModel(), *row, d->roles.deviceState));
    const bool malfunction =
        state && *state != StateHandler::Initializing && *state != StateHandler::IsReady;
    LOG_DEBUG << malfunction;
    return malfunction;
}

AudioSystemSettings::DeviceMode GridController::getMode(QPoint cellPosition)
{
    LOG_DEBUG << cellPosition;
    const std::optional<int> row = d->rowAt(cellPosition);
    if (!row)
        return AudioSystemSettings::Invalid;
    QAbstractItemModel& source = *sourceModel();
    // Only an offline source cuts the query short; any other source goes on to read the
    // controller.
    if (d->data(source, *row, d->roles.source).toInt() == SourceOfflineInSystem)
        return AudioSystemSettings::Invalid;
    const DeviceControllerPtr controller =
        DeviceController::lockFromQVariant(d->data(source, *row, d->roles.devController));
    // The mode passes over by its number, so the two enumerations must number their modes alike.
    const auto mode = controller ? static_cast<AudioSystemSettings::DeviceMode>(
                                       static_cast<qint32>(controller->modeController()->mode()))
                                 : AudioSystemSettings::Invalid;
    LOG_DEBUG << mode;
    return mode;
}
