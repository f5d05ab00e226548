/*
 * Browses for instances of the configured service types over multicast DNS and reports each
 * resolved one with an address and port. PTR queries go out on every multicast-capable interface,
 * first at the quick spacing and then at the discovery interval. Replies come back through
 * processDatagram, which parses them, checks the receiving interface and files PTR, SRV and A
 * records in three tables. Touched instance names are queued and evaluated once a response is read
 * whole, or on each cleanup tick. A missing SRV or address record prompts a targeted query; a
 * complete one emits serviceUpdate, and a vanished reported one emits serviceRemoved.
 */
#include <mdns-discover/mdnsdiscover.h>

#include <mdns-discover/mdnsmessage.h>

#include <QSet>
#include <QTimer>
#include <QVector>

namespace mdns_discover {

namespace {

// The well-known IPv4 group of multicast DNS, to which every query is sent and which is joined on
// each interface.
const QString groupText = QStringLiteral("224.0.0.251");
// Serves three purposes: the default spacing of quick queries, the default period of the cleanup
// timer, and the shortest gap between two relistings of interfaces prompted by received datagrams.
constexpr std::chrono::milliseconds defaultSpacing{1000};

// Whether an A record's address may stand for a host: a unicast address,
// loopback only when heard on a loopback interface.
bool isHostAddress(const QHostAddress& address, const NetworkInterface& interface)
{
    return !address.isNull() && !address.isMulticast() && !address.isBroadcast() &&
        address != QHostAddress(QHostAddress::AnyIPv4) && !interface.isBroadcast(address) &&
        (!address.isLoopback() || interface.isLoopBack());
}

} // namespace

// Holds all state of a browser. The three tables are chained: the first two rank names in
// reportedServices as resolved when they must drop one, and the address table ranks every SRV
// target as resolved.
class MdnsDiscover::Private
{
public:
    Private(MdnsDiscover* q, const QStringList& serviceNames,
            std::unique_ptr<MdnsTransport> transport, Clock clock);

    void joinMcGroupOnAllInterfaces(bool rejoin);
    void joinMcGroup(const NetworkInterface& interface, bool rejoin);
    void checkForDisconnectedInterfaces(const QList<NetworkInterface>& interfaces);
    const QList<NetworkInterface>& listInterfaces();
    void queryStep();
    void query();
    void query(const QString& name, RecordType type,
               const std::optional<NetworkInterface>& interface);
    void sendBroadcastMessage(const QByteArray& message,
                              const std::optional<NetworkInterface>& interface);
    void sendOn(const QByteArray& message, const NetworkInterface& interface);
    std::optional<NetworkInterface> interfaceFromIndex(int index) const;
    bool isAcceptedSender(const QNetworkDatagram& datagram,
                          const NetworkInterface& interface) const;
    std::optional<NetworkInterface> receivingInterface(const QNetworkDatagram& datagram);
    void processRecord(const ResourceRecord& record, const NetworkInterface& interface);
    void queueForEvaluation(const QString& name);
    void queueForEvaluation(const QStringList& names);
    void handleUpdatedServices();

    MdnsDiscover* const q;
    const QHostAddress groupAddress{groupText};
    // Set only after a successful bind, so a failed bind is retried before every later query.
    bool networkingInitialized = false;
    bool autoRejoinOnEachDiscovery = false;
    const QStringList serviceNames;
    // Released from the unique_ptr passed in and owned by q through the Qt parent, so it lives as
    // long as q.
    MdnsTransport* const transport; // a child of q
    const Clock clock;
    // The interfaces as last listed: every received response is checked
    // against them, and listing them costs far more than reading it.
    QList<NetworkInterface> interfaces;
    // Empty until the first listing; lets receivingInterface limit how often it relists.
    std::optional<TimePoint> interfacesListed;
    // Indexes of interfaces on which joining the group last succeeded; sendOn joins any listed
    // interface not in it before sending there.
    QVector<int> joinedInterfaces;
    // Quick queries still to be spaced by quickQueryInterval; queryStep counts it down.
    unsigned int quickQueriesLeft = 0;
    // Zero until startDiscovery sets it.
    std::chrono::milliseconds discoveryInterval{0};
    std::chrono::milliseconds quickQueryInterval = defaultSpacing;
    QTimer discoveryTimer;
    QTimer cleanupTimer;
    ServiceList serviceList;
    ServiceToTarget serviceToTarget;
    TargetToAddress targetToAddress;
    // Names waiting for evaluation, each once.
    QStringList updatedServices;
    // Mirrors updatedServices so that a duplicate is found without scanning the list, while the
    // list keeps the order of arrival.
    QSet<QString> updatedServicesSet;
    // Names emitted through serviceUpdate and not yet through serviceRemoved; also what the first
    // two tables treat as resolved.
    QSet<QString> reportedServices; // lower case
};

// The lambdas read reportedServices and serviceToTarget only when a table is full and must choose
// a name to drop, not during construction.
MdnsDiscover::Private::Private(MdnsDiscover* q, const QStringList& serviceNames,
                               std::unique_ptr<MdnsTransport> transport, Clock clock)
    : q(q)
    , serviceNames(serviceNames)
    , transport(transport.release())
    , clock(clock)
    , discoveryTimer(q)
    , cleanupTimer(q)
    , serviceList(clock, [this] { return reportedServices; })
    , serviceToTarget(clock, [this] { return reportedServices; })
    , targetToAddress(clock, [this] { return serviceToTarget.targets(); })
{
    // Parenting to q makes Qt delete the transport together with the browser.
    this->transport->setParent(q);
    // Single-shot because queryStep starts it again each time, choosing the quick or the regular
    // interval.
    discoveryTimer.setSingleShot(true);
    cleanupTimer.setSingleShot(false);
    // Checks TTLs every second until setExpiryInterval changes the period.
    cleanupTimer.setInterval(defaultSpacing);
}

// Delegates to the other constructor with a UDP transport and the steady clock.
MdnsDiscover::MdnsDiscover(const QStringList& serviceNames, QObject* parent)
    : MdnsDiscover(serviceNames, std::make_unique<UdpTransport>(), steadyClock())
{
    Q_UNUSED(parent)
}

MdnsDiscover::MdnsDiscover(const QStringList& serviceNames,
                           std::unique_ptr<MdnsTransport> transport, Clock clock)
    : QObject(nullptr)
    , d(std::make_unique<Private>(this, serviceNames, std::move(transport), std::move(clock)))
{
    // Every datagram the transport receives goes to processDatagram; the cleanup timer starts
    // here, before any discovery.
    connect(d->transport, &MdnsTransport::received, this, &MdnsDiscover::processDatagram);
    connect(&d->discoveryTimer, &QTimer::timeout, this, &MdnsDiscover::onDiscoveryTimer);
    connect(&d->cleanupTimer, &QTimer::timeout, this, &MdnsDiscover::cleanupEntries);
    d->cleanupTimer.start();
}

MdnsDiscover::~MdnsDiscover() = default;

// Binds the mDNS port through the transport and joins the group on each multicast-capable
// interface, reporting join failures. The returned text, also sent through dbg, says whether
// binding worked.
std::pair<bool, QString> MdnsDiscover::initNetworking()
{
    if (!d->transport->bind(port)) {
        const QString text = QStringLiteral("Binding to 0.0.0.0:%1 failed.").arg(port);
        Q_EMIT dbg(text);
        return {false, text};
    }
    const QString text = QStringLiteral("Binding to 0.0.0.0:%1 succeeded.").arg(port);
    Q_EMIT dbg(text);
    d->joinMcGroupOnAllInterfaces(false);
    // Set only on success, so callers that find it false call this again.
    d->networkingInitialized = true;
    return {true, text};
}

void MdnsDiscover::setAutoRejoinMulticastGroupOnEachDiscoveryEnabled(bool enabled)
{
    d->autoRejoinOnEachDiscovery = enabled;
}

// Sends the first query at once. With quickQueries at 3, queries go out at 0, after one
// quickQueryInterval and after two, then every interval; 0 or 1 means the regular interval from
// the start.
void MdnsDiscover::startDiscovery(std::chrono::milliseconds interval, unsigned int quickQueries)
{
    if (!d->networkingInitialized)
        initNetworking();
    d->discoveryInterval = interval;
    d->quickQueriesLeft = quickQueries;
    d->queryStep();
}

void MdnsDiscover::setQuickQueryInterval(std::chrono::milliseconds interval)
{
    d->quickQueryInterval = interval;
}

// Changes how often expired records are looked for, not how long they live, and restarts the
// period.
void MdnsDiscover::setExpiryInterval(std::chrono::milliseconds interval)
{
    d->cleanupTimer.start(interval);
}

void MdnsDiscover::onDiscoveryTimer()
{
    d->queryStep();
}

void MdnsDiscover::Private::queryStep()
{
    if (quickQueriesLeft > 1) {
        --quickQueriesLeft;
        discoveryTimer.start(quickQueryInterval);
    } else {
        quickQueriesLeft = 0;
        discoveryTimer.start(discoveryInterval);
    }
    // Rejoining passes rejoin true, so failed joins are not reported on every round.
    if (autoRejoinOnEachDiscovery)
        joinMcGroupOnAllInterfaces(true);
    query();
}

void MdnsDiscover::Private::joinMcGroupOnAllInterfaces(bool rejoin)
{
    // Cleared first so that only interfaces joined in this pass count as joined; joinMcGroup adds
    // each success back.
    joinedInterfaces.clear();
    for (const NetworkInterface& interface : listInterfaces()) {
        if (interface.canMulticast())
            joinMcGroup(interface, rejoin);
    }
}

void MdnsDiscover::Private::joinMcGroup(const NetworkInterface& interface, bool rejoin)
{
    // Also called for an interface already joined when rejoining; an index is recorded once
    // however often it succeeds.
    if (transport->joinGroup(groupAddress, interface)) {
        if (!joinedInterfaces.contains(interface.index))
            joinedInterfaces.append(interface.index);
        Q_EMIT q->dbg(QStringLiteral("Joining the multicast group %1 on interface %2 succeeded.")
                          .arg(groupAddress.toString(), interface.humanReadableName));
    } else if (!rejoin) {
        Q_EMIT q->dbg(QStringLiteral("Joining the multicast group %1 on interface %2 failed.")
                          .arg(groupAddress.toString(), interface.humanReadableName));
    }
}

// Each interface that was joined but is missing from the new listing has its records dropped from
// all three tables, and the names that depended on them are queued for evaluation.
void MdnsDiscover::Private::checkForDisconnectedInterfaces(
    const QList<NetworkInterface>& interfaces)
{
    QSet<int> present;
    for (const NetworkInterface& interface : interfaces)
        present.insert(interface.index);

    // Iterates over a copy because removeAll changes joinedInterfaces inside the loop.
    const QVector<int> joined = joinedInterfaces;
    for (const int index : joined) {
        if (present.contains(index))
            continue;
        Q_EMIT q->dbg(QStringLiteral("Interface with index %1 was removed.").arg(index));
        joinedInterfaces.removeAll(index);
        queueForEvaluation(serviceList.interfaceRemoved(index));
        queueForEvaluation(serviceToTarget.interfaceRemoved(index));
        // Addresses lost with the interface affect every instance whose SRV target is that host.
        for (const QString& host : targetToAddress.interfaceRemoved(index))
            queueForEvaluation(serviceToTarget.getServicesFromTarget(host));
    }
}

// Refreshes the cache and its timestamp; the returned reference stays valid until the next
// listing.
const QList<NetworkInterface>& MdnsDiscover::Private::listInterfaces()
{
    interfaces = transport->interfaces();
    interfacesListed = clock();
    return interfaces;
}

// One PTR question of class 1 (IN) per configured service type, packed into as few packets as
// maxQuestionBytes allows, each packet sent on every interface.
void MdnsDiscover::Private::query()
{
    if (!networkingInitialized)
        q->initNetworking();
    QList<Question> questions;
    for (const QString& name : serviceNames)
        questions.append({name, RecordType::PTR, 1});
    for (const QByteArray& packet : buildQueryPackets(questions, maxQuestionBytes))
        sendBroadcastMessage(packet, std::nullopt);
}

// A name that cannot be encoded, such as one with a label over 63 bytes, gives an empty question
// and nothing is sent; so does a question longer than maxQuestionBytes.
void MdnsDiscover::Private::query(const QString& name, RecordType type,
                                  const std::optional<NetworkInterface>& interface)
{
    const QByteArray question = buildQuestion({name, type, 1});
    if (question.isEmpty() || static_cast<unsigned long>(question.size()) > maxQuestionBytes)
        return;
    sendBroadcastMessage(buildHeader(1) + question, interface);
}

void MdnsDiscover::Private::sendBroadcastMessage(const QByteArray& message,
                                                 const std::optional<NetworkInterface>& interface)
{
    // A targeted query goes only where the record was heard; without an interface, as when no
    // primary record names one, it goes everywhere.
    if (interface) {
        sendOn(message, *interface);
        return;
    }
    // A send to all interfaces relists them, which is also where removed interfaces are found.
    const QList<NetworkInterface> listed = listInterfaces();
    checkForDisconnectedInterfaces(listed);
    for (const NetworkInterface& each : listed)
        sendOn(message, each);
}

void MdnsDiscover::Private::sendOn(const QByteArray& message, const NetworkInterface& interface)
{
    // Interfaces that are down, cannot multicast or have no usable IPv4 address are skipped
    // without a message.
    if (!interface.canMulticast())
        return;
    const std::optional<QHostAddress> source = interface.firstIpv4Address();
    if (!source)
        return;
    Q_EMIT q->dbg(QStringLiteral("sending ip = %1, if = %2")
                      .arg(source->toString(), interface.humanReadableName));
    // Joins lazily, so an interface that appeared since the last full join still receives replies.
    if (!joinedInterfaces.contains(interface.index))
        joinMcGroup(interface, true);
    QNetworkDatagram datagram(message, groupAddress, port);
    datagram.setInterfaceIndex(uint(interface.index));
    // The sender address tells the transport which local address and port to send from.
    datagram.setSender(*source, port);
    transport->send(datagram);
}

std::optional<NetworkInterface> MdnsDiscover::Private::interfaceFromIndex(int index) const
{
    // An index of zero or less means the receiving interface is unknown; only the cached listing
    // is searched, never a fresh one.
    if (index <= 0)
        return std::nullopt;
    for (const NetworkInterface& interface : interfaces) {
        if (interface.index == index)
            return interface;
    }
    return std::nullopt;
}

bool MdnsDiscover::Private::isAcceptedSender(const QNetworkDatagram& datagram,
                                             const NetworkInterface& interface) const
{
    return datagram.senderPort() == port && interface.isOnLink(datagram.senderAddress());
}

std::optional<NetworkInterface> MdnsDiscover::Private::receivingInterface(
    const QNetworkDatagram& datagram)
{
    const int index = int(datagram.interfaceIndex());
    const auto accepted = [&]() -> std::optional<NetworkInterface> {
        const std::optional<NetworkInterface> interface = interfaceFromIndex(index);
        if (interface && isAcceptedSender(datagram, *interface))
            return interface;
        return std::nullopt;
    };
    if (const std::optional<NetworkInterface> interface = accepted())
        return interface;
    // An interface missing from the list, or a sender off the interface's
    // links, may mean that the interfaces changed since they were listed:
    // they are listed again, at most once a second whatever arrives.
    if (datagram.senderPort() != port || index <= 0 ||
        (interfacesListed && clock() - *interfacesListed < defaultSpacing))
        return std::nullopt;
    // Relists, then tries once more; a datagram still unmatched is dropped.
    listInterfaces();
    return accepted();
}

void MdnsDiscover::processDatagram(const QNetworkDatagram& datagram)
{
    // Parsing comes first, so queries, the browser's own looped back among them, are dropped
    // before any interface lookup.
    const std::optional<Response> response = readResponse(datagram.data());
    if (!response)
        return;
    const std::optional<NetworkInterface> interface = d->receivingInterface(datagram);
    if (!interface)
        return;
    // Records of a partly read response are still filed, but evaluation waits for a complete
    // response or the next cleanup tick, which also evaluates the queue.
    for (const ResourceRecord& record : response->records)
        d->processRecord(record, *interface);
    if (response->complete)
        d->handleUpdatedServices();
}

void MdnsDiscover::Private::processRecord(const ResourceRecord& record,
                                          const NetworkInterface& interface)
{
    switch (record.type) {
    case RecordType::PTR:
        // The owner of a PTR record must be one of the browsed service types, in any case; the
        // target is the instance name.
        if (!serviceNames.contains(record.owner, Qt::CaseInsensitive))
            return;
        // A goodbye with TTL zero only sets the expiry of the entry for this interface to now, so
        // cleanup removes it once the clock has moved past.
        serviceList.addOrUpdate(record.owner, record.target, interface, record.ttl);
        // Only names the browser holds or reported can come to anything.
        if (serviceList.contains(record.target) ||
            reportedServices.contains(record.target.toLower()))
            queueForEvaluation(record.target);
        Q_EMIT q->dbg(QStringLiteral("PTR name = %1, ttl = %2, domain name = %3")
                          .arg(record.owner)
                          .arg(record.ttl)
                          .arg(record.target));
        return;
    case RecordType::SRV:
        // Counts only for an instance announced by a PTR record.
        if (!serviceList.contains(record.owner))
            return;
        // Queued when a new instance appears, when the primary record's name, port or target
        // changes, and on every SRV record for an instance not yet reported, so resolving keeps
        // being retried.
        if (serviceToTarget.addOrUpdate(record.owner, {record.owner, record.port, record.target},
                                        interface, record.ttl) ||
            !reportedServices.contains(record.owner.toLower()))
            queueForEvaluation(record.owner);
        Q_EMIT q->dbg(QStringLiteral("SRV domain name = %1, ttl = %2, target = %3")
                          .arg(record.owner)
                          .arg(record.ttl)
                          .arg(record.target));
        return;
    case RecordType::A:
        if (!isHostAddress(record.address, interface))
            return;
        // Only a newly added address, not a refreshed one, sends the instances on that host back
        // for evaluation.
        if (targetToAddress.addOrUpdate(record.owner, record.address, interface, record.ttl))
            queueForEvaluation(serviceToTarget.getServicesFromTarget(record.owner));
        Q_EMIT q->dbg(QStringLiteral("A target = %1, ttl = %2, address = %3")
                          .arg(record.owner)
                          .arg(record.ttl)
                          .arg(record.address.toString()));
        return;
    }
}

// Comparison is exact, so two spellings of one name that differ only in case are both queued,
// although the tables ignore case.
void MdnsDiscover::Private::queueForEvaluation(const QString& name)
{
    if (!updatedServicesSet.contains(name)) {
        updatedServicesSet.insert(name);
        updatedServices.append(name);
    }
}

void MdnsDiscover::Private::queueForEvaluation(const QStringList& names)
{
    for (const QString& name : names)
        queueForEvaluation(name);
}

// Walks each queued name through the chain PTR, SRV, A. For example, an instance with PTR and SRV
// records but no address for its target yields an A query for the target on the SRV record's
// interface; once the address arrives, serviceUpdate is emitted with it and the SRV port.
void MdnsDiscover::Private::handleUpdatedServices()
{
    // Taken first: the queries below may find a lost interface and queue
    // more names, which wait for the next evaluation.
    const QStringList names = std::exchange(updatedServices, {});
    updatedServicesSet.clear();
    for (const QString& name : names) {
        const QString key = name.toLower();
        // A name that no longer has a PTR record is reported as removed only if it had been
        // reported; otherwise it just leaves the queue.
        if (!serviceList.contains(name)) {
            if (reportedServices.remove(key))
                Q_EMIT q->serviceRemoved(name);
            continue;
        }
        const std::optional<ServiceToTarget::Service> service = serviceToTarget.at(name);
        if (!service) {
            query(name, RecordType::SRV, serviceList.getNetworkInterface(name));
            continue;
        }
        const QHostAddress address = targetToAddress.getPrimaryAddress(service->target);
        if (address.isNull()) {
            query(service->target, RecordType::A, serviceToTarget.getNetworkInterface(name));
        } else if (service->port != 0) {
            reportedServices.insert(key);
            Q_EMIT q->serviceUpdate(service->name, address, service->port);
        }
    }
}

void MdnsDiscover::cleanupEntries()
{
    // The names here are those whose records expired, or were evicted from a full table, since the
    // last tick.
    d->queueForEvaluation(d->serviceList.checkTtl());
    d->queueForEvaluation(d->serviceToTarget.checkTtl());
    for (const QString& host : d->targetToAddress.checkTtl())
        d->queueForEvaluation(d->serviceToTarget.getServicesFromTarget(host));
    for (const QString& name : qAsConst(d->updatedServices))
        Q_EMIT dbg(QStringLiteral("Service %1 timed out").arg(name));
    d->handleUpdatedServices();
}

// Strips the last three labels: service type, protocol and domain. For example, "My
// Printer._ipp._tcp.local" gives "My Printer"; a name with fewer than three dots, or whose last or
// second-to-last dot is at position 0 or 1, comes back unchanged.
QString getShortServiceName(const QString& name)
{
    const int last = name.lastIndexOf(QLatin1Char('.'));
    if (last <= 1)
        return name;
    const int second = name.lastIndexOf(QLatin1Char('.'), last - 1);
    if (second <= 1)
        return name;
    const int third = name.lastIndexOf(QLatin1Char('.'), second - 1);
    return third < 0 ? name : name.left(third);
}

} // namespace mdns_discover
