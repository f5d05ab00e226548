// The device client's connection lifecycle against the fake loudspeaker:
// states and their signal order, refused connects, teardown with pending
// calls, settings, and receivers that destroy the client from inside a signal.

#include "devicetestsupport.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using oca::DeviceState;
using oca::RequestError;
using oca_test::DeviceFixture;
using oca_test::errorOf;
using oca_test::TestDevice;
using oca_test::waitFor;
using oca_test::waitForFinished;

namespace {

// Text of a state for log lines. Values outside the enumeration print as "?".
QString stateName(DeviceState state)
{
    switch (state) {
    case DeviceState::Disconnected:
        return QStringLiteral("Disconnected");
    case DeviceState::Connecting:
        return QStringLiteral("Connecting");
    case DeviceState::Connected:
        return QStringLiteral("Connected");
    }
    return QStringLiteral("?");
}

// Every signal of the client, as text, in the order of emission.
class SignalLog
{
public:
    // Each connection uses m_context as its context object, so the connections end with the log
    // even when the device outlives it. Only signals emitted after construction are recorded.
    explicit SignalLog(oca::OcaDeviceImpl* device)
    {
        QObject::connect(device, &oca::OcaDeviceImpl::newSessionStarted, &m_context,
                         [this] { m_lines << QStringLiteral("newSessionStarted"); });
        QObject::connect(device, &oca::OcaDeviceImpl::stateChanged, &m_context,
                         [this](DeviceState state) {
                             m_lines << QStringLiteral("stateChanged(%1)").arg(stateName(state));
                         });
        QObject::connect(device, &oca::OcaDeviceImpl::connectionEstablished, &m_context,
                         [this] { m_lines << QStringLiteral("connectionEstablished"); });
        QObject::connect(device, &oca::OcaDeviceImpl::deviceAddressChanged, &m_context,
                         [this](const QHostAddress& address, ushort port) {
                             m_lines << QStringLiteral("deviceAddressChanged(%1:%2)")
                                            .arg(address.toString())
                                            .arg(port);
                         });
        QObject::connect(device, &oca::OcaDeviceImpl::allSubscriptionsDone, &m_context,
                         [this] { m_lines << QStringLiteral("allSubscriptionsDone"); });
        QObject::connect(device, &oca::OcaDeviceImpl::errorDuringSubscription, &m_context,
                         [this](OcaONo object) {
                             m_lines << QStringLiteral("errorDuringSubscription(%1)").arg(object);
                         });
    }

    QStringList lines() const { return m_lines; }

private:
    QObject m_context;
    QStringList m_lines;
};

// A method of the fake that takes commands and never answers them.
const OcaMethod silentMethod{0x03040010, {4, 1}};

// Sent once without retries to a method the fake never answers. The call ends only by the
// fixture's 150 ms command timeout or by the end of the connection.
QFuture<oca::OcaDeviceImpl::Empty> callSilentMethod(oca::OcaDeviceImpl& device)
{
    return device.sendCommand<std::monostate>(
        silentMethod, Ocp1::Parameters::empty,
        [](const Ocp1::Parameters&) { return oca::OcaDeviceImpl::Empty(); },
        oca::OcaDeviceImpl::noRetries);
}

class LifecycleTest : public DeviceFixture
{
protected:
    // The base SetUp runs first so the fake is listening and has its managers before the silent
    // method is added.
    void SetUp() override
    {
        DeviceFixture::SetUp();
        fake.setMethod(silentMethod.oNo, silentMethod.methodId,
                       [](const Ocp1::Command&) { return std::nullopt; });
    }
};

} // namespace

// A plain client without the fixture's settings, so it shows the library defaults.
TEST(OcaDeviceImplDefaults, startDisconnectedWithTheLibrarySettings)
{
    TestDevice device;
    EXPECT_EQ(device.state(), DeviceState::Disconnected);
    EXPECT_EQ(device.session(), nullptr);
    EXPECT_TRUE(device.deviceAddress().isNull());
    EXPECT_EQ(device.devicePort(), 0);
    EXPECT_EQ(device.heartbeatInterval(), 5s);
    EXPECT_EQ(device.commandInterval(), 20ms);
    EXPECT_EQ(device.commandTimeout(), 3000ms);
    EXPECT_EQ(device.intervalBetweenKeepAliveMessages(), 1000ms);
    // noRetries is an empty optional, unlike a retry context with a count of 0.
    EXPECT_FALSE(oca::OcaDeviceImpl::noRetries.has_value());
}

TEST_F(LifecycleTest, connectingGoesThroughTheStatesInOrder)
{
    // With an interest the subscriptions end after connectionEstablished has
    // been delivered to every receiver.
    device->addSubscription(5, std::nullopt);
    // The log is created after addSubscription and before connecting, so it records only what the
    // connection emits.
    SignalLog log(device.get());
    device->connectToDevice(fake.address(), fake.port());
    // Synchronous part: the session exists and the state is Connecting.
    EXPECT_EQ(log.lines(), QStringList({"newSessionStarted", "stateChanged(Connecting)"}));
    EXPECT_EQ(device->state(), DeviceState::Connecting);
    ASSERT_NE(device->session(), nullptr);

    // The device's first message (its keep-alive answer) connects.
    ASSERT_TRUE(waitFor([&] { return log.lines().size() >= 5; }));
    EXPECT_EQ(
        log.lines(),
        QStringList({"newSessionStarted", "stateChanged(Connecting)", "stateChanged(Connected)",
                     "connectionEstablished", "allSubscriptionsDone"}));
    EXPECT_EQ(device->state(), DeviceState::Connected);
    EXPECT_EQ(device->deviceAddress(), fake.address());
    EXPECT_EQ(device->devicePort(), fake.port());
}

// An address and port pair that connectToDevice must refuse: a port of 0, a null address, or both.
struct RefusedConnect
{
    const char* name;
    QHostAddress address;
    quint16 port;
    friend void PrintTo(const RefusedConnect& c, std::ostream* os) { *os << c.name; }
};

class RefusedConnectTest : public testing::TestWithParam<RefusedConnect>
{};

TEST_P(RefusedConnectTest, storesTheAddressWarnsAndStaysDisconnected)
{
    // Qt's own warning output, not the library's category.
    oca_test::DefaultLog warnings;
    TestDevice device;
    SignalLog log(&device);
    device.connectToDevice(GetParam().address, GetParam().port);
    EXPECT_EQ(warnings.warnings(), QStringList({"Host address or port are invalid."}));
    EXPECT_EQ(device.state(), DeviceState::Disconnected);
    EXPECT_EQ(device.session(), nullptr);
    // The refused address and port are still stored, which is why the reconnect below meets the
    // same refusal.
    EXPECT_EQ(device.deviceAddress(), GetParam().address);
    EXPECT_EQ(device.devicePort(), GetParam().port);
    EXPECT_TRUE(log.lines().isEmpty());

    // A reconnect meets the same refusal.
    device.reconnect();
    EXPECT_EQ(device.state(), DeviceState::Disconnected);
    // A second warning, and still no session and no signal.
    EXPECT_EQ(warnings.warnings().size(), 2);
    EXPECT_TRUE(log.lines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    OcaDeviceImpl, RefusedConnectTest,
    testing::Values(RefusedConnect{"portZero", QHostAddress(QHostAddress::LocalHost), 0},
                    RefusedConnect{"nullAddress", QHostAddress(), 50001},
                    RefusedConnect{"both", QHostAddress(), 0}),
    [](const testing::TestParamInfo<RefusedConnect>& info) { return info.param.name; });

TEST_F(LifecycleTest, secondConnectWhileConnectingLeavesEverythingAsItIs)
{
    oca_test::DefaultLog warnings;
    device->connectToDevice(fake.address(), fake.port());
    oca::Session* const first = device->session();
    SignalLog log(device.get());

    // A different address while Connecting. The stored address and the running session must both
    // stay unchanged.
    device->connectToDevice(QHostAddress(QStringLiteral("127.0.0.2")), 4242);
    EXPECT_EQ(warnings.warnings(),
              QStringList({"Device must be disconnected before connecting again."}));
    EXPECT_EQ(device->session(), first);
    EXPECT_EQ(device->state(), DeviceState::Connecting);
    EXPECT_EQ(device->deviceAddress(), fake.address());
    EXPECT_EQ(device->devicePort(), fake.port());
    EXPECT_TRUE(log.lines().isEmpty());

    // And once connected as well.
    ASSERT_TRUE(waitFor([&] { return device->state() == DeviceState::Connected; }));
    // A repeat connect is refused once Connected too, even to the same address.
    device->connectToDevice(fake.address(), fake.port());
    EXPECT_EQ(warnings.warnings().size(), 2);
    EXPECT_EQ(device->session(), first);
}

TEST_F(LifecycleTest, silentDeviceFailsToConnectWithinTheConnectTimeout)
{
    fake.setSilent(true);
    SignalLog log(device.get());
    // The third argument is a connect timeout. With the fake silent, no first message arrives
    // within 100 ms and the client falls back to Disconnected, dropping its session.
    device->connectToDevice(fake.address(), fake.port(), 100ms);
    ASSERT_TRUE(waitFor([&] { return device->state() == DeviceState::Disconnected; }));
    EXPECT_EQ(log.lines(),
              QStringList(
                  {"newSessionStarted", "stateChanged(Connecting)", "stateChanged(Disconnected)"}));
    EXPECT_EQ(device->session(), nullptr);

    // The client never retries by itself; the owner reconnects.
    fake.setSilent(false);
    // reconnect reuses the stored address and port.
    device->reconnect();
    ASSERT_TRUE(waitFor([&] { return device->state() == DeviceState::Connected; }));
}

// Pending calls end with ConnectionLost before stateChanged(Disconnected).
TEST_F(LifecycleTest, disconnectEndsPendingCallsBeforeTheStateChanges)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // Three silent calls plus the unanswered model description make the 4 commands waited for
    // below. The fake's records were cleared by connectQuietly.
    QList<QFuture<oca::OcaDeviceImpl::Empty>> calls;
    for (int i = 0; i < 3; ++i)
        calls.append(callSilentMethod(*device));
    fake.setMethod(oca::object_model::device_manager::objectNumber, {3, 6},
                   [](const Ocp1::Command&) { return std::nullopt; });
    const auto description = device->getModelDescription();
    ASSERT_TRUE(waitFor([&] { return fake.receivedCommands().size() == 4; }));

    bool allEndedFirst = false;
    QObject context;
    // At the moment Disconnected is emitted, the receiver notes whether every pending future has
    // already finished.
    QObject::connect(device.get(), &oca::OcaDeviceImpl::stateChanged, &context,
                     [&](DeviceState state) {
                         if (state != DeviceState::Disconnected)
                             return;
                         allEndedFirst = description.isFinished();
                         for (const auto& call : calls)
                             allEndedFirst = allEndedFirst && call.isFinished();
                     });
    SignalLog log(device.get());
    device->disconnectFromDevice();
    EXPECT_TRUE(allEndedFirst);
    // A requested disconnect emits only the state change, with no session or subscription signals.
    EXPECT_EQ(log.lines(), QStringList({"stateChanged(Disconnected)"}));
    for (const auto& call : calls)
        EXPECT_EQ(errorOf(call), RequestError::ConnectionLost);
    EXPECT_EQ(errorOf(description), RequestError::ConnectionLost);
    EXPECT_EQ(device->session(), nullptr);

    // Disconnecting again changes nothing.
    device->disconnectFromDevice();
    EXPECT_EQ(log.lines().size(), 1);
}

TEST_F(LifecycleTest, silenceOfThreeHeartbeatsLosesTheDeviceAndItsPendingCalls)
{
    // A 1 s heartbeat and a 60 s command timeout, so the pending call cannot time out before the
    // connection is lost.
    device->setHeartbeatInterval(1s);
    device->setIntervalBetweenKeepAliveMessages(200ms);
    device->setCommandTimeout(60s);
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    const auto pending = callSilentMethod(*device);
    fake.setSilent(true);

    QSignalSpy states(device.get(), &oca::OcaDeviceImpl::stateChanged);
    bool endedFirst = false;
    QObject context;
    QObject::connect(device.get(), &oca::OcaDeviceImpl::stateChanged, &context,
                     [&] { endedFirst = pending.isFinished(); });
    // The silence is only noticed after several heartbeat periods, hence the 15 s limit.
    ASSERT_TRUE(waitFor([&] { return device->state() == DeviceState::Disconnected; }, 15000));
    // Only one state change is emitted: Disconnected.
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states.at(0).at(0).value<DeviceState>(), DeviceState::Disconnected);
    EXPECT_TRUE(endedFirst);
    EXPECT_EQ(errorOf(pending), RequestError::ConnectionLost);
}

TEST_F(LifecycleTest, reconnectTearsDownAndOpensANewSession)
{
    device->addSubscription(5, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    const auto pending = callSilentMethod(*device);
    SignalLog log(device.get());
    device->reconnect();
    // The pending call already ends inside reconnect, before any event loop turn.
    EXPECT_EQ(errorOf(pending), RequestError::ConnectionLost);
    // Six lines: the teardown's Disconnected, followed by the full connect sequence with its
    // subscription.
    ASSERT_TRUE(waitFor([&] { return log.lines().size() >= 6; }));
    EXPECT_EQ(
        log.lines(),
        QStringList({"stateChanged(Disconnected)", "newSessionStarted", "stateChanged(Connecting)",
                     "stateChanged(Connected)", "connectionEstablished", "allSubscriptionsDone"}));
}

TEST_F(LifecycleTest, updateDeviceAddressOnlyReportsChangesAndKeepsTheSession)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    oca::Session* const running = device->session();
    SignalLog log(device.get());

    // The same address and port emit nothing.
    device->updateDeviceAddress(fake.address(), fake.port());
    EXPECT_TRUE(log.lines().isEmpty());

    // A new port is reported and stored, but the session is kept, not rebuilt.
    device->updateDeviceAddress(fake.address(), quint16(fake.port() + 1));
    EXPECT_EQ(log.lines(),
              QStringList({QStringLiteral("deviceAddressChanged(%1:%2)")
                               .arg(fake.address().toString())
                               .arg(fake.port() + 1)}));
    EXPECT_EQ(device->session(), running);
    EXPECT_EQ(device->state(), DeviceState::Connected);
    EXPECT_EQ(device->devicePort(), fake.port() + 1);
    // The running session still talks to the old port.
    const auto name = device->getDeviceName();
    // The read still succeeds because the running session keeps sending to the fake's real port.
    ASSERT_TRUE(waitForFinished(name));
    EXPECT_EQ(errorOf(name), std::nullopt);
}

TEST_F(LifecycleTest, onlyTheCommandIntervalReachesTheRunningSession)
{
    device->setIntervalBetweenKeepAliveMessages(700ms);
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    oca::Session* const running = device->session();
    // The fixture's settings: a 1 ms command interval, a 150 ms timeout and a 60 s heartbeat.
    EXPECT_EQ(running->connection()->intervalBetweenMessages(), 1ms);
    EXPECT_EQ(running->session()->commandTimeout(), 150ms);
    EXPECT_EQ(device->heartbeat()->keepAliveTimeInSeconds(), 60);
    EXPECT_EQ(device->heartbeat()->keepAliveInterval(), 700ms);

    device->setCommandInterval(7ms);
    device->setCommandTimeout(900ms);
    device->setHeartbeatInterval(2s);
    device->setIntervalBetweenKeepAliveMessages(400ms);
    // Of the four setters, only the command interval reaches the running session. The other three
    // values stay as the session was built.
    EXPECT_EQ(running->connection()->intervalBetweenMessages(), 7ms);
    EXPECT_EQ(running->session()->commandTimeout(), 150ms);
    EXPECT_EQ(device->heartbeat()->keepAliveTimeInSeconds(), 60);
    EXPECT_EQ(device->heartbeat()->keepAliveInterval(), 700ms);

    // A new session is built from all the current settings.
    device->reconnect();
    ASSERT_NE(device->session(), nullptr);
    EXPECT_EQ(device->session()->connection()->intervalBetweenMessages(), 7ms);
    EXPECT_EQ(device->session()->session()->commandTimeout(), 900ms);
    EXPECT_EQ(device->heartbeat()->keepAliveTimeInSeconds(), 2);
    EXPECT_EQ(device->heartbeat()->keepAliveInterval(), 400ms);
}

TEST_F(LifecycleTest, connectTimeoutReachesTheHeartbeat)
{
    device->connectToDevice(fake.address(), fake.port(), 1234ms);
    ASSERT_NE(device->heartbeat(), nullptr);
    // The connect timeout becomes the heartbeat's first-message timeout.
    EXPECT_EQ(device->heartbeat()->firstMessageTimeout(), 1234ms);
    device->reconnect();
    // Absent: the heartbeat's own three periods.
    EXPECT_EQ(device->heartbeat()->firstMessageTimeout(), 180s);
}

TEST_F(LifecycleTest, destroyingAConnectedClientEndsItsCallsAndReportsDisconnected)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    const auto pending = callSilentMethod(*device);
    QSignalSpy states(device.get(), &oca::OcaDeviceImpl::stateChanged);
    // Destroying the client emits Disconnected once and ends the pending call with ConnectionLost.
    device.reset();
    ASSERT_EQ(states.count(), 1);
    EXPECT_EQ(states.at(0).at(0).value<DeviceState>(), DeviceState::Disconnected);
    EXPECT_EQ(errorOf(pending), RequestError::ConnectionLost);
}

TEST_F(LifecycleTest, answerAfterATimeoutIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // A 400 ms reply delay is longer than the 150 ms command timeout. The converter's value is
    // therefore never used.
    fake.setReplyDelay(400ms);
    const auto name = device->sendCommand<oca::DeviceName>(
        oca::object_model::device_manager::GetDeviceName::method, Ocp1::Parameters::empty,
        [](const Ocp1::Parameters&) {
            return oca::OcaDeviceImpl::Result<oca::DeviceName>(oca::DeviceName{"late"});
        },
        oca::OcaDeviceImpl::noRetries);
    ASSERT_TRUE(waitForFinished(name));
    EXPECT_EQ(errorOf(name), RequestError::Timeout);
    // Waits until the late reply has actually been sent, then gives it 50 ms to arrive. The reply
    // must neither replace the Timeout nor add a second result.
    ASSERT_TRUE(waitFor([&] { return fake.repliesSent() == 1; }));
    QTest::qWait(50);
    EXPECT_EQ(errorOf(name), RequestError::Timeout);
    EXPECT_EQ(name.resultCount(), 1);
    EXPECT_EQ(device->session()->responseHandlerCount(), 0);
}

// Receivers may destroy the client from inside its signals; ASan catches
// any touch of the dead client afterwards.
struct DestroyingReceiver
{
    const char* name;
    // Connects a receiver that destroys the client, then drives the client
    // there.
    void (*run)(std::unique_ptr<TestDevice>& device, FakeLoudspeaker& fake);
    friend void PrintTo(const DestroyingReceiver& c, std::ostream* os) { *os << c.name; }
};

// The lambda captures the owning unique_ptr by reference, so resetting it destroys the client from
// inside its own stateChanged emission. The device itself is the context object.
void destroyOnState(std::unique_ptr<TestDevice>& device, DeviceState wanted)
{
    QObject::connect(device.get(), &oca::OcaDeviceImpl::stateChanged, device.get(),
                     [&device, wanted](DeviceState state) {
                         if (state == wanted)
                             device.reset();
                     });
}

const DestroyingReceiver destroyingReceivers[] = {
    {"onNewSession",
     [](std::unique_ptr<TestDevice>& device, FakeLoudspeaker& fake) {
         // Destroys the client in the first signal of connectToDevice, before the state has
         // changed.
         QObject::connect(device.get(), &oca::OcaDeviceImpl::newSessionStarted, device.get(),
                          [&device] { device.reset(); });
         device->connectToDevice(fake.address(), fake.port());
     }},
    {"onConnecting",
     [](std::unique_ptr<TestDevice>& device, FakeLoudspeaker& fake) {
         destroyOnState(device, DeviceState::Connecting);
         device->connectToDevice(fake.address(), fake.port());
     }},
    {"onConnected",
     [](std::unique_ptr<TestDevice>& device, FakeLoudspeaker& fake) {
         destroyOnState(device, DeviceState::Connected);
         device->connectToDevice(fake.address(), fake.port());
         // Connected comes only from the event loop, so the test waits until the receiver has
         // reset the pointer.
         waitFor([&] { return !device; });
     }},
    {"onDisconnectedByRequest",
     [](std::unique_ptr<TestDevice>& device, FakeLoudspeaker& fake) {
         device->connectToDevice(fake.address(), fake.port());
         waitFor([&] { return device->state() == DeviceState::Connected; });
         // A pending call, so the teardown inside reconnect has a call to end before it emits
         // Disconnected.
         callSilentMethod(*device);
         destroyOnState(device, DeviceState::Disconnected);
         // reconnect emits Disconnected first, so the client dies in the middle of reconnect.
         device->reconnect();
     }},
    {"onFailedToConnect",
     [](std::unique_ptr<TestDevice>& device, FakeLoudspeaker& fake) {
         fake.setSilent(true);
         destroyOnState(device, DeviceState::Disconnected);
         // A 50 ms connect timeout against the silent fake leads to Disconnected, where the
         // receiver destroys the client.
         device->connectToDevice(fake.address(), fake.port(), 50ms);
         waitFor([&] { return !device; });
     }},
    {"onNotification",
     [](std::unique_ptr<TestDevice>& device, FakeLoudspeaker& fake) {
         QObject::connect(device.get(), &oca::OcaDeviceImpl::newSessionStarted, device.get(),
                          [&device] {
                              // This connection is made once the session exists, so the receiver
                              // reacts to the inner session's notification signal rather than to
                              // the client's.
                              QObject::connect(device->session()->session(),
                                               &UnreliableTransportSession::notificationReceived,
                                               device.get(), [&device] { device.reset(); });
                          });
         device->connectToDevice(fake.address(), fake.port());
         waitFor([&] { return device->state() == DeviceState::Connected; });
         // Two notifications in one datagram: the parse loop must stop
         // after the first.
         Ocp1::Notification notification;
         notification.event = OcaEvent{0x1000, Ocp1::PropertyChangedEventId};
         notification.data = Ocp1::encodePdu(OcaPropertyID{4, 1}) + QByteArray(1, '\x05');
         notification.notificationSize = 23 + OcaUint32(notification.data.size());
         const QByteArray message =
             Ocp1::encodeMessage(Ocp1::MessageType::Notification, notification);
         // The same notification is sent twice in one datagram, so the second one is still
         // unparsed when the first one destroys the client.
         fake.sendDatagram(message + message);
         waitFor([&] { return !device; });
     }},
};

class DestroyingReceiverTest : public DeviceFixture,
                               public testing::WithParamInterface<DestroyingReceiver>
{};

TEST_P(DestroyingReceiverTest, clientMayBeDestroyedInsideItsSignals)
{
    GetParam().run(device, fake);
    // Every case must have destroyed the client.
    EXPECT_EQ(device, nullptr);
    // Whatever the dead client left queued runs harmlessly.
    QTest::qWait(50);
}

INSTANTIATE_TEST_SUITE_P(OcaDeviceImpl, DestroyingReceiverTest,
                         testing::ValuesIn(destroyingReceivers),
                         [](const testing::TestParamInfo<DestroyingReceiver>& info) {
                             // The case name becomes the test name.
                             return info.param.name;
                         });
