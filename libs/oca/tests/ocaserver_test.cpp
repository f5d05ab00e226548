// The session registry against the fake loudspeaker.

#include "testsupport.h"

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <oca/ocaserver.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using oca_test::waitFor;

namespace {

// Exercises the registry that maps service names to sessions. It covers connecting by name and
// routing responses and notifications back under that name. It also covers refusing a second
// session for a name and freeing the name on loss, disconnect or reconnect. Each test starts a
// fresh fake that answers object 1's method {3, 4} with status 0 and one parameter, and connects
// through connectSpeaker. A send to a name with no session returns handle 0 and puts nothing on
// the wire.
const QString speaker = QStringLiteral("Lumo 5 - Left");
// A function: the command's default parameters are a static of the library.
OcaCommand getName()
{
    return OcaCommand(1, {3, 4});
}

class OcaServerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        fake.setMethodReply(1, {3, 4}, {0, Ocp1::Parameters{1, QByteArray::fromHex("000141")}});
    }

    OcaService service() const
    {
        return OcaService{speaker, QStringLiteral("lumo-left.local"), fake.address(), fake.port()};
    }

    void connectSpeaker(int heartbeat = 60)
    {
        // The spy exists before connectToDevice, so a connect that finishes during the wait is not
        // missed. The signal's first argument is the service name.
        QSignalSpy connected(&server, &OcaServer::connected);
        server.connectToDevice(service(), heartbeat);
        ASSERT_TRUE(connected.wait(5000));
        EXPECT_EQ(connected.at(0).at(0).toString(), speaker);
    }

    FakeLoudspeaker fake;
    OcaServer server;
};

} // namespace

TEST_F(OcaServerTest, reportsResponsesUnderTheServiceName)
{
    ASSERT_NO_FATAL_FAILURE(connectSpeaker());
    QSignalSpy responses(&server, &OcaServer::responseReceived);
    // A nonzero handle shows the command was accepted. The response signal carries the name, the
    // response and this same handle.
    const OcaUint32 handle = server.sendCommand(speaker, getName());
    EXPECT_NE(handle, 0u);
    ASSERT_TRUE(responses.wait(5000));
    EXPECT_EQ(responses.at(0).at(0).toString(), speaker);
    EXPECT_EQ(responses.at(0).at(1).value<OcaResponse>().parameters.count, 1);
    EXPECT_EQ(responses.at(0).at(2).toUInt(), handle);

    QSignalSpy notifications(&server, &OcaServer::notificationReceived);
    fake.sendPropertyChanged(0x1000, OcaPropertyID{4, 1}, QByteArray(1, '\x02'));
    ASSERT_TRUE(notifications.wait(5000));
    EXPECT_EQ(notifications.at(0).at(0).toString(), speaker);
    EXPECT_EQ(notifications.at(0).at(1).value<OcaNotification>().emitterONo, 0x1000u);
}

TEST_F(OcaServerTest, secondConnectUnderTheSameNameCreatesNothing)
{
    oca_test::OcaServerLog log;
    ASSERT_NO_FATAL_FAILURE(connectSpeaker());
    // A snapshot of the datagrams, so any traffic from a second session would raise the count
    // after the wait.
    const int datagrams = fake.receivedDatagrams().size();
    server.connectToDevice(service(), 60);
    EXPECT_EQ(log.warnings(),
              QStringList({"Attempted to connect to a device for which a session already exists"}));
    EXPECT_TRUE(log.debugLines().contains(QStringLiteral("connectToDevice ") + speaker));
    QTest::qWait(50);
    // A second session would have announced itself with a keep-alive.
    EXPECT_EQ(fake.receivedDatagrams().size(), datagrams);
}

TEST_F(OcaServerTest, unknownNameSendsNothing)
{
    ASSERT_NO_FATAL_FAILURE(connectSpeaker());
    fake.clearReceived();
    EXPECT_EQ(server.sendCommand(QStringLiteral("nobody"), getName()), 0u);
    QTest::qWait(50);
    EXPECT_TRUE(fake.receivedCommands().isEmpty());
}

TEST_F(OcaServerTest, lostDeviceLeavesTheRegistryAndCanConnectAgain)
{
    // A one-second heartbeat, so that the fake's silence loses the device within the 15 s wait.
    ASSERT_NO_FATAL_FAILURE(connectSpeaker(1));
    QSignalSpy disconnected(&server, &OcaServer::disconnected);
    fake.setSilent(true);
    ASSERT_TRUE(disconnected.wait(15000));
    EXPECT_EQ(disconnected.at(0).at(0).toString(), speaker);
    EXPECT_FALSE(server.hasSession(speaker));
    EXPECT_EQ(server.sendCommand(speaker, getName()), 0u);

    fake.setSilent(false);
    ASSERT_NO_FATAL_FAILURE(connectSpeaker());
    EXPECT_TRUE(server.hasSession(speaker));
}

TEST_F(OcaServerTest, disconnectReportsOnceAndFreesTheName)
{
    ASSERT_NO_FATAL_FAILURE(connectSpeaker());
    QSignalSpy disconnected(&server, &OcaServer::disconnected);
    // The second call finds no session and emits nothing, so disconnected counts 1.
    server.disconnectFromDevice(speaker);
    server.disconnectFromDevice(speaker);
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_EQ(disconnected.at(0).at(0).toString(), speaker);
    EXPECT_FALSE(server.hasSession(speaker));

    // The retired session goes without a word; the new one stays.
    ASSERT_NO_FATAL_FAILURE(connectSpeaker());
    // The wait gives any late signal from the retired session time to arrive; the count staying at
    // 1 shows none did.
    QTest::qWait(50);
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_TRUE(server.hasSession(speaker));
    QSignalSpy responses(&server, &OcaServer::responseReceived);
    EXPECT_NE(server.sendCommand(speaker, getName()), 0u);
    EXPECT_TRUE(responses.wait(5000));
}

TEST_F(OcaServerTest, reconnectRestartsTheSessionWithoutReportingItLost)
{
    ASSERT_NO_FATAL_FAILURE(connectSpeaker());
    QSignalSpy disconnected(&server, &OcaServer::disconnected);
    QSignalSpy connected(&server, &OcaServer::connected);
    server.reconnect(speaker);
    // A name without a session: the test only requires that it leaves the real session
    // undisturbed.
    server.reconnect(QStringLiteral("nobody"));
    ASSERT_TRUE(connected.wait(5000));
    // The session comes back with connected and no disconnected in between, and still answers
    // commands.
    EXPECT_EQ(disconnected.count(), 0);
    EXPECT_TRUE(server.hasSession(speaker));
    QSignalSpy responses(&server, &OcaServer::responseReceived);
    server.sendCommand(speaker, getName());
    EXPECT_TRUE(responses.wait(5000));
}
