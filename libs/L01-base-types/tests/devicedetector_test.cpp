/*
 * Tests DeviceDetector end to end. A fake multicast DNS transport feeds a real MdnsDiscover
 * browser, and the detector's wrappers connect over UDP to fake loudspeakers on the local host.
 * The fixture records every connected() and disconnected() signal together with the device list at
 * that moment. It drives announcements and withdrawals through blocking calls on the browser's
 * thread. The cases cover a device that answers late, drops and recovers, is withdrawn in each
 * state, moves to another port, is rejected by type detection or is announced again under another
 * case, and they also cover emulated devices and a browser that cannot bind.
 */
#include <L01-base-types/devicedetector.h>

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <fake_mdns_transport/fakemdnstransport.h>
#include <mdns-discover/mdnsdiscover.h>
#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>

#include <QCoreApplication>

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using tessel_test::waitFor;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;

// The detector reports and logs this service as the canonical name "Lumo-1234".
const QString serviceName = QStringLiteral("Lumo-1234._oca._udp.local");
// The browser reports withdrawals in lower case.
const QString withdrawnName = QStringLiteral("lumo-1234._oca._udp.local");

void settle()
{
    tessel_test::settle(5);
}

// One snapshot per detector signal. It is taken inside the receiver, so it shows the detector's
// state at the moment of emission.
struct Report
{
    bool connected;
    SomeLowDeviceId id;
    // listAllDevices() as the receiver saw it.
    QList<SomeLowDeviceId> listed;
};

// Valid only for ids of discovered devices: std::get throws std::bad_variant_access when the id
// holds the emulated alternative.
const LowZeroConfDeviceId& discovered(const SomeLowDeviceId& id)
{
    return std::get<LowZeroConfDeviceId>(id);
}

// A detector whose browser runs on a network of the test's own: the test
// makes the browser announce and withdraw services, from the browser's
// thread as the real one does. The services are fake loudspeakers on
// 127.0.0.1, which the detector's wrappers really connect to.
class DeviceDetectorTest : public testing::Test
{
protected:
    // The fakes listen first so their ports are known before anything is announced. Raw pointers
    // to the transport and the browser are kept before ownership moves into the detector.
    // bindWorks is copied into the transport here, which is why the derived fixture sets it before
    // calling this.
    void SetUp() override
    {
        ASSERT_TRUE(first.listen());
        ASSERT_TRUE(second.listen());
        log.clear();
        auto network = std::make_unique<FakeMdnsTransport>();
        transport = network.get();
        transport->bindWorks = bindWorks;
        auto mdns = std::make_unique<mdns_discover::MdnsDiscover>(
            QStringList{QStringLiteral("_oca._udp.local")}, std::move(network),
            mdns_discover::steadyClock());
        browser = mdns.get();
        detector = std::make_unique<DeviceDetector>(std::move(mdns));
        // The detector is the context of both receivers, so Qt stops calling them once the
        // detector is destroyed.
        QObject::connect(detector.get(), &DeviceDetector::connected, detector.get(),
                         [this](const SomeLowDeviceId& id) { record(true, id); });
        QObject::connect(detector.get(), &DeviceDetector::disconnected, detector.get(),
                         [this](const SomeLowDeviceId& id) { record(false, id); });
    }

    void TearDown() override
    {
        // Reports are cleared first because their ids hold shared pointers to wrappers. Dropping
        // them lets the wrappers go with the detector during the settle.
        reports.clear();
        detector.reset();
        settle();
    }

    void record(bool connected, const SomeLowDeviceId& id)
    {
        // listAllDevices() is read during the emission, so each report shows whether the device
        // was already listed, or still listed, when the receivers ran.
        reports.push_back({connected, id, detector->listAllDevices()});
    }

    // Returns once the announcement is queued to the detector.
    void announce(const QString& name, quint16 port)
    {
        // The pointer is copied so the lambda captures it by value and never touches the fixture
        // from the browser's thread. The blocking queued call returns only after the signal has
        // been emitted there. The browser must therefore live on another thread, because a
        // blocking queued call to the caller's own thread deadlocks.
        mdns_discover::MdnsDiscover* const mdns = browser;
        QMetaObject::invokeMethod(
            mdns, [=] { Q_EMIT mdns->serviceUpdate(name, QHostAddress::LocalHost, port); },
            Qt::BlockingQueuedConnection);
    }

    void withdraw(const QString& name)
    {
        mdns_discover::MdnsDiscover* const mdns = browser;
        QMetaObject::invokeMethod(
            mdns, [=] { Q_EMIT mdns->serviceRemoved(name); }, Qt::BlockingQueuedConnection);
    }

    // Announces the fake and waits until the detector reports it.
    std::shared_ptr<LumoWrapper> connectFirst()
    {
        const std::size_t before = reports.size();
        announce(serviceName, first.port());
        // Returns an empty pointer when no report comes, and the callers assert on that. Otherwise
        // the last report is taken to be the newly discovered device.
        if (!waitFor([&] { return reports.size() > before; }))
            return {};
        return discovered(reports.back().id).wrapper;
    }

    // The connection drops while the loudspeaker stays silent.
    void dropFirst(LumoWrapper& wrapper)
    {
        // Silencing the fake first keeps the wrapper's reconnect from succeeding, so the device
        // stays dropped. The method returns void so that ASSERT_TRUE can be used inside it, and
        // callers wrap it in ASSERT_NO_FATAL_FAILURE.
        first.setSilent(true);
        const std::size_t before = reports.size();
        wrapper.disconnectFromDevice();
        ASSERT_TRUE(waitFor([&] { return reports.size() > before; }));
    }

    long timesLogged(const std::string& message) const
    {
        // Counts exact matches of the whole message, not substrings.
        const std::vector<std::string> messages = log.messages();
        return long(std::count(messages.begin(), messages.end(), message));
    }

    bool logged(const std::string& message) const { return timesLogged(message) > 0; }

    // Copied into the fake transport in SetUp. Setting it to false makes the browser's bind fail,
    // as browserFailureIsWarned shows.
    bool bindWorks = true;
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    FakeLoudspeaker first;
    FakeLoudspeaker second;
    FakeMdnsTransport* transport = nullptr;
    mdns_discover::MdnsDiscover* browser = nullptr;
    std::unique_ptr<DeviceDetector> detector;
    std::vector<Report> reports;
};

TEST_F(DeviceDetectorTest, reportsConnectedOnlyOnceTheWrapperConnects)
{
    first.setSilent(true);
    announce(serviceName, first.port());
    ASSERT_TRUE(waitFor([&] { return logged("Found new device: \"Lumo-1234\""); }));
    ASSERT_TRUE(waitFor([&] { return !first.receivedDatagrams().isEmpty(); }));
    // The settle gives any early report time to arrive before the test checks that none came.
    settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(detector->listAllDevices().isEmpty());

    first.setSilent(false);
    ASSERT_TRUE(waitFor([&] { return !reports.empty(); }));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports.front().connected);
    // Listed before the receivers run.
    EXPECT_THAT(reports.front().listed, ElementsAre(reports.front().id));
    const LowZeroConfDeviceId& id = discovered(reports.front().id);
    EXPECT_EQ(id.hostAddress, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(id.port, first.port());
    EXPECT_EQ(id.canonicalName, QStringLiteral("Lumo-1234"));
    ASSERT_TRUE(id.wrapper);
    EXPECT_TRUE(id.wrapper->validated());
    // A discovered device's wrapper is reported as validated, reconnecting on its own and no
    // longer fading.
    EXPECT_TRUE(id.wrapper->autoreconnect());
    EXPECT_FALSE(id.wrapper->fading());
    EXPECT_THAT(detector->listAllDevices(), ElementsAre(reports.front().id));
}

TEST_F(DeviceDetectorTest, dropAndRecoveryReportTheSameDevice)
{
    const std::shared_ptr<LumoWrapper> wrapper = connectFirst();
    ASSERT_TRUE(wrapper);
    // Cleared so the fading lines checked below come only from the drop and the recovery.
    log.clear();

    // The fake still answers, so the wrapper's own reconnect brings the device back. The result is
    // a disconnected() report and then a connected() report, both for the same id and the same
    // wrapper.
    wrapper->disconnectFromDevice();
    ASSERT_TRUE(waitFor([&] { return reports.size() == 3; }));
    EXPECT_FALSE(reports.at(1).connected);
    EXPECT_TRUE(reports.at(2).connected);
    // Still listed while disconnected() is delivered, listed again for connected().
    EXPECT_THAT(reports.at(1).listed, ElementsAre(reports.at(0).id));
    EXPECT_THAT(reports.at(2).listed, ElementsAre(reports.at(0).id));
    EXPECT_EQ(reports.at(1).id, reports.at(0).id);
    EXPECT_EQ(reports.at(2).id, reports.at(0).id);
    EXPECT_EQ(discovered(reports.at(2).id).wrapper, wrapper);

    // The wrapper is written in the pointer form, "0x" once.
    char address[32];
    // The expected text is built the way the log builds it: the type name from typeid in
    // parentheses, then the address as %p prints it.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(wrapper.get()));
    const std::string text = std::string("(") + typeid(LumoWrapper).name() + "*)" + address;
    EXPECT_TRUE(logged("Fading changed, device: " + text + ", fading: true"));
    EXPECT_TRUE(logged("Fading changed, device: " + text + ", fading: false"));
}

// Withdrawal in each state a discovered loudspeaker can be in.
TEST_F(DeviceDetectorTest, withdrawalOfAPresentDevice)
{
    const std::shared_ptr<LumoWrapper> wrapper = connectFirst();
    ASSERT_TRUE(wrapper);
    // Withdrawn while connected, the device gets one disconnected() report with the same id. The
    // device list empties, and the loss is logged under the lower-case name.
    withdraw(withdrawnName);
    ASSERT_TRUE(waitFor([&] { return reports.size() == 2; }));
    EXPECT_FALSE(reports.back().connected);
    EXPECT_EQ(reports.back().id, reports.front().id);
    EXPECT_TRUE(detector->listAllDevices().isEmpty());
    EXPECT_TRUE(logged("Device lost: \"lumo-1234\""));
}

TEST_F(DeviceDetectorTest, withdrawalOfAConnectingDevice)
{
    first.setSilent(true);
    announce(serviceName, first.port());
    // The fake is silent, so the device is still connecting even though the fake has received the
    // first request.
    ASSERT_TRUE(waitFor([&] { return !first.receivedDatagrams().isEmpty(); }));
    withdraw(withdrawnName);
    // Withdrawn before it ever connected, the device still gets a disconnected() report. That
    // report carries the name's case and the port from the announcement.
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }));
    EXPECT_FALSE(reports.back().connected);
    EXPECT_EQ(discovered(reports.back().id).canonicalName, QStringLiteral("Lumo-1234"));
    EXPECT_EQ(discovered(reports.back().id).port, first.port());
    EXPECT_TRUE(logged("Fading device lost: \"lumo-1234\""));

    // The detector held the only other reference: the attempts end with it.
    const std::weak_ptr<LumoWrapper> wrapper = discovered(reports.back().id).wrapper;
    // Clearing the reports removes the test's own references to the wrapper.
    reports.clear();
    settle();
    EXPECT_TRUE(wrapper.expired());
    // Found again as new.
    first.setSilent(false);
    announce(serviceName, first.port());
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }));
    EXPECT_TRUE(reports.back().connected);
}

TEST_F(DeviceDetectorTest, withdrawalOfADroppedDeviceReportsItAgain)
{
    const std::shared_ptr<LumoWrapper> wrapper = connectFirst();
    ASSERT_TRUE(wrapper);
    ASSERT_NO_FATAL_FAILURE(dropFirst(*wrapper));
    // One connected() report and one disconnected() report exist, and the dropped device is no
    // longer listed.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(detector->listAllDevices().isEmpty());

    // Withdrawing the dropped device reports disconnected() a second time.
    withdraw(withdrawnName);
    ASSERT_TRUE(waitFor([&] { return reports.size() == 3; }));
    EXPECT_FALSE(reports.back().connected);
    EXPECT_EQ(reports.back().id, reports.front().id);
    EXPECT_TRUE(logged("Fading device lost: \"lumo-1234\""));

    // Gone from both lists: announced again, it gets a new wrapper.
    first.setSilent(false);
    announce(serviceName, first.port());
    ASSERT_TRUE(waitFor([&] { return reports.size() == 4; }));
    // A different wrapper shows that the detector forgot the old one.
    EXPECT_NE(discovered(reports.back().id).wrapper, wrapper);
}

TEST_F(DeviceDetectorTest, withdrawalOfAnUnknownNameOnlyWarns)
{
    // Nothing was announced, so this withdrawal produces no report, only a warning that names the
    // lower-case name.
    withdraw(withdrawnName);
    ASSERT_TRUE(waitFor([&] { return logged("serviceRemoved: Device not found: \"lumo-1234\""); }));
    EXPECT_THAT(log.severities(), Contains(Logging::Warn));
    EXPECT_TRUE(reports.empty());
}

// The device factory's answer for a loudspeaker the catalogue does not know
// arrives while connected() is delivered, and the factory drops its
// reference there: no disconnected(), and the next announcement starts over.
TEST_F(DeviceDetectorTest, notOursReportRemovesSilently)
{
    std::weak_ptr<LumoWrapper> rejected;
    bool rejectedOnce = false;
    // This receiver is connected after the fixture's one, so record() has already stored the
    // report when it runs. Only the first connected() is answered with a rejection.
    QObject::connect(detector.get(), &DeviceDetector::connected, detector.get(),
                     [&](const SomeLowDeviceId& id) {
                         std::shared_ptr<LumoWrapper> wrapper = discovered(id).wrapper;
                         if (!rejectedOnce) {
                             rejectedOnce = true;
                             rejected = wrapper;
                             Q_EMIT wrapper->deviceTypeDetected(true);
                             Q_EMIT wrapper->deviceTypeDetected(false);
                         }
                     });
    ASSERT_TRUE(connectFirst());
    ASSERT_EQ(reports.size(), 1u);
    // The device was removed during the connected() delivery and is no longer listed afterwards.
    EXPECT_TRUE(detector->listAllDevices().isEmpty());
    reports.clear();
    settle();
    // With the reports cleared, nothing else held the rejected wrapper.
    EXPECT_TRUE(rejected.expired());

    announce(serviceName, first.port());
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }));
    EXPECT_TRUE(reports.back().connected);
    const std::shared_ptr<LumoWrapper> wrapper = discovered(reports.back().id).wrapper;
    EXPECT_THAT(detector->listAllDevices(), ElementsAre(reports.back().id));

    // Reported later, it still goes silently; a report for a device no
    // longer listed changes nothing.
    Q_EMIT wrapper->deviceTypeDetected(false);
    EXPECT_TRUE(detector->listAllDevices().isEmpty());
    Q_EMIT wrapper->deviceTypeDetected(false);
    EXPECT_TRUE(detector->listAllDevices().isEmpty());
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(DeviceDetectorTest, injectAndRevokeEmulatedDevices)
{
    const LowEmulatedDeviceId one{QStringLiteral("Studio"), QStringLiteral("lumo-s"),
                                  QHostAddress(QStringLiteral("10.0.0.1")),
                                  UidType::fromString(QStringLiteral("1"))};
    const LowEmulatedDeviceId two{QStringLiteral("Studio"), QStringLiteral("lumo-m"),
                                  QHostAddress(QStringLiteral("10.0.0.2")),
                                  UidType::fromString(QStringLiteral("2"))};
    // Injection is synchronous: both connected() reports exist right after the calls, in the order
    // of injection.
    detector->injectEmulatedDevice(one);
    detector->injectEmulatedDevice(two);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_TRUE(reports.at(0).connected && reports.at(1).connected);
    EXPECT_EQ(reports.at(0).id, SomeLowDeviceId(one));
    EXPECT_EQ(reports.at(1).id, SomeLowDeviceId(two));
    EXPECT_THAT(detector->listAllDevices(),
                ElementsAre(SomeLowDeviceId(one), SomeLowDeviceId(two)));
    EXPECT_TRUE(logged("Injecting emulated device ID: LowVirtualDeviceId(modelId = lumo-s; "
                       "canonical name = Studio; IP = 10.0.0.1; UID = " +
                       one.uid.toString().toStdString() + ")"));

    // By name, ignoring case: the first of the two goes.
    LowEmulatedDeviceId byName;
    byName.canonicalName = QStringLiteral("STUDIO");
    // Only canonicalName is set. The disconnected() report arrives synchronously, while the
    // revoked device is still listed.
    detector->revokeEmulatedDevice(byName);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_FALSE(reports.back().connected);
    EXPECT_EQ(reports.back().id, SomeLowDeviceId(one));
    EXPECT_THAT(reports.back().listed, ElementsAre(SomeLowDeviceId(one), SomeLowDeviceId(two)));
    EXPECT_THAT(detector->listAllDevices(), ElementsAre(SomeLowDeviceId(two)));
    EXPECT_TRUE(logged("Revoking device ID: LowVirtualDeviceId(modelId = ; canonical name = "
                       "STUDIO; IP = ; UID = 00000000000000000000000000000000)"));

    // Nothing of that name is left after the second: nothing happens.
    detector->revokeEmulatedDevice(byName);
    // The first call of this pair removes two, which is also named Studio. The second finds
    // nothing, so the total stays at four reports: two injections and two revocations.
    detector->revokeEmulatedDevice(byName);
    EXPECT_EQ(reports.size(), 4u);
    EXPECT_TRUE(detector->listAllDevices().isEmpty());
}

TEST_F(DeviceDetectorTest, repeatedAnnouncementsIgnoringCaseChangeNothing)
{
    const std::shared_ptr<LumoWrapper> wrapper = connectFirst();
    ASSERT_TRUE(wrapper);
    log.clear();
    // Present: neither case nor a new port makes it new.
    announce(QStringLiteral("LUMO-1234._oca._udp.local"), first.port());
    announce(serviceName, second.port());
    ASSERT_TRUE(waitFor([&] {
        return timesLogged("Update existing device: \"LUMO-1234\"") == 1 &&
            timesLogged("Update existing device: \"Lumo-1234\"") == 1;
    }));
    settle();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(detector->listAllDevices().size(), 1);
    // The second fake receives nothing, because a present device keeps its address and port.
    EXPECT_TRUE(second.receivedDatagrams().isEmpty());

    // Dropped: another case at the same address and port is the same device.
    ASSERT_NO_FATAL_FAILURE(dropFirst(*wrapper));
    // Announced while the fake is still silent, so the reconnect can only succeed after the fake
    // answers again below, and it goes through the existing wrapper.
    announce(QStringLiteral("LUMO-1234._oca._udp.local"), first.port());
    ASSERT_TRUE(waitFor([&] { return timesLogged("Update existing device: \"LUMO-1234\"") == 2; }));
    first.setSilent(false);
    // The three reports are: connected, the drop's disconnected, and the recovery's connected.
    ASSERT_TRUE(waitFor([&] { return reports.size() == 3; }));
    EXPECT_EQ(discovered(reports.back().id).wrapper, wrapper);
    EXPECT_FALSE(logged("Found new device: \"LUMO-1234\""));
}

// A dropped loudspeaker announced at another port has moved: its old
// connection gives up without a word and a new one is made.
TEST_F(DeviceDetectorTest, droppedDeviceAnnouncedElsewhereHasMoved)
{
    const std::shared_ptr<LumoWrapper> old = connectFirst();
    ASSERT_TRUE(old);
    ASSERT_NO_FATAL_FAILURE(dropFirst(*old));
    ASSERT_EQ(reports.size(), 2u);

    // Announced under the lower-case name at the second port, the device becomes a new one with
    // that name and port, and the old wrapper stops reconnecting.
    announce(QStringLiteral("lumo-1234._oca._udp.local"), second.port());
    ASSERT_TRUE(waitFor([&] { return reports.size() == 3; }));
    EXPECT_TRUE(reports.back().connected);
    const LowZeroConfDeviceId& moved = discovered(reports.back().id);
    EXPECT_EQ(moved.port, second.port());
    EXPECT_EQ(moved.canonicalName, QStringLiteral("lumo-1234"));
    EXPECT_NE(moved.wrapper, old);
    EXPECT_FALSE(old->autoreconnect());
    EXPECT_THAT(detector->listAllDevices(), ElementsAre(reports.back().id));

    // The old connection is no longer the detector's concern.
    first.setSilent(false);
    // Reconnecting the old wrapper by hand produces no report, and the detector logs nothing about
    // a missing fading index.
    old->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return !old->fading(); }));
    settle();
    EXPECT_EQ(reports.size(), 3u);
    EXPECT_FALSE(logged("Found no fading index for device: "));
}

TEST_F(DeviceDetectorTest, connectingDeviceAnnouncedElsewhereHasMoved)
{
    first.setSilent(true);
    announce(serviceName, first.port());
    ASSERT_TRUE(waitFor([&] { return !first.receivedDatagrams().isEmpty(); }));
    // Announced elsewhere while still connecting, the device is found as new a second time, and
    // the only report is for the second port.
    announce(serviceName, second.port());
    ASSERT_TRUE(waitFor([&] { return reports.size() == 1; }));
    EXPECT_TRUE(reports.back().connected);
    EXPECT_EQ(discovered(reports.back().id).port, second.port());
    EXPECT_EQ(timesLogged("Found new device: \"Lumo-1234\""), 2);
}

TEST_F(DeviceDetectorTest, destructionWithAnnouncementsQueuedDeliversNone)
{
    // Each call returns once its signal is queued to the detector. The detector is destroyed
    // before the event loop can deliver any of them.
    announce(serviceName, first.port());
    withdraw(withdrawnName);
    announce(QStringLiteral("Lumo-5678._oca._udp.local"), second.port());
    detector.reset();
    settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_FALSE(logged("Found new device: \"Lumo-1234\""));
    EXPECT_FALSE(logged("Device lost: \"lumo-1234\""));
    // Since nothing was delivered, no wrapper ever contacted the first fake.
    EXPECT_TRUE(first.receivedDatagrams().isEmpty());
}

// The same fixture with binding made to fail. The flag must be set before the base SetUp copies it
// into the transport.
class DeviceDetectorWithoutPortTest : public DeviceDetectorTest
{
protected:
    void SetUp() override
    {
        bindWorks = false;
        DeviceDetectorTest::SetUp();
    }
};

TEST_F(DeviceDetectorWithoutPortTest, browserFailureIsWarned)
{
    ASSERT_TRUE(waitFor(
        [&] { return logged("Multicast DNS browser: \"Binding to 0.0.0.0:5353 failed.\""); }));
    const std::vector<std::string> messages = log.messages();
    const auto line = std::find(messages.begin(), messages.end(),
                                "Multicast DNS browser: \"Binding to 0.0.0.0:5353 failed.\"");
    // The wait above already found the line, so index lies within range for the parallel severity
    // and module lists.
    const auto index = std::size_t(std::distance(messages.begin(), line));
    EXPECT_EQ(log.severities().at(index), Logging::Warn);
    EXPECT_EQ(log.modules().at(index), "DeviceDetector");
}

} // namespace
