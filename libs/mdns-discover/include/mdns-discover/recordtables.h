#pragma once

#include <mdns-discover/networkinterface.h>

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <optional>

// The browser's memory of PTR, SRV and A records. Names are keys in lower
// case, so every lookup ignores letter case; values keep the case in which
// they were received. Records are kept apart by the interface they were
// heard on, carry an absolute expiry time, and one record of a name is the
// primary one. Records that expire or lose their interface are removed by
// cleanup(), which hands back the names concerned.
//
// Expiry runs on a steady clock, so a change of the wall clock expires
// nothing. The tables trust no sender: each holds a bounded number of
// names, a host a bounded number of addresses, and no record lives longer
// than maxTtl. A full table makes room for a new name by dropping the name
// nearest to its expiry, unresolved names first, so that a burst of forged
// names cannot keep a real one out; a dropped name the browser had resolved
// is handed back by the next cleanup() like an expired one.

namespace mdns_discover {

using TimePoint = std::chrono::steady_clock::time_point;
using Clock = std::function<TimePoint()>;

// std::chrono::steady_clock::now.
Clock steadyClock();

// The keys (lower case) of the names that count as resolved, asked for only
// when a full table must drop one: the instances the browser reported, the
// hosts that an SRV record names.
using ResolvedNames = std::function<QSet<QString>()>;

// Longest TTL taken from a record, in seconds; longer ones count as this.
constexpr unsigned int maxTtl = 4500;
// Most names a table keeps; a further name takes the place of another.
constexpr int maxNamesPerTable = 256;
// Most address records a host keeps; further ones are ignored.
constexpr int maxAddressesPerHost = 16;

// Service type to its instances, from PTR records.
class ServiceList
{
public:
    struct PtrEntry
    {
        NetworkInterface interface;
        bool primary = false;
        TimePoint expiry;
    };

    explicit ServiceList(Clock clock = steadyClock(), ResolvedNames resolved = {});

    // True when the instance was new. A TTL of 0 adds nothing and makes an
    // existing entry expire at the next cleanup.
    bool addOrUpdate(const QString& serviceType, const QString& instanceName,
                     const NetworkInterface& interface, unsigned int ttl);
    bool contains(const QString& instanceName) const;
    // The interface of the instance's first primary entry.
    std::optional<NetworkInterface> getNetworkInterface(const QString& instanceName) const;

    // Removes expired entries and, given an index, every entry heard on that
    // interface; returns the instances (lower case) that lost their primary.
    QStringList cleanup(std::optional<int> interfaceIndex);
    QStringList checkTtl() { return cleanup(std::nullopt); }
    QStringList interfaceRemoved(int index) { return cleanup(index); }

private:
    int instanceCount() const;
    void makeRoom();

    Clock m_clock;
    ResolvedNames m_resolved;
    QStringList m_evicted; // handed back by the next cleanup()
    // type -> instance -> interface index -> entry
    QHash<QString, QHash<QString, QMap<int, PtrEntry>>> m_types;
};

// Service instance to port and host, from SRV records.
class ServiceToTarget
{
public:
    struct Service
    {
        QString name; // as received
        quint16 port = 0;
        QString target; // as received
    };

    struct ServiceRecord
    {
        Service service;
        NetworkInterface interface;
        bool primary = false;
        TimePoint expiry;
    };

    explicit ServiceToTarget(Clock clock = steadyClock(), ResolvedNames resolved = {});

    // True when the instance is new or its primary record's data changed;
    // data heard on another interface waits until its record is primary. A
    // TTL of 0 adds nothing and shortens an existing record to one second.
    bool addOrUpdate(const QString& instanceName, const Service& service,
                     const NetworkInterface& interface, unsigned int ttl);
    std::optional<Service> at(const QString& instanceName) const;
    std::optional<NetworkInterface> getNetworkInterface(const QString& instanceName) const;
    // The service name of every record whose target is target, once per
    // matching record.
    QStringList getServicesFromTarget(const QString& target) const;
    // The target (lower case) of every record.
    QSet<QString> targets() const;

    // Returns the service names (as received) whose primary record went.
    QStringList cleanup(std::optional<int> interfaceIndex);
    QStringList checkTtl() { return cleanup(std::nullopt); }
    QStringList interfaceRemoved(int index) { return cleanup(index); }

private:
    const ServiceRecord* primary(const QString& instanceName) const;
    void makeRoom();

    Clock m_clock;
    ResolvedNames m_resolved;
    QStringList m_evicted;
    // instance -> interface index -> record
    QHash<QString, QMap<int, ServiceRecord>> m_instances;
};

// Host name to its IPv4 addresses, from A records.
class TargetToAddress
{
public:
    struct AddressRecord
    {
        QHostAddress address;
        NetworkInterface interface;
        TimePoint expiry;
    };

    explicit TargetToAddress(Clock clock = steadyClock(), ResolvedNames resolved = {});

    // True when a record was added. A known address on a known interface
    // only renews its expiry; a new address goes behind the existing ones,
    // so the primary address changes only when the older one goes. A TTL of
    // 0 adds nothing and shortens an existing record to one second.
    bool addOrUpdate(const QString& target, const QHostAddress& address,
                     const NetworkInterface& interface, unsigned int ttl);
    const AddressRecord* findEntry(const QString& target, const QHostAddress& address,
                                   const NetworkInterface& interface) const;
    // The address of the host's first record; null when it has none.
    QHostAddress getPrimaryAddress(const QString& target) const;

    // Returns the host names (lower case), once per record removed.
    QStringList cleanup(std::optional<int> interfaceIndex);
    QStringList checkTtl() { return cleanup(std::nullopt); }
    QStringList interfaceRemoved(int index) { return cleanup(index); }

private:
    AddressRecord* find(const QString& key, const QHostAddress& address, int interfaceIndex);
    void makeRoom();

    Clock m_clock;
    ResolvedNames m_resolved;
    QStringList m_evicted;
    QHash<QString, QList<AddressRecord>> m_hosts;
};

} // namespace mdns_discover
