#pragma once

#include <mdns-discover/networkinterface.h>

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>

#include <memory>

namespace mdns_discover {

// The browser's access to the network: the interface list, the shared
// receive socket with its group memberships, and sending. UdpTransport is
// the real one; tests give the browser one of their own.
class MdnsTransport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~MdnsTransport() override;

    virtual QList<NetworkInterface> interfaces() const = 0;
    // Binds the receive socket to port on every IPv4 address, sharing the
    // port with other programs that allow it.
    virtual bool bind(quint16 port) = 0;
    virtual bool joinGroup(const QHostAddress& group, const NetworkInterface& interface) = 0;
    // Sends datagram, which names its destination, its sender address and
    // port and its interface, from that sender address and port.
    virtual void send(const QNetworkDatagram& datagram) = 0;

Q_SIGNALS:
    // A datagram arrived on the receive socket, with its sender and the
    // index of the interface it came in on.
    void received(const QNetworkDatagram& datagram);
};

// The transport over Qt's UDP sockets and interface list.
class UdpTransport : public MdnsTransport
{
    Q_OBJECT

public:
    explicit UdpTransport(QObject* parent = nullptr);
    ~UdpTransport() override;

    QList<NetworkInterface> interfaces() const override;
    bool bind(quint16 port) override;
    bool joinGroup(const QHostAddress& group, const NetworkInterface& interface) override;
    void send(const QNetworkDatagram& datagram) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace mdns_discover
