#pragma once

#include <oca/ocp1.h>

#include <QObject>

#include <memory>

class OcaConnection;
class OcaKeepAlive;
class Ocp1Protocol;

// One session with one device: binds a transport, the OCP.1 framing and a
// keep-alive policy, and turns the policy's verdicts into connected(),
// failedToConnect() and disconnected().
//
// Only responses, PropertyChanged notifications and keep-alives from the
// device count as traffic. A response reaches the listeners before the
// policy counts it, so the very first answer arrives before connected().
// connected() comes at most once per start(). failedToConnect() and
// disconnected() are the last thing their handlers do, so a listener may
// delete the session from inside them.
class OcaSession : public QObject
{
    Q_OBJECT

public:
    // Takes ownership of connection and keepAlive (they become children).
    OcaSession(OcaConnection* connection, OcaKeepAlive* keepAlive, QObject* parent = nullptr);
    ~OcaSession() override;

    // Frames and queues the command whatever the session's state; returns
    // its handle.
    OcaUint32 sendCommand(const OcaCommand& command);
    // Takes the command sent under handle out of the transport's queue when
    // it has not left yet.
    void withdrawCommand(OcaUint32 handle, const OcaCommand& command);

    bool isConnected() const;

    OcaConnection* connection() const;
    OcaKeepAlive* keepAlive() const;
    Ocp1Protocol* protocol() const;

public Q_SLOTS:
    // Connects the transport; the keep-alive policy starts when it reports
    // connected.
    void start();
    // Marks the session unconnected and disconnects the transport, which
    // reports disconnected() at once. The keep-alive policy runs on; a later
    // expiry is reported as failedToConnect().
    void stop();

Q_SIGNALS:
    void failedToConnect();
    void connected();
    void disconnected();
    void responseReceived(OcaUint32 handle, const OcaResponse& response);
    void notificationReceived(const OcaNotification& notification);

private:
    class Private;
    const std::unique_ptr<Private> d;
};
