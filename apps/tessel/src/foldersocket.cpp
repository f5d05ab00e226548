#include "foldersocket.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Closes a descriptor that was not handed on.
class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return m_fd; }
    void release() { m_fd = -1; }

private:
    int m_fd;
};

// Checked against the descriptor itself: a system without /proc, or with
// another one mounted there, names no folder or another one by it.
QByteArray throughFolder(int folder, const QByteArray& name)
{
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
    struct stat reached = {};
    struct stat held = {};
    if (::stat(link.constData(), &reached) != 0 || ::fstat(folder, &held) != 0 ||
        reached.st_dev != held.st_dev || reached.st_ino != held.st_ino)
        return QByteArray();
    return link + '/' + name;
}

} // namespace

FolderSocket::FolderSocket(int folder, const QString& path)
    : m_folder(folder)
    , m_path(QFile::encodeName(path))
    , m_name(QFile::encodeName(QFileInfo(path).fileName()))
    , m_throughFolder(throughFolder(folder, m_name))
{
}

bool FolderSocket::listen(QLocalServer& server)
{
    sockaddr_un named = {};
    if (!address(named))
        return fail();
    // A socket file left by a crashed instance would block listening.
    if (::unlinkat(m_folder, m_name.constData(), 0) != 0 && errno != ENOENT)
        return fail();
    Descriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0 ||
        ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&named), sizeof(named)) != 0)
        return fail();
    // Nobody can connect before it listens, and by then only the user can,
    // as with QLocalServer::UserAccessOption.
    if (::fchmodat(m_folder, m_name.constData(), S_IRWXU, 0) != 0 ||
        ::listen(fd.get(), SOMAXCONN) != 0 || !server.listen(fd.get())) {
        fail();
        ::unlinkat(m_folder, m_name.constData(), 0);
        return false;
    }
    fd.release();
    return true;
}

bool FolderSocket::connect(QLocalSocket& socket, int timeoutMs)
{
    sockaddr_un named = {};
    if (!address(named))
        return fail();
    Descriptor fd(
        ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (timeoutMs > 0 ? 0 : SOCK_NONBLOCK), 0));
    // A blocking connect waits for room in the queue that long at most.
    const timeval wait{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (fd.get() < 0 ||
        (timeoutMs > 0 &&
         ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait)) != 0) ||
        ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&named), sizeof(named)) != 0 ||
        !socket.setSocketDescriptor(fd.get()))
        return fail();
    fd.release();
    return true;
}

std::optional<uid_t> FolderSocket::owner() const
{
    struct stat named = {};
    if (::fstatat(m_folder, m_name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return named.st_uid;
}

bool FolderSocket::address(sockaddr_un& address) const
{
    const QByteArray& path = m_throughFolder.isEmpty() ? m_path : m_throughFolder;
    address = {};
    address.sun_family = AF_UNIX;
    if (std::size_t(path.size()) >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return true;
}

bool FolderSocket::fail()
{
    m_error = QString::fromLocal8Bit(std::strerror(errno));
    return false;
}
