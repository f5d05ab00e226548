#pragma once

#include <QAbstractListModel>
#include <QLatin1String>
#include <QVariant>

#include <functional>
#include <memory>

// Shows two list models as one, joined on a key role of each: rows whose
// keys are equal become one row carrying the roles of both, the others stay
// rows of their own. The role "source" tells which models a row stems from
// (1, 2 or both: 3). Every value is cached, so reads never reach the source
// models; writes go to the model that owns the role.
class MergedListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QVariant joinRole1 READ joinRole1 WRITE setJoinRole1 NOTIFY joinRole1Changed)
    Q_PROPERTY(QVariant joinRole2 READ joinRole2 WRITE setJoinRole2 NOTIFY joinRole2Changed)
    Q_PROPERTY(QAbstractListModel* model1 READ model1 WRITE setModel1 NOTIFY model1Changed)
    Q_PROPERTY(QAbstractListModel* model2 READ model2 WRITE setModel2 NOTIFY model2Changed)

public:
    // Gives the value a cell takes when its model leaves the row: called
    // with the role's position (role number - 256), its merged name, the
    // merged row and the cell's current value.
    using Resetter = std::function<QVariant(int position, const QLatin1String& name, int row,
                                            const QVariant& value)>;

    explicit MergedListModel(QObject* parent = nullptr);
    ~MergedListModel() override;

    static void registerTypes();

    QAbstractListModel* model1() const;
    QAbstractListModel* model2() const;
    QVariant joinRole1() const;
    QVariant joinRole2() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

    // role: a merged role name, or a merged role number (256 and up).
    void registerCustomResetter(const QVariant& role, const Resetter& resetter);
    // The resetter of every role that has none of its own.
    void registerCustomResetter(const Resetter& resetter);

    bool initable() const;
    void init();
    void deinit();

    // Ends the process when the cache, the maps and the source models
    // disagree; meant for tests.
    void selfCheck() const;
    void selfCheckModel(int model) const;

    void resetValue(int row, int position);

Q_SIGNALS:
    void joinRole1Changed(const QVariant& joinRole1);
    void joinRole2Changed(const QVariant& joinRole2);
    void model1Changed(QAbstractListModel* model1);
    void model2Changed(QAbstractListModel* model2);

public Q_SLOTS:
    void setJoinRole1(const QVariant& value);
    void setJoinRole2(const QVariant& value);
    void setModel1(QAbstractListModel* value);
    void setModel2(QAbstractListModel* value);

public:
    Q_INVOKABLE void checkConsistency() const;

private:
    void setJoinRole(int n, const QVariant& value);
    void setModel(int n, QAbstractListModel* value);
    void emitModelChanged(int n);
    void connectModel(int n);
    void disconnectModels();

    void onModelDestroyed(int n);
    void onDataChanged(int n, const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QVector<int>& roles);
    void onAfterInserted(int n, int first, int last);
    void onAfterRemoved(int n, int first, int last);
    void onBeforeReset(int n);
    void onAfterReset(int n);

    void updateRow(int n, int sourceRow, const QVector<int>& roles);
    void appendRow(int n, int sourceRow);
    void joinRow(int n, int sourceRow, int mergedRow, bool compare);
    void detachRow(int n, int mergedRow);
    void removeMergedRow(int n, int mergedRow);

    struct Private;
    const std::unique_ptr<Private> d;
};
