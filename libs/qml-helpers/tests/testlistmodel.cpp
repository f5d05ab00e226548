/*
 * Backs the model with a vector of maps, one per row, keyed by role name, plus a table from role
 * number to name. data and value look cells up by name, and each edit (insert, remove, reset, set)
 * wraps its change in the matching begin/end calls or dataChanged so views stay in step. setData
 * logs every call in writes before deciding whether to accept it, and announce emits dataChanged
 * without touching any row.
 */
#include "testlistmodel.h"

TestListModel::TestListModel(const QList<QByteArray>& roles, int firstRole, QObject* parent)
    : QAbstractListModel(parent)
{
    // Example: roles {"a", "b"} with firstRole Qt::UserRole become numbers Qt::UserRole and
    // Qt::UserRole + 1.
    for (int i = 0; i < roles.size(); ++i)
        m_roles.insert(firstRole + i, roles[i]);
}

TestListModel::TestListModel(const QHash<int, QByteArray>& roles, QObject* parent)
    : QAbstractListModel(parent)
    , m_roles(roles)
{
}

int TestListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list has no children, so any valid parent reports zero rows.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant TestListModel::data(const QModelIndex& index, int role) const
{
    // An unknown role number yields an invalid QVariant instead of a lookup under an empty name.
    if (!index.isValid() || index.row() >= m_rows.size() || !m_roles.contains(role))
        return QVariant();
    return m_rows[index.row()].value(QString::fromLatin1(m_roles.value(role)));
}

bool TestListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Logged before any check, so refused, out-of-range and unknown-role writes all appear; an
    // unknown role is logged with an empty name.
    writes.append({index.row(), m_roles.value(role), value});
    if (!acceptWrites || !index.isValid() || index.row() >= m_rows.size() ||
        !m_roles.contains(role))
        return false;
    set(index.row(), m_roles.value(role), value);
    return true;
}

QHash<int, QByteArray> TestListModel::roleNames() const
{
    return m_roles;
}

int TestListModel::role(const QByteArray& name) const
{
    return m_roles.key(name, -1);
}

QVariant TestListModel::value(int row, const QByteArray& role) const
{
    // QVector::value gives an empty map for a row outside the list, so any row number reads as an
    // invalid QVariant here.
    return m_rows.value(row).value(QString::fromLatin1(role));
}

void TestListModel::insert(int row, const QList<QVariantMap>& rows)
{
    if (rows.isEmpty())
        return;
    // Example: two rows at row 3 announce rows 3 to 4; an empty list returned early because it has
    // no valid last row.
    beginInsertRows(QModelIndex(), row, row + rows.size() - 1);
    for (int i = 0; i < rows.size(); ++i)
        m_rows.insert(row + i, rows[i]);
    endInsertRows();
}

void TestListModel::remove(int first, int count)
{
    // Precondition: count is at least 1 and rows first to first + count - 1 exist.
    beginRemoveRows(QModelIndex(), first, first + count - 1);
    m_rows.remove(first, count);
    endRemoveRows();
}

void TestListModel::reset(const QList<QVariantMap>& rows)
{
    beginResetModel();
    m_rows = rows.toVector();
    endResetModel();
}

void TestListModel::set(int row, const QByteArray& role, const QVariant& value, Notify notify)
{
    // The row must exist; an existing value under this name is replaced.
    m_rows[row].insert(QString::fromLatin1(role), value);
    const QModelIndex changed = index(row);
    // Role sends only this role's number, AllRoles an empty list meaning every role, and Silent
    // sends nothing.
    if (notify == Notify::Role)
        Q_EMIT dataChanged(changed, changed, {this->role(role)});
    else if (notify == Notify::AllRoles)
        Q_EMIT dataChanged(changed, changed);
}

void TestListModel::announce(int first, int last, const QList<QByteArray>& roles)
{
    QVector<int> numbers;
    // A name with no role number contributes -1.
    for (const QByteArray& name : roles)
        numbers.append(role(name));
    Q_EMIT dataChanged(index(first), index(last), numbers);
}
