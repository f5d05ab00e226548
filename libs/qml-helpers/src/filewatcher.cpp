/*
 * Tracks one file, given as a URL or a local path, and exposes to QML whether it exists, whether
 * it opens for reading, and its size. The two name setters keep both forms in step, rebuild the
 * QFileSystemWatcher and refresh the cached state in the private struct. Watcher notices and
 * update() refresh that state again. updateFileInfo is the one place that compares fresh readings
 * with the cache and emits the per-property signals plus an overall fileChanged. The watcher
 * follows both the file and its directory, so a file created or replaced later is still noticed.
 */
#include <qml-helpers/filewatcher.h>

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QLoggingCategory>
#include <QtQml/qqml.h>

#include <limits>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcFileWatcher, "FileWatcher")

struct FileWatcher::Private
{
    QUrl fileName;
    bool fileExists = false;
    bool hasAccess = false;
    QString localFileName;
    int size = 0;
    // Owned here with no QObject parent; replacing it destroys the old watcher and, with it, that
    // watcher's connections.
    std::unique_ptr<QFileSystemWatcher> watcher;
};

FileWatcher::FileWatcher(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
}

FileWatcher::~FileWatcher() = default;

void FileWatcher::registerTypes()
{
    qmlRegisterType<FileWatcher>("QtTools", 1, 0, "FileWatcher");
}

// Returns 0 both for an empty path and for a file that can't be opened, so a missing file and an
// empty file read the same. A size above INT_MAX throws instead of being truncated.
int FileWatcher::checkSize(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    if (size > std::numeric_limits<int>::max())
        throw std::runtime_error("Unsupported file size!");
    return int(size);
}

QUrl FileWatcher::fileName() const
{
    return d->fileName;
}

QString FileWatcher::localFileName() const
{
    return d->localFileName;
}

bool FileWatcher::fileExists() const
{
    return d->fileExists;
}

bool FileWatcher::hasAccess() const
{
    return d->hasAccess;
}

int FileWatcher::size() const
{
    return d->size;
}

void FileWatcher::update()
{
    updateFileInfo(nullptr, false);
}

void FileWatcher::setFileName(const QUrl& value)
{
    if (d->fileName == value)
        return;
    d->fileName = value;
    // Forced true so fileChanged fires on every name change, even when existence, access and size
    // all stay the same, as when switching between two missing files.
    bool changed = true;
    const QString local = value.toLocalFile();
    const bool localChanged = local != d->localFileName;
    if (localChanged)
        d->localFileName = local;
    // The watcher is rebuilt before the readings, so it already follows the new path when
    // updateFileInfo runs.
    recreateWatcher();
    updateFileInfo(&changed, false);
    if (localChanged)
        Q_EMIT localFileNameChanged(d->localFileName);
    Q_EMIT fileNameChanged(d->fileName);
}

void FileWatcher::setLocalFileName(const QString& value)
{
    if (d->localFileName == value)
        return;
    d->localFileName = value;
    bool changed = true;
    const QUrl url = QUrl::fromLocalFile(value);
    const bool urlChanged = url != d->fileName;
    if (urlChanged)
        d->fileName = url;
    recreateWatcher();
    updateFileInfo(&changed, false);
    if (urlChanged)
        Q_EMIT fileNameChanged(d->fileName);
    Q_EMIT localFileNameChanged(d->localFileName);
}

void FileWatcher::updateFileInfo(bool* changed, bool readdPaths)
{
    bool localChanged = false;
    // Callers without their own flag get a local one; the setters pass theirs so that a name
    // change counts as a change.
    bool& anyChange = changed ? *changed : localChanged;

    const bool exists = !d->localFileName.isEmpty() && QFileInfo::exists(d->localFileName);
    const bool existsChanged = exists != d->fileExists;
    if (existsChanged) {
        d->fileExists = exists;
        anyChange = true;
    }

    QFile file(d->localFileName);
    // Access means the file opens read-only right now; it is closed at once so no handle is held.
    const bool access = !d->localFileName.isEmpty() && file.open(QIODevice::ReadOnly);
    file.close();
    const bool accessChanged = access != d->hasAccess;
    if (accessChanged) {
        d->hasAccess = access;
        anyChange = true;
    }

    int size = 0;
    try {
        size = checkSize(d->localFileName);
    } catch (const std::runtime_error& error) {
        // Reported at the largest size QML can hold rather than ending the
        // program from inside a setter or a watcher's signal.
        qCWarning(lcFileWatcher) << error.what() << d->localFileName;
        size = std::numeric_limits<int>::max();
    }
    const bool sizeChangedNow = size != d->size;
    if (sizeChangedNow) {
        d->size = size;
        anyChange = true;
    }

    if (readdPaths && d->watcher) {
        // A deleted or replaced file drops out of the watch list; only what
        // dropped out is added back.
        const QStringList watched = d->watcher->files() + d->watcher->directories();
        QStringList missing;
        for (const QString& path : watchedPaths()) {
            if (!watched.contains(path))
                missing << path;
        }
        if (!missing.isEmpty())
            d->watcher->addPaths(missing);
    }

    // The summary signal goes out before the per-property ones, and only after every cached field
    // holds its new value, so a handler of any of them reads a consistent state.
    if (anyChange)
        Q_EMIT fileChanged();
    if (sizeChangedNow)
        Q_EMIT sizeChanged(d->size);
    if (accessChanged)
        Q_EMIT hasAccessChanged(d->hasAccess);
    if (existsChanged)
        Q_EMIT fileExistsChanged(d->fileExists);
}

QStringList FileWatcher::watchedPaths() const
{
    // Without a local path there is nothing to watch.
    if (d->localFileName.isEmpty())
        return {};
    // The parent directory comes first; watching it reports the creation of a not-yet-existing
    // file, which a file watch can't do. For "/tmp/a.txt" this gives "/tmp" and "/tmp/a.txt".
    return {QFileInfo(d->localFileName).absolutePath(), d->localFileName};
}

void FileWatcher::recreateWatcher()
{
    auto watcher = std::make_unique<QFileSystemWatcher>();
    const QStringList paths = watchedPaths();
    if (!paths.isEmpty())
        watcher->addPaths(paths);
    // Only watcher-driven updates pass true, since those are the moments when a removed or
    // replaced file may have left the watch list.
    const auto onChange = [this] { updateFileInfo(nullptr, true); };
    connect(watcher.get(), &QFileSystemWatcher::directoryChanged, this, onChange);
    connect(watcher.get(), &QFileSystemWatcher::fileChanged, this, onChange);
    d->watcher = std::move(watcher);
}
