#pragma once

#include <QAbstractItemModel>
#include <QObject>

#include <memory>

class QQmlPropertyMap;

// Shows one row of a list model to QML as an object: a property map from
// role names to the row's values, kept current as the model changes, whose
// writes go back to the model. When rows come or go before the row, the
// index follows it (keepIndexTrack) or the owner is told where it went.
class ListModelItemProxy : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(int index READ index WRITE setIndex NOTIFY indexChanged)
    Q_PROPERTY(bool keepIndexTrack READ keepIndexTrack WRITE setKeepIndexTrack NOTIFY
                   keepIndexTrackChanged)
    Q_PROPERTY(QQmlPropertyMap* propertyMap READ propertyMap NOTIFY propertyMapChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)

public:
    explicit ListModelItemProxy(QObject* parent = nullptr);
    ~ListModelItemProxy() override;

    static void registerTypes();

    QAbstractItemModel* model() const;
    int count() const;
    int index() const;
    bool keepIndexTrack() const;
    QQmlPropertyMap* propertyMap() const;
    bool ready() const;

    bool isValidIndex() const;

Q_SIGNALS:
    void changed();
    void removed();
    void suggestedNewIndex(int oldIndex, int newIndex);
    void modelChanged(QAbstractItemModel* model);
    void countChanged(int count);
    void indexChanged(int index);
    void readyChanged(bool ready);
    void propertyMapChanged(QQmlPropertyMap* propertyMap);
    void keepIndexTrackChanged(bool keepIndexTrack);

public Q_SLOTS:
    void setModel(QAbstractItemModel* value);
    void setIndex(int value);
    // Takes ownership of the map.
    void setPropertyMap(QQmlPropertyMap* value);
    void setKeepIndexTrack(bool value);

private Q_SLOTS:
    void setReady(bool value);

private:
    void applyModel(QAbstractItemModel* value, bool disconnectOld);
    void reload();
    void reloadRoles(const QVector<int>& roles);
    void onValueChanged(const QString& key, const QVariant& value);

    void onRowsInsertedBefore(const QModelIndex& parent, int first, int last);
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsRemovedBefore(const QModelIndex& parent, int first, int last);
    void onRowsRemoved(const QModelIndex& parent, int first, int last);
    void onModelReset();
    void onRowsMoved();
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                       const QVector<int>& roles);
    void onLayoutAboutToBeChanged();
    void onLayoutChanged();
    void onColumnsAboutToBeInserted();
    void onColumnsAboutToBeRemoved();
    void onColumnsAboutToBeMoved();

    struct Private;
    const std::unique_ptr<Private> d;
};
