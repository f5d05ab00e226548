// The heartbeat policy on its own: its intervals, keep-alives only on a
// quiet link, the first message and the first-message timeout.

#include "testsupport.h"

#include <oca/ocp1heartbeat.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using oca_test::waitFor;

namespace {

// One row per construction: the arguments given and the three intervals the heartbeat must derive
// from them. In every row the watchdog is three times the heartbeat in seconds.
struct IntervalCase
{
    const char* name;
    int seconds;
    std::chrono::milliseconds keepAliveInterval; // 0: the one-argument constructor
    std::chrono::milliseconds firstMessageTimeout;
    std::chrono::milliseconds expectedKeepAlive;
    std::chrono::milliseconds expectedWatchdog;
    std::chrono::milliseconds expectedFirstMessage;
    friend void PrintTo(const IntervalCase& c, std::ostream* os) { *os << c.name; }
};

class HeartbeatIntervalTest : public testing::TestWithParam<IntervalCase>
{};

TEST_P(HeartbeatIntervalTest, derivesItsTimers)
{
    const IntervalCase& c = GetParam();
    // Only a row with both optional intervals at zero takes the one-argument constructor. So
    // zeroMeansDefault runs the same path as defaultFiveSeconds, with 1 s giving 1000, 3000 and
    // 3000 ms.
    const auto heartbeat = c.keepAliveInterval == 0ms && c.firstMessageTimeout == 0ms
        ? std::make_unique<Ocp1Heartbeat>(c.seconds)
        : std::make_unique<Ocp1Heartbeat>(c.seconds, c.keepAliveInterval, c.firstMessageTimeout);
    EXPECT_EQ(heartbeat->keepAliveTimeInSeconds(), c.seconds);
    EXPECT_EQ(heartbeat->keepAliveInterval(), c.expectedKeepAlive);
    EXPECT_EQ(heartbeat->watchdogInterval(), c.expectedWatchdog);
    EXPECT_EQ(heartbeat->firstMessageTimeout(), c.expectedFirstMessage);
    // Construction alone starts nothing; only start() makes the heartbeat active.
    EXPECT_FALSE(heartbeat->isActive());
}

// Worked numbers: 5 s gives a 5000 ms keep-alive and a 15000 ms watchdog. When no first-message
// timeout is given it equals the watchdog, and the explicit 2000 ms replaces it.
INSTANTIATE_TEST_SUITE_P(
    Heartbeat, HeartbeatIntervalTest,
    testing::Values(
        // The library's default heartbeat of 5 s: lost after 15 s.
        IntervalCase{"defaultFiveSeconds", 5, 0ms, 0ms, 5000ms, 15000ms, 15000ms},
        // The application's 3 s heartbeat with a keep-alive after 1 s of quiet.
        IntervalCase{"applicationThreeSeconds", 3, 1000ms, 0ms, 1000ms, 9000ms, 9000ms},
        IntervalCase{"firstMessageTimeout", 3, 1000ms, 2000ms, 1000ms, 9000ms, 2000ms},
        IntervalCase{"zeroMeansDefault", 1, 0ms, 0ms, 1000ms, 3000ms, 3000ms}),
    [](const testing::TestParamInfo<IntervalCase>& info) { return info.param.name; });

TEST(HeartbeatTest, startAsksForAKeepAliveAtOnce)
{
    // The 10 s intervals keep every timer from firing during the test, so the one signal counted
    // comes from start() itself, carrying the heartbeat in seconds.
    Ocp1Heartbeat heartbeat(3, 10s, 10s);
    QSignalSpy keepAlives(&heartbeat, &OcaKeepAlive::deviceRequiresKeepAliveMessage);
    heartbeat.start();
    ASSERT_EQ(keepAlives.count(), 1);
    EXPECT_EQ(keepAlives.at(0).at(0).toInt(), 3);
    EXPECT_TRUE(heartbeat.isActive());
}

TEST(HeartbeatTest, keepAlivesRepeatOnAQuietLink)
{
    // With a 30 ms interval and no traffic, start's signal plus at least three from the timer must
    // arrive before waitFor gives up.
    Ocp1Heartbeat heartbeat(1, 30ms, 10s);
    QSignalSpy keepAlives(&heartbeat, &OcaKeepAlive::deviceRequiresKeepAliveMessage);
    heartbeat.start();
    EXPECT_TRUE(waitFor([&] { return keepAlives.count() >= 4; }));
}

TEST(HeartbeatTest, sentMessagesPostponeKeepAlives)
{
    Ocp1Heartbeat heartbeat(1, 300ms, 10s);
    QSignalSpy keepAlives(&heartbeat, &OcaKeepAlive::deviceRequiresKeepAliveMessage);
    heartbeat.start();
    QTimer traffic;
    QObject::connect(&traffic, &QTimer::timeout, &heartbeat, &OcaKeepAlive::onMessageSent);
    // Sending every 30 ms keeps the link from ever being quiet for the 300 ms interval, so through
    // the 700 ms wait each sent message pushes the next keep-alive back. Once traffic stops, one
    // must come.
    traffic.start(30ms);
    QTest::qWait(700);
    EXPECT_EQ(keepAlives.count(), 1); // only the one of start()
    traffic.stop();
    EXPECT_TRUE(keepAlives.wait(5000));
}

// The first message is reported once per start() cycle: the second receive is silent, and a new
// start() rearms the report.
TEST(HeartbeatTest, firstMessageIsReportedOnce)
{
    Ocp1Heartbeat heartbeat(1, 1s, 10s);
    QSignalSpy first(&heartbeat, &OcaKeepAlive::firstMessageReceived);
    heartbeat.start();
    heartbeat.onMessageReceived();
    heartbeat.onMessageReceived();
    EXPECT_EQ(first.count(), 1);
    heartbeat.start(); // a new cycle
    heartbeat.onMessageReceived();
    EXPECT_EQ(first.count(), 2);
}

// No message arrives, so the 150 ms first-message timeout expires once. The 140 ms bound leaves
// room for timer slack, and the expiry does not stop the heartbeat.
TEST(HeartbeatTest, firstMessageTimeoutExpiresAndKeepAlivesGoOn)
{
    Ocp1Heartbeat heartbeat(1, 50ms, 150ms);
    QSignalSpy expired(&heartbeat, &OcaKeepAlive::deviceKeepAlivePeriodExpired);
    QElapsedTimer clock;
    clock.start();
    heartbeat.start();
    ASSERT_TRUE(expired.wait(5000));
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_EQ(expired.count(), 1);
    EXPECT_TRUE(heartbeat.isActive());
}

TEST(HeartbeatTest, answeredDeviceIsNotExpiredByTheFirstMessageTimeout)
{
    // One received message cancels the 100 ms first-message timeout; the watchdog is then 3 × 1 s,
    // longer than the 300 ms wait.
    Ocp1Heartbeat heartbeat(1, 50ms, 100ms);
    QSignalSpy expired(&heartbeat, &OcaKeepAlive::deviceKeepAlivePeriodExpired);
    heartbeat.start();
    heartbeat.onMessageReceived();
    QTest::qWait(300);
    EXPECT_EQ(expired.count(), 0); // the 3 s watchdog judges from now on
}

} // namespace
