#pragma once

#include <serialisation/record.h>

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// One named set-up: a system snapshot kept as the system controller made it.
struct SnapshotEntry
{
    // Shown in the list; names need not be unique.
    QString name;
    // Opaque to the store.
    QJsonValue data;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("name", &SnapshotEntry::name),
                                StructIO::field("data", &SnapshotEntry::data));
    }
};

// The stored record of the snapshots controller: the set-ups, which one is
// current, and the system snapshot last saved or applied.
struct SnapshotsSettings
{
    QList<SnapshotEntry> entries;
    qint32 currentIdx = 0;
    std::optional<QJsonValue> lastSettings;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("entries", &SnapshotsSettings::entries),
                                StructIO::field("currentIdx", &SnapshotsSettings::currentIdx),
                                StructIO::field("lastSettings", &SnapshotsSettings::lastSettings));
    }
};
