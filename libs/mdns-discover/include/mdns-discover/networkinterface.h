#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QString>

#include <optional>

namespace mdns_discover {

// What the browser knows of one network interface: a copy taken from
// QNetworkInterface, which cannot be built by hand, so that tests can
// describe interfaces of their own.
struct NetworkInterface
{
    int index = 0;
    QString name;
    QString humanReadableName;
    QNetworkInterface::InterfaceFlags flags;
    QList<QNetworkAddressEntry> addressEntries;

    static NetworkInterface fromQNetworkInterface(const QNetworkInterface& interface);

    bool isValid() const { return index > 0; }
    // Up and able to multicast: the interfaces the browser joins and sends on.
    bool canMulticast() const;
    bool isLoopBack() const { return flags.testFlag(QNetworkInterface::IsLoopBack); }
    // The first IPv4 address that is neither multicast nor broadcast: the
    // source of every query sent on the interface.
    std::optional<QHostAddress> firstIpv4Address() const;
    // Whether address lies inside one of the interface's IPv4 subnets.
    bool isOnLink(const QHostAddress& address) const;
    // Whether address is one of the interface's broadcast addresses.
    bool isBroadcast(const QHostAddress& address) const;
};

// Every interface of the system, as QNetworkInterface lists them.
QList<NetworkInterface> systemInterfaces();

} // namespace mdns_discover
