#pragma once

#include <L01-base-types/uidtype.h>

#include <serialisation/record.h>

#include <QPoint>
#include <QString>
#include <QVector>

// The layout of the system as set-ups store it.
namespace PluginsListModelData {

// One panel of the grid.
struct Item
{
    UidType uid;
    // The last name known for the loudspeaker, shown while it is offline.
    QString displayName;
    // x is the column, y the row.
    QPoint position;
    // Group ids in the order they were added; repeats are kept.
    QVector<int> groups;

    static constexpr auto ssFields()
    {
        return StructIO::fields(
            StructIO::field("uid", &Item::uid), StructIO::field("displayName", &Item::displayName),
            StructIO::field("position", &Item::position), StructIO::field("groups", &Item::groups));
    }
};

struct GridData
{
    int gridWidth = 2;
    // In the order of adding; an item's row is its index.
    QVector<Item> items;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("gridWidth", &GridData::gridWidth),
                                StructIO::field("items", &GridData::items));
    }
};

} // namespace PluginsListModelData
