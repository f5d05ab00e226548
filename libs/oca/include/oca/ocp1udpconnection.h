#pragma once

#include <oca/ocaconnection.h>

#include <QHostAddress>

#include <chrono>
#include <memory>

// One UDP socket talking to one loudspeaker. Outgoing datagrams wait in a
// queue that is drained one datagram per tick, each tick at least the
// interval between messages after the datagram before, so a burst of
// commands never reaches the loudspeaker faster than that interval allows.
// A datagram never leaves inside send(). The pacing timer runs only while
// datagrams wait, so an idle connection costs no wake-ups.
//
// Only datagrams whose source address and port are the loudspeaker's are
// reported; any other sender could otherwise answer for the loudspeaker.
// They are dropped with a debug line in the "ocaserver" category. An
// IPv4-mapped device address (::ffff:a.b.c.d) is held in its IPv4 form, as
// the socket speaks IPv4.
class Ocp1UdpConnection : public OcaConnection
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultInterval{20};

    Ocp1UdpConnection(const QHostAddress& address, quint16 port, std::chrono::milliseconds interval,
                      QObject* parent = nullptr);
    Ocp1UdpConnection(const QHostAddress& address, quint16 port, QObject* parent = nullptr);
    ~Ocp1UdpConnection() override;

    // The device's address, IPv4-mapped addresses in their IPv4 form.
    QHostAddress address() const;
    quint16 port() const;

    std::chrono::milliseconds intervalBetweenMessages() const;
    // Datagrams waiting already leave at the new pace.
    void setIntervalBetweenMessages(std::chrono::milliseconds interval);

    // The local port the socket is bound to; 0 before connect().
    quint16 localPort() const;

public Q_SLOTS:
    // Binds to the IPv4 any-address on a free port, unless already bound;
    // emits connected() whether or not the bind worked (a failure is logged).
    void connect() override;
    // Emits disconnected(); the socket, the queue and the pacing go on.
    void disconnect() override;
    // Queues one datagram; it leaves at a later tick.
    void send(const QByteArray& data) override;
    // Drops the first queued datagram equal to data.
    void withdraw(const QByteArray& data) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};
