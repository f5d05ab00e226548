#pragma once

#include <oca/ocp1.h>

#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QString>

class OcaSession;

// A device service as discovery reports it.
struct OcaService
{
    QString name;
    QString hostName; // carried along, not read here
    QHostAddress address;
    quint16 port = 0;
};

// Keeps one OcaSession per named service and reports each session's events
// with the service's name. A session that loses its device leaves the
// registry, so the name can be connected again.
class OcaServer : public QObject
{
    Q_OBJECT

public:
    explicit OcaServer(QObject* parent = nullptr);
    ~OcaServer() override;

    // The named session's handle for the command, or 0 (nothing sent) when
    // no session has that name.
    OcaUint32 sendCommand(const QString& name, const OcaCommand& command);

    bool hasSession(const QString& name) const;

public Q_SLOTS:
    void connectToDevice(const OcaService& service, int keepAliveTimeInSeconds);
    // Stops and restarts the named session without reporting it lost.
    void reconnect(const QString& name);
    void disconnectFromDevice(const QString& name);

Q_SIGNALS:
    void failedToConnect(const QString& name);
    void connected(const QString& name);
    void disconnected(const QString& name);
    void responseReceived(const QString& name, const OcaResponse& response, uint handle);
    void notificationReceived(const QString& name, const OcaNotification& notification);

private:
    // Takes the named session out of the registry, cuts its reports and
    // schedules its deletion.
    void retire(const QString& name);

    QMap<QString, OcaSession*> m_sessions;
};

Q_DECLARE_METATYPE(OcaService)
