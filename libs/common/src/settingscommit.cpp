#include <common/settingscommit.h>

#include "settingsfile_p.h"

#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace velt {

bool SettingsCommit::commit(QSettings& settings, const QVariantMap& written)
{
    const QString file = settings.fileName();
    const QString previous = file + QStringLiteral(".previous");
    const bool kept = QFileInfo::exists(file) && SettingsFile::hardLink(file, previous);
    settings.sync();
    // FormatError is about what was read, not about this write.
    const bool ok = settings.status() != QSettings::AccessError &&
        (written.isEmpty() || SettingsFile::holds(file, settings.format(), written));
    if (kept) {
        if (!ok)
            ::rename(QFile::encodeName(previous).constData(), QFile::encodeName(file).constData());
        // Where the write failed, both names are still one file, and rename
        // leaves both in place.
        QFile::remove(previous);
    }
    return ok;
}

} // namespace velt
