/*
 * Fake mDNS transport for tests: interface() builds interface descriptions with derived IPv4
 * broadcasts, bind and joinGroup count attempts and answer as the test configured, send records
 * each datagram and signals its index, and receive wraps bytes into a datagram and emits it as if
 * it arrived.
 */
#include <fake_mdns_transport/fakemdnstransport.h>

using mdns_discover::NetworkInterface;

std::unique_ptr<mdns_discover::MdnsDiscover> FakeMdnsTransport::offNetworkBrowser()
{
    // The new transport's interface list is empty, so this browser has nowhere to send.
    return std::make_unique<mdns_discover::MdnsDiscover>(
        QStringList{QStringLiteral("_oca._udp.local")}, std::make_unique<FakeMdnsTransport>(),
        mdns_discover::steadyClock());
}

NetworkInterface FakeMdnsTransport::interface(int index, const QString& name,
                                              const QStringList& addresses, bool loopBack)
{
    NetworkInterface result;
    result.index = index;
    result.name = name;
    result.humanReadableName = name;
    result.flags =
        QNetworkInterface::IsUp | QNetworkInterface::IsRunning | QNetworkInterface::CanMulticast;
    if (loopBack)
        result.flags |= QNetworkInterface::IsLoopBack;
    for (const QString& text : addresses) {
        const QHostAddress ip(text.section(QLatin1Char('/'), 0, 0));
        // A text without '/' gives prefix 0.
        const int prefixLength = text.section(QLatin1Char('/'), 1).toInt();
        QNetworkAddressEntry entry;
        entry.setIp(ip);
        entry.setPrefixLength(prefixLength);
        if (ip.protocol() == QAbstractSocket::IPv4Protocol && !loopBack) {
            const quint32 hostMask = prefixLength >= 32 ? 0 : (0xffffffffu >> prefixLength);
            entry.setBroadcast(QHostAddress(ip.toIPv4Address() | hostMask));
        }
        result.addressEntries.append(entry);
    }
    return result;
}

bool FakeMdnsTransport::bind(quint16)
{
    ++binds;
    return bindWorks;
}

bool FakeMdnsTransport::joinGroup(const QHostAddress& group, const NetworkInterface& interface)
{
    if (refusedJoins.contains(interface.index)) {
        ++refusedJoinAttempts;
        return false;
    }
    joins.append({group, interface.index});
    return true;
}

void FakeMdnsTransport::send(const QNetworkDatagram& datagram)
{
    sent.append({int(datagram.interfaceIndex()), datagram.senderAddress(),
                 quint16(datagram.senderPort()), datagram.destinationAddress(),
                 quint16(datagram.destinationPort()), datagram.data()});
    Q_EMIT datagramSent(sent.size() - 1);
}

void FakeMdnsTransport::receive(const QByteArray& bytes, const QHostAddress& sender,
                                int interfaceIndex, quint16 senderPort)
{
    QNetworkDatagram datagram(bytes);
    datagram.setSender(sender, senderPort);
    datagram.setInterfaceIndex(uint(interfaceIndex));
    Q_EMIT received(datagram);
}
