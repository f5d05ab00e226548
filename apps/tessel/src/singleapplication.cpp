#include "singleapplication.h"

#include "foldersocket.h"
#include "instancelock.h"

#include <logging/log.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <cstdlib>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

LOG_MODULE("SingleApplication")

namespace {

QString userName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    return name;
}

// The application's cache folder, made where missing. mkpath() made it
// under the user's umask, which may let the group write; a folder of the
// user's own is closed to others' writing, another user's left as it is.
QString cacheFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    QDir().mkpath(folder);
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return folder;
    struct stat opened = {};
    if (::fstat(fd, &opened) == 0 && opened.st_uid == ::geteuid() &&
        (opened.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        ::fchmod(fd, opened.st_mode & ~mode_t(S_IWGRP | S_IWOTH) & 07777);
    ::close(fd);
    return folder;
}

// Never the shared temporary folder, where Qt's runtime folder would have
// been made: any user can make the lock's file there first, its name
// known in advance.
QString lockFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? cacheFolder() : runtime;
}

// Asks the system which user's process listens on the other end, whatever
// the socket's file says.
bool isOfThisUser(const QLocalSocket& socket)
{
    const int fd = int(socket.socketDescriptor());
#ifdef SO_PEERCRED
    struct ucred peer = {};
    socklen_t size = sizeof(peer);
    const bool known = ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    const uid_t user = peer.uid;
#else
    uid_t user = 0;
    gid_t group = 0;
    const bool known = ::getpeereid(fd, &user, &group) == 0;
#endif
    return known && user == ::geteuid();
}

} // namespace

class SingleApplication::Private
{
public:
    enum Start { Primary, Secondary, Unguarded };
    enum Answer { Answered, NoAnswer, Foreign };

    static constexpr int retryMs = 50;

    Start start(const QString& key, int timeout, int answerWaitMs)
    {
        const QString base = QDir(lockFolder()).filePath(key);
        serverName = base + QStringLiteral(".socket");
        lock = std::make_unique<InstanceLock>(base + QStringLiteral(".lock"));

        const QDeadlineTimer deadline(answerWaitMs);
        forever
        {
            switch (lock->tryLock()) {
            case InstanceLock::Locked:
                listen();
                return Primary;
            case InstanceLock::TakenOver:
                LOG_INFO << "Lock file " << lock->path()
                         << " held by no running instance; taken over";
                listen();
                return Primary;
            case InstanceLock::Held:
                // A living instance holds it, so this start is not the one
                // to run, whether or not that instance answers in time.
                switch (primaryAnswers(qMin(timeout, int(deadline.remainingTime())))) {
                case Answered:
                    return Secondary;
                case Foreign:
                    return unguarded();
                case NoAnswer:
                    break;
                }
                if (deadline.hasExpired())
                    return Secondary;
                QThread::msleep(retryMs);
                break;
            case InstanceLock::Unlocked:
            case InstanceLock::Unusable:
                return unguarded();
            }
        }
    }

    // A missing guard does far less harm than no application at all.
    Start unguarded()
    {
        LOG_WARN << "Single-instance guard unavailable, starting without it: cannot lock "
                 << lock->path();
        lock.reset();
        return Unguarded;
    }

    // Only a socket of the user's own, with a process of the user's own
    // listening on it, answers for the instance.
    Answer primaryAnswers(int timeout) const
    {
        FolderSocket named(lock->folder(), serverName);
        const std::optional<uid_t> owner = named.owner();
        if (!owner)
            return NoAnswer;
        if (*owner != ::geteuid())
            return Foreign;
        QLocalSocket socket;
        if (!named.connect(socket, timeout))
            return NoAnswer;
        return isOfThisUser(socket) ? Answered : Foreign;
    }

    // In the folder the lock holds open, whatever the length of its path.
    void listen()
    {
        server = std::make_unique<QLocalServer>();
        QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        // Later starts still find the lock held and end, after a wait.
        FolderSocket named(lock->folder(), serverName);
        if (!named.listen(*server))
            LOG_WARN << "Single-instance guard cannot listen on " << serverName << ": "
                     << named.errorString();
    }

    QString serverName;
    std::unique_ptr<InstanceLock> lock;
    // Goes before the lock: closing, it removes its socket through the
    // folder that the lock holds open.
    std::unique_ptr<QLocalServer> server;
};

SingleApplication::SingleApplication(int& argc, char** argv, bool allowSecondary, Mode mode,
                                     int timeout, const QString& userData, int answerWaitMs)
    : QGuiApplication(argc, argv)
    , d(std::make_unique<Private>())
{
    Q_UNUSED(userData)
    if (d->start(instanceKey(mode), timeout, answerWaitMs) != Private::Secondary || allowSecondary)
        return;
    std::exit(EXIT_SUCCESS);
}

SingleApplication::~SingleApplication()
{
    if (d->server)
        d->server->close();
}

QString SingleApplication::instanceKey(Mode mode)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(applicationName().toUtf8());
    hash.addData(organizationName().toUtf8());
    hash.addData(organizationDomain().toUtf8());
    hash.addData(applicationVersion().toUtf8());
    hash.addData(applicationFilePath().toUtf8());
    if (mode & User)
        hash.addData(userName().toUtf8());
    // The cache folder may lie in a home that several machines share, and
    // an instance on one of them cannot answer a start on another.
    hash.addData(QSysInfo::machineHostName().toUtf8());
    return applicationName().toLower() + QLatin1Char('-') +
        QString::fromLatin1(hash.result().toHex().left(24));
}
