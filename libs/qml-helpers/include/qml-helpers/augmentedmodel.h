#pragma once

#include <QAbstractItemModel>
#include <QList>

#include <functional>
#include <memory>
#include <variant>

// Shows another item model unchanged and adds read-only calculated roles,
// each worked out from some source roles of the same row on every read.
// Indexes are the source's own: there is no index mapping.
class AugmentedModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    using Function = std::function<QVariant(const QList<QVariant>&)>;
    // Announces a calculated role as changed over a range of rows.
    using Updater = std::function<void(const QModelIndex& topLeft, const QModelIndex& bottomRight)>;

    struct SourceRoleDetails
    {
        std::variant<QString, int> source; // as given: a role name or number
        int role = -1;                     // resolved at each cache rebuild
    };

    struct CalculatedRoleDetails
    {
        AugmentedModel* model = nullptr;
        QList<SourceRoleDetails> sources;
        QString name;
        int role = -1;
        Function function;
    };

    explicit AugmentedModel(QObject* parent = nullptr);
    ~AugmentedModel() override;

    void setSourceModel(QAbstractItemModel* model);

    // Takes effect at the next rebuild of the role tables: when a source is
    // set, or the source resets or changes its layout.
    Updater addCalculatedRole(const QString& name,
                              const QList<std::variant<QString, int>>& sourceRoles,
                              const Function& function);
    void updateCalculatedRole(const QModelIndex& topLeft, const QModelIndex& bottomRight, int role);
    void updateAllCalculatedRoles();
    bool isCalculatedRole(int role) const;

    bool ready() const;
    bool initable() const;
    void reinit();
    void deinit();

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void actualizeCache();
    void connectModel();
    void disconnectModel();

    void onModelDestroyed();
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QVector<int>& roles);
    void onBeforeReset();
    void onAfterReset();
    void onBeforeLayoutChanged(const QList<QPersistentModelIndex>& parents,
                               QAbstractItemModel::LayoutChangeHint hint);
    void onAfterLayoutChanged(const QList<QPersistentModelIndex>& parents,
                              QAbstractItemModel::LayoutChangeHint hint);

    struct Private;
    const std::unique_ptr<Private> d;
};
