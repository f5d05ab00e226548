// The paced UDP transport over real sockets on 127.0.0.1: binding, pacing,
// sending after disconnect, and the sender check.

#include "testsupport.h"

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <oca/ocp1udpconnection.h>

#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace std::chrono_literals;
using oca_test::waitFor;

namespace {

// Fixture that starts a fake loudspeaker on a loopback UDP port before each body runs, so every
// connection built here has a live peer that records what it receives and can answer.
class UdpConnectionFixture : public testing::Test
{
protected:
    // An ASSERT in SetUp stops the test before its body, so no body runs against a fake that
    // failed to bind.
    void SetUp() override { ASSERT_TRUE(fake.listen()); }

    // The 5 ms default interval keeps pacing short so queued datagrams drain quickly; the
    // constructor's own default, 20 ms, is checked separately below.
    std::unique_ptr<Ocp1UdpConnection> connectionTo(quint16 port,
                                                    std::chrono::milliseconds interval = 5ms)
    {
        return std::make_unique<Ocp1UdpConnection>(fake.address(), port, interval);
    }

    // Declared as a fixture member, so it outlives every connection a test body creates: the
    // body's locals are destroyed before the fixture is.
    FakeLoudspeaker fake;
};

// The local port stays 0 until connect binds a socket. A second connect keeps that port, so it
// does not bind again, yet it still emits connected, which is why the spy counts 2.
TEST_F(UdpConnectionFixture, connectTwiceBindsOnceAndReportsBoth)
{
    auto connection = connectionTo(fake.port());
    QSignalSpy connected(connection.get(), &OcaConnection::connected);
    EXPECT_EQ(connection->localPort(), 0);
    connection->connect();
    const quint16 localPort = connection->localPort();
    EXPECT_NE(localPort, 0);
    connection->connect();
    EXPECT_EQ(connection->localPort(), localPort);
    EXPECT_EQ(connected.count(), 2);
}

// Without an interval argument the connection paces at 20 ms; the address and port it was given
// read back unchanged.
TEST_F(UdpConnectionFixture, defaultIntervalIsTwentyMilliseconds)
{
    const Ocp1UdpConnection connection(fake.address(), fake.port());
    EXPECT_EQ(connection.intervalBetweenMessages(), 20ms);
    EXPECT_EQ(connection.address(), fake.address());
    EXPECT_EQ(connection.port(), fake.port());
}

// One pacing scenario: name labels the generated test, interval is the pacing period, and
// datagrams is how many are queued in one burst.
struct PacingCase
{
    const char* name;
    std::chrono::milliseconds interval;
    int datagrams;
    // Makes gtest print the case's name instead of dumping the struct's raw bytes in failure
    // messages.
    friend void PrintTo(const PacingCase& c, std::ostream* os) { *os << c.name; }
};

class UdpPacingTest : public UdpConnectionFixture, public testing::WithParamInterface<PacingCase>
{};

// Each datagram needs a tick of its own. The ticks keep their schedule, so
// on a loaded machine the first datagram may leave with a tick that fell due
// just before it was queued, and the ticks after a late one catch up: the
// last of n queued at once leaves no earlier than n - 2 intervals later
// (coarse timers may fire 5% early, hence the margin).
TEST_P(UdpPacingTest, oneDatagramPerInterval)
{
    // Worked bounds from the formula below: 20 ms × 5 gives 0.95 × 3 × 20 = 57 ms; 10 ms × 5 gives
    // 28.5, truncated to 28; 50 ms × 3 gives 47.5, truncated to 47.
    const PacingCase& c = GetParam();
    auto connection = connectionTo(fake.port(), c.interval);
    connection->connect();
    QList<QByteArray> expected;
    // Taken from the fake's own clock so that it can be compared directly with the arrival times
    // the fake records.
    const qint64 queuedAt = fake.elapsedMs();
    for (int i = 0; i < c.datagrams; ++i) {
        // Single-byte datagrams 'a', 'b', 'c', … let the equality check below prove both their
        // content and their arrival order.
        expected.append(QByteArray(1, char('a' + i)));
        connection->send(expected.last());
    }
    EXPECT_TRUE(fake.receivedDatagrams().isEmpty()); // nothing leaves synchronously
    ASSERT_TRUE(waitFor([&] { return fake.receivedDatagrams().size() == c.datagrams; }));
    EXPECT_EQ(fake.receivedDatagrams(), expected);

    // The last arrival minus the moment the burst was queued is the time the whole burst took.
    const qint64 span = fake.receivedDatagramTimesMs().last() - queuedAt;
    EXPECT_GE(span, qint64(0.95 * double((c.datagrams - 2) * c.interval.count()))) << span;
}

// The third argument names each instance after its case, so a failure reads as, for example, the
// fiftyMilliseconds instance rather than an index.
INSTANTIATE_TEST_SUITE_P(Pacing, UdpPacingTest,
                         testing::Values(PacingCase{"defaultTwentyMilliseconds", 20ms, 5},
                                         PacingCase{"applicationTenMilliseconds", 10ms, 5},
                                         PacingCase{"fiftyMilliseconds", 50ms, 3}),
                         [](const testing::TestParamInfo<PacingCase>& info) {
                             return info.param.name;
                         });

// The interval is raised after connect and before anything is queued. The floor of 180 ms is two
// 100 ms gaps less a margin, far beyond the roughly 10 ms the old 5 ms pacing would need for three
// datagrams.
TEST_F(UdpConnectionFixture, newIntervalAppliesToTheRunningPacing)
{
    auto connection = connectionTo(fake.port(), 5ms);
    connection->connect();
    connection->setIntervalBetweenMessages(100ms);
    EXPECT_EQ(connection->intervalBetweenMessages(), 100ms);
    const qint64 queuedAt = fake.elapsedMs();
    for (int i = 0; i < 3; ++i)
        connection->send(QByteArray(1, char('a' + i)));
    ASSERT_TRUE(waitFor([&] { return fake.receivedDatagrams().size() == 3; }));
    EXPECT_GE(fake.receivedDatagramTimesMs().last() - queuedAt, 180);
}

// A datagram queued soon after the one before still waits out the interval
// from that one's departure.
TEST_F(UdpConnectionFixture, intervalRunsFromTheLastDeparture)
{
    // Waiting for "a" to arrive before queuing "b" shows that "b" is held for the interval
    // measured from "a"'s departure. The floor of 95 ms is the 100 ms interval less 5%.
    auto connection = connectionTo(fake.port(), 100ms);
    connection->connect();
    const qint64 queuedAt = fake.elapsedMs();
    connection->send("a");
    ASSERT_TRUE(waitFor([&] { return fake.receivedDatagrams().size() == 1; }));
    connection->send("b");
    ASSERT_TRUE(waitFor([&] { return fake.receivedDatagrams().size() == 2; }));
    EXPECT_GE(fake.receivedDatagramTimesMs().at(1) - queuedAt, 95);
}

// Nothing wakes an idle connection: its timers run only while datagrams wait.
TEST_F(UdpConnectionFixture, idleConnectionRunsNoTimer)
{
    // Counts the QTimer children that are currently running; findChildren searches recursively, so
    // timers owned by nested children are counted too.
    const auto activeTimers = [](const QObject& object) {
        const QList<QTimer*> timers = object.findChildren<QTimer*>();
        return std::count_if(timers.begin(), timers.end(),
                             [](const QTimer* timer) { return timer->isActive(); });
    };
    auto connection = connectionTo(fake.port());
    // None run before connect, at least one runs while two datagrams wait, and none remain once
    // both are delivered.
    EXPECT_EQ(activeTimers(*connection), 0);
    connection->connect();
    connection->send("a");
    connection->send("b");
    EXPECT_GT(activeTimers(*connection), 0);
    ASSERT_TRUE(waitFor([&] { return fake.receivedDatagrams().size() == 2; }));
    EXPECT_EQ(activeTimers(*connection), 0);
}

// disconnect emits disconnected exactly once, yet a send made afterwards is still paced out and
// reaches the fake.
TEST_F(UdpConnectionFixture, sendAfterDisconnectStillTransmits)
{
    auto connection = connectionTo(fake.port());
    connection->connect();
    QSignalSpy disconnected(connection.get(), &OcaConnection::disconnected);
    connection->disconnect();
    EXPECT_EQ(disconnected.count(), 1);
    connection->send("x");
    EXPECT_TRUE(waitFor([&] { return fake.receivedDatagrams() == QList<QByteArray>{"x"}; }));
}

TEST_F(UdpConnectionFixture, reportsDatagramsFromTheDevice)
{
    auto connection = connectionTo(fake.port());
    connection->connect();
    QSignalSpy received(connection.get(), &OcaConnection::received);
    // Tells the fake where its datagrams should go, namely to the port the connection bound on
    // connect.
    fake.setClient(QHostAddress(QHostAddress::LocalHost), connection->localPort());
    fake.sendDatagram("hello");
    ASSERT_TRUE(received.wait(5000));
    // The first argument of the received signal carries the payload.
    EXPECT_EQ(received.at(0).at(0).toByteArray(), QByteArray("hello"));
}

TEST_F(UdpConnectionFixture, acceptsTheDeviceGivenAsIpv4MappedAddress)
{
    Ocp1UdpConnection connection(QHostAddress(QStringLiteral("::ffff:127.0.0.1")), fake.port(),
                                 5ms);
    EXPECT_EQ(connection.address(), QHostAddress(QHostAddress::LocalHost));
    connection.connect();
    QSignalSpy received(&connection, &OcaConnection::received);
    fake.setClient(QHostAddress(QHostAddress::LocalHost), connection.localPort());
    fake.sendDatagram("mapped");
    ASSERT_TRUE(received.wait(5000));
    EXPECT_EQ(received.at(0).at(0).toByteArray(), QByteArray("mapped"));

    connection.send("to mapped");
    EXPECT_TRUE(
        waitFor([&] { return fake.receivedDatagrams() == QList<QByteArray>{"to mapped"}; }));
}

// With the fake answering from a second port, the connection logs the sender and the expected
// endpoint at debug level and emits nothing. Once the fake answers from its own port again, the
// next datagram is delivered.
TEST_F(UdpConnectionFixture, dropsDatagramsFromAnotherPort)
{
    oca_test::OcaServerLog log;
    auto connection = connectionTo(fake.port());
    connection->connect();
    QSignalSpy received(connection.get(), &OcaConnection::received);
    fake.setClient(QHostAddress(QHostAddress::LocalHost), connection->localPort());
    fake.setAnswerFromOtherPort(true);
    fake.sendDatagram("spoofed");

    const QString line =
        QStringLiteral("Dropped a datagram from 127.0.0.1:%1, expecting 127.0.0.1:%2")
            .arg(fake.otherPort())
            .arg(fake.port());
    // On failure, prints every captured debug line so a different wording can be seen.
    ASSERT_TRUE(waitFor([&] { return log.debugLines().contains(line); }))
        << log.debugLines().join('\n').toStdString();
    EXPECT_EQ(received.count(), 0);

    fake.setAnswerFromOtherPort(false);
    fake.sendDatagram("genuine");
    ASSERT_TRUE(received.wait(5000));
    EXPECT_EQ(received.at(0).at(0).toByteArray(), QByteArray("genuine"));
}

TEST_F(UdpConnectionFixture, dropsDatagramsFromAnotherAddress)
{
    // Captures the library's category, where the dropped-datagram line is logged at debug level.
    oca_test::OcaServerLog log;
    // The device is said to be elsewhere (a documentation address that is
    // never written to: nothing is queued); 127.0.0.1 is then a stranger.
    Ocp1UdpConnection connection(QHostAddress(QStringLiteral("192.0.2.1")), fake.port(), 5ms);
    connection.connect();
    QSignalSpy received(&connection, &OcaConnection::received);
    fake.setClient(QHostAddress(QHostAddress::LocalHost), connection.localPort());
    fake.sendDatagram("spoofed");
    ASSERT_TRUE(waitFor([&] {
        return log.debugLines().contains(
            QStringLiteral("Dropped a datagram from 127.0.0.1:%1, expecting 192.0.2.1:%1")
                .arg(fake.port()));
    }));
    EXPECT_EQ(received.count(), 0);
}

// The slot destroys the connection while it is emitting received. The second datagram, already on
// its way, must not produce another emission, and the 50 ms wait gives it time to arrive.
TEST_F(UdpConnectionFixture, receiverMayDeleteTheConnection)
{
    auto connection = connectionTo(fake.port());
    connection->connect();
    int received = 0;
    QObject::connect(connection.get(), &OcaConnection::received, [&] {
        ++received;
        // Resetting the unique_ptr deletes the connection from inside its own signal emission.
        connection.reset();
    });
    fake.setClient(QHostAddress(QHostAddress::LocalHost), connection->localPort());
    fake.sendDatagram("one");
    fake.sendDatagram("two");
    ASSERT_TRUE(waitFor([&] { return received > 0; }));
    QTest::qWait(50);
    EXPECT_EQ(received, 1);
}

} // namespace
