#pragma once

#include <oca/ocp1.h>

#include <QObject>

// Turns one received datagram into OCP.1 PDU records, one signal per
// message in the order they stand in the datagram. Keeps no state between
// datagrams: a message never spans two of them.
//
// Bytes before a sync byte are skipped with one warning each; a message of
// an unknown type is skipped by its header only, so its bytes are then
// searched for the next sync byte. Values missing at the end of a datagram
// read as zero, and a size field that claims more than the datagram holds
// ends the datagram after that PDU.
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
};
