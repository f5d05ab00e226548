#pragma once

#include <oca/ocp1.h>

#include <QObject>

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
class Ocp1Parser : public QObject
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
    // Reports the PDUs of one message; false when a receiver deleted the parser.
    bool readPdus(const Ocp1::Header& header, qint64 bodySize, Ocp1::Reader& body);
};
