#include "singleapplication.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

#include <cstdlib>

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
    // True when this process is the one instance.
    bool becomePrimary(const QString& key)
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        const QString base = QDir(folder).filePath(key);
        serverName = base + QStringLiteral(".socket");

        lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
        // A running instance never turns stale by age; a dead one's lock is
        // taken over because its process is gone.
        lock->setStaleLockTime(0);
        if (!lock->tryLock(0))
            return false;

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
        return true;
    }

    void contactPrimary(int timeout) const
    {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        socket.waitForConnected(timeout);
    }

    QString serverName;
    std::unique_ptr<QLockFile> lock;
    std::unique_ptr<QLocalServer> server;
};

SingleApplication::SingleApplication(int& argc, char** argv, bool allowSecondary, Mode mode,
                                     int timeout, const QString& userData)
    : QGuiApplication(argc, argv)
    , d(std::make_unique<Private>())
{
    Q_UNUSED(userData)
    if (d->becomePrimary(instanceKey(mode)) || allowSecondary)
        return;
    d->contactPrimary(timeout);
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
