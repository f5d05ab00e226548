#pragma once

#include <oca/ocp1.h>
#include <oca/ocp1parser.h>

#include <QObject>

// The OCP.1 layer of one session: gives every outgoing command a fresh
// handle, frames commands and keep-alives into complete messages, and turns
// received responses, PropertyChanged notifications and keep-alives into
// records. It moves no bytes itself: messages leave through messageSent()
// and datagrams come in through onMessagesReceived(). Commands arriving from
// a device are dropped.
class Ocp1Protocol : public QObject, private Ocp1::PduHandler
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
    // Each reports its PDU; false once a receiver has deleted the protocol.
    bool response(Ocp1::Response& response) override;
    bool notification(Ocp1::Notification& notification) override;
    bool keepAlive(const Ocp1::KeepAlive& keepAlive) override;

    OcaUint32 m_lastHandle = 0;
    // Set by the destructor, for the datagram being read when a receiver
    // deletes the protocol (null while none is).
    bool* m_destroyed = nullptr;
};
