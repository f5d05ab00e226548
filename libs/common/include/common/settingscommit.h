#pragma once

#include <QSettings>
#include <QVariantMap>

namespace velt {

// Writes a settings object's pending changes to its file and makes sure the
// file holds them. QSettings reports a write cut short by a full disk as
// success and leaves the file cut, so the file is read back: a file that
// fails is replaced by the one it overwrote, and the write counts as failed.
class SettingsCommit
{
public:
    // True when the file reads back without error and holds every key of
    // written with its value.
    static bool commit(QSettings& settings, const QVariantMap& written);
};

} // namespace velt
