/*
 * Joins two list models into one by a key role: rows of both models with equal keys become one
 * merged row, other rows stay alone, and a synthetic source role holds a bit mask of the parts
 * present (1 first, 2 second, 3 both). init builds a column layout and a row cache; afterwards the
 * on* handlers keep the cache, each MergedSource's row maps and the join index in step with source
 * inserts, removals and data changes. setData writes through to the owning model, and cells whose
 * part leaves take values from registered resetters. selfCheck verifies the cross-map invariants.
 */
#include "mergedlistmodel_p.h"

#include <QBuffer>
#include <QDataStream>
#include <QRegularExpression>
#include <QtQml/qqml.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace {

// Merged role ids are FirstRole plus a column position, so column 0 is Qt::UserRole.
constexpr int FirstRole = Qt::UserRole;

// Invalid and null keys never enter the join index, so rows with such keys never join.
bool isNullKey(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

// Only integer types count as role numbers; anything else, a double included, goes through
// roleName.
bool isNumber(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

// A role given by name, as Latin-1 bytes; a null array when the value names
// no role by name.
QByteArray roleName(const QVariant& value)
{
    if (value.userType() == QMetaType::QString)
        return value.toString().toLatin1();
    // Cuts at the first NUL, so the bytes k, e, y, NUL, x name key; a null array becomes empty so
    // it still counts as a name.
    if (value.userType() == QMetaType::QByteArray) {
        QByteArray name = value.toByteArray();
        const int zero = name.indexOf('\0');
        if (zero >= 0)
            name.truncate(zero);
        return name.isNull() ? QByteArray("") : name;
    }
    return QByteArray();
}

// A number must be one of the model's role ids; a name must match exactly one id, so a name used
// twice resolves to -1, as does any value that is neither.
int resolveRole(const QAbstractItemModel& model, const QVariant& spec)
{
    const QHash<int, QByteArray> names = model.roleNames();
    if (isNumber(spec)) {
        const int role = spec.toInt();
        return names.contains(role) ? role : -1;
    }
    const QByteArray name = roleName(spec);
    if (name.isNull())
        return -1;
    int found = -1;
    int count = 0;
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == name) {
            found = it.key();
            ++count;
        }
    }
    return count == 1 ? found : -1;
}

// The first value stored for a key wins; later inserts are ignored.
template <typename Key>
void insertIfAbsent(QHash<Key, int>& hash, const Key& key, int value)
{
    if (!hash.contains(key))
        hash.insert(key, value);
}

// Used by verify: prints what to stderr and terminates the process.
[[noreturn]] void consistencyFailed(const char* what)
{
    std::fprintf(stderr, "MergedListModel inconsistent: %s\n", what);
    std::abort();
}

void verify(bool condition, const char* what)
{
    if (!condition)
        consistencyFailed(what);
}

// Turns column positions into merged role ids in ascending order, so positions 4 and 1 become
// UserRole+1 and UserRole+4; duplicates are kept.
QVector<int> toRoles(QVector<int> positions)
{
    std::sort(positions.begin(), positions.end());
    for (int& position : positions)
        position += FirstRole;
    return positions;
}

} // namespace

// Hashes the QDataStream serialization of the key, which carries its type as well as its value.
uint qHash(const MergedKey& key, uint)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream stream(&buffer);
    stream << key.value;
    return qHash(bytes, 0);
}

// Orders resetter keys with QVariant's deprecated comparison; the warning is silenced only around
// this line.
bool MergedResetterKey::operator<(const MergedResetterKey& other) const
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    return value < other.value;
    QT_WARNING_POP
}

void MergedSource::clear()
{
    keyRole = -1;
    roleToPosition.clear();
    positionToRole.clear();
    rowToMerged.clear();
    mergedToRow.clear();
}

// Both directions keep an existing entry, so linking a source row or merged row that is already
// linked changes nothing.
void MergedSource::link(int sourceRow, int mergedRow)
{
    insertIfAbsent(rowToMerged, sourceRow, mergedRow);
    insertIfAbsent(mergedToRow, mergedRow, sourceRow);
}

// Removes both directions through the merged row stored for sourceRow; an unlinked row is ignored.
void MergedSource::unlink(int sourceRow)
{
    const auto it = rowToMerged.find(sourceRow);
    if (it == rowToMerged.end())
        return;
    mergedToRow.remove(it.value());
    rowToMerged.erase(it);
}

// Leaves the models, join roles and registeredResetters alone, so init can rebuild from them.
void MergedListModel::Private::clear()
{
    setUp = false;
    resetting = false;
    keyPosition = -1;
    sourcePosition = -1;
    for (MergedSource& source : sources)
        source.clear();
    roleNames.clear();
    rows.clear();
    joinIndex.clear();
    resetters.clear();
}

// Returns -1 for the number -1, the slot of the fallback resetter; a column for a number in range
// (UserRole+2 gives 2) or a known name; and INT_MIN for anything naming no column.
int MergedListModel::Private::resolvePosition(const QVariant& key) const
{
    if (isNumber(key)) {
        const int role = key.toInt();
        if (role == -1)
            return -1;
        const int position = role - FirstRole;
        return position >= 0 && position < roleNames.size() ? position : INT_MIN;
    }
    const QByteArray name = roleName(key);
    if (name.isNull())
        return INT_MIN;
    const int position = roleNames.indexOf(name);
    return position >= 0 ? position : INT_MIN;
}

void MergedListModel::Private::resolveResetter(const QVariant& key, const Resetter& resetter)
{
    // A key that names no role and an empty resetter are caller errors:
    // they never apply.
    const int position = resolvePosition(key);
    if (position == INT_MIN || !resetter)
        return;
    // The first resetter resolved for a column is kept; a later one for the same column does not
    // replace it.
    if (!resetters.contains(position))
        resetters.insert(position, resetter);
}

// Renames the later of two equal names, so first-model names keep priority over second-model
// names, and the appended source column is the one renamed if a model has a source role too. A
// name without the _mlm suffix gets _mlm1; one with it has its trailing number raised, so three
// copies of name become name, name_mlm1, name_mlm2. A rename can collide with a name already
// passed, so whole passes repeat until one changes nothing.
void MergedListModel::Private::makeNamesUnique()
{
    static const QRegularExpression suffix(QStringLiteral("_mlm\\d+$"));
    static const QRegularExpression digits(QStringLiteral("\\d+$"));
    bool changed = roleNames.size() >= 2;
    while (changed) {
        changed = false;
        for (int i = 1; i < roleNames.size(); ++i) {
            for (int j = 0; j < i; ++j) {
                while (roleNames[i] == roleNames[j]) {
                    changed = true;
                    const QString name = QString::fromLatin1(roleNames[i]);
                    if (!suffix.match(name).hasMatch()) {
                        roleNames[i] += "_mlm1";
                        continue;
                    }
                    const QRegularExpressionMatch number = digits.match(name);
                    const qulonglong next = number.captured().toULongLong() + 1;
                    roleNames[i] =
                        name.left(number.capturedStart()).toLatin1() + QByteArray::number(next);
                }
            }
        }
    }
}

// -1 for a null key or a key not in the index.
int MergedListModel::Private::findJoin(const QVariant& key) const
{
    if (isNullKey(key))
        return -1;
    return joinIndex.value(MergedKey{key}, -1);
}

// Keeps the first merged row registered for a key; null keys are not stored.
void MergedListModel::Private::addJoin(const QVariant& key, int mergedRow)
{
    if (!isNullKey(key))
        insertIfAbsent(joinIndex, MergedKey{key}, mergedRow);
}

void MergedListModel::Private::removeJoin(const QVariant& key, int mergedRow)
{
    // Only the row's own entry: with a key repeated in one model, the entry
    // may belong to another row.
    const auto it = joinIndex.find(MergedKey{key});
    if (it != joinIndex.end() && it.value() == mergedRow)
        joinIndex.erase(it);
}

// Moves source rows at or after first by delta in both maps: inserting two rows at 3 turns source
// row 5 into 7; removal passes the row after the gap and a negative delta, and the removed rows
// have to be unlinked first or their shifted keys would collide. Merged rows are untouched;
// rowToMerged is rebuilt because its keys change.
void MergedListModel::Private::shiftSourceRows(MergedSource& source, int first, int delta)
{
    QHash<int, int> rowToMerged;
    rowToMerged.reserve(source.rowToMerged.size());
    for (auto it = source.rowToMerged.cbegin(); it != source.rowToMerged.cend(); ++it)
        rowToMerged.insert(it.key() >= first ? it.key() + delta : it.key(), it.value());
    source.rowToMerged = rowToMerged;
    for (auto it = source.mergedToRow.begin(); it != source.mergedToRow.end(); ++it) {
        if (it.value() >= first)
            it.value() += delta;
    }
}

// After merged row row is gone, every merged index above it in both sources and in the join index
// moves down by one; entries naming row itself must already be removed.
void MergedListModel::Private::closeMergedGap(int row)
{
    for (MergedSource& source : sources) {
        QHash<int, int> mergedToRow;
        mergedToRow.reserve(source.mergedToRow.size());
        for (auto it = source.mergedToRow.cbegin(); it != source.mergedToRow.cend(); ++it)
            mergedToRow.insert(it.key() > row ? it.key() - 1 : it.key(), it.value());
        source.mergedToRow = mergedToRow;
        for (auto it = source.rowToMerged.begin(); it != source.rowToMerged.end(); ++it) {
            if (it.value() > row)
                --it.value();
        }
    }
    for (auto it = joinIndex.begin(); it != joinIndex.end(); ++it) {
        if (it.value() > row)
            --it.value();
    }
}

MergedListModel::MergedListModel(QObject* parent)
    : QAbstractListModel(parent)
    , d(std::make_unique<Private>())
{
}

MergedListModel::~MergedListModel() = default;

void MergedListModel::registerTypes()
{
    qmlRegisterType<MergedListModel>("QtTools", 1, 0, "MergedListModel");
}

QAbstractListModel* MergedListModel::model1() const
{
    return d->sources[0].model;
}

QAbstractListModel* MergedListModel::model2() const
{
    return d->sources[1].model;
}

QVariant MergedListModel::joinRole1() const
{
    return d->sources[0].joinRole;
}

QVariant MergedListModel::joinRole2() const
{
    return d->sources[1].joinRole;
}

void MergedListModel::setJoinRole1(const QVariant& value)
{
    setJoinRole(0, value);
}

void MergedListModel::setJoinRole2(const QVariant& value)
{
    setJoinRole(1, value);
}

void MergedListModel::setModel1(QAbstractListModel* value)
{
    setModel(0, value);
}

void MergedListModel::setModel2(QAbstractListModel* value)
{
    setModel(1, value);
}

// Any change rebuilds the whole cache through init before the change signal.
void MergedListModel::setJoinRole(int n, const QVariant& value)
{
    MergedSource& source = d->sources[n];
    if (source.joinRole == value)
        return;
    source.joinRole = value;
    init();
    if (n == 0)
        Q_EMIT joinRole1Changed(value);
    else
        Q_EMIT joinRole2Changed(value);
}

// The old model is disconnected before init, which rebuilds from the new pair.
void MergedListModel::setModel(int n, QAbstractListModel* value)
{
    MergedSource& source = d->sources[n];
    if (source.model == value)
        return;
    if (source.model)
        disconnect(source.model, nullptr, this, nullptr);
    source.model = value;
    init();
    emitModelChanged(n);
}

void MergedListModel::emitModelChanged(int n)
{
    if (n == 0)
        Q_EMIT model1Changed(d->sources[0].model);
    else
        Q_EMIT model2Changed(d->sources[1].model);
}

// Zero until init has finished a complete build.
int MergedListModel::rowCount(const QModelIndex&) const
{
    return d->setUp ? d->rows.size() : 0;
}

// Cells come from the cache only; role FirstRole+p reads column p, and anything outside the
// columns gives an invalid QVariant.
QVariant MergedListModel::data(const QModelIndex& index, int role) const
{
    if (!d->setUp || !index.isValid())
        return QVariant();
    const int row = index.row();
    const int position = role - FirstRole;
    if (row >= d->rows.size() || position < 0 || position >= d->roleNames.size())
        return QVariant();
    return d->rows[row][position];
}

// The key column is read-only because it ties rows together. A column belongs to the first model
// if it maps it, else to the second; the source column belongs to neither and is refused, as is a
// row without that model's part. The cache is not changed here: it follows when the source model
// emits dataChanged.
bool MergedListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!d->setUp || !index.isValid())
        return false;
    const int position = role - FirstRole;
    if (position == d->keyPosition)
        return false;
    const MergedSource& owner =
        d->sources[0].positionToRole.contains(position) ? d->sources[0] : d->sources[1];
    if (!owner.positionToRole.contains(position) || !owner.hasMergedRow(index.row()))
        return false;
    owner.model->setData(owner.model->index(owner.mergedToRow.value(index.row()), 0), value,
                         owner.positionToRole.value(position));
    return true;
}

// Empty until set up, so views see no roles while the cache is incomplete.
QHash<int, QByteArray> MergedListModel::roleNames() const
{
    QHash<int, QByteArray> names;
    if (!d->setUp)
        return names;
    for (int position = 0; position < d->roleNames.size(); ++position)
        names.insert(FirstRole + position, d->roleNames[position]);
    return names;
}

// The resetter is stored for every later init; while set up it also takes effect at once.
void MergedListModel::registerCustomResetter(const QVariant& role, const Resetter& resetter)
{
    d->registeredResetters.insert(MergedResetterKey{role}, resetter);
    if (d->setUp)
        d->resolveResetter(role, resetter);
}

// Key -1 registers the fallback, used by resetValue for a column with no resetter of its own.
void MergedListModel::registerCustomResetter(const Resetter& resetter)
{
    registerCustomResetter(QVariant(-1), resetter);
}

// init builds nothing unless both models and both join roles are set; whether the roles exist is
// checked later in init.
bool MergedListModel::initable() const
{
    return d->sources[0].model && d->sources[1].model && d->sources[0].joinRole.isValid() &&
        d->sources[1].joinRole.isValid();
}

void MergedListModel::disconnectModels()
{
    for (const MergedSource& source : d->sources) {
        if (source.model)
            disconnect(source.model, nullptr, this, nullptr);
    }
}

// Empties the model inside a reset so views drop every row before the maps are cleared.
void MergedListModel::deinit()
{
    beginResetModel();
    disconnectModels();
    d->clear();
    endResetModel();
}

// Does nothing during a source reset; onAfterReset calls it again once that reset ends. It empties
// the model first, then, inside a second reset, connects both models and builds the layout:
// first-model roles, then second-model roles except its key role, which shares the first model's
// key column, then source. If a join role resolves to no role, the connections stay but the model
// stays empty.
void MergedListModel::init()
{
    if (d->resetting)
        return;
    deinit();
    if (!initable())
        return;

    beginResetModel();
    connectModel(0);
    connectModel(1);

    MergedSource& first = d->sources[0];
    MergedSource& second = d->sources[1];
    first.keyRole = resolveRole(*first.model, first.joinRole);
    second.keyRole = resolveRole(*second.model, second.joinRole);
    if (first.keyRole < 0 || second.keyRole < 0) {
        endResetModel();
        return;
    }

    const QHash<int, QByteArray> names1 = first.model->roleNames();
    for (auto it = names1.cbegin(); it != names1.cend(); ++it) {
        const int position = d->roleNames.size();
        d->roleNames.append(it.value());
        insertIfAbsent(first.roleToPosition, it.key(), position);
        insertIfAbsent(first.positionToRole, position, it.key());
        if (it.key() == first.keyRole)
            d->keyPosition = position;
    }
    const QHash<int, QByteArray> names2 = second.model->roleNames();
    for (auto it = names2.cbegin(); it != names2.cend(); ++it) {
        int position = d->keyPosition;
        if (it.key() != second.keyRole) {
            position = d->roleNames.size();
            d->roleNames.append(it.value());
        }
        insertIfAbsent(second.roleToPosition, it.key(), position);
        insertIfAbsent(second.positionToRole, position, it.key());
    }
    d->sourcePosition = d->roleNames.size();
    d->roleNames.append(QByteArrayLiteral("source"));

    // First-model rows come first, in order, each with source 1; a repeated key keeps the index
    // entry of its first row.
    const int rows1 = first.model->rowCount(QModelIndex());
    d->rows.reserve(rows1 + second.model->rowCount(QModelIndex()));
    for (int row = 0; row < rows1; ++row) {
        QVector<QVariant> cells(d->roleNames.size());
        cells[d->sourcePosition] = 1;
        const QModelIndex index = first.model->index(row, 0);
        for (auto it = first.roleToPosition.cbegin(); it != first.roleToPosition.cend(); ++it)
            cells[it.value()] = first.model->data(index, it.key());
        d->addJoin(cells[d->keyPosition], d->rows.size());
        first.link(row, d->rows.size());
        d->rows.append(cells);
    }

    const int rows2 = second.model->rowCount(QModelIndex());
    // Each second-model row joins the indexed row with its key unless that row already holds a
    // second-model part, in which case it is appended with source 2. First keys a, b and second
    // keys b, c give rows a (1), b (3), c (2).
    for (int row = 0; row < rows2; ++row) {
        const QModelIndex index = second.model->index(row, 0);
        const int merged = d->findJoin(second.model->data(index, second.keyRole));
        if (merged < 0 || second.hasMergedRow(merged)) {
            QVector<QVariant> cells(d->roleNames.size());
            cells[d->sourcePosition] = 2;
            for (auto it = second.roleToPosition.cbegin(); it != second.roleToPosition.cend(); ++it)
                cells[it.value()] = second.model->data(index, it.key());
            d->addJoin(cells[d->keyPosition], d->rows.size());
            second.link(row, d->rows.size());
            d->rows.append(cells);
            continue;
        }
        QVector<QVariant>& cells = d->rows[merged];
        cells[d->sourcePosition] = cells[d->sourcePosition].toInt() | 2;
        for (auto it = second.roleToPosition.cbegin(); it != second.roleToPosition.cend(); ++it) {
            if (it.value() != d->keyPosition)
                cells[it.value()] = second.model->data(index, it.key());
        }
        second.link(row, merged);
    }

    // Names are made unique and resetters resolved only after the layout is complete, since
    // resolving by name depends on the final columns.
    d->makeNamesUnique();
    for (auto it = d->registeredResetters.cbegin(); it != d->registeredResetters.cend(); ++it)
        d->resolveResetter(it.key().value, it.value());

    // setUp turns on only here, so rowCount and data stay empty on the early-return path above.
    d->setUp = true;
    endResetModel();
}

// Uses the column's resetter, else the fallback under -1, else null. A resetter gets the column,
// its name, the row and the current value, and its result replaces the cell.
void MergedListModel::resetValue(int row, int position)
{
    if (row < 0 || row >= d->rows.size() || position < 0 || position >= d->roleNames.size())
        return;
    QVariant& cell = d->rows[row][position];
    auto it = d->resetters.constFind(position);
    if (it == d->resetters.cend())
        it = d->resetters.constFind(-1);
    if (it == d->resetters.cend()) {
        cell = QVariant::fromValue(nullptr);
        return;
    }
    cell = it.value()(position, QLatin1String(d->roleNames[position]), row, cell);
}

// Earlier connections from this model to this object are dropped before connecting afresh; each
// lambda captures n so the handlers know which slot sent the signal.
void MergedListModel::connectModel(int n)
{
    QAbstractListModel* model = d->sources[n].model;
    disconnect(model, nullptr, this, nullptr);
    connect(model, &QObject::destroyed, this, [this, n] { onModelDestroyed(n); });
    connect(
        model, &QAbstractItemModel::dataChanged, this,
        [this, n](const QModelIndex& topLeft, const QModelIndex& bottomRight,
                  const QVector<int>& roles) { onDataChanged(n, topLeft, bottomRight, roles); });
    // Nothing to prepare before rows come or go: the cache answers alone
    // until the source has finished.
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, [] {});
    connect(
        model, &QAbstractItemModel::rowsInserted, this,
        [this, n](const QModelIndex&, int first, int last) { onAfterInserted(n, first, last); });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [] {});
    connect(model, &QAbstractItemModel::rowsRemoved, this,
            [this, n](const QModelIndex&, int first, int last) { onAfterRemoved(n, first, last); });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this, n] { onBeforeReset(n); });
    connect(model, &QAbstractItemModel::modelReset, this, [this, n] { onAfterReset(n); });
}

void MergedListModel::onModelDestroyed(int n)
{
    // The guarded pointer is already null here; Qt drops the dying model's
    // connections by itself, so it is not called again.
    d->sources[n].model = nullptr;
    init();
    emitModelChanged(n);
}

// Marks the reset only when set up; while resetting, insert, remove and change signals are ignored
// and init is skipped.
void MergedListModel::onBeforeReset(int)
{
    if (d->setUp)
        d->resetting = true;
}

// Rebuilds everything from scratch after the source reset.
void MergedListModel::onAfterReset(int)
{
    d->resetting = false;
    init();
}

// Adds a one-part row at the end for model n's sourceRow, with source n+1, and registers its key
// if the key is new.
void MergedListModel::appendRow(int n, int sourceRow)
{
    MergedSource& source = d->sources[n];
    const int merged = d->rows.size();
    beginInsertRows(QModelIndex(), merged, merged);
    QVector<QVariant> cells(d->roleNames.size());
    cells[d->sourcePosition] = n + 1;
    const QModelIndex index = source.model->index(sourceRow, 0);
    for (auto it = source.roleToPosition.cbegin(); it != source.roleToPosition.cend(); ++it)
        cells[it.value()] = source.model->data(index, it.key());
    d->addJoin(cells[d->keyPosition], merged);
    source.link(sourceRow, merged);
    d->rows.append(cells);
    endInsertRows();
}

// Adds model n's part to mergedRow, making it a two-part row; the key column is left alone since
// the keys match. With compare, only cells that really differ are announced; without it every cell
// is copied and announced. The source column is always announced.
void MergedListModel::joinRow(int n, int sourceRow, int mergedRow, bool compare)
{
    MergedSource& source = d->sources[n];
    QVector<QVariant>& cells = d->rows[mergedRow];
    const QModelIndex index = source.model->index(sourceRow, 0);
    QVector<int> changed{d->sourcePosition};
    cells[d->sourcePosition] = 3;
    for (auto it = source.roleToPosition.cbegin(); it != source.roleToPosition.cend(); ++it) {
        if (it.value() == d->keyPosition)
            continue;
        const QVariant value = source.model->data(index, it.key());
        if (compare && value == cells[it.value()])
            continue;
        cells[it.value()] = value;
        changed.append(it.value());
    }
    source.link(sourceRow, mergedRow);
    const QModelIndex merged = this->index(mergedRow);
    Q_EMIT dataChanged(merged, merged, toRoles(changed));
}

void MergedListModel::detachRow(int n, int mergedRow)
{
    // The other model keeps the row; this model's cells take their reset
    // values and the key stays in the join index for the other model.
    MergedSource& source = d->sources[n];
    QVector<int> changed;
    for (auto it = source.positionToRole.cbegin(); it != source.positionToRole.cend(); ++it) {
        if (it.key() == d->keyPosition)
            continue;
        resetValue(mergedRow, it.key());
        changed.append(it.key());
    }
    if (source.hasMergedRow(mergedRow))
        source.unlink(source.mergedToRow.value(mergedRow));
    // Leaves only the other model's bit: n 0 leaves 2, n 1 leaves 1.
    d->rows[mergedRow][d->sourcePosition] = 2 - n;
    changed.append(d->sourcePosition);
    const QModelIndex merged = index(mergedRow);
    Q_EMIT dataChanged(merged, merged, toRoles(changed));
}

// Drops the join entry, the link and the cache row, then renumbers later rows, all between
// beginRemoveRows and endRemoveRows.
void MergedListModel::removeMergedRow(int n, int mergedRow)
{
    MergedSource& source = d->sources[n];
    beginRemoveRows(QModelIndex(), mergedRow, mergedRow);
    d->removeJoin(d->rows[mergedRow][d->keyPosition], mergedRow);
    if (source.hasMergedRow(mergedRow))
        source.unlink(source.mergedToRow.value(mergedRow));
    d->rows.remove(mergedRow);
    d->closeMergedGap(mergedRow);
    endRemoveRows();
}

// Source rows are shifted first so the new rows' numbers are free to link; each new row then joins
// or is appended in order.
void MergedListModel::onAfterInserted(int n, int first, int last)
{
    if (!d->setUp || d->resetting)
        return;
    MergedSource& source = d->sources[n];
    d->shiftSourceRows(source, first, last - first + 1);
    for (int row = first; row <= last; ++row) {
        const QVariant key = source.model->data(source.model->index(row, 0), source.keyRole);
        const int merged = d->findJoin(key);
        // A key repeated in one model never joins a row that already holds
        // a part of that model: the row maps stay one to one.
        if (merged < 0 || source.hasMergedRow(merged))
            appendRow(n, row);
        else
            joinRow(n, row, merged, true);
    }
}

void MergedListModel::onAfterRemoved(int n, int first, int last)
{
    if (!d->setUp || d->resetting)
        return;
    MergedSource& source = d->sources[n];
    // Bring the source rows up to date first, so that every signal below
    // leaves the maps consistent with both sources.
    QVector<int> merged;
    merged.reserve(last - first + 1);
    for (int row = first; row <= last; ++row) {
        merged.append(source.rowToMerged.value(row, -1));
        source.unlink(row);
    }
    d->shiftSourceRows(source, last + 1, -(last - first + 1));

    // Each removed part either detaches from a two-part row or removes a one-part row; after a
    // removal, later collected merged rows move down one, so collected rows 4 and 7 become 4 and
    // 6.
    for (int i = 0; i < merged.size(); ++i) {
        const int row = merged[i];
        if (row < 0)
            continue;
        if (d->rows[row][d->sourcePosition].toInt() == 3) {
            detachRow(n, row);
            continue;
        }
        removeMergedRow(n, row);
        for (int j = i + 1; j < merged.size(); ++j) {
            if (merged[j] > row)
                --merged[j];
        }
    }
}

// When the key may have changed (empty roles or the key role listed), each row goes through
// updateRow, which may rejoin it. Otherwise the listed roles model n maps are copied into the
// cache rows linked to the range, and one dataChanged spans the lowest to highest merged row
// touched, which can include unchanged rows in between.
void MergedListModel::onDataChanged(int n, const QModelIndex& topLeft,
                                    const QModelIndex& bottomRight, const QVector<int>& roles)
{
    if (!d->setUp || d->resetting)
        return;
    MergedSource& source = d->sources[n];

    if (roles.isEmpty() || roles.contains(source.keyRole)) {
        const QVector<int> all =
            roles.isEmpty() ? source.model->roleNames().keys().toVector() : roles;
        for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
            updateRow(n, row, all);
        return;
    }

    QVector<int> carried;
    for (int role : roles) {
        if (source.roleToPosition.contains(role))
            carried.append(role);
    }
    int lowest = INT_MAX;
    int highest = -1;
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const int merged = source.rowToMerged.value(row, -1);
        if (merged < 0)
            continue;
        const QModelIndex index = source.model->index(row, 0);
        QVector<QVariant>& cells = d->rows[merged];
        for (int role : carried) {
            const QVariant value = source.model->data(index, role);
            QVariant& cell = cells[source.roleToPosition.value(role)];
            if (cell != value)
                cell = value;
        }
        lowest = std::min(lowest, merged);
        highest = std::max(highest, merged);
    }
    // No row of the range is ours: there is nothing to announce.
    if (highest < 0)
        return;
    QVector<int> mergedRoles;
    mergedRoles.reserve(carried.size());
    for (int role : carried)
        mergedRoles.append(FirstRole + source.roleToPosition.value(role));
    Q_EMIT dataChanged(index(lowest), index(highest), mergedRoles);
}

// With the key unchanged, only differing non-key cells are copied and announced. With a new key, a
// two-part row is first detached, leaving the other part under the old key. The new key's row is
// the target unless it already holds model n's part. Without a target, a detached part is appended
// as a new row and a one-part row is rewritten in place, its index entry moving to the new key.
// With a target, a one-part row is removed and the part joins the target.
void MergedListModel::updateRow(int n, int sourceRow, const QVector<int>& roles)
{
    MergedSource& source = d->sources[n];
    int merged = source.rowToMerged.value(sourceRow, -1);
    if (merged < 0)
        return;
    QAbstractListModel* model = source.model;
    const QModelIndex index = model->index(sourceRow, 0);
    const QVariant oldKey = d->rows[merged][d->keyPosition];
    const QVariant newKey = model->data(index, source.keyRole);

    if (oldKey == newKey) {
        QVector<int> changed;
        for (int role : roles) {
            if (role == source.keyRole || !source.roleToPosition.contains(role))
                continue;
            const int position = source.roleToPosition.value(role);
            const QVariant value = model->data(index, role);
            if (value != d->rows[merged][position]) {
                d->rows[merged][position] = value;
                changed.append(position);
            }
        }
        if (!changed.isEmpty())
            Q_EMIT dataChanged(this->index(merged), this->index(merged), toRoles(changed));
        return;
    }

    bool detached = false;
    if (d->rows[merged][d->sourcePosition].toInt() == 3) {
        detachRow(n, merged);
        detached = true;
    }

    int target = d->findJoin(newKey);
    if (target >= 0 && source.hasMergedRow(target))
        target = -1;

    if (target < 0) {
        if (detached) {
            appendRow(n, sourceRow);
            return;
        }
        QVector<int> changed;
        for (auto it = source.roleToPosition.cbegin(); it != source.roleToPosition.cend(); ++it) {
            const QVariant value = model->data(index, it.key());
            QVariant& cell = d->rows[merged][it.value()];
            if (value == cell)
                continue;
            if (it.key() == source.keyRole) {
                d->removeJoin(cell, merged);
                d->addJoin(value, merged);
            }
            cell = value;
            changed.append(it.value());
        }
        if (!changed.isEmpty())
            Q_EMIT dataChanged(this->index(merged), this->index(merged), toRoles(changed));
        return;
    }

    if (!detached) {
        removeMergedRow(n, merged);
        // Removing a row below the target moves the target down by one: target 5 after removing
        // row 2 becomes 4.
        if (target > merged)
            --target;
    }
    joinRow(n, sourceRow, target, false);
}

// Runs selfCheck, which ends the process on the first broken invariant.
void MergedListModel::checkConsistency() const
{
    selfCheck();
}

// Checks that the join index names distinct existing rows, every row has a part and the full
// width, its source cell is the int bit mask of its linked parts, each other column is mapped by
// some model and equals that model's current data where linked, and each non-null key is indexed
// to its own row.
void MergedListModel::selfCheck() const
{
    const int rowCount = d->rows.size();
    verify(this->rowCount() == (d->setUp ? rowCount : 0), "row count differs from the cache");

    QSet<int> indexed;
    for (auto it = d->joinIndex.cbegin(); it != d->joinIndex.cend(); ++it) {
        verify(it.value() >= 0 && it.value() < rowCount, "join index names a missing row");
        verify(!indexed.contains(it.value()), "two join index entries name one row");
        indexed.insert(it.value());
    }
    for (int row = 0; row < rowCount; ++row) {
        verify(d->sources[0].hasMergedRow(row) || d->sources[1].hasMergedRow(row),
               "a row without a part");
    }
    selfCheckModel(0);
    selfCheckModel(1);

    for (int row = 0; row < rowCount; ++row) {
        const QVector<QVariant>& cells = d->rows[row];
        verify(cells.size() == d->roleNames.size(), "a row of the wrong width");
        const QVariant& sourceCell = cells[d->sourcePosition];
        const int parts =
            (d->sources[0].hasMergedRow(row) ? 1 : 0) | (d->sources[1].hasMergedRow(row) ? 2 : 0);
        verify(sourceCell.userType() == QMetaType::Int && sourceCell.toInt() == parts,
               "the source cell does not match the parts");
        for (int position = 0; position < cells.size(); ++position) {
            if (position == d->sourcePosition)
                continue;
            bool owned = false;
            for (const MergedSource& source : d->sources) {
                if (!source.positionToRole.contains(position))
                    continue;
                owned = true;
                if (!source.hasMergedRow(row))
                    continue;
                const QModelIndex index = source.model->index(source.mergedToRow.value(row), 0);
                verify(cells[position] ==
                           source.model->data(index, source.positionToRole.value(position)),
                       "a cell differs from its model");
            }
            verify(owned, "a role of no model");
        }
        const QVariant& key = cells[d->keyPosition];
        if (!isNullKey(key))
            verify(d->joinIndex.value(MergedKey{key}, -1) == row,
                   "a key missing from the join index");
    }
}

// Checks that model n's row maps are equal in size, inverse and within both row counts, and that
// its role maps are inverse and name existing columns.
void MergedListModel::selfCheckModel(int n) const
{
    const MergedSource& source = d->sources[n];
    const int rowCount = d->rows.size();
    const int sourceRows = source.model && d->setUp ? source.model->rowCount(QModelIndex()) : 0;
    verify(source.rowToMerged.size() == source.mergedToRow.size(), "row maps differ in size");
    for (auto it = source.rowToMerged.cbegin(); it != source.rowToMerged.cend(); ++it) {
        verify(it.key() >= 0 && it.key() < sourceRows, "a source row out of range");
        verify(it.value() >= 0 && it.value() < rowCount, "a merged row out of range");
        verify(source.mergedToRow.value(it.value(), -1) == it.key(), "row maps are not inverse");
    }
    verify(source.roleToPosition.size() == source.positionToRole.size(),
           "role maps differ in size");
    for (auto it = source.roleToPosition.cbegin(); it != source.roleToPosition.cend(); ++it) {
        verify(it.value() >= 0 && it.value() < d->roleNames.size(), "a position out of range");
        verify(source.positionToRole.value(it.value(), INT_MIN) == it.key(),
               "role maps are not inverse");
    }
}
