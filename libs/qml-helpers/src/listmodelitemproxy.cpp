/*
 * Exposes one row of a QAbstractItemModel to QML as a QQmlPropertyMap keyed by role name, and
 * writes QML edits of that map back through setData. Row insertions and removals are handled in
 * two steps: the about-to signal records in pendingIndex where the row will be and sets
 * changeInProgress, and the done signal applies it. With keepIndexTrack the proxy follows its row
 * to the new index; without it the index stays put and suggestedNewIndex tells QML where the row
 * went. Resets, moves and layout changes rebuild the map through reload, while dataChanged
 * refreshes only the roles it names.
 */
#include <qml-helpers/listmodelitemproxy.h>

#include <QMap>
#include <QQmlEngine>
#include <QQmlPropertyMap>

#include <optional>

struct ListModelItemProxy::Private
{
    std::unique_ptr<QQmlPropertyMap> propertyMap;
    QAbstractItemModel* model = nullptr;
    // -1 means no row.
    int index = -1;
    bool ready = false;
    bool keepIndexTrack = true;
    bool changeInProgress = false;
    // Set between an about-to insert or remove signal and its completion, only when keepIndexTrack
    // is on.
    std::optional<int> pendingIndex;
    // Role name to role id, filled by reload and read by onValueChanged.
    QMap<QString, int> roleIds;
};

ListModelItemProxy::ListModelItemProxy(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

ListModelItemProxy::~ListModelItemProxy() = default;

void ListModelItemProxy::registerTypes()
{
    qRegisterMetaType<QAbstractItemModel*>("QAbstractItemModel*");
    qRegisterMetaType<QQmlPropertyMap*>("QQmlPropertyMap*");
    qmlRegisterType<ListModelItemProxy>("QtTools", 1, 0, "ListModelItemProxy");
}

QAbstractItemModel* ListModelItemProxy::model() const
{
    return d->model;
}

int ListModelItemProxy::count() const
{
    return d->model ? d->model->rowCount() : 0;
}

int ListModelItemProxy::index() const
{
    return d->index;
}

bool ListModelItemProxy::keepIndexTrack() const
{
    return d->keepIndexTrack;
}

QQmlPropertyMap* ListModelItemProxy::propertyMap() const
{
    return d->propertyMap.get();
}

bool ListModelItemProxy::ready() const
{
    return d->ready;
}

bool ListModelItemProxy::isValidIndex() const
{
    // An index past the end of the model is kept but counts as invalid, and reload then shows an
    // empty map.
    return d->model && d->index != -1 && d->index < d->model->rowCount();
}

void ListModelItemProxy::setModel(QAbstractItemModel* value)
{
    if (value == d->model)
        return;
    applyModel(value, true);
}

void ListModelItemProxy::applyModel(QAbstractItemModel* value, bool disconnectOld)
{
    // False when called from the model's destroyed signal, whose connections Qt has already
    // dropped.
    if (d->model && disconnectOld)
        disconnect(d->model, nullptr, this, nullptr);
    d->model = value;
    // The map is rebuilt for the new model before modelChanged, so handlers see the new data.
    reload();
    Q_EMIT modelChanged(value);
    if (!value)
        return;
    connect(value, &QAbstractItemModel::rowsAboutToBeInserted, this,
            &ListModelItemProxy::onRowsInsertedBefore);
    connect(value, &QAbstractItemModel::rowsInserted, this, &ListModelItemProxy::onRowsInserted);
    connect(value, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            &ListModelItemProxy::onRowsRemovedBefore);
    connect(value, &QAbstractItemModel::rowsRemoved, this, &ListModelItemProxy::onRowsRemoved);
    connect(value, &QAbstractItemModel::modelReset, this, &ListModelItemProxy::onModelReset);
    connect(value, &QAbstractItemModel::rowsMoved, this, &ListModelItemProxy::onRowsMoved);
    connect(value, &QAbstractItemModel::dataChanged, this, &ListModelItemProxy::onDataChanged);
    // After the proxy's own handling of the same notice.
    const auto emitCount = [this] { Q_EMIT countChanged(count()); };
    connect(value, &QAbstractItemModel::rowsInserted, this, emitCount);
    connect(value, &QAbstractItemModel::rowsRemoved, this, emitCount);
    connect(value, &QAbstractItemModel::modelReset, this, emitCount);
    connect(value, &QAbstractItemModel::layoutAboutToBeChanged, this,
            &ListModelItemProxy::onLayoutAboutToBeChanged);
    connect(value, &QAbstractItemModel::layoutChanged, this, &ListModelItemProxy::onLayoutChanged);
    connect(value, &QAbstractItemModel::columnsAboutToBeInserted, this,
            &ListModelItemProxy::onColumnsAboutToBeInserted);
    connect(value, &QAbstractItemModel::columnsAboutToBeRemoved, this,
            &ListModelItemProxy::onColumnsAboutToBeRemoved);
    connect(value, &QAbstractItemModel::columnsAboutToBeMoved, this,
            &ListModelItemProxy::onColumnsAboutToBeMoved);
    // A destroyed model counts as no model; it is not called again.
    connect(value, &QObject::destroyed, this, [this] { applyModel(nullptr, false); });
}

void ListModelItemProxy::setIndex(int value)
{
    if (value == d->index)
        return;
    // The proxy moves there itself once the change in progress completes.
    if (d->changeInProgress && d->pendingIndex == value)
        return;
    // A new index rebuilds the whole map.
    d->index = value;
    reload();
    Q_EMIT indexChanged(d->index);
}

void ListModelItemProxy::setPropertyMap(QQmlPropertyMap* value)
{
    if (value == d->propertyMap.get())
        return;
    // The proxy's unique_ptr owns the map, and C++ ownership keeps the QML engine from collecting
    // it; reset deletes the previous map.
    if (value)
        QQmlEngine::setObjectOwnership(value, QQmlEngine::CppOwnership);
    d->propertyMap.reset(value);
    Q_EMIT propertyMapChanged(value);
}

void ListModelItemProxy::setKeepIndexTrack(bool value)
{
    if (d->keepIndexTrack == value)
        return;
    d->keepIndexTrack = value;
    Q_EMIT keepIndexTrackChanged(value);
}

void ListModelItemProxy::setReady(bool value)
{
    if (d->ready == value)
        return;
    d->ready = value;
    Q_EMIT readyChanged(value);
}

void ListModelItemProxy::reload()
{
    if (d->ready)
        setReady(false);
    // An empty map replaces the old one first, so an invalid index leaves QML with no stale
    // values.
    setPropertyMap(new QQmlPropertyMap);
    d->roleIds.clear();
    if (!isValidIndex()) {
        Q_EMIT changed();
        return;
    }
    auto map = std::make_unique<QQmlPropertyMap>();
    const QModelIndex index = d->model->index(d->index, 0);
    const QHash<int, QByteArray> roleNames = d->model->roleNames();
    for (auto it = roleNames.cbegin(); it != roleNames.cend(); ++it) {
        const QString name = QString::fromLatin1(it.value());
        d->roleIds.insert(name, it.key());
        // insert() doesn't raise valueChanged, so filling the map here doesn't write back into the
        // model.
        map->insert(name, d->model->data(index, it.key()));
    }
    // valueChanged fires for writes made from QML, which then reach onValueChanged.
    connect(map.get(), &QQmlPropertyMap::valueChanged, this, &ListModelItemProxy::onValueChanged);
    setPropertyMap(map.release());
    if (!d->ready)
        setReady(true);
    Q_EMIT changed();
}

void ListModelItemProxy::reloadRoles(const QVector<int>& roles)
{
    if (d->propertyMap && d->model) {
        const QModelIndex index = d->model->index(d->index, 0);
        const QHash<int, QByteArray> roleNames = d->model->roleNames();
        for (auto it = roleNames.cbegin(); it != roleNames.cend(); ++it) {
            // An empty role list means every role, as with dataChanged.
            if (!roles.isEmpty() && !roles.contains(it.key()))
                continue;
            const QString name = QString::fromLatin1(it.value());
            const QVariant value = d->model->data(index, it.key());
            // Only values that differ from the map's current ones are written.
            if (value != d->propertyMap->value(name))
                d->propertyMap->insert(name, value);
        }
    }
    Q_EMIT changed();
}

void ListModelItemProxy::onValueChanged(const QString& key, const QVariant& value)
{
    if (!d->model)
        return;
    // An unknown key falls back to Qt::DisplayRole.
    d->model->setData(d->model->index(d->index, 0), value, d->roleIds.value(key, Qt::DisplayRole));
}

void ListModelItemProxy::onRowsInsertedBefore(const QModelIndex&, int first, int last)
{
    d->pendingIndex.reset();
    // Only insertions at or before the row shift it: with index 5 and rows 2..4 inserted,
    // pendingIndex becomes 8.
    if (!isValidIndex() || first > d->index)
        return;
    d->changeInProgress = true;
    if (d->keepIndexTrack)
        d->pendingIndex = d->index + (last - first + 1);
}

void ListModelItemProxy::onRowsInserted(const QModelIndex&, int first, int last)
{
    if (!isValidIndex() || first > d->index)
        return;
    d->changeInProgress = false;
    if (d->keepIndexTrack) {
        if (!d->pendingIndex) {
            // The row lay beyond the end before the insertion: there was no
            // row to follow, so show the one now at the index.
            reload();
            return;
        }
        // Nothing is reloaded, since the same row is still shown and only its number changed.
        d->index = *d->pendingIndex;
        d->pendingIndex.reset();
        Q_EMIT indexChanged(d->index);
        return;
    }
    // The index is unchanged, so the map is refreshed with the row that now sits at that position.
    Q_EMIT suggestedNewIndex(d->index, d->index + (last - first + 1));
    reloadRoles({});
}

void ListModelItemProxy::onRowsRemovedBefore(const QModelIndex&, int first, int last)
{
    d->pendingIndex.reset();
    if (d->index == -1 || first > d->index)
        return;
    d->changeInProgress = true;
    // With index 8 and rows 2..4 removed this gives 5; when the row itself is removed the value
    // goes unused.
    if (d->keepIndexTrack)
        d->pendingIndex = d->index - (last - first + 1);
}

void ListModelItemProxy::onRowsRemoved(const QModelIndex&, int first, int last)
{
    if (d->index == -1 || first > d->index)
        return;
    d->changeInProgress = false;
    const int count = last - first + 1;
    // The shown row was among those removed, as with index 3 and rows 2..4 removed; the index is
    // left as it is.
    if (d->index <= last) {
        Q_EMIT removed();
        Q_EMIT suggestedNewIndex(d->index, -1);
    } else if (d->keepIndexTrack) {
        // Falls back to the index minus count if no about-to signal set pendingIndex.
        d->index = d->pendingIndex.value_or(d->index - count);
        d->pendingIndex.reset();
        Q_EMIT indexChanged(d->index);
        return;
    } else {
        Q_EMIT suggestedNewIndex(d->index, d->index - count);
    }
    d->pendingIndex.reset();
    // The map then shows whichever row now holds the old index, or empties if the model has become
    // too short.
    if (isValidIndex())
        reloadRoles({});
    else
        reload();
}

void ListModelItemProxy::onModelReset()
{
    reload();
}

void ListModelItemProxy::onRowsMoved()
{
    reload();
}

void ListModelItemProxy::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                       const QVector<int>& roles)
{
    if (isValidIndex() && topLeft.row() <= d->index && d->index <= bottomRight.row())
        reloadRoles(roles);
}

// Layout changes are handled only once complete, in onLayoutChanged.
void ListModelItemProxy::onLayoutAboutToBeChanged() {}

void ListModelItemProxy::onLayoutChanged()
{
    reload();
}

void ListModelItemProxy::onColumnsAboutToBeInserted() {}

void ListModelItemProxy::onColumnsAboutToBeRemoved() {}

void ListModelItemProxy::onColumnsAboutToBeMoved() {}
