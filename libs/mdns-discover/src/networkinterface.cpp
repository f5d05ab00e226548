/*
 * Copies the fields of a QNetworkInterface into a value the browser can keep, and answers what the
 * browser asks of an interface: whether it is up and can multicast, which IPv4 address to send
 * from, whether a sender lies on one of its subnets, and whether an address is one of its
 * broadcast addresses.
 */
#include <mdns-discover/networkinterface.h>

namespace mdns_discover {

NetworkInterface NetworkInterface::fromQNetworkInterface(const QNetworkInterface& interface)
{
    return {interface.index(), interface.name(), interface.humanReadableName(), interface.flags(),
            interface.addressEntries()};
}

bool NetworkInterface::canMulticast() const
{
    return flags.testFlag(QNetworkInterface::CanMulticast) &&
        flags.testFlag(QNetworkInterface::IsUp);
}

std::optional<QHostAddress> NetworkInterface::firstIpv4Address() const
{
    for (const QNetworkAddressEntry& entry : addressEntries) {
        const QHostAddress ip = entry.ip();
        // The first IPv4 address in listing order wins, whatever its scope.
        if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isMulticast() &&
            !ip.isBroadcast())
            return ip;
    }
    return std::nullopt;
}

bool NetworkInterface::isOnLink(const QHostAddress& address) const
{
    for (const QNetworkAddressEntry& entry : addressEntries) {
        // Only IPv4 entries count, so no IPv6 sender is ever on link.
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol &&
            address.isInSubnet(entry.ip(), entry.prefixLength()))
            return true;
    }
    return false;
}

bool NetworkInterface::isBroadcast(const QHostAddress& address) const
{
    for (const QNetworkAddressEntry& entry : addressEntries) {
        // A null broadcast is skipped, so it never matches a null address.
        if (!entry.broadcast().isNull() && entry.broadcast() == address)
            return true;
    }
    return false;
}

QList<NetworkInterface> systemInterfaces()
{
    QList<NetworkInterface> result;
    for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces())
        result.append(NetworkInterface::fromQNetworkInterface(interface));
    return result;
}

} // namespace mdns_discover
