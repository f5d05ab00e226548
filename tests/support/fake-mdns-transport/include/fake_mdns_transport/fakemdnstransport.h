#pragma once

#include <mdns-discover/mdnsdiscover.h>
#include <mdns-discover/mdnstransport.h>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QSet>

#include <memory>

// A network for the browser that touches no socket: the test sets the
// interface list, decides whether binds and joins work, hands in received
// datagrams and reads what was sent (or answers it, as a responder would).
class FakeMdnsTransport : public mdns_discover::MdnsTransport
{
    Q_OBJECT

public:
    struct Sent
    {
        int interfaceIndex;
        QHostAddress source;
        quint16 sourcePort;
        QHostAddress destination;
        quint16 destinationPort;
        QByteArray bytes;
    };

    struct Join
    {
        QHostAddress group;
        int interfaceIndex;
    };

    // An interface that is up and can multicast, with one IPv4 address per
    // entry of addresses ("192.168.1.10/24"; a text holding ':' is IPv6).
    static mdns_discover::NetworkInterface interface(int index, const QString& name,
                                                     const QStringList& addresses,
                                                     bool loopBack = false);

    // A browser for the loudspeakers' service on a network of its own, with
    // no interface: it never finds anything and never touches a socket.
    static std::unique_ptr<mdns_discover::MdnsDiscover> offNetworkBrowser();

    QList<mdns_discover::NetworkInterface> interfaces() const override
    {
        ++listings;
        return interfaceList;
    }
    bool bind(quint16 port) override;
    bool joinGroup(const QHostAddress& group,
                   const mdns_discover::NetworkInterface& interface) override;
    void send(const QNetworkDatagram& datagram) override;

    // Delivers bytes as if they came from sender:senderPort on the interface.
    void receive(const QByteArray& bytes, const QHostAddress& sender, int interfaceIndex,
                 quint16 senderPort = 5353);

    QList<mdns_discover::NetworkInterface> interfaceList;
    bool bindWorks = true;
    QSet<int> refusedJoins; // interface indices whose joins fail
    int binds = 0;
    QList<Join> joins; // successful ones
    int refusedJoinAttempts = 0;
    QList<Sent> sent;
    mutable int listings = 0; // calls of interfaces()

Q_SIGNALS:
    // Emitted after the datagram was appended to sent at index.
    void datagramSent(int index);
};
