// Feeds arbitrary datagrams through the browser's seam to the response
// reader, the record tables and the evaluation: no input may crash, hang or
// make the tables grow without bound.
//
// The first byte steers: bit 0 chooses the loopback interface over the
// Ethernet one, bit 1 delivers the datagram a second time, and the upper
// bits move the clock by that many times 30 s before an expiry pass. The
// sender is always accepted, so the rest reaches the reader.

#include <fake_mdns_transport/fakemdnstransport.h>
#include <mdns-discover/mdnsdiscover.h>

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace mdns_discover;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Timers need an application object; it lives as long as the process.
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t control = data[0];
    const QByteArray datagram(reinterpret_cast<const char*>(data + 1), int(size - 1));

    auto owned = std::make_unique<FakeMdnsTransport>();
    FakeMdnsTransport* transport = owned.get();
    transport->interfaceList = {
        FakeMdnsTransport::interface(1, QStringLiteral("lo"), {QStringLiteral("127.0.0.1/8")},
                                     true),
        FakeMdnsTransport::interface(2, QStringLiteral("eth0"),
                                     {QStringLiteral("192.168.1.10/24")}),
    };
    TimePoint now = TimePoint() + std::chrono::hours(1);
    MdnsDiscover browser({QStringLiteral("_oca._udp.local")}, std::move(owned),
                         [&now] { return now; });

    const bool loopBack = control & 1;
    const QHostAddress sender(loopBack ? QStringLiteral("127.0.0.1")
                                       : QStringLiteral("192.168.1.20"));
    transport->receive(datagram, sender, loopBack ? 1 : 2);
    if (control & 2)
        transport->receive(datagram, sender, loopBack ? 1 : 2);
    now += std::chrono::seconds(30 * (control >> 2));
    QMetaObject::invokeMethod(&browser, "cleanupEntries", Qt::DirectConnection);
    return 0;
}
