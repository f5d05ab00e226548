/*
 * Keeps three time-limited record tables, each keyed by lower-cased names and holding one record
 * per receiving interface: PTR instances under their service type, SRV targets and ports under
 * their instance, and A addresses under their host. Records expire at the time their capped TTL
 * gives. Cleanup removes expired records, or those of one interface, and returns the names to
 * re-evaluate. A table already holding maxNamesPerTable names drops one before adding another,
 * preferring an unresolved name, and reports a dropped resolved name at its next cleanup.
 */
#include <mdns-discover/recordtables.h>

#include <utility>

namespace mdns_discover {

namespace {

// TTLs above maxTtl are cut to it; a TTL of 120 gives now plus 120 seconds, and 0 gives now.
TimePoint expiryAfter(TimePoint now, unsigned int ttl)
{
    return now + std::chrono::seconds(std::min(ttl, maxTtl));
}

bool isRemoved(TimePoint expiry, const NetworkInterface& interface, TimePoint now,
               std::optional<int> interfaceIndex)
{
    // A record expiring exactly now survives; given an interface index, every record of that
    // interface goes regardless of expiry.
    return expiry < now || (interfaceIndex && interface.index == *interfaceIndex);
}

// How a table hands on the primary when one of a name's records goes.
enum class Succession {
    // The first remaining record becomes primary after every removal, so
    // that several may qualify.
    AfterEveryRemoval,
    // Only the primary's removal makes another record primary: one stays.
    AfterPrimaryRemoval,
};

// Removes the records of one name that cleanup() takes away, keeping a
// primary while records remain; calls lost() for every primary removed.
template <typename Records, typename Lost>
void removeFrom(Records& records, TimePoint now, std::optional<int> interfaceIndex,
                Succession succession, Lost lost)
{
    // Erasing returns the next iterator, so the loop advances only past kept records.
    for (auto it = records.begin(); it != records.end();) {
        if (!isRemoved(it->expiry, it->interface, now, interfaceIndex)) {
            ++it;
            continue;
        }
        const bool wasPrimary = it->primary;
        if (wasPrimary)
            lost(*it);
        it = records.erase(it);
        // With AfterEveryRemoval and records on interfaces 2 (primary) and 3: if 3 expires, 2
        // stays primary; if 2 expires, lost() reports its name although 3 remains and becomes
        // primary, so a lost name may still be in the table.
        if (!records.isEmpty() && (wasPrimary || succession == Succession::AfterEveryRemoval))
            records.begin()->primary = true;
    }
}

// Chooses the name that a full table drops for a new one: an unresolved
// name before a resolved one, then the name whose last record expires
// first. Where tells the table where the name is kept.
template <typename Where>
class RoomChoice
{
public:
    // The resolved set is read once per choice; an empty callback means no name counts as
    // resolved.
    explicit RoomChoice(const ResolvedNames& resolved)
        : m_resolved(resolved ? resolved() : QSet<QString>())
    {
    }

    template <typename Records>
    void consider(const Where& where, const QString& key, const Records& records)
    {
        // Starts at the earliest time, so an empty record list ranks first among its kind.
        TimePoint lastExpiry = TimePoint::min();
        for (const auto& record : records)
            lastExpiry = std::max(lastExpiry, record.expiry);
        // Pairs compare in order and false sorts before true, so any unresolved name beats every
        // resolved one; then the earlier last expiry wins, and on a tie the first name considered
        // is kept.
        const std::pair<bool, TimePoint> rank{m_resolved.contains(key), lastExpiry};
        if (!m_where || rank < m_rank) {
            m_where = where;
            m_rank = rank;
        }
    }

    const std::optional<Where>& where() const { return m_where; }
    // Meaningful only when where() holds a name.
    bool resolved() const { return m_rank.first; }

private:
    const QSet<QString> m_resolved;
    std::optional<Where> m_where;
    std::pair<bool, TimePoint> m_rank;
};

} // namespace

Clock steadyClock()
{
    return [] { return std::chrono::steady_clock::now(); };
}

// ServiceList

ServiceList::ServiceList(Clock clock, ResolvedNames resolved)
    : m_clock(std::move(clock))
    , m_resolved(std::move(resolved))
{
}

// Returns true only for a new instance. For a known instance, a record on a known interface just
// gets the new expiry, so TTL zero makes it expire now, and a record on a new interface is added
// as non-primary; TTL zero for an unknown instance adds nothing.
bool ServiceList::addOrUpdate(const QString& serviceType, const QString& instanceName,
                              const NetworkInterface& interface, unsigned int ttl)
{
    const QString type = serviceType.toLower();
    const QString instance = instanceName.toLower();
    const TimePoint expiry = expiryAfter(m_clock(), ttl);

    auto typeIt = m_types.find(type);
    if (typeIt != m_types.end()) {
        const auto instanceIt = typeIt->find(instance);
        if (instanceIt != typeIt->end()) {
            const auto entryIt = instanceIt->find(interface.index);
            if (entryIt != instanceIt->end())
                entryIt->expiry = expiry;
            else if (ttl != 0)
                instanceIt->insert(interface.index, {interface, false, expiry});
            return false;
        }
    }
    if (ttl == 0)
        return false;
    if (instanceCount() >= maxNamesPerTable)
        makeRoom();
    // Looked up again because makeRoom may have changed the table.
    typeIt = m_types.find(type);
    if (typeIt == m_types.end())
        typeIt = m_types.insert(type, {});
    // The first record of a new instance is primary.
    typeIt->insert(instance, {{interface.index, {interface, true, expiry}}});
    return true;
}

// Searches every service type, ignoring case.
bool ServiceList::contains(const QString& instanceName) const
{
    const QString instance = instanceName.toLower();
    for (const auto& instances : m_types) {
        if (instances.contains(instance))
            return true;
    }
    return false;
}

// Returns the primary interface from the first type, in the table's order, that holds the
// instance.
std::optional<NetworkInterface> ServiceList::getNetworkInterface(const QString& instanceName) const
{
    const QString instance = instanceName.toLower();
    for (const auto& instances : m_types) {
        const auto it = instances.find(instance);
        if (it == instances.end())
            continue;
        for (const PtrEntry& entry : *it) {
            if (entry.primary)
                return entry.interface;
        }
    }
    return std::nullopt;
}

// Names evicted since the last call come first, then one lower-case instance name per primary
// removed, so a name can appear twice or while it still has records.
QStringList ServiceList::cleanup(std::optional<int> interfaceIndex)
{
    const TimePoint now = m_clock();
    QStringList lost = std::exchange(m_evicted, {});
    for (auto& instances : m_types) {
        for (auto it = instances.begin(); it != instances.end();) {
            removeFrom(*it, now, interfaceIndex, Succession::AfterEveryRemoval,
                       [&](const PtrEntry&) { lost.append(it.key()); });
            it = it->isEmpty() ? instances.erase(it) : std::next(it);
        }
    }
    return lost;
}

// Only a resolved instance is recorded as evicted; an unresolved one needs no report.
void ServiceList::makeRoom()
{
    using Where = std::pair<QString, QString>; // type, instance
    RoomChoice<Where> choice(m_resolved);
    for (auto typeIt = m_types.cbegin(); typeIt != m_types.cend(); ++typeIt) {
        for (auto it = typeIt->cbegin(); it != typeIt->cend(); ++it)
            choice.consider({typeIt.key(), it.key()}, it.key(), *it);
    }
    if (!choice.where())
        return;
    const auto& [type, instance] = *choice.where();
    m_types[type].remove(instance);
    if (choice.resolved())
        m_evicted.append(instance);
}

// An instance listed under two types counts twice.
int ServiceList::instanceCount() const
{
    int count = 0;
    for (const auto& instances : m_types)
        count += instances.size();
    return count;
}

// ServiceToTarget

namespace {

bool differs(const ServiceToTarget::Service& a, const ServiceToTarget::Service& b)
{
    // Names compare without case but targets with it, so a target that changes only in case counts
    // as a change.
    return a.name.compare(b.name, Qt::CaseInsensitive) != 0 || a.port != b.port ||
        a.target != b.target;
}

} // namespace

ServiceToTarget::ServiceToTarget(Clock clock, ResolvedNames resolved)
    : m_clock(std::move(clock))
    , m_resolved(std::move(resolved))
{
}

// Returns true for a new instance, or when a known interface's record is primary and its name,
// port or target changed; a refresh with the same data, or a record on a new interface, returns
// false.
bool ServiceToTarget::addOrUpdate(const QString& instanceName, const Service& service,
                                  const NetworkInterface& interface, unsigned int ttl)
{
    const QString instance = instanceName.toLower();
    // A goodbye leaves the record one more second.
    const TimePoint expiry = expiryAfter(m_clock(), std::max(ttl, 1u));

    const auto instanceIt = m_instances.find(instance);
    if (instanceIt != m_instances.end()) {
        const auto recordIt = instanceIt->find(interface.index);
        if (recordIt != instanceIt->end()) {
            const Service old = recordIt->service;
            recordIt->service = service;
            recordIt->expiry = expiry;
            return recordIt->primary && differs(old, service);
        }
        if (ttl != 0)
            instanceIt->insert(interface.index, {service, interface, false, expiry});
        return false;
    }
    if (ttl == 0)
        return false;
    if (m_instances.size() >= maxNamesPerTable)
        makeRoom();
    m_instances.insert(instance, {{interface.index, {service, interface, true, expiry}}});
    return true;
}

// The pointer lives in the table and is valid only until the table next changes.
const ServiceToTarget::ServiceRecord* ServiceToTarget::primary(const QString& instanceName) const
{
    const auto it = m_instances.find(instanceName.toLower());
    if (it == m_instances.end())
        return nullptr;
    for (const ServiceRecord& record : *it) {
        if (record.primary)
            return &record;
    }
    return nullptr;
}

std::optional<ServiceToTarget::Service> ServiceToTarget::at(const QString& instanceName) const
{
    if (const ServiceRecord* record = primary(instanceName))
        return record->service;
    return std::nullopt;
}

std::optional<NetworkInterface> ServiceToTarget::getNetworkInterface(
    const QString& instanceName) const
{
    if (const ServiceRecord* record = primary(instanceName))
        return record->interface;
    return std::nullopt;
}

// Matches targets without case and returns each record's instance name as received, once per
// record, so an instance heard on two interfaces appears twice.
QStringList ServiceToTarget::getServicesFromTarget(const QString& target) const
{
    QStringList names;
    for (const auto& records : m_instances) {
        for (const ServiceRecord& record : records) {
            if (record.service.target.compare(target, Qt::CaseInsensitive) == 0)
                names.append(record.service.name);
        }
    }
    return names;
}

// The evicted name is read from the primary record before the instance is removed.
void ServiceToTarget::makeRoom()
{
    RoomChoice<QString> choice(m_resolved);
    for (auto it = m_instances.cbegin(); it != m_instances.cend(); ++it)
        choice.consider(it.key(), it.key(), *it);
    if (!choice.where())
        return;
    const ServiceRecord* const record = primary(*choice.where());
    if (choice.resolved() && record)
        m_evicted.append(record->service.name);
    m_instances.remove(*choice.where());
}

// Every record's target, not only the primaries', lower-cased.
QSet<QString> ServiceToTarget::targets() const
{
    QSet<QString> result;
    for (const auto& records : m_instances) {
        for (const ServiceRecord& record : records)
            result.insert(record.service.target.toLower());
    }
    return result;
}

// Only removing a primary reports a name, its service name as received; the next remaining record
// then becomes primary.
QStringList ServiceToTarget::cleanup(std::optional<int> interfaceIndex)
{
    const TimePoint now = m_clock();
    QStringList lost = std::exchange(m_evicted, {});
    for (auto it = m_instances.begin(); it != m_instances.end();) {
        removeFrom(*it, now, interfaceIndex, Succession::AfterPrimaryRemoval,
                   [&](const ServiceRecord& record) { lost.append(record.service.name); });
        it = it->isEmpty() ? m_instances.erase(it) : std::next(it);
    }
    return lost;
}

// TargetToAddress

TargetToAddress::TargetToAddress(Clock clock, ResolvedNames resolved)
    : m_clock(std::move(clock))
    , m_resolved(std::move(resolved))
{
}

// Returns true only when a new address is stored. A known host, address and interface triple is
// refreshed, a goodbye keeping it one more second; a host already holding maxAddressesPerHost
// addresses takes no more.
bool TargetToAddress::addOrUpdate(const QString& target, const QHostAddress& address,
                                  const NetworkInterface& interface, unsigned int ttl)
{
    const QString key = target.toLower();
    if (address.isNull())
        return false;
    const TimePoint expiry = expiryAfter(m_clock(), std::max(ttl, 1u));

    if (AddressRecord* record = find(key, address, interface.index)) {
        record->expiry = expiry;
        return false;
    }
    if (ttl == 0)
        return false;
    auto it = m_hosts.find(key);
    if (it == m_hosts.end()) {
        if (m_hosts.size() >= maxNamesPerTable)
            makeRoom();
        it = m_hosts.insert(key, {});
    }
    if (it->size() >= maxAddressesPerHost)
        return false;
    it->append({address, interface, expiry});
    return true;
}

TargetToAddress::AddressRecord* TargetToAddress::find(const QString& key,
                                                      const QHostAddress& address,
                                                      int interfaceIndex)
{
    const auto it = m_hosts.find(key);
    if (it == m_hosts.end())
        return nullptr;
    for (AddressRecord& record : *it) {
        if (record.address == address && record.interface.index == interfaceIndex)
            return &record;
    }
    return nullptr;
}

// A const lookup that lower-cases the target first.
const TargetToAddress::AddressRecord* TargetToAddress::findEntry(
    const QString& target, const QHostAddress& address, const NetworkInterface& interface) const
{
    return const_cast<TargetToAddress*>(this)->find(target.toLower(), address, interface.index);
}

// The first stored record, the oldest still held, whatever interface it came from; a null address
// means none.
QHostAddress TargetToAddress::getPrimaryAddress(const QString& target) const
{
    const auto it = m_hosts.constFind(target.toLower());
    if (it == m_hosts.constEnd() || it->isEmpty())
        return {};
    return it->first().address;
}

void TargetToAddress::makeRoom()
{
    RoomChoice<QString> choice(m_resolved);
    for (auto it = m_hosts.cbegin(); it != m_hosts.cend(); ++it)
        choice.consider(it.key(), it.key(), *it);
    if (!choice.where())
        return;
    // One name is recorded per dropped record, matching cleanup, which reports a host once per
    // removed record.
    const int records = m_hosts.take(*choice.where()).size();
    if (choice.resolved()) {
        for (int i = 0; i < records; ++i)
            m_evicted.append(*choice.where());
    }
}

// Hosts have no primary: each removed record adds its lower-case host name, and an emptied host is
// erased.
QStringList TargetToAddress::cleanup(std::optional<int> interfaceIndex)
{
    const TimePoint now = m_clock();
    QStringList lost = std::exchange(m_evicted, {});
    for (auto it = m_hosts.begin(); it != m_hosts.end();) {
        for (auto record = it->begin(); record != it->end();) {
            if (isRemoved(record->expiry, record->interface, now, interfaceIndex)) {
                lost.append(it.key());
                record = it->erase(record);
            } else {
                ++record;
            }
        }
        it = it->isEmpty() ? m_hosts.erase(it) : std::next(it);
    }
    return lost;
}

} // namespace mdns_discover
