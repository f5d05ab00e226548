#include <oca/ocaserver.h>

#include <oca/ocaserverlogging.h>
#include <oca/ocasession.h>
#include <oca/ocp1heartbeat.h>
#include <oca/ocp1udpconnection.h>

OcaServer::OcaServer(QObject* parent)
    : QObject(parent)
{
    Ocp1::registerMetaTypes();
}

OcaServer::~OcaServer() = default;

OcaUint32 OcaServer::sendCommand(const QString& name, const OcaCommand& command)
{
    OcaSession* const session = m_sessions.value(name);
    return session ? session->sendCommand(command) : 0;
}

bool OcaServer::hasSession(const QString& name) const
{
    return m_sessions.contains(name);
}

void OcaServer::connectToDevice(const OcaService& service, int keepAliveTimeInSeconds)
{
    qCDebug(OCAServer).noquote() << "connectToDevice" << service.name;
    if (m_sessions.contains(service.name)) {
        qCWarning(OCAServer, "Attempted to connect to a device for which a session already exists");
        return;
    }

    const QString name = service.name;
    auto* const session = new OcaSession(new Ocp1UdpConnection(service.address, service.port),
                                         new Ocp1Heartbeat(keepAliveTimeInSeconds), this);

    connect(session, &OcaSession::connected, this, [this, name] { Q_EMIT connected(name); });
    connect(session, &OcaSession::failedToConnect, this,
            [this, name] { Q_EMIT failedToConnect(name); });
    connect(session, &OcaSession::responseReceived, this,
            [this, name](OcaUint32 handle, const OcaResponse& response) {
                Q_EMIT responseReceived(name, response, handle);
            });
    connect(session, &OcaSession::notificationReceived, this,
            [this, name](const OcaNotification& notification) {
                Q_EMIT notificationReceived(name, notification);
            });
    connect(session, &OcaSession::disconnected, this, [this, name, session] {
        // Only the session registered under the name speaks for it: one taken
        // out by reconnect() or retired earlier is not reported.
        if (m_sessions.value(name) != session)
            return;
        retire(name);
        Q_EMIT disconnected(name);
    });

    m_sessions.insert(name, session);
    session->start();
}

void OcaServer::reconnect(const QString& name)
{
    OcaSession* const session = m_sessions.take(name);
    if (!session)
        return;
    // Out of the registry while it stops, so that its disconnected() is
    // ignored and the session survives.
    session->stop();
    m_sessions.insert(name, session);
    session->start();
}

void OcaServer::disconnectFromDevice(const QString& name)
{
    if (!m_sessions.contains(name))
        return;
    retire(name);
    Q_EMIT disconnected(name);
}

void OcaServer::retire(const QString& name)
{
    OcaSession* const session = m_sessions.take(name);
    // Until the event loop deletes it, nothing it reports may be taken for
    // a newer session of the same name.
    QObject::disconnect(session, nullptr, this, nullptr);
    session->deleteLater();
}
