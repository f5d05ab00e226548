// The browser's steady work: reading and evaluating a typical response (a
// loudspeaker's answer to a browse query, heard every 20 s), the same with
// the machine's own interface list as every received response meets it,
// the expiry pass once a second over tables filled to their bounds, and a
// flood of new names into full tables.

#include <fake_mdns_transport/fakemdnstransport.h>
#include <mdns-discover/mdnsdiscover.h>
#include <mdns-discover/mdnsmessage.h>

#include <QCoreApplication>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

using namespace mdns_discover;

namespace {

// A responder's answer to a PTR query for "_oca._udp.local": the PTR record,
// and as additional records the host's A record, the SRV record, an NSEC and
// a TXT record, with compressed names.
const QByteArray typicalResponse = QByteArray::fromHex(
    "000084000000000100000004045f6f6361045f756470056c6f63616c00000c000100001194000c094c756d6f2d"
    "31323334c00c096c756d6f2d31323334c016000180010000007800047f000001c027002180010000007800080000"
    "0000c351c033c033002f800100001194000ac0330000000400000008c02700108001000011940000");

// The browser's timers want an application object.
void ensureApplication()
{
    static int argc = 1;
    static char name[] = "mdns_discover_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

QByteArray u16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray name(const QString& dotted)
{
    QByteArray bytes;
    for (const QString& label : dotted.split(QLatin1Char('.'))) {
        bytes += char(label.toUtf8().size());
        bytes += label.toUtf8();
    }
    return bytes + '\0';
}

QByteArray record(const QByteArray& owner, quint16 type, const QByteArray& data)
{
    QByteArray ttl(4, '\0');
    qToBigEndian<quint32>(4500, ttl.data());
    return owner + u16(type) + u16(1) + ttl + u16(quint16(data.size())) + data;
}

// The fake network with the machine's own interface list, so that what the
// browser pays for interfaces per received response is counted.
class SystemInterfacesTransport : public FakeMdnsTransport
{
public:
    QList<NetworkInterface> interfaces() const override { return systemInterfaces(); }
};

struct Fixture
{
    explicit Fixture(bool loopBack)
    {
        ensureApplication();
        auto owned = std::make_unique<FakeMdnsTransport>();
        transport = owned.get();
        transport->interfaceList = {
            FakeMdnsTransport::interface(1, QStringLiteral("lo"), {QStringLiteral("127.0.0.1/8")},
                                         true),
            FakeMdnsTransport::interface(2, QStringLiteral("eth0"),
                                         {QStringLiteral("192.168.1.10/24")}),
        };
        browser = std::make_unique<MdnsDiscover>(QStringList{QStringLiteral("_oca._udp.local")},
                                                 std::move(owned), steadyClock());
        sender =
            QHostAddress(loopBack ? QStringLiteral("127.0.0.1") : QStringLiteral("192.168.1.20"));
        interfaceIndex = loopBack ? 1 : 2;
    }

    void deliver(const QByteArray& message) { transport->receive(message, sender, interfaceIndex); }

    FakeMdnsTransport* transport = nullptr;
    std::unique_ptr<MdnsDiscover> browser;
    QHostAddress sender;
    int interfaceIndex = 0;
};

void BM_ReadResponse(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(readResponse(typicalResponse));
}
BENCHMARK(BM_ReadResponse);

// A known loudspeaker answering again: read, stored, evaluated, reported.
void BM_ReadAndEvaluateResponse(benchmark::State& state)
{
    Fixture fixture(true);
    int updates = 0;
    QObject::connect(fixture.browser.get(), &MdnsDiscover::serviceUpdate, [&] { ++updates; });
    fixture.deliver(typicalResponse);
    for (auto _ : state)
        fixture.deliver(typicalResponse);
    if (updates != int(state.iterations()) + 1)
        state.SkipWithError("the response was not reported");
}
BENCHMARK(BM_ReadAndEvaluateResponse);

// One response received on the machine's loopback interface, from port 5353
// of an address on it (a known loudspeaker answering again, argument 1) or
// from an address off its link (dropped, argument 0).
void BM_ReceivedResponseOnSystemInterfaces(benchmark::State& state)
{
    ensureApplication();
    const bool onLink = state.range(0) == 1;
    std::optional<NetworkInterface> loopBack;
    for (const NetworkInterface& interface : systemInterfaces()) {
        if (interface.isLoopBack() && interface.isOnLink(QHostAddress::LocalHost))
            loopBack = interface;
    }
    if (!loopBack) {
        state.SkipWithError("no IPv4 loopback interface");
        return;
    }
    auto owned = std::make_unique<SystemInterfacesTransport>();
    SystemInterfacesTransport* const transport = owned.get();
    MdnsDiscover browser(QStringList{QStringLiteral("_oca._udp.local")}, std::move(owned),
                         steadyClock());
    int updates = 0;
    QObject::connect(&browser, &MdnsDiscover::serviceUpdate, [&] { ++updates; });
    const QHostAddress sender(onLink ? QStringLiteral("127.0.0.1") : QStringLiteral("10.9.9.9"));
    for (auto _ : state)
        transport->receive(typicalResponse, sender, loopBack->index);
    if (updates != (onLink ? int(state.iterations()) : 0))
        state.SkipWithError("the responses were not taken as expected");
    state.counters["interfaces"] = double(systemInterfaces().size());
}
BENCHMARK(BM_ReceivedResponseOnSystemInterfaces)->Arg(1)->Arg(0);

// A complete answer for loudspeaker i: its PTR, SRV and addresses A
// records, each with a TTL of 4500 s.
QByteArray completeAnswer(int i, int addresses)
{
    const QString instance = QStringLiteral("Lumo-%1._oca._udp.local").arg(i);
    const QString host = QStringLiteral("lumo-%1.local").arg(i);
    QByteArray records = record(name(QStringLiteral("_oca._udp.local")), 12, name(instance)) +
        record(name(instance), 33, u16(0) + u16(0) + u16(50001) + name(host));
    for (int k = 0; k < addresses; ++k)
        records += record(name(host), 1, QByteArray::fromHex("c0a801") + char(k + 20));
    return QByteArray::fromHex("000084000000") + u16(quint16(2 + addresses)) + QByteArray(4, '\0') +
        records;
}

// Fills every table to its bound: 256 instances, their SRV records, 256
// hosts of addresses addresses each; false when not all were reported.
bool fillTables(Fixture& fixture, int addresses)
{
    int reported = 0;
    const QMetaObject::Connection counting =
        QObject::connect(fixture.browser.get(), &MdnsDiscover::serviceUpdate, [&] { ++reported; });
    for (int i = 0; i < maxNamesPerTable; ++i)
        fixture.deliver(completeAnswer(i, addresses));
    QObject::disconnect(counting);
    return reported == maxNamesPerTable;
}

// Every table at its bound, hosts of 16 addresses each; nothing expires, as
// in the steady state.
void BM_ExpiryPassOverFullTables(benchmark::State& state)
{
    Fixture fixture(false);
    if (!fillTables(fixture, maxAddressesPerHost))
        state.SkipWithError("the tables were not filled");
    for (auto _ : state)
        QMetaObject::invokeMethod(fixture.browser.get(), "cleanupEntries", Qt::DirectConnection);
}
BENCHMARK(BM_ExpiryPassOverFullTables);

// A flood of new names into full tables: each complete answer makes every
// table drop one name for it.
void BM_NewNameIntoFullTables(benchmark::State& state)
{
    Fixture fixture(false);
    if (!fillTables(fixture, 1))
        state.SkipWithError("the tables were not filled");
    int updates = 0;
    QObject::connect(fixture.browser.get(), &MdnsDiscover::serviceUpdate, [&] { ++updates; });
    int next = maxNamesPerTable;
    for (auto _ : state) {
        state.PauseTiming();
        const QByteArray answer = completeAnswer(next++, 1);
        state.ResumeTiming();
        fixture.deliver(answer);
    }
    if (updates != int(state.iterations()))
        state.SkipWithError("the new names were not reported");
}
BENCHMARK(BM_NewNameIntoFullTables);

} // namespace
