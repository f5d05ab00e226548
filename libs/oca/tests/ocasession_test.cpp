// The session over real UDP against the fake loudspeaker: exact bytes on the
// wire, connecting, failing to connect, losing the device, keep-alives only
// on a quiet link, notifications and handle wrap.

#include "testsupport.h"

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <oca/ocasession.h>
#include <oca/ocp1heartbeat.h>
#include <oca/ocp1protocol.h>
#include <oca/ocp1udpconnection.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using oca_test::hex;
using oca_test::waitFor;

namespace {

// Drives a real session, made of a UDP connection and a heartbeat, against the fake loudspeaker.
// It checks the exact bytes sent and when the session reports connected, failedToConnect and
// disconnected. It also checks that the session can be deleted from inside those signals.
// SessionSettings holds the timings, which makeSession passes to the connection and heartbeat it
// gives the session; the defaults are a 1 s heartbeat, 100 ms keep-alives and a 5 ms command
// interval. The session connects on the first message it counts as device traffic: an answered
// keep-alive, a response or a property-changed notification. Tests turn off keep-alive answers, or
// silence the fake, to see each path alone.
struct SessionSettings
{
    int heartbeatSeconds = 1;
    std::chrono::milliseconds keepAliveInterval = 100ms;
    std::chrono::milliseconds firstMessageTimeout = 0ms;
    std::chrono::milliseconds commandInterval = 5ms;
};

class SessionFixture : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(fake.listen()); }

    std::unique_ptr<OcaSession> makeSession(const SessionSettings& settings = {}, quint16 port = 0)
    {
        // A nonzero port sends to that port instead of the fake's own; every test here passes
        // none.
        auto* connection = new Ocp1UdpConnection(fake.address(), port ? port : fake.port(),
                                                 settings.commandInterval);
        auto* heartbeat = new Ocp1Heartbeat(settings.heartbeatSeconds, settings.keepAliveInterval,
                                            settings.firstMessageTimeout);
        return std::make_unique<OcaSession>(connection, heartbeat);
    }

    FakeLoudspeaker fake;
};

struct ProfileCase
{
    const char* name;
    int heartbeatSeconds;
    std::chrono::milliseconds commandInterval;
    const char* keepAliveBytes;
    friend void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }
};

class SessionProfileTest : public SessionFixture, public testing::WithParamInterface<ProfileCase>
{};

// Both the library's defaults and the application's values: the keep-alive
// announces the heartbeat, the device's answer connects the session, and a
// command goes out byte for byte.
TEST_P(SessionProfileTest, connectsAndSendsExactBytes)
{
    SessionSettings settings;
    settings.heartbeatSeconds = GetParam().heartbeatSeconds;
    settings.keepAliveInterval = 0ms; // the heartbeat period
    settings.commandInterval = GetParam().commandInterval;
    auto session = makeSession(settings);
    QSignalSpy connected(session.get(), &OcaSession::connected);
    session->start();
    ASSERT_TRUE(connected.wait(5000));
    EXPECT_TRUE(session->isConnected());
    ASSERT_FALSE(fake.receivedDatagrams().isEmpty());
    // The first datagram the fake saw must be the keep-alive, byte for byte; its answer is what
    // connected the session.
    EXPECT_EQ(fake.receivedDatagrams().first(), hex(GetParam().keepAliveBytes));

    fake.clearReceived();
    fake.setMethodReply(1, {3, 6}, {});
    // The first command of a session gets handle 1.
    EXPECT_EQ(session->sendCommand(OcaCommand(1, {3, 6})), 1u);
    ASSERT_TRUE(waitFor([&] { return !fake.receivedDatagrams().isEmpty(); }));
    EXPECT_EQ(
        fake.receivedDatagrams().first(),
        hex("3b 00 01 00 00 00 1a 01 00 01 00 00 00 11 00 00 00 01 00 00 00 01 00 03 00 06 00"));
}

// Two profiles: the library's default command interval with a 5 s heartbeat, and 10 ms with 3 s.
// Each has its own expected keep-alive bytes.
INSTANTIATE_TEST_SUITE_P(
    Session, SessionProfileTest,
    testing::Values(ProfileCase{"libraryDefaults", 5, Ocp1UdpConnection::defaultInterval,
                                "3b 00 01 00 00 00 0b 04 00 01 00 05"},
                    ProfileCase{"applicationValues", 3, 10ms,
                                "3b 00 01 00 00 00 0b 04 00 01 00 03"}),
    [](const testing::TestParamInfo<ProfileCase>& info) { return info.param.name; });

struct ExchangeCase
{
    const char* name;
    OcaCommand command;
    FakeLoudspeaker::Reply reply;
    const char* commandPdu;
    friend void PrintTo(const ExchangeCase& c, std::ostream* os) { *os << c.name; }
};

class SessionExchangeTest : public SessionFixture, public testing::WithParamInterface<ExchangeCase>
{};

TEST_P(SessionExchangeTest, commandAndResponseBytes)
{
    const ExchangeCase& c = GetParam();
    auto session = makeSession();
    fake.setMethodReply(c.command.targetONo, c.command.methodId, c.reply);
    QSignalSpy responses(session.get(), &OcaSession::responseReceived);
    session->start();
    // The response must come back under the handle returned here and equal the configured reply.
    // The command the fake decoded, encoded again, must match the expected PDU.
    const OcaUint32 handle = session->sendCommand(c.command);
    ASSERT_TRUE(responses.wait(5000));
    EXPECT_EQ(responses.at(0).at(0).value<OcaUint32>(), handle);
    EXPECT_EQ(responses.at(0).at(1).value<OcaResponse>(),
              (OcaResponse{c.reply.status, c.reply.parameters}));

    const auto commands = fake.receivedCommands();
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(oca_test::encode(commands.at(0)), hex(c.commandPdu));
}

// One string parameter: a count of 1 followed by the encoded string.
Ocp1::Parameters stringParameter(const QString& text)
{
    return Ocp1::Parameters{1, oca_test::encode(OcaString(text))};
}

// The cases cover a reply carrying a model description and a parameter with characters outside
// ASCII, whose encoding the expected bytes spell out. They also cover a reply with a nonzero
// status, which must still arrive as a response.
INSTANTIATE_TEST_SUITE_P(
    Session, SessionExchangeTest,
    testing::Values(
        ExchangeCase{"modelDescription", OcaCommand(1, {3, 6}),
                     FakeLoudspeaker::Reply{
                         0,
                         Ocp1::Parameters{3,
                                          oca_test::encode(OcaModelDescription{
                                              QStringLiteral("Velt"), QStringLiteral("Lumo 8"),
                                              QStringLiteral("1.2")})}},
                     "00 00 00 11 00 00 00 01 00 00 00 01 00 03 00 06 00"},
        ExchangeCase{"multiByteName",
                     OcaCommand(0x03040033, {5, 2},
                                stringParameter(QString::fromUcs4(U"Caf\u00e9 \U0001F50A"))),
                     FakeLoudspeaker::Reply{0, Ocp1::Parameters::empty},
                     "00 00 00 1d 00 00 00 01 03 04 00 33 00 05 00 02 01"
                     "00 06 43 61 66 c3 a9 20 f0 9f 94 8a"},
        ExchangeCase{"statusReply", OcaCommand(0x03040033, {5, 1}),
                     FakeLoudspeaker::Reply{7, Ocp1::Parameters::empty},
                     "00 00 00 11 00 00 00 01 03 04 00 33 00 05 00 01 00"}),
    [](const testing::TestParamInfo<ExchangeCase>& info) { return info.param.name; });

TEST_F(SessionFixture, unknownObjectAndMethodGetTheirStatuses)
{
    auto session = makeSession();
    fake.addObject(9);
    QSignalSpy responses(session.get(), &OcaSession::responseReceived);
    session->start();
    // Object 8 was never added, so it answers BadObjectNumber. Object 9 exists but has no reply
    // for {3, 1}, so it answers BadMethod. The responses are checked in send order.
    session->sendCommand(OcaCommand(8, {3, 1}));
    session->sendCommand(OcaCommand(9, {3, 1}));
    ASSERT_TRUE(waitFor([&] { return responses.count() == 2; }));
    EXPECT_EQ(responses.at(0).at(1).value<OcaResponse>().status, FakeLoudspeaker::BadObjectNumber);
    EXPECT_EQ(responses.at(1).at(1).value<OcaResponse>().status, FakeLoudspeaker::BadMethod);
}

TEST_F(SessionFixture, handlesWrapOnTheWire)
{
    auto session = makeSession();
    fake.setMethodReply(1, {3, 6}, {});
    QSignalSpy responses(session.get(), &OcaSession::responseReceived);
    // From 0xFFFFFFFE the next handle is 0xFFFFFFFF, and the one after that skips 0 and becomes 1,
    // both as returned and on the wire.
    session->protocol()->setLastHandle(0xFFFFFFFE);
    session->start();
    EXPECT_EQ(session->sendCommand(OcaCommand(1, {3, 6})), 0xFFFFFFFFu);
    EXPECT_EQ(session->sendCommand(OcaCommand(1, {3, 6})), 1u);
    ASSERT_TRUE(waitFor([&] { return responses.count() == 2; }));
    EXPECT_EQ(responses.at(0).at(0).value<OcaUint32>(), 0xFFFFFFFFu);
    EXPECT_EQ(responses.at(1).at(0).value<OcaUint32>(), 1u);
    const auto commands = fake.receivedCommands();
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands.at(0).handle, 0xFFFFFFFFu);
    EXPECT_EQ(commands.at(1).handle, 1u);
}

TEST_F(SessionFixture, silentDeviceFailsToConnectOnce)
{
    fake.setSilent(true);
    SessionSettings settings;
    settings.firstMessageTimeout = 200ms;
    auto session = makeSession(settings);
    QSignalSpy connected(session.get(), &OcaSession::connected);
    QSignalSpy failed(session.get(), &OcaSession::failedToConnect);
    QElapsedTimer clock;
    clock.start();
    session->start();
    ASSERT_TRUE(failed.wait(5000));
    // Allows 20 ms of slack below the 200 ms timeout.
    EXPECT_GE(clock.elapsed(), 180);
    // The extra 100 ms shows failedToConnect is not repeated and connected never follows.
    QTest::qWait(100);
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(connected.count(), 0);
    // Keep-alives went on while waiting.
    EXPECT_GE(fake.keepAlivesReceived(), 2);
}

TEST_F(SessionFixture, deviceAnsweringFromAnotherPortNeverConnects)
{
    // Datagrams from another port are not taken as the device's, so only failedToConnect comes,
    // after keep-alives went out.
    fake.setAnswerFromOtherPort(true);
    SessionSettings settings;
    settings.firstMessageTimeout = 300ms;
    auto session = makeSession(settings);
    QSignalSpy connected(session.get(), &OcaSession::connected);
    QSignalSpy failed(session.get(), &OcaSession::failedToConnect);
    session->start();
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_GE(fake.keepAlivesReceived(), 1);
    EXPECT_EQ(connected.count(), 0);
}

// The watchdog of three heartbeats: with a 1 s heartbeat the device counts
// as lost 3 s after its last message, and keep-alives stop.
TEST_F(SessionFixture, deviceFallingSilentIsLostAfterThreeHeartbeats)
{
    auto session = makeSession();
    QSignalSpy connected(session.get(), &OcaSession::connected);
    QSignalSpy disconnected(session.get(), &OcaSession::disconnected);
    session->start();
    ASSERT_TRUE(connected.wait(5000));
    // Keep-alives flow and are answered, so the session stays up.
    QTest::qWait(400);
    EXPECT_EQ(disconnected.count(), 0);

    fake.setSilent(true);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(disconnected.wait(15000));
    // The last answer came about one keep-alive interval before silence;
    // the margin allows for a loaded machine.
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_FALSE(session->isConnected());
    // Losing the device also stops the keep-alive timer.
    EXPECT_FALSE(session->keepAlive()->isActive());

    // A keep-alive sent just before the loss may still be on its way to the
    // fake, which reads it from the same event loop: let it arrive first.
    QTest::qWait(100);
    const int keepAlives = fake.keepAlivesReceived();
    QTest::qWait(400);
    // No keep-alive arrives in the next 400 ms, four keep-alive intervals, so they stopped.
    EXPECT_EQ(fake.keepAlivesReceived(), keepAlives);
    EXPECT_EQ(connected.count(), 1);
}

// The application's values: a 3 s heartbeat, a keep-alive after 1 s of quiet,
// the device lost after 9 s of silence.
TEST_F(SessionFixture, keepAlivesOnlyOnAQuietLink)
{
    SessionSettings settings;
    // Here a 300 ms keep-alive interval with the 1 s default heartbeat.
    settings.keepAliveInterval = 300ms;
    auto session = makeSession(settings);
    fake.setMethodReply(1, {3, 6}, {});
    QSignalSpy connected(session.get(), &OcaSession::connected);
    session->start();
    ASSERT_TRUE(connected.wait(5000));

    fake.clearReceived();
    QTimer commands;
    QObject::connect(&commands, &QTimer::timeout, [&] {
        session->sendCommand(OcaCommand(1, {3, 6}));
    });
    // A command every 50 ms keeps the link busy well inside the 300 ms quiet time, so no
    // keep-alive goes out in 900 ms. About 18 commands are due, but only 5 are required, to allow
    // for a slow event loop.
    commands.start(50ms);
    QTest::qWait(900);
    commands.stop();
    EXPECT_GE(fake.receivedCommands().size(), 5);
    EXPECT_EQ(fake.keepAlivesReceived(), 0);

    // Once the commands stop, the link goes quiet and keep-alives resume.
    EXPECT_TRUE(waitFor([&] { return fake.keepAlivesReceived() >= 2; }));
}

TEST_F(SessionFixture, stopDisconnectsAtOnce)
{
    auto session = makeSession();
    QSignalSpy connected(session.get(), &OcaSession::connected);
    QSignalSpy disconnected(session.get(), &OcaSession::disconnected);
    session->start();
    ASSERT_TRUE(connected.wait(5000));
    session->stop();
    // stop emits disconnected before it returns: the count is checked without waiting.
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_FALSE(session->isConnected());
}

TEST_F(SessionFixture, firstResponseArrivesBeforeConnected)
{
    // With keep-alives unanswered, the command's response is the first message from the device. It
    // is delivered before connected is emitted.
    fake.setAnswerKeepAlives(false);
    fake.setMethodReply(1, {3, 6}, {});
    auto session = makeSession();
    QStringList order;
    QObject::connect(session.get(), &OcaSession::responseReceived,
                     [&] { order.append(QStringLiteral("response")); });
    QObject::connect(session.get(), &OcaSession::connected,
                     [&] { order.append(QStringLiteral("connected")); });
    session->start();
    session->sendCommand(OcaCommand(1, {3, 6}));
    ASSERT_TRUE(waitFor([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (QStringList{"response", "connected"}));
}

TEST_F(SessionFixture, propertyChangedNotificationIsDeliveredAndCounts)
{
    // With keep-alives unanswered, only the notification can connect the session. Waiting for a
    // keep-alive makes sure the session is running before the notification is sent.
    fake.setAnswerKeepAlives(false);
    auto session = makeSession();
    QSignalSpy notifications(session.get(), &OcaSession::notificationReceived);
    QSignalSpy connected(session.get(), &OcaSession::connected);
    session->start();
    ASSERT_TRUE(waitFor([&] { return fake.keepAlivesReceived() > 0; }));

    fake.sendPropertyChanged(0x10000001, {3, 5}, hex("00 00 00 01 01"));
    ASSERT_TRUE(notifications.wait(5000));
    EXPECT_EQ(notifications.at(0).at(0).value<OcaNotification>(),
              (OcaNotification{0x10000001, {3, 5}, hex("00 03 00 05 00 00 00 01 01")}));
    // connected coming once shows the notification counted as device traffic.
    EXPECT_EQ(connected.count(), 1);
}

TEST_F(SessionFixture, otherEventsDoNotCountAsTraffic)
{
    fake.setAnswerKeepAlives(false);
    SessionSettings settings;
    settings.firstMessageTimeout = 400ms;
    auto session = makeSession(settings);
    QSignalSpy notifications(session.get(), &OcaSession::notificationReceived);
    QSignalSpy failed(session.get(), &OcaSession::failedToConnect);
    session->start();
    ASSERT_TRUE(waitFor([&] { return fake.keepAlivesReceived() > 0; }));

    Ocp1::Notification other;
    // An event id other than the property-changed one above. It is neither delivered nor counted
    // as traffic, so with keep-alives unanswered the session fails to connect after 400 ms.
    other.event = {0x10000001, {1, 2}};
    other.data = hex("00 03 00 05");
    other.notificationSize = 27;
    fake.sendNotification(other);
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(notifications.count(), 0);
}

TEST_F(SessionFixture, sessionMayBeDeletedWhenTheDeviceIsLost)
{
    auto session = makeSession();
    QSignalSpy connected(session.get(), &OcaSession::connected);
    bool lost = false;
    // Resetting the pointer inside the slot deletes the session while it is emitting. The later
    // wait lets any queued work run, which must not touch the deleted session.
    QObject::connect(session.get(), &OcaSession::disconnected, [&] {
        lost = true;
        session.reset();
    });
    session->start();
    ASSERT_TRUE(connected.wait(5000));
    fake.setSilent(true);
    ASSERT_TRUE(waitFor([&] { return lost; }, 15000));
    QTest::qWait(50);
    EXPECT_FALSE(session);
}

TEST_F(SessionFixture, sessionMayBeDeletedWhenItFailsToConnect)
{
    fake.setSilent(true);
    SessionSettings settings;
    settings.firstMessageTimeout = 100ms;
    auto session = makeSession(settings);
    bool failed = false;
    // The same for failedToConnect, with a short timeout against a silent fake.
    QObject::connect(session.get(), &OcaSession::failedToConnect, [&] {
        failed = true;
        session.reset();
    });
    session->start();
    ASSERT_TRUE(waitFor([&] { return failed; }));
    QTest::qWait(50);
    EXPECT_FALSE(session);
}

} // namespace
