#pragma once

#include <QByteArray>
#include <QJsonValue>

struct SnapshotsSettings;

// Turns the set-ups that older versions stored as one binary value into the
// current record. Whatever cannot be read is left out; nothing throws and
// nothing is logged.
namespace SnapshotConverter {

// Appends one entry per stored set-up, in stored order, and sets
// currentIdx as stored (0 when the list cannot be read). lastSettings is
// left alone.
void convertSnapshots(const QByteArray& data, SnapshotsSettings& settings);

// The system snapshot of one stored set-up's data.
QJsonValue convertSnapshot(const QByteArray& entryData);

} // namespace SnapshotConverter
