#pragma once

#include <qml-helpers/mergedlistmodel.h>

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QVector>

// A join key. Keys meet only when they are equal and serialise to the same
// bytes, so an int 1 never joins a text "1".
struct MergedKey
{
    QVariant value;

    bool operator==(const MergedKey& other) const { return value == other.value; }
};

uint qHash(const MergedKey& key, uint seed = 0);

// Orders the registered resetters; the first key of several that resolve to
// one role is the one in force.
struct MergedResetterKey
{
    QVariant value;

    bool operator<(const MergedResetterKey& other) const;
};

struct MergedSource
{
    // Guarded: a model that is destroyed while it is not yet connected must
    // not be reached later.
    QPointer<QAbstractListModel> model;
    QVariant joinRole;
    int keyRole = -1;
    QHash<int, int> roleToPosition;
    QHash<int, int> positionToRole;
    QHash<int, int> rowToMerged;
    QHash<int, int> mergedToRow;

    void clear();
    void link(int sourceRow, int mergedRow);
    void unlink(int sourceRow);
    bool hasMergedRow(int mergedRow) const { return mergedToRow.contains(mergedRow); }
};

struct MergedListModel::Private
{
    MergedSource sources[2];
    QMap<MergedResetterKey, Resetter> registeredResetters;

    bool setUp = false;
    bool resetting = false;
    QList<QByteArray> roleNames;
    int keyPosition = -1;
    int sourcePosition = -1;
    QVector<QVector<QVariant>> rows;
    QHash<MergedKey, int> joinIndex;
    QHash<int, Resetter> resetters;

    void clear();
    int resolvePosition(const QVariant& key) const;
    void resolveResetter(const QVariant& key, const Resetter& resetter);
    void makeNamesUnique();

    int findJoin(const QVariant& key) const;
    void addJoin(const QVariant& key, int mergedRow);
    void removeJoin(const QVariant& key, int mergedRow);

    // Source rows at or after first move by delta in one model's maps.
    void shiftSourceRows(MergedSource& source, int first, int delta);
    // Merged rows after row move up by one in every map.
    void closeMergedGap(int row);
};
