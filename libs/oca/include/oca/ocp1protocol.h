#pragma once

#include <oca/ocp1.h>

#include <QObject>

class Ocp1Parser;

// The OCP.1 layer of one session: gives every outgoing command a fresh
// handle, frames commands and keep-alives into complete messages, and turns
// received responses, PropertyChanged notifications and keep-alives into
// records. It moves no bytes itself: messages leave through messageSent()
// and datagrams come in through onMessagesReceived(). Commands arriving from
// a device are dropped.
class Ocp1Protocol : public QObject
{
    Q_OBJECT

public:
    explicit Ocp1Protocol(QObject* parent = nullptr);
    ~Ocp1Protocol() override;

    // Frames the command under the next handle, emits it and returns the
    // handle. Receivers of messageSent() have run when this returns.
    OcaUint32 sendCommand(const OcaCommand& command);
    // The message sendCommand() emits for command under handle.
    static QByteArray encodeCommand(OcaUint32 handle, const OcaCommand& command);

    // Handles run 1, 2, ..., 4294967295, 1, ...; 0 is never given out.
    OcaUint32 getNextHandle();

    // The handle given out last (0 before the first). Setting it continues
    // the numbering from there, as a long-running session would.
    OcaUint32 lastHandle() const;
    void setLastHandle(OcaUint32 handle);

public Q_SLOTS:
    void sendKeepAlive(OcaUint16 keepAliveTimeInSeconds);
    void onMessagesReceived(const QByteArray& bytes);

Q_SIGNALS:
    void messageSent(const QByteArray& bytes);
    void responseReceived(OcaUint32 handle, const OcaResponse& response);
    void notificationReceived(const OcaNotification& notification);
    void keepAliveReceived();

private:
    void onResponse(const Ocp1::Response& response);
    void onNotification(const Ocp1::Notification& notification);
    void onKeepAlive();

    OcaUint32 m_lastHandle = 0;
    Ocp1Parser* const m_parser;
};
