/*
 * Wraps a QAbstractItemModel for QML: it mirrors the model's row count and role names, reads and
 * writes single rows by role name, and re-emits the model's reset, insert, remove and change
 * signals in its own form. setModel goes through applyModel, which caches the role table via
 * fillRolesMap and connects the model's signals to the on* handlers; those handlers refresh the
 * cached count and roles before re-emitting. setDataByRoles, updBufferingCnt and onDataChanged
 * share a buffering depth, so a multi-role write to one row comes out as a single changed signal.
 */
#include <qml-helpers/listmodeltools.h>

#include <QQmlEngine>
#include <QMap>
#include <QSet>
#include <QtQml/qqml.h>

struct ListModelTools::Private
{
    // The watched model; applyModel resets it to null when the model is destroyed.
    QAbstractItemModel* model = nullptr;
    QStringList roles;
    // Role name to role id, rebuilt by fillRolesMap together with roles; a name used by two ids
    // keeps the id iterated last, since QMap::insert overwrites.
    QMap<QString, int> roleIds;
    // When false, createTester returns a JavaScript null instead of a function.
    bool allowJsValues = false;
    // When false, the changed signal carries an empty role list.
    bool allowRoles = false;
    int itemsCount = 0;
    // When false, updBufferingCnt does nothing, so writes by setDataByRoles are forwarded one
    // change at a time.
    bool bufferChanges = true;
    // Nesting count of setDataByRoles writes in progress; changes to bufferedRow are held while it
    // is not zero.
    int bufferingDepth = 0;
    // Role ids gathered while buffering, possibly with repeats; the flush in updBufferingCnt
    // removes the repeats.
    QVector<int> bufferedRoles;
    // Row whose single-row changes are held; -1 until setDataByRoles first runs.
    int bufferedRow = -1;
};

namespace {

// Returns the first id, in the hash's iteration order, whose name equals roleName byte for byte,
// or -1 when none does.
int roleByName(const QAbstractItemModel& model, const QByteArray& roleName)
{
    const QHash<int, QByteArray> names = model.roleNames();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == roleName)
            return it.key();
    }
    return -1;
}

} // namespace

ListModelTools::ListModelTools(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

ListModelTools::~ListModelTools() = default;

// Makes the model pointer type usable in QVariant and queued signals, and exposes the class to QML
// as ListModelTools in module QtTools 1.0; it has to run before QML code names that type.
void ListModelTools::registerTypes()
{
    qRegisterMetaType<QAbstractItemModel*>("QAbstractItemModel*");
    qmlRegisterType<ListModelTools>("QtTools", 1, 0, "ListModelTools");
}

QAbstractItemModel* ListModelTools::model() const
{
    return d->model;
}

QStringList ListModelTools::roles() const
{
    return d->roles;
}

bool ListModelTools::allowJsValues() const
{
    return d->allowJsValues;
}

bool ListModelTools::allowRoles() const
{
    return d->allowRoles;
}

int ListModelTools::itemsCount() const
{
    return d->itemsCount;
}

bool ListModelTools::bufferChanges() const
{
    return d->bufferChanges;
}

void ListModelTools::setModel(QAbstractItemModel* value)
{
    // Setting the same model again does nothing, so no signals are emitted and no connections are
    // doubled.
    if (value == d->model)
        return;
    applyModel(value, true);
}

// disconnectOld is false only on the destroyed path, where the old pointer refers to an object
// being torn down. The three change signals are emitted every time, even when the count or the
// roles stayed the same.
void ListModelTools::applyModel(QAbstractItemModel* value, bool disconnectOld)
{
    if (d->model && disconnectOld)
        disconnect(d->model, nullptr, this, nullptr);
    d->model = value;
    d->itemsCount = value ? value->rowCount() : 0;
    fillRolesMap();
    if (value) {
        connect(value, &QAbstractItemModel::modelAboutToBeReset, this,
                &ListModelTools::onBeforeModelReset);
        connect(value, &QAbstractItemModel::modelReset, this, &ListModelTools::onModelReset);
        connect(value, &QAbstractItemModel::rowsAboutToBeInserted, this,
                &ListModelTools::onBeforeRowsInserted);
        connect(value, &QAbstractItemModel::rowsInserted, this, &ListModelTools::onRowsInserted);
        connect(value, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                &ListModelTools::onBeforeRowsRemoved);
        connect(value, &QAbstractItemModel::rowsRemoved, this, &ListModelTools::onRowsRemoved);
        connect(value, &QAbstractItemModel::dataChanged, this, &ListModelTools::onDataChanged);
        // A destroyed model counts as no model; it is not called again.
        connect(value, &QObject::destroyed, this, [this] { applyModel(nullptr, false); });
    }
    Q_EMIT modelChanged(d->model);
    Q_EMIT itemsCountChanged(d->itemsCount);
    Q_EMIT rolesChanged(d->roles);
}

void ListModelTools::setAllowJsValues(bool value)
{
    if (d->allowJsValues == value)
        return;
    d->allowJsValues = value;
    Q_EMIT allowJsValuesChanged(value);
}

// Emits only on a real change, so updateItemsCount stays quiet when a signal leaves the count as
// it was.
void ListModelTools::setItemsCount(int value)
{
    if (d->itemsCount == value)
        return;
    d->itemsCount = value;
    Q_EMIT itemsCountChanged(value);
}

void ListModelTools::setAllowRoles(bool value)
{
    if (d->allowRoles == value)
        return;
    d->allowRoles = value;
    Q_EMIT allowRolesChanged(value);
}

// Replaces the list used by getDataByRoles and getData without touching roleIds, so a name absent
// from roleIds is looked up as role -1.
void ListModelTools::setRoles(QStringList value)
{
    if (d->roles == value)
        return;
    d->roles = value;
    Q_EMIT rolesChanged(d->roles);
}

void ListModelTools::setBufferChanges(bool value)
{
    if (d->bufferChanges == value)
        return;
    d->bufferChanges = value;
    Q_EMIT bufferChangesChanged(value);
}

// Reads role names straight from the model on each call, unlike roles, which is the cache filled
// by fillRolesMap; the order follows the hash iteration.
QStringList ListModelTools::listRoles() const
{
    QStringList names;
    if (!d->model)
        return names;
    const QHash<int, QByteArray> roleNames = d->model->roleNames();
    for (const QByteArray& name : roleNames)
        names.append(QString::fromLatin1(name));
    return names;
}

// Both caches are cleared before refilling, so without a model roles and roleIds end up empty.
void ListModelTools::fillRolesMap()
{
    d->roleIds.clear();
    d->roles.clear();
    if (!d->model)
        return;
    const QHash<int, QByteArray> roleNames = d->model->roleNames();
    for (auto it = roleNames.cbegin(); it != roleNames.cend(); ++it) {
        const QString name = QString::fromLatin1(it.value());
        d->roleIds.insert(name, it.key());
        d->roles.append(name);
    }
}

void ListModelTools::updateItemsCount()
{
    setItemsCount(d->model ? d->model->rowCount() : 0);
}

// An empty roles list means every cached role. Returns an empty map for no model or a row outside
// 0..rowCount-1; an invalid value from the model is stored as a null QVariant, so the key still
// appears in the map.
QVariantMap ListModelTools::getDataByRoles(int index, const QStringList& roles) const
{
    QVariantMap values;
    if (!d->model || index < 0 || index >= d->model->rowCount())
        return values;
    const QModelIndex modelIndex = d->model->index(index, 0);
    for (const QString& name : roles.isEmpty() ? d->roles : roles) {
        const QVariant value = d->model->data(modelIndex, d->roleIds.value(name, -1));
        values.insert(name, value.isValid() ? value : QVariant::fromValue(nullptr));
    }
    return values;
}

QVariantMap ListModelTools::getDataByRoles(int index) const
{
    return getDataByRoles(index, d->roles);
}

// With an empty role the whole row map comes back as one QVariant; with a role, only its value.
// For a row out of range the empty map itself is returned: getData(99, "name") on a ten-row model
// yields an empty map, not an invalid QVariant.
QVariant ListModelTools::getData(int index, const QString& role) const
{
    if (role.isEmpty())
        return getDataByRoles(index, d->roles);
    const QVariantMap values = getDataByRoles(index, {role});
    if (values.isEmpty())
        return values;
    return values.value(role);
}

QVariant ListModelTools::getData(int index) const
{
    return getData(index, QString());
}

void ListModelTools::setData(int index, const QVariant& value, const QString& role)
{
    // A write without a role names no cell: nothing is written.
    if (role.isEmpty() || !d->model || index < 0 || index >= d->model->rowCount())
        return;
    d->model->setData(d->model->index(index, 0), value, d->roleIds.value(role, -1));
}

void ListModelTools::setData(int index, const QVariant& value)
{
    setData(index, value, QString());
}

// Marks the row and raises the buffering depth before writing, so dataChanged signals for this row
// sent during the loop are collected by onDataChanged instead of emitted; lowering the depth
// afterwards flushes them as one changed signal. Keys not in roleIds are written with role -1.
void ListModelTools::setDataByRoles(int index, const QVariantMap& values)
{
    if (!d->model || index < 0 || index >= d->model->rowCount() || values.isEmpty())
        return;
    d->bufferedRow = index;
    updBufferingCnt(+1);
    const QModelIndex modelIndex = d->model->index(index, 0);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        d->model->setData(modelIndex, it.value(), d->roleIds.value(it.key(), -1));
    updBufferingCnt(-1);
}

// Only a return to depth zero flushes, so nested calls give one signal at the outermost end. Held
// roles pass through a QSet to drop repeats: held roles 260, 258, 260 go out as two roles in set
// order. With none held, an empty list is passed, which onDataChanged treats as every role. As the
// depth is zero again, onDataChanged emits instead of collecting.
void ListModelTools::updBufferingCnt(int delta)
{
    if (!d->bufferChanges)
        return;
    d->bufferingDepth += delta;
    if (d->bufferingDepth != 0 || !d->model)
        return;
    const QModelIndex index = d->model->index(d->bufferedRow, 0);
    const QSet<int> roles(d->bufferedRoles.cbegin(), d->bufferedRoles.cend());
    d->bufferedRoles.clear();
    onDataChanged(index, index, QVector<int>(roles.cbegin(), roles.cend()));
}

// Looks the name up in the model's current role names, not in roleIds; -1 without a model or for
// an unknown name.
int ListModelTools::roleNameToInt(const QString& role) const
{
    return d->model ? roleByName(*d->model, role.toLatin1()) : -1;
}

QModelIndex ListModelTools::modelIndexByRow(int row) const
{
    return d->model ? d->model->index(row, 0) : QModelIndex();
}

// Builds a JavaScript predicate that is true for indexes index1 to index2 inclusive, so (3, 5)
// accepts 3, 4 and 5. The script stores it in a listModelTools object on the engine's global
// object, replaced on every call, and the function is read back from there. Returns a JS null when
// JS values are disallowed or the object has no QML engine.
QJSValue ListModelTools::createTester(int index1, int index2) const
{
    QJSEngine* engine = qmlEngine(this);
    if (!d->allowJsValues || !engine)
        return QJSValue(QJSValue::NullValue);
    engine->evaluate(QStringLiteral("( function(exports) {exports.tester = function(index) { "
                                    "return (index >= %1) && (index <= %2); };})"
                                    "(this.listModelTools = {})")
                         .arg(index1)
                         .arg(index2),
                     QString(), 1);
    return engine->globalObject()
        .property(QStringLiteral("listModelTools"))
        .property(QStringLiteral("tester"));
}

void ListModelTools::onBeforeModelReset()
{
    Q_EMIT beforeModelReset();
}

// Roles and count are refreshed before modelReset, so handlers see the new state.
void ListModelTools::onModelReset()
{
    fillRolesMap();
    updateItemsCount();
    Q_EMIT modelReset();
}

void ListModelTools::onBeforeRowsInserted(const QModelIndex&, int first, int last)
{
    Q_EMIT beforeInserted(first, last);
}

// The count is updated before inserted fires, so its handlers already see the new row count.
void ListModelTools::onRowsInserted(const QModelIndex&, int first, int last)
{
    updateItemsCount();
    Q_EMIT inserted(first, last);
}

void ListModelTools::onBeforeRowsRemoved(const QModelIndex&, int first, int last)
{
    // The tester covers rows first to last while they are still present.
    Q_EMIT beforeRemoved(first, last, createTester(first, last));
}

void ListModelTools::onRowsRemoved(const QModelIndex&, int first, int last)
{
    updateItemsCount();
    Q_EMIT removed(first, last, createTester(first, last));
}

// While setDataByRoles is writing, a change of exactly the buffered row is stored and not emitted;
// any other range passes straight through. Role names are listed only when allowRoles is set, and
// an empty roles vector lists every role of the model.
void ListModelTools::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                   const QVector<int>& roles)
{
    const int row1 = topLeft.row();
    const int row2 = bottomRight.row();
    if (d->bufferingDepth != 0 && row1 == d->bufferedRow && row2 == d->bufferedRow) {
        d->bufferedRoles += roles;
        return;
    }
    QStringList affectedRoles;
    if (d->allowRoles && d->model) {
        const QHash<int, QByteArray> names = d->model->roleNames();
        for (auto it = names.cbegin(); it != names.cend(); ++it) {
            if (roles.isEmpty() || roles.contains(it.key()))
                affectedRoles.append(QString::fromLatin1(it.value()));
        }
    }
    Q_EMIT changed(row1, row2, createTester(row1, row2), affectedRoles);
}

// Returns the first row whose value for the named role equals value by QVariant comparison, or
// nullopt; an unknown name is searched with role -1.
std::optional<int> ListModelTools::findIndexByValue(const QAbstractItemModel& model,
                                                    const QByteArray& roleName,
                                                    const QVariant& value)
{
    const int role = roleByName(model, roleName);
    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row) {
        if (model.data(model.index(row, 0), role) == value)
            return row;
    }
    return std::nullopt;
}

// Finds the first row where every given name has the given value. A name unknown to the model is
// compared as Qt::DisplayRole, and two such names collapse into one entry holding the later value
// in map order. An empty values map matches row 0. With a role, returns that role's value in the
// row; without one, a map of every role name to its value.
std::optional<QVariant> ListModelTools::findValueByValues(const QAbstractItemModel& model,
                                                          const QVariantMap& values,
                                                          const QString& role)
{
    const QHash<int, QByteArray> roleNames = model.roleNames();
    QMap<QString, int> roleIds;
    for (auto it = roleNames.cbegin(); it != roleNames.cend(); ++it)
        roleIds.insert(QString::fromLatin1(it.value()), it.key());
    QHash<int, QVariant> wanted;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        wanted.insert(roleIds.value(it.key(), Qt::DisplayRole), it.value());

    const int rows = model.rowCount();
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model.index(row, 0);
        bool matches = true;
        for (auto it = wanted.cbegin(); matches && it != wanted.cend(); ++it)
            matches = model.data(index, it.key()) == it.value();
        if (!matches)
            continue;
        if (!role.isEmpty())
            return model.data(index, roleIds.value(role, Qt::DisplayRole));
        QVariantMap all;
        for (auto it = roleNames.cbegin(); it != roleNames.cend(); ++it)
            all.insert(QString::fromLatin1(it.value()), model.data(index, it.key()));
        return QVariant(all);
    }
    return std::nullopt;
}

// One value per row, in row order; an unknown name reads every row with role -1.
QVariantList ListModelTools::collectValuesByRole(const QAbstractItemModel& model,
                                                 const QByteArray& roleName)
{
    const int role = roleByName(model, roleName);
    QVariantList values;
    const int rows = model.rowCount();
    values.reserve(rows);
    for (int row = 0; row < rows; ++row)
        values.append(model.data(model.index(row, 0), role));
    return values;
}
