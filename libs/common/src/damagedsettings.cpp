/*
 * Rescues a settings file that QSettings could not read without error. For INI-format files the
 * stored values that cannot be read are found first. When there are none, the file is only checked
 * with SettingsFile::holds and copied aside if that fails. When there are some, a time-stamped
 * copy is kept and the file is written again without those lines. Where its folder cannot be
 * written, the cleaned bytes go to a temporary folder, and QSettings' path for that format and
 * scope points there until Private is destroyed, so the returned object must live as long as the
 * cleaned copy should be read.
 */
#include <common/damagedsettings.h>

#include "settingsfile_p.h"
#include "storedvariants_p.h"

#include <logging/log.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

LOG_MODULE("Common")

namespace velt {

// A cleaned copy in the temporary folder, which QSettings reads in place of
// the file until this is destroyed.
class DamagedSettings::Private
{
public:
    ~Private()
    {
        // Only a redirect that took effect is undone, back to the folder derived in
        // readCleanedCopy.
        if (cleanedFolder)
            QSettings::setPath(format, scope, ownFolder);
    }

    bool readCleanedCopy(const QSettings& settings, const QByteArray& cleaned);

    QString copy;
    std::unique_ptr<QTemporaryDir> cleanedFolder;
    QSettings::Format format = QSettings::NativeFormat;
    QSettings::Scope scope = QSettings::UserScope;
    // Where QSettings finds the file's folder again.
    QString ownFolder;
};

namespace {

bool isIni(const QSettings& settings)
{
#ifdef Q_OS_DARWIN
    // Outside Apple platforms the native format counts as INI too.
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
    // On failure no copy name is returned, but the rewrite may still go ahead.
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
    // The list runs newest first, so the entries from keptCopies on are the oldest; the new copy
    // counts among those kept.
    for (int i = DamagedSettings::keptCopies; i < copies.size(); ++i)
        folder.remove(copies.at(i));
    return copy;
}

void warnNotKept(const QFileInfo& file)
{
    LOG_WARN << "The settings file " << file.absoluteFilePath()
             << " is in a folder that cannot be written: changed settings will not be kept";
}

// Copies the file aside and writes it again without the lines; false when
// it cannot be written.
bool leaveOut(const QFileInfo& file, const QByteArray& cleaned,
              const QList<StoredVariants::Line>& unreadable, QString& copy, const QDateTime& now)
{
    QSaveFile rewritten(file.absoluteFilePath());
    // Opening makes the new file beside the old: where that fails, the
    // file stays as it is, and no copy of it is needed.
    if (!rewritten.open(QIODevice::WriteOnly))
        return false;
    // The copy is taken before the commit, so the old bytes are kept even if the rewrite then
    // fails.
    copy = makeCopy(file, now);
    // A failed commit leaves the old file in place, while copy may already hold a name.
    if (rewritten.write(cleaned) < 0 || !rewritten.commit())
        return false;
    for (const StoredVariants::Line& line : unreadable) {
        LOG_ERROR << "A stored setting could not be read and was left out: "
                  << QString::fromLatin1(line.key);
    }
    return true;
}

} // namespace

bool DamagedSettings::Private::readCleanedCopy(const QSettings& settings, const QByteArray& cleaned)
{
    const QString organization = settings.organizationName();
    const QString application = settings.applicationName();
    const QString file = settings.fileName();
    // Only settings found by their names can be found elsewhere.
    auto folder = std::make_unique<QTemporaryDir>();
    // A file opened by its own path, not by organization and application names, gives a different
    // name here and cannot be redirected.
    if (!folder->isValid() ||
        QSettings(settings.format(), settings.scope(), organization, application).fileName() !=
            file)
        return false;
    // QSettings puts the same names below the folder it is given.
    QSettings::setPath(settings.format(), settings.scope(), folder->path());
    const QString copyName =
        QSettings(settings.format(), settings.scope(), organization, application).fileName();
    // With temporary folder T and copy T/Org/App.conf, below is /Org/App.conf, and chopping that
    // off the file's name leaves the folder QSettings used before.
    const QString below = copyName.mid(folder->path().size());
    const QString own = file.chopped(below.size());
    QFile copyFile(copyName);
    // If any step fails, the path is set back to that folder, so QSettings still finds the
    // original file.
    if (!copyName.startsWith(folder->path()) || !file.endsWith(below) ||
        !QDir().mkpath(QFileInfo(copyName).absolutePath()) ||
        !copyFile.open(QIODevice::WriteOnly) || copyFile.write(cleaned) != cleaned.size() ||
        !copyFile.flush()) {
        QSettings::setPath(settings.format(), settings.scope(), own);
        return false;
    }
    format = settings.format();
    scope = settings.scope();
    ownFolder = own;
    // The folder, and the copy inside it, are kept until Private is destroyed.
    cleanedFolder = std::move(folder);
    return true;
}

DamagedSettings::DamagedSettings(std::unique_ptr<Private> d)
    : d(std::move(d))
{
}

DamagedSettings::DamagedSettings(DamagedSettings&& other) noexcept = default;
DamagedSettings& DamagedSettings::operator=(DamagedSettings&& other) noexcept = default;
DamagedSettings::~DamagedSettings() = default;

QString DamagedSettings::copy() const
{
    return d ? d->copy : QString();
}

bool DamagedSettings::readsCleanedCopy() const
{
    return d && d->cleanedFolder;
}

DamagedSettings DamagedSettings::rescue(const QSettings& settings, const QDateTime& now)
{
    auto d = std::make_unique<Private>();
    const QFileInfo file(settings.fileName());
    QFile stored(file.absoluteFilePath());
    // A file that cannot be opened gives an object with no copy that reads nothing cleaned.
    if (!stored.open(QIODevice::ReadOnly))
        return DamagedSettings(std::move(d));
    const QByteArray bytes = stored.readAll();
    stored.close();

    const QList<StoredVariants::Line> unreadable =
        isIni(settings) ? StoredVariants::unreadableLines(bytes) : QList<StoredVariants::Line>();
    if (unreadable.isEmpty()) {
        bool writableFolder = true;
        // With an empty map of written values, only whether the file reads back is checked, and
        // the folder's writability is reported.
        if (SettingsFile::holds(file.absoluteFilePath(), settings.format(), {}, &writableFolder)) {
            if (!writableFolder)
                warnNotKept(file);
        } else {
            d->copy = makeCopy(file, now);
        }
        return DamagedSettings(std::move(d));
    }

    const QByteArray cleaned = StoredVariants::without(bytes, unreadable);
    // A false result means the file could not be replaced; the cleaned bytes are then read from
    // the temporary copy for this run only.
    if (leaveOut(file, cleaned, unreadable, d->copy, now))
        return DamagedSettings(std::move(d));
    if (!d->readCleanedCopy(settings, cleaned)) {
        LOG_ERROR << "The settings file " << file.absoluteFilePath() << " could not be written";
        return DamagedSettings(std::move(d));
    }
    warnNotKept(file);
    for (const StoredVariants::Line& line : unreadable) {
        LOG_ERROR << "A stored setting could not be read and is skipped in this run: "
                  << QString::fromLatin1(line.key);
    }
    return DamagedSettings(std::move(d));
}

} // namespace velt
