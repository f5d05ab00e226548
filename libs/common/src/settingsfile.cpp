#include "settingsfile_p.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QTemporaryDir>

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

bool readsBack(const QString& file, QSettings::Format format, const QVariantMap& written)
{
    QSettings check(file, format);
    // Sections are read when first used.
    check.allKeys();
    bool ok = check.status() == QSettings::NoError;
    for (auto it = written.cbegin(); ok && it != written.cend(); ++it)
        ok = sameValue(check.value(it.key()), it.value());
    return ok;
}

} // namespace

bool hardLink(const QString& file, const QString& link)
{
    QFile::remove(link);
    // A file system without hard links gets a copy.
    return ::link(QFile::encodeName(file).constData(), QFile::encodeName(link).constData()) == 0 ||
        QFile::copy(file, link);
}

bool holds(const QString& file, QSettings::Format format, const QVariantMap& written,
           bool* writableFolder)
{
    // A file of another name: QSettings shares what it has read of one
    // name between its objects, and this must come from the disk.
    const QString beside = file + QStringLiteral(".check");
    const bool linked = hardLink(file, beside);
    if (writableFolder)
        *writableFolder = linked;
    if (linked) {
        const bool ok = readsBack(beside, format, written);
        QFile::remove(beside);
        return ok;
    }
    const QTemporaryDir folder;
    const QString copy = folder.filePath(QFileInfo(file).fileName());
    return folder.isValid() && QFile::copy(file, copy) && readsBack(copy, format, written);
}

} // namespace SettingsFile
} // namespace velt
