#include "singleapplication.h"

#include "instancelock.h"

#include <logging/log.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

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

    // How long a start waits for a running instance that holds the lock but
    // does not answer yet: one that has only just taken it, on a busy
    // machine.
    static constexpr int answerWaitMs = 10000;
    static constexpr int retryMs = 50;

    Start start(const QString& key, int timeout)
    {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
        if (folder.isEmpty())
            folder = QDir::tempPath();
        const QString base = QDir(folder).filePath(key);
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
                if (primaryAnswers(qMin(timeout, int(deadline.remainingTime()))) ||
                    deadline.hasExpired())
                    return Secondary;
                QThread::msleep(retryMs);
                break;
            case InstanceLock::Unlocked:
            case InstanceLock::Unusable:
                // A missing guard does far less harm than no application at
                // all.
                LOG_WARN << "Single-instance guard unavailable, starting without it: cannot lock "
                         << lock->path();
                lock.reset();
                return Unguarded;
            }
        }
    }

    bool primaryAnswers(int timeout) const
    {
        QLocalSocket socket;
        socket.connectToServer(serverName);
        return socket.waitForConnected(qMax(timeout, 0));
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
        // Later starts still find the lock held and end, after a wait.
        if (!server->listen(serverName))
            LOG_WARN << "Single-instance guard cannot listen on " << serverName << ": "
                     << server->errorString();
    }

    QString serverName;
    std::unique_ptr<InstanceLock> lock;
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
