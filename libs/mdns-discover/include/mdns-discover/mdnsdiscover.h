#pragma once

#include <mdns-discover/mdnstransport.h>
#include <mdns-discover/recordtables.h>

#include <QHostAddress>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <utility>

namespace mdns_discover {

// Browses multicast DNS for instances of the given service types. For every
// instance it gathers the PTR, SRV and A records and reports it complete
// with serviceUpdate(), again at every later evaluation, and gone with
// serviceRemoved() once its PTR record has gone. It sends browse queries on
// a schedule, asks for a missing SRV or A record, expires what it learnt and
// follows interfaces that come and go.
//
// Whatever reaches port 5353 is read, so little is believed: a response
// counts only from port 5353 of an address on the link it arrived on, and
// the record tables are bounded.
//
// Meant to live on a thread of its own, so it has no parent: the parent
// argument is ignored.
class MdnsDiscover : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 port = 5353;
    static constexpr unsigned long maxQuestionBytes = 1380;

    explicit MdnsDiscover(const QStringList& serviceNames, QObject* parent = nullptr);
    // For tests: the network and the clock of the expiry are given.
    MdnsDiscover(const QStringList& serviceNames, std::unique_ptr<MdnsTransport> transport,
                 Clock clock);
    ~MdnsDiscover() override;

    // Binds the receive socket and joins the group on every interface;
    // returns the outcome and its text.
    std::pair<bool, QString> initNetworking();
    void setAutoRejoinMulticastGroupOnEachDiscoveryEnabled(bool enabled);
    // Sends a browse query at once, then quickQueries - 1 more one quick
    // interval apart, then one every interval.
    void startDiscovery(std::chrono::milliseconds interval, unsigned int quickQueries);

    // One second each unless shortened, as tests do.
    void setQuickQueryInterval(std::chrono::milliseconds interval);
    void setExpiryInterval(std::chrono::milliseconds interval);

Q_SIGNALS:
    void dbg(QString txt);
    void serviceUpdate(QString serviceName, QHostAddress ip, ushort port);
    void serviceRemoved(QString serviceName);

private Q_SLOTS:
    void processDatagram(const QNetworkDatagram& datagram);
    void cleanupEntries();
    void onDiscoveryTimer();

private:
    class Private;
    const std::unique_ptr<Private> d;
};

// The name without its last three labels: an instance name of a browsed
// type without the type ("Lumo-1234._oca._udp.local" gives "Lumo-1234").
// Names with fewer dots come back unchanged.
QString getShortServiceName(const QString& name);

} // namespace mdns_discover

// serviceUpdate() carries an address across threads.
Q_DECLARE_METATYPE(QHostAddress)
