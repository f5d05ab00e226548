/*
 * Carries mDNS datagrams over UDP. One QUdpSocket, bound to the port on every IPv4 address and
 * joined to the group per interface, emits received for each incoming datagram. Each send uses a
 * short-lived socket bound to the datagram's sender address, and interfaces come from the system
 * listing.
 */
#include <mdns-discover/mdnstransport.h>

#include <QNetworkInterface>
#include <QUdpSocket>

namespace mdns_discover {

namespace {

// Sharing lets other mDNS software on the host bind the same port.
constexpr QAbstractSocket::BindMode sharedBind =
    QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint;

} // namespace

MdnsTransport::~MdnsTransport() = default;

class UdpTransport::Private
{
public:
    explicit Private(UdpTransport* q)
        : socket(q)
    {
    }

    QUdpSocket socket;
};

UdpTransport::UdpTransport(QObject* parent)
    : MdnsTransport(parent)
    , d(std::make_unique<Private>(this))
{
    connect(&d->socket, &QUdpSocket::readyRead, this, [this] {
        // Drains every pending datagram, since one readyRead may announce several.
        while (d->socket.hasPendingDatagrams())
            Q_EMIT received(d->socket.receiveDatagram());
    });
}

UdpTransport::~UdpTransport() = default;

QList<NetworkInterface> UdpTransport::interfaces() const
{
    return systemInterfaces();
}

bool UdpTransport::bind(quint16 port)
{
    return d->socket.bind(QHostAddress::AnyIPv4, port, sharedBind);
}

bool UdpTransport::joinGroup(const QHostAddress& group, const NetworkInterface& interface)
{
    return d->socket.joinMulticastGroup(group,
                                        QNetworkInterface::interfaceFromIndex(interface.index));
}

void UdpTransport::send(const QNetworkDatagram& datagram)
{
    // A socket of its own, bound to the sender's address and port, so that
    // the query leaves from port 5353 of the interface's own address.
    QUdpSocket socket;
    socket.bind(datagram.senderAddress(), quint16(datagram.senderPort()), sharedBind);
    socket.writeDatagram(datagram);
}

} // namespace mdns_discover
