#pragma once

#include <oca/ocp1.h>

#include <QObject>

namespace Ocp1 {

// Takes the PDUs of a datagram, one call per PDU in the order they stand in
// it; a call that returns false ends the datagram there. PDUs a handler
// does not take are dropped. A handler may move the trailing bytes out of a
// record; what the record holds when the call returns is read into again
// by the next PDU, unless something else shares it by then.
class PduHandler
{
public:
    virtual bool command(Command& command);
    virtual bool notification(Notification& notification);
    virtual bool response(Response& response);
    virtual bool keepAlive(const KeepAlive& keepAlive);

protected:
    ~PduHandler() = default;

private:
    friend void parseDatagram(const QByteArray& bytes, PduHandler& handler);

    // The trailing bytes of the last PDU, read into again by the next one
    // unless a receiver still shares them.
    QByteArray m_spare;
};

// Reads one datagram as Ocp1Parser below describes, handing each PDU to
// handler as soon as it is read.
void parseDatagram(const QByteArray& bytes, PduHandler& handler);

} // namespace Ocp1

// Turns one received datagram into OCP.1 PDU records, one signal per PDU
// in the order they stand in the datagram. Keeps no state between
// datagrams: a message never spans two of them.
//
// Each message is read within its own size: its messageCount PDUs, then the
// next message right after its end, so no message starts inside another.
// Bytes left inside a message after its PDUs, and a message of an unknown
// type, are skipped whole; a run of bytes before a sync byte is skipped with
// one warning. Values missing at the end of a message read as zero, and a
// size field that claims more than the datagram holds ends the datagram
// there.
class Ocp1Parser : public QObject, private Ocp1::PduHandler
{
    Q_OBJECT

public:
    explicit Ocp1Parser(QObject* parent = nullptr);

public Q_SLOTS:
    // Signals are emitted during the call, each before the next message is
    // read. The parser may be deleted by a receiver; parsing then stops.
    void parse(const QByteArray& bytes);

Q_SIGNALS:
    // Message types Command and CommandResponseRequired.
    void commandReceived(const Ocp1::Command& command);
    void notificationReceived(const Ocp1::Notification& notification);
    void responseReceived(const Ocp1::Response& response);
    void keepAliveReceived(const Ocp1::KeepAlive& keepAlive);

private:
    // Each emits its signal; false when a receiver deleted the parser.
    bool command(Ocp1::Command& command) override;
    bool notification(Ocp1::Notification& notification) override;
    bool response(Ocp1::Response& response) override;
    bool keepAlive(const Ocp1::KeepAlive& keepAlive) override;
};
