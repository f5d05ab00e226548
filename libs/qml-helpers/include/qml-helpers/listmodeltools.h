#pragma once

#include <QAbstractItemModel>
#include <QJSValue>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

// Plain access to a list model by row number and role name, for QML and
// native code: reading and writing cells, the row count as a property, and
// the model's changes as signals carrying row numbers, optionally a
// JavaScript range tester and the names of the changed roles.
class ListModelTools : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QStringList roles READ roles NOTIFY rolesChanged)
    Q_PROPERTY(
        bool allowJsValues READ allowJsValues WRITE setAllowJsValues NOTIFY allowJsValuesChanged)
    Q_PROPERTY(bool allowRoles READ allowRoles WRITE setAllowRoles NOTIFY allowRolesChanged)
    Q_PROPERTY(int itemsCount READ itemsCount NOTIFY itemsCountChanged)
    Q_PROPERTY(
        bool bufferChanges READ bufferChanges WRITE setBufferChanges NOTIFY bufferChangesChanged)

public:
    explicit ListModelTools(QObject* parent = nullptr);
    ~ListModelTools() override;

    static void registerTypes();

    QAbstractItemModel* model() const;
    QStringList roles() const;
    bool allowJsValues() const;
    bool allowRoles() const;
    int itemsCount() const;
    bool bufferChanges() const;

    // The model's role names in the order of its role-name table.
    QStringList listRoles() const;

    // The first row whose value of the named role equals value.
    static std::optional<int> findIndexByValue(const QAbstractItemModel& model,
                                               const QByteArray& roleName, const QVariant& value);
    // The value of role (the whole row as a map when role is empty) in the
    // first row whose roles hold all the given values.
    static std::optional<QVariant> findValueByValues(const QAbstractItemModel& model,
                                                     const QVariantMap& values,
                                                     const QString& role);
    static QVariantList collectValuesByRole(const QAbstractItemModel& model,
                                            const QByteArray& roleName);

Q_SIGNALS:
    void beforeModelReset();
    void modelReset();
    void beforeInserted(int index1, int index2);
    void inserted(int index1, int index2);
    void beforeRemoved(int index1, int index2, QJSValue tester);
    void removed(int index1, int index2, QJSValue tester);
    void changed(int index1, int index2, QJSValue tester, QStringList affectedRoles);
    void modelChanged(QAbstractItemModel* model);
    void allowJsValuesChanged(bool allowJsValues);
    void itemsCountChanged(int itemsCount);
    void allowRolesChanged(bool allowRoles);
    void rolesChanged(QStringList roles);
    void bufferChangesChanged(bool bufferChanges);

public Q_SLOTS:
    void setModel(QAbstractItemModel* value);
    void setAllowJsValues(bool value);
    void setItemsCount(int value);
    void setAllowRoles(bool value);
    void setRoles(QStringList value);
    void setBufferChanges(bool value);

public:
    // A row out of range reads as an empty map; a role the model lacks as null.
    Q_INVOKABLE QVariant getData(int index, const QString& role) const;
    Q_INVOKABLE QVariant getData(int index) const;
    Q_INVOKABLE QVariantMap getDataByRoles(int index, const QStringList& roles) const;
    Q_INVOKABLE QVariantMap getDataByRoles(int index) const;
    // Without a role nothing is written.
    Q_INVOKABLE void setData(int index, const QVariant& value, const QString& role);
    Q_INVOKABLE void setData(int index, const QVariant& value);
    // Announced as one change while bufferChanges is on.
    Q_INVOKABLE void setDataByRoles(int index, const QVariantMap& values);
    Q_INVOKABLE int roleNameToInt(const QString& role) const;
    Q_INVOKABLE QModelIndex modelIndexByRow(int row) const;

private:
    void applyModel(QAbstractItemModel* value, bool disconnectOld);
    void fillRolesMap();
    void updateItemsCount();
    void updBufferingCnt(int delta);
    QJSValue createTester(int index1, int index2) const;

    void onBeforeModelReset();
    void onModelReset();
    void onBeforeRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onBeforeRowsRemoved(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QVector<int>& roles);

    struct Private;
    const std::unique_ptr<Private> d;
};
