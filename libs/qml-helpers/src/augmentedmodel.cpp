/*
 * Wraps a source item model, passing its indexes, rows, columns and data through unchanged, and
 * adds calculated roles whose value a function computes from listed source roles of the same
 * index. Calculated roles are numbered after the highest source role, never below Qt::UserRole, in
 * the order they were added; actualizeCache assigns these numbers and rebuilds the lookup tables,
 * so a role takes effect at the next setSourceModel, source reset or layout change. While not
 * ready, every query answers empty. Source signals are forwarded, and dataChanged is widened to
 * the calculated roles that read a changed source role.
 */
#include <qml-helpers/augmentedmodel.h>

#include <QMap>
#include <QSet>

#include <algorithm>

struct AugmentedModel::Private
{
    // Not owned; set to null when the source emits destroyed.
    QAbstractItemModel* sourceModel = nullptr;
    // Every connection made by connectModel, so disconnectModel cuts exactly those.
    QList<QMetaObject::Connection> connections;
    // Source role names to numbers, used to resolve sources given by name.
    QMap<QString, int> sourceRoleIds;
    // In the order added, entry i getting role base + 1 + i; each updater holds only a weak
    // pointer to its entry.
    QList<std::shared_ptr<CalculatedRoleDetails>> calculatedRoles;
    // Source roles read by at least one calculated role, so onDataChanged skips the others at
    // once.
    QSet<int> usedSourceRoles;
    // Source role to every calculated role that reads it; one key can hold several values.
    QMultiHash<int, int> sourceToCalculated;
    // Calculated role number to its position in calculatedRoles.
    QHash<int, int> calculatedRoleIndex;
    QHash<int, QByteArray> roleNamesCache;
    // True only from a completed reinit until the next deinit or source destruction; every query
    // checks it before touching sourceModel.
    bool ready = false;
};

AugmentedModel::AugmentedModel(QObject* parent)
    : QAbstractItemModel(parent)
    , d(std::make_unique<Private>())
{
}

AugmentedModel::~AugmentedModel() = default;

// Wrapped in a model reset so views drop everything of the old source; deinit cuts the old
// connections before the pointer changes.
void AugmentedModel::setSourceModel(QAbstractItemModel* model)
{
    beginResetModel();
    deinit();
    d->sourceModel = model;
    reinit();
    endResetModel();
}

AugmentedModel::Updater AugmentedModel::addCalculatedRole(
    const QString& name, const QList<std::variant<QString, int>>& sourceRoles,
    const Function& function)
{
    // Shared so the returned updater can hold a weak pointer and tell when the role is gone.
    auto details = std::make_shared<CalculatedRoleDetails>();
    details->model = this;
    details->name = name;
    details->function = function;
    // Each source starts at role -1 until actualizeCache resolves its name or number.
    for (const auto& source : sourceRoles)
        details->sources.append({source, -1});
    d->calculatedRoles.append(details);

    const std::weak_ptr<CalculatedRoleDetails> weak = details;
    // details->role is read at call time, so the updater always emits the role's current number;
    // once the model and its private data are destroyed, lock fails and the call does nothing.
    return [weak](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
        if (const auto details = weak.lock())
            details->model->updateCalculatedRole(topLeft, bottomRight, details->role);
    };
}

void AugmentedModel::updateCalculatedRole(const QModelIndex& topLeft,
                                          const QModelIndex& bottomRight, int role)
{
    Q_EMIT dataChanged(topLeft, bottomRight, {role});
}

void AugmentedModel::updateAllCalculatedRoles()
{
    if (d->calculatedRoles.isEmpty())
        return;
    QVector<int> roles;
    roles.reserve(d->calculatedRoles.size());
    for (const auto& details : qAsConst(d->calculatedRoles))
        roles.append(details->role);
    // Covers top-level rows only, from the first cell to the last, with every calculated role in
    // one signal.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), roles);
}

bool AugmentedModel::isCalculatedRole(int role) const
{
    return d->calculatedRoleIndex.contains(role);
}

bool AugmentedModel::ready() const
{
    return d->ready;
}

bool AugmentedModel::initable() const
{
    return d->sourceModel != nullptr;
}

void AugmentedModel::deinit()
{
    // Runs only while ready; actualizeCache then rebuilds the tables from whatever source is set,
    // empty if none.
    if (!d->ready)
        return;
    d->ready = false;
    disconnectModel();
    actualizeCache();
}

void AugmentedModel::reinit()
{
    deinit();
    if (!d->sourceModel)
        return;
    // Tables are built before connecting, and ready is set last, so no query reaches the source
    // before the cache matches it.
    actualizeCache();
    connectModel();
    d->ready = true;
}

void AugmentedModel::actualizeCache()
{
    d->sourceRoleIds.clear();
    d->calculatedRoleIndex.clear();
    d->roleNamesCache = d->sourceModel ? d->sourceModel->roleNames() : QHash<int, QByteArray>();
    d->usedSourceRoles.clear();
    d->sourceToCalculated.clear();
    if (!d->sourceModel)
        return;

    // Example: source roles 0, 256 (Qt::UserRole) and 260 give base 260, so two calculated roles
    // become 261 and 262; with only roles below Qt::UserRole the first becomes Qt::UserRole + 1.
    int base = Qt::UserRole;
    for (auto it = d->roleNamesCache.cbegin(); it != d->roleNamesCache.cend(); ++it) {
        d->sourceRoleIds.insert(QString::fromUtf8(it.value()), it.key());
        base = std::max(base, it.key());
    }

    for (int i = 0; i < d->calculatedRoles.size(); ++i) {
        CalculatedRoleDetails& details = *d->calculatedRoles[i];
        details.role = base + 1 + i;
        d->calculatedRoleIndex.insert(details.role, i);
        for (SourceRoleDetails& source : details.sources) {
            // An unknown name reads the display role, as the source would
            // answer for a role it does not have.
            if (const int* number = std::get_if<int>(&source.source))
                source.role = *number;
            else
                source.role = d->sourceRoleIds.value(std::get<QString>(source.source), 0);
            // A source role listed twice adds two equal mapping entries; the set in onDataChanged
            // removes the duplicate.
            d->usedSourceRoles.insert(source.role);
            d->sourceToCalculated.insert(source.role, details.role);
        }
        // Calculated names join the cached names, so QML delegates can bind to them by name.
        d->roleNamesCache.insert(details.role, details.name.toUtf8());
    }
}

void AugmentedModel::connectModel()
{
    QAbstractItemModel* source = d->sourceModel;
    auto& connections = d->connections;
    connections.append(
        connect(source, &QObject::destroyed, this, &AugmentedModel::onModelDestroyed));
    connections.append(
        connect(source, &QAbstractItemModel::dataChanged, this, &AugmentedModel::onDataChanged));
    connections.append(connect(source, &QAbstractItemModel::headerDataChanged, this,
                               &QAbstractItemModel::headerDataChanged));
    // The structural signals are private to QAbstractItemModel: they are
    // passed on by name.
    for (const char* signal : {
             // Signal-to-signal connections: each source emission is re-emitted on this model with
             // the same arguments, which are valid here because this model's indexes are the
             // source's own.
             SIGNAL(rowsAboutToBeInserted(QModelIndex, int, int)),
             SIGNAL(rowsInserted(QModelIndex, int, int)),
             SIGNAL(rowsAboutToBeRemoved(QModelIndex, int, int)),
             SIGNAL(rowsRemoved(QModelIndex, int, int)),
             SIGNAL(columnsAboutToBeInserted(QModelIndex, int, int)),
             SIGNAL(columnsInserted(QModelIndex, int, int)),
             SIGNAL(columnsAboutToBeRemoved(QModelIndex, int, int)),
             SIGNAL(columnsRemoved(QModelIndex, int, int)),
         })
        connections.append(connect(source, signal, this, signal));
    // Source resets are mirrored as begin and end so the reset views see spans the renumbering
    // that reinit does.
    connections.append(connect(source, &QAbstractItemModel::modelAboutToBeReset, this,
                               &AugmentedModel::onBeforeReset));
    connections.append(
        connect(source, &QAbstractItemModel::modelReset, this, &AugmentedModel::onAfterReset));
    connections.append(connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
                               &AugmentedModel::onBeforeLayoutChanged));
    connections.append(connect(source, &QAbstractItemModel::layoutChanged, this,
                               &AugmentedModel::onAfterLayoutChanged));
    for (const char* signal : {
             // Move signals carry five arguments and are forwarded by name in the same way.
             SIGNAL(rowsAboutToBeMoved(QModelIndex, int, int, QModelIndex, int)),
             SIGNAL(rowsMoved(QModelIndex, int, int, QModelIndex, int)),
             SIGNAL(columnsAboutToBeMoved(QModelIndex, int, int, QModelIndex, int)),
             SIGNAL(columnsMoved(QModelIndex, int, int, QModelIndex, int)),
         })
        connections.append(connect(source, signal, this, signal));
}

void AugmentedModel::disconnectModel()
{
    for (const QMetaObject::Connection& connection : qAsConst(d->connections))
        disconnect(connection);
    d->connections.clear();
}

void AugmentedModel::onModelDestroyed()
{
    // As setSourceModel(nullptr), without reaching the dying source: its
    // connections end with it.
    beginResetModel();
    d->ready = false;
    d->connections.clear();
    d->sourceModel = nullptr;
    // With no source this empties every table, so roleNames and data answer empty.
    actualizeCache();
    endResetModel();
}

void AugmentedModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    // An empty role list means every role changed, which already covers calculated ones, so it is
    // forwarded as is.
    if (roles.isEmpty()) {
        Q_EMIT dataChanged(topLeft, bottomRight, roles);
        return;
    }
    // Example: roles {257} with calculated roles 261 and 262 both reading 257 give {257, 261,
    // 262}.
    QSet<int> changed(roles.cbegin(), roles.cend());
    for (int role : roles) {
        if (!d->usedSourceRoles.contains(role))
            continue;
        for (auto it = d->sourceToCalculated.constFind(role);
             it != d->sourceToCalculated.cend() && it.key() == role; ++it)
            changed.insert(it.value());
    }
    QVector<int> sorted(changed.cbegin(), changed.cend());
    // Sorted because QSet iteration order is unspecified.
    std::sort(sorted.begin(), sorted.end());
    Q_EMIT dataChanged(topLeft, bottomRight, sorted);
}

void AugmentedModel::onBeforeReset()
{
    beginResetModel();
}

void AugmentedModel::onAfterReset()
{
    // End comes after reinit, so views reading at endResetModel see the rebuilt role numbers and
    // names.
    reinit();
    endResetModel();
}

void AugmentedModel::onBeforeLayoutChanged(const QList<QPersistentModelIndex>& parents,
                                           QAbstractItemModel::LayoutChangeHint hint)
{
    Q_EMIT layoutAboutToBeChanged(parents, hint);
}

void AugmentedModel::onAfterLayoutChanged(const QList<QPersistentModelIndex>& parents,
                                          QAbstractItemModel::LayoutChangeHint hint)
{
    // Rebuilds role numbers and names before views get layoutChanged; layoutAboutToBeChanged was
    // forwarded untouched.
    reinit();
    Q_EMIT layoutChanged(parents, hint);
}

QModelIndex AugmentedModel::index(int row, int column, const QModelIndex& parent) const
{
    // Hands out the source's own index, so every index goes straight back to the source in parent,
    // data and setData.
    return d->ready ? d->sourceModel->index(row, column, parent) : QModelIndex();
}

QModelIndex AugmentedModel::parent(const QModelIndex& child) const
{
    return d->ready ? d->sourceModel->parent(child) : QModelIndex();
}

int AugmentedModel::rowCount(const QModelIndex& parent) const
{
    return d->ready ? d->sourceModel->rowCount(parent) : 0;
}

int AugmentedModel::columnCount(const QModelIndex& parent) const
{
    return d->ready ? d->sourceModel->columnCount(parent) : 0;
}

QVariant AugmentedModel::data(const QModelIndex& index, int role) const
{
    if (!d->ready)
        return QVariant();
    const auto it = d->calculatedRoleIndex.constFind(role);
    // Roles that are not calculated go straight to the source, including numbers the source does
    // not know.
    if (it == d->calculatedRoleIndex.cend())
        return d->sourceModel->data(index, role);
    const CalculatedRoleDetails& details = *d->calculatedRoles[it.value()];
    // A role added without a function reads as no value.
    if (!details.function)
        return QVariant();
    QList<QVariant> values;
    values.reserve(details.sources.size());
    // One value per source, in the order the sources were listed, all read from the same index.
    for (const SourceRoleDetails& source : details.sources)
        values.append(d->sourceModel->data(index, source.role));
    return details.function(values);
}

bool AugmentedModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Calculated roles are read-only: writes to them fail instead of reaching the source.
    if (!d->ready || d->calculatedRoleIndex.contains(role))
        return false;
    return d->sourceModel->setData(index, value, role);
}

QHash<int, QByteArray> AugmentedModel::roleNames() const
{
    return d->ready ? d->roleNamesCache : QHash<int, QByteArray>();
}
