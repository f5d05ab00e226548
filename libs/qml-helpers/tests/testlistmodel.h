#pragma once

#include <QAbstractListModel>
#include <QVariantMap>

// An editable flat list model for the model tests. Rows are maps from role
// name to value; a name without a value reads as an invalid QVariant.
class TestListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum class Notify { Role, AllRoles, Silent };

    struct Write
    {
        int row;
        QByteArray role;
        QVariant value;
    };

    // Roles numbered from firstRole upwards in the order given.
    explicit TestListModel(const QList<QByteArray>& roles, int firstRole = Qt::UserRole,
                           QObject* parent = nullptr);
    explicit TestListModel(const QHash<int, QByteArray>& roles, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Records every write; when accepted, stores it and announces the role.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    int role(const QByteArray& name) const;
    QVariant value(int row, const QByteArray& role) const;

    void insert(int row, const QList<QVariantMap>& rows);
    void append(const QVariantMap& row) { insert(m_rows.size(), {row}); }
    void remove(int first, int count = 1);
    void reset(const QList<QVariantMap>& rows);
    void set(int row, const QByteArray& role, const QVariant& value, Notify notify = Notify::Role);
    // Announces a change without making one.
    void announce(int first, int last, const QList<QByteArray>& roles);

    QList<Write> writes;
    bool acceptWrites = true;

private:
    QHash<int, QByteArray> m_roles;
    QVector<QVariantMap> m_rows;
};
