#pragma once

#include <L07-b-plugins-list-model/pluginslistmodeldata.h>

#include <common/singleton.h>

#include <L01-base-types/uidtype.h>

#include <QAbstractListModel>
#include <QJsonValue>
#include <QPoint>

#include <memory>
#include <optional>

// The layout of the system: one item per loudspeaker placed on the grid of
// panels, whether the loudspeaker is online or not. A loudspeaker belongs to
// the system exactly while it has an item here.
//
// The grid has gridWidth columns and as many rows as the items need; a cell
// is free when no item stands on it. The user interface keeps the cells of
// different items apart (new items go to free cells, swaps exchange occupied
// ones, moves go to free ones); the model itself does not check.
class PluginsListModel : public QAbstractListModel, public Singleton<PluginsListModel>
{
    Q_OBJECT

public:
    enum Roles {
        UidRole = Qt::UserRole,
        DisplayNameCacheRole,
        PositionRole,
        GroupsRole,
    };

    PluginsListModel();
    ~PluginsListModel() override;

    // The QML singleton "PluginsListModel" 1.0 under uri; QML never owns it.
    static void registerTypes(const char* uri);

    // On the first free cell, rows from the top, each from the left.
    Q_INVOKABLE void addItem(UidType uid);
    // Appended as it is: neither the uid nor the cell is checked.
    Q_INVOKABLE void addItemInPosition(UidType uid, QPoint position);
    Q_INVOKABLE void removeItem(UidType uid);
    // Only when both cells are occupied.
    Q_INVOKABLE void swap(QPoint position1, QPoint position2);
    // An item on destination is removed first; moving a cell onto itself
    // changes nothing.
    Q_INVOKABLE void move(QPoint source, QPoint destination);
    // Nothing calls it; it does nothing.
    Q_INVOKABLE void insert(QPoint position, UidType uid, bool toRight);
    // Onto destination, or the cell after it when toRight; the occupied
    // cells from there on move one cell on, rows wrapping.
    Q_INVOKABLE void moveInsert(QPoint source, QPoint destination, bool toRight);
    Q_INVOKABLE void addToGroup(UidType uid, int groupId);
    Q_INVOKABLE void removeFromGroup(UidType uid, int groupId);
    // Keeps the reading order of the items; a width below 1 or the current
    // one changes nothing.
    Q_INVOKABLE void resizeByWidth(int newWidth);

    // The grid record in the stored, hashed JSON form.
    QJsonValue pack() const;
    // Replaces the layout with a stored one, re-flowed to the current width.
    // A value that does not load leaves the layout as it was.
    void unpack(const QJsonValue& value);

    // The row of the first item on position, or with uid.
    std::optional<int> getItemIndex(const QPoint& position) const;
    std::optional<int> getItemIndex(UidType uid) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // The uid and the position are read-only: writing them ends the program.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QHash<int, QByteArray> roleNames() const override;

private:
    void shiftPositionToRight(const QPoint& position, QVector<int>& changedRows);
    void resizeByWidthImpl(int newWidth);

    class Private;
    const std::unique_ptr<Private> d;
};
