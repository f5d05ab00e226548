#include "settingsfile_p.h"

#include <QFile>
#include <QJsonValue>

#include <unistd.h>

namespace velt {
namespace SettingsFile {

namespace {

bool sameValue(const QVariant& read, const QVariant& written)
{
    // A JSON value reads back as a JSON value; QVariant does not compare them.
    if (written.userType() == QMetaType::QJsonValue)
        return read.toJsonValue() == written.toJsonValue();
    return read == written;
}

} // namespace

bool hardLink(const QString& file, const QString& link)
{
    QFile::remove(link);
    // A file system without hard links gets a copy.
    return ::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()) == 0 ||
        QFile::copy(file, link);
}

bool holds(const QString& file, QSettings::Format format, const QVariantMap& written)
{
    // A file of another name: QSettings shares what it has read of one
    // name between its objects, and this must come from the disk.
    const QString copy = file + QStringLiteral(".check");
    if (!hardLink(file, copy))
        return false;
    bool ok = false;
    {
        QSettings check(copy, format);
        // Sections are read when first used.
        check.allKeys();
        ok = check.status() == QSettings::NoError;
        for (auto it = written.cbegin(); ok && it != written.cend(); ++it)
            ok = sameValue(check.value(it.key()), it.value());
    }
    QFile::remove(copy);
    return ok;
}

} // namespace SettingsFile
} // namespace velt
