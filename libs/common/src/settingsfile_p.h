#pragma once

#include <QSettings>
#include <QString>
#include <QVariantMap>

namespace velt {
namespace SettingsFile {

// A second name for file, taking no space (or a copy where the file system
// has no hard links): it keeps the content the file has now, whatever later
// replaces the file.
bool hardLink(const QString& file, const QString& link);

// Whether file, read afresh from the disk, reads without error and holds
// every key of written with its value. It is read under a second name
// beside it, or where its folder takes no new file, from a copy in the
// temporary folder; writableFolder, when given, tells which.
bool holds(const QString& file, QSettings::Format format, const QVariantMap& written,
           bool* writableFolder = nullptr);

} // namespace SettingsFile
} // namespace velt
