#include "instancelock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A file replaced or removed between opening and locking is tried afresh;
// only a start racing many others meets that more than once.
constexpr int maxAttempts = 100;

QByteArray holderText()
{
    return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
        QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n' +
        QSysInfo::machineHostName().toUtf8() + '\n';
}

// The text only informs: on a full disk it stays short or empty, and the
// lock guards all the same.
void writeHolder(int fd)
{
    const QByteArray text = holderText();
    if (::ftruncate(fd, 0) != 0)
        return;
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t n =
            ::pwrite(fd, text.constData() + written, size_t(text.size() - written), off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        written += n;
    }
}

int lockNow(int fd)
{
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

// Another user's file under the lock's name is neither locked nor waited
// for; only root can have put it into a folder of the user's own.
bool isOwnFile(int fd)
{
    struct stat opened = {};
    return ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid();
}

// A new file of a name of its own beside the lock file, as mkostemp()
// makes one, but in the folder already opened; its name goes to made.
int createAside(int folder, const QByteArray& name, QByteArray& made)
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        made = name + '.' + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        const int fd = ::openat(folder, made.constData(),
                                O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

InstanceLock::InstanceLock(const QString& path)
    : m_path(path)
    , m_name(QFile::encodeName(QFileInfo(path).fileName()))
{
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0) {
        // Removed before the lock goes: a start that opened this file
        // meanwhile then finds it gone from its name and tries again.
        if (isFileAtPath(m_fd))
            ::unlinkat(m_folder, m_name.constData(), 0);
        ::close(m_fd);
    }
    if (m_folder >= 0)
        ::close(m_folder);
}

InstanceLock::State InstanceLock::tryLock()
{
    if (m_fd >= 0)
        return m_state;
    if (m_folder < 0 && !openFolder())
        return m_state;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        const int fd = ::openat(m_folder, m_name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno != ENOENT)
                return fail("cannot open");
            const Creation made = create();
            if (made == Creation::Created)
                return m_state = Locked;
            if (made == Creation::Failed)
                return Unusable;
            continue;
        }
        if (!isOwnFile(fd)) {
            ::close(fd);
            return refuse(QStringLiteral("not a file of this user"));
        }
        const int error = lockNow(fd);
        if (error != 0) {
            ::close(fd);
            if (error == EWOULDBLOCK)
                return m_state = Held;
            errno = error;
            return fail("cannot lock");
        }
        if (!isFileAtPath(fd)) {
            ::close(fd);
            continue;
        }
        writeHolder(fd);
        m_fd = fd;
        return m_state = TakenOver;
    }
    return refuse(QStringLiteral("gone each time it was locked"));
}

// Checked on the folder opened, not on its path: the path may name another
// folder by the time it is looked at again.
bool InstanceLock::openFolder()
{
    const QByteArray folder = QFile::encodeName(QFileInfo(m_path).path());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        fail("cannot open the folder");
        return false;
    }
    struct stat opened = {};
    if (::fstat(fd, &opened) != 0) {
        fail("cannot open the folder");
        ::close(fd);
        return false;
    }
    if (opened.st_uid != ::geteuid() || (opened.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        refuse(QStringLiteral("folder not the user's own"));
        return false;
    }
    m_folder = fd;
    return true;
}

// A file of a temporary name, locked and filled, then linked under the lock
// file's name, which fails when that name exists already.
InstanceLock::Creation InstanceLock::create()
{
    QByteArray made;
    const int fd = createAside(m_folder, m_name, made);
    if (fd < 0) {
        fail("cannot create");
        return Creation::Failed;
    }
    const int lockError = lockNow(fd);
    if (lockError != 0) {
        errno = lockError;
        fail("cannot lock");
        ::unlinkat(m_folder, made.constData(), 0);
        ::close(fd);
        return Creation::Failed;
    }
    writeHolder(fd);
    const int linked = ::linkat(m_folder, made.constData(), m_folder, m_name.constData(), 0);
    const int linkError = errno;
    ::unlinkat(m_folder, made.constData(), 0);
    if (linked == 0) {
        m_fd = fd;
        return Creation::Created;
    }
    ::close(fd);
    if (linkError == EEXIST)
        return Creation::Exists;
    // A file system without hard links.
    if (linkError == EPERM || linkError == EOPNOTSUPP || linkError == ENOSYS)
        return createInPlace();
    errno = linkError;
    fail("cannot create");
    return Creation::Failed;
}

// Made under its own name, and locked just after: a start that opens it in
// between may lock it first, and is then the one that runs.
InstanceLock::Creation InstanceLock::createInPlace()
{
    const int fd = ::openat(m_folder, m_name.constData(),
                            O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST)
            return Creation::Exists;
        fail("cannot create");
        return Creation::Failed;
    }
    const int error = lockNow(fd);
    if (error == EWOULDBLOCK) {
        ::close(fd);
        return Creation::Exists;
    }
    if (error != 0) {
        errno = error;
        fail("cannot lock");
        ::close(fd);
        return Creation::Failed;
    }
    writeHolder(fd);
    m_fd = fd;
    return Creation::Created;
}

bool InstanceLock::isFileAtPath(int fd) const
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 &&
        ::fstatat(m_folder, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

InstanceLock::State InstanceLock::fail(const char* what)
{
    return refuse(QString::fromLatin1(what) + QStringLiteral(": ") +
                  QString::fromLocal8Bit(std::strerror(errno)));
}

InstanceLock::State InstanceLock::refuse(const QString& why)
{
    m_error = why;
    return m_state = Unusable;
}
