#include <common/damagedsettings.h>

#include "settingsfile_p.h"
#include "storedvariants_p.h"

#include <logging/log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

LOG_MODULE("Common")

namespace velt {

namespace {

bool isIni(const QSettings& settings)
{
#ifdef Q_OS_DARWIN
    return settings.format() == QSettings::IniFormat;
#else
    return settings.format() == QSettings::IniFormat ||
        settings.format() == QSettings::NativeFormat;
#endif
}

QString copyPrefix(const QFileInfo& file)
{
    return file.fileName() + QStringLiteral(".damaged-");
}

QString makeCopy(const QFileInfo& file, const QDateTime& now)
{
    const QString copy = file.absoluteDir().filePath(
        copyPrefix(file) + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss-zzz")));
    if (!QFile::copy(file.absoluteFilePath(), copy)) {
        LOG_ERROR << "The settings file " << file.absoluteFilePath()
                  << " could not be read without error, and no copy of it could be made";
        return QString();
    }
    LOG_ERROR << "The settings file " << file.absoluteFilePath()
              << " could not be read without error; it was copied to " << copy;
    // The date and time in the names sort as text in the order the copies
    // were made.
    QDir folder = file.absoluteDir();
    const QStringList copies = folder.entryList({copyPrefix(file) + QLatin1Char('*')}, QDir::Files,
                                                QDir::Name | QDir::Reversed);
    for (int i = DamagedSettings::keptCopies; i < copies.size(); ++i)
        folder.remove(copies.at(i));
    return copy;
}

void leaveOut(const QFileInfo& file, const QByteArray& bytes,
              const QList<StoredVariants::Line>& unreadable)
{
    for (const StoredVariants::Line& line : unreadable) {
        LOG_ERROR << "A stored setting could not be read and was left out: "
                  << QString::fromLatin1(line.key);
    }
    QSaveFile rewritten(file.absoluteFilePath());
    if (!rewritten.open(QIODevice::WriteOnly) ||
        rewritten.write(StoredVariants::without(bytes, unreadable)) < 0 || !rewritten.commit())
        LOG_ERROR << "The settings file " << file.absoluteFilePath() << " could not be written";
}

} // namespace

QString DamagedSettings::rescue(const QSettings& settings, const QDateTime& now)
{
    const QFileInfo file(settings.fileName());
    QFile stored(file.absoluteFilePath());
    if (!stored.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray bytes = stored.readAll();
    stored.close();

    const QList<StoredVariants::Line> unreadable =
        isIni(settings) ? StoredVariants::unreadableLines(bytes) : QList<StoredVariants::Line>();
    if (unreadable.isEmpty()) {
        bool writableFolder = true;
        if (SettingsFile::holds(file.absoluteFilePath(), settings.format(), {}, &writableFolder)) {
            if (!writableFolder) {
                LOG_WARN << "The settings file " << file.absoluteFilePath()
                         << " is in a folder that cannot be written: changed settings will not be "
                            "kept";
            }
            return QString();
        }
    }
    const QString copy = makeCopy(file, now);
    if (!unreadable.isEmpty())
        leaveOut(file, bytes, unreadable);
    return copy;
}

} // namespace velt
