#include "singleapplication.h"

#include <logging/log.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdlib>

LOG_MODULE("SingleApplication")

namespace {

QString userName()
{
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty())
        name = qEnvironmentVariable("USERNAME");
    return name;
}

} // namespace

class SingleApplication::Private
{
public:
    enum Start { Primary, Secondary, Unguarded };

    Start start(const QString& key, int timeout)
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        const QString base = QDir(folder).filePath(key);
        serverName = base + QStringLiteral(".socket");

        lockPath = base + QStringLiteral(".lock");
        lock = std::make_unique<QLockFile>(lockPath);
        // A running instance never turns stale by age; a dead one's lock is
        // taken over because its process is gone.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            listen();
            return Primary;
        }
        if (lock->error() == QLockFile::LockFailedError) {
            if (primaryAnswers(timeout))
                return Secondary;
            // Held, but by no instance: left empty or damaged by a crash, or
            // naming a process that is not this application.
            if (lock->removeStaleLockFile() && lock->tryLock(0)) {
                LOG_INFO << "Lock file " << lockPath << " held by no running instance; taken over";
                listen();
                return Primary;
            }
            // Another start may have taken it over just before.
            if (primaryAnswers(timeout))
                return Secondary;
        }
        // A missing guard does far less harm than no application at all.
        LOG_WARN << "Single-instance guard unavailable, starting without it: cannot lock "
                 << lockPath;
        lock.reset();
        return Unguarded;
    }

    bool primaryAnswers(int timeout) const
    {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        return socket.waitForConnected(timeout);
    }

    void listen()
    {
        // A socket file left by a crashed instance would block listening.
        QLocalServer::removeServer(serverName);
        server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        QObject::connect(server.get(), &QLocalServer::newConnection, server.get(), [this] {
            while (QLocalSocket* socket = server->nextPendingConnection()) {
                socket->abort();
                socket->deleteLater();
            }
        });
        server->listen(serverName);
    }

    QString serverName;
    QString lockPath;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
};

SingleApplication::SingleApplication(int& argc, char** argv, bool allowSecondary, Mode mode,
                                     int timeout, const QString& userData)
    : QGuiApplication(argc, argv)
    , d(std::make_unique<Private>())
{
    Q_UNUSED(userData)
    if (d->start(instanceKey(mode), timeout) != Private::Secondary || allowSecondary)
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
    return applicationName().toLower() + QLatin1Char('-') +
        QString::fromLatin1(hash.result().toHex().left(24));
}
