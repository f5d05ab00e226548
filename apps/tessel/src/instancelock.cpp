#include "instancelock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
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

bool writeHolder(int fd)
{
    const QByteArray text = holderText();
    if (::ftruncate(fd, 0) != 0)
        return false;
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t n =
            ::pwrite(fd, text.constData() + written, size_t(text.size() - written), off_t(written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

int lockNow(int fd)
{
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

InstanceLock::InstanceLock(const QString& path)
    : m_path(path)
{
}

InstanceLock::~InstanceLock()
{
    if (m_fd < 0)
        return;
    // Removed before the lock goes: a start that opened this file meanwhile
    // then finds it gone from its name and tries again.
    if (isFileAtPath(m_fd))
        ::unlink(QFile::encodeName(m_path).constData());
    ::close(m_fd);
}

InstanceLock::State InstanceLock::tryLock()
{
    if (m_fd >= 0)
        return m_state;
    const QByteArray name = QFile::encodeName(m_path);
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        const int fd = ::open(name.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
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
        if (!writeHolder(fd)) {
            ::close(fd);
            return fail("cannot write");
        }
        m_fd = fd;
        return m_state = TakenOver;
    }
    m_error = QStringLiteral("gone each time it was locked");
    return m_state = Unusable;
}

// A file of a temporary name, locked and filled, then linked under the lock
// file's name, which fails when that name exists already.
InstanceLock::Creation InstanceLock::create()
{
    QByteArray pattern = QFile::encodeName(m_path) + ".XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        fail("cannot create");
        return Creation::Failed;
    }
    const int lockError = lockNow(fd);
    if (lockError != 0 || !writeHolder(fd)) {
        errno = lockError != 0 ? lockError : errno;
        fail(lockError != 0 ? "cannot lock" : "cannot write");
        ::unlink(pattern.constData());
        ::close(fd);
        return Creation::Failed;
    }
    const int linked = ::link(pattern.constData(), QFile::encodeName(m_path).constData());
    const int linkError = errno;
    ::unlink(pattern.constData());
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
    const int fd = ::open(QFile::encodeName(m_path).constData(),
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
    if (error != 0 || !writeHolder(fd)) {
        errno = error != 0 ? error : errno;
        fail(error != 0 ? "cannot lock" : "cannot write");
        ::close(fd);
        return Creation::Failed;
    }
    m_fd = fd;
    return Creation::Created;
}

bool InstanceLock::isFileAtPath(int fd) const
{
    struct stat opened = {};
    struct stat named = {};
    return ::fstat(fd, &opened) == 0 &&
        ::lstat(QFile::encodeName(m_path).constData(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

InstanceLock::State InstanceLock::fail(const char* what)
{
    m_error = QString::fromLatin1(what) + QStringLiteral(": ") +
        QString::fromLocal8Bit(std::strerror(errno));
    return m_state = Unusable;
}
