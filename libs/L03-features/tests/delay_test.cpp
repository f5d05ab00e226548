/*
 * Tests the delay feature against a fake loudspeaker. Reads turn the device's signal-delay count,
 * in tenths of a millisecond, into milliseconds. Writes truncate milliseconds to tenths and hold
 * the count between 0 and 100. Each command writes a fixed sequence of log lines. A failed read is
 * retried until three attempts have been made, with at least a second between them, and the
 * retries stop when the feature is destroyed or its future is canceled. Each test waits for the
 * feature's futures through the FeatureTest helpers, then compares the captured log's messages,
 * severities and modules.
 */
#include "featuretest.h"

#include <L03-features/DeviceFeatures/delay.h>

#include <QSignalSpy>

#include <cmath>
#include <limits>

using namespace feature_test;
using DeviceFeatures::Delay;
using testing::ElementsAre;
using Fake = FakeLumoObjects;

namespace {

using DelayTest = FeatureTest<Delay>;

// GetNames lists the interface name first and the class name second. The check through the
// IDeviceFeature reference shows that the virtual names() gives the same list. The meta-object
// checks pin Delay as a direct subclass of IDelay.
TEST_F(DelayTest, NamesAndClass)
{
    EXPECT_EQ(Delay::GetNames(), (QStringList{QStringLiteral("IDelay"), QStringLiteral("Delay")}));
    EXPECT_EQ(static_cast<const IDeviceFeature&>(*feature).names(), Delay::GetNames());
    EXPECT_STREQ(Delay::staticMetaObject.className(), "DeviceFeatures::Delay");
    EXPECT_EQ(Delay::staticMetaObject.superClass(), &DeviceFeatures::IDelay::staticMetaObject);
}

// Nothing in the test asks for the subscription; it comes from creating the feature, so waitFor
// polls until the fake has recorded it.
TEST_F(DelayTest, DelayObjectSubscribedAtTheLoudspeaker)
{
    EXPECT_TRUE(
        waitFor([&] { return device.fake().subscribedObjects().contains(Fake::SignalDelay); }));
}

// One row of the read table: the raw count stored on the fake, the milliseconds the future must
// yield, and the text the call line prints for the reply.
struct ReadCase
{
    qint64 count;
    double milliseconds;
    const char* logged;
};

class DelayRead : public DelayTest, public testing::WithParamInterface<ReadCase>
{};

// A read logs five lines in order: the command, the call, the call's result, the reply notice and
// the return notice. Only the two call lines are Debug; the rest are Verb.
TEST_P(DelayRead, CountInTenthsGivesMilliseconds)
{
    const ReadCase& c = GetParam();
    device.lumo().setValue(Fake::SignalDelay, c.count);
    // The call id is taken before the read starts, so callLine can build the exact expected text
    // for that read's call.
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<double> future = feature->getMillisecondDelay();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    // Compared exactly, so a count of 25 must come back as exactly 2.5, with no rounding
    // difference.
    EXPECT_EQ(future.result(), c.milliseconds);

    EXPECT_THAT(
        log.messages(),
        ElementsAre("Command: Get delay", callLine(id, "getSignalDelay() call"),
                    callLine(id, std::string("getSignalDelay() finished with result: ") + c.logged),
                    "Command: Get delay. Reply got from oca lib", "... going to return result"));
    EXPECT_THAT(
        log.severities(),
        ElementsAre(Logging::Verb, Logging::Debug, Logging::Debug, Logging::Verb, Logging::Verb));
    // Every line, including the call lines from the OCA layer, carries the feature's module name.
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_Delay")));
}

// The rows cover zero, a fractional value and a whole value. For example, a count of 25 reads as
// 2.5 ms and is logged as SignalDelay(2.5 ms).
INSTANTIATE_TEST_SUITE_P(Counts, DelayRead,
                         testing::Values(ReadCase{0, 0.0, "SignalDelay(0.0 ms)"},
                                         ReadCase{25, 2.5, "SignalDelay(2.5 ms)"},
                                         ReadCase{100, 10.0, "SignalDelay(10.0 ms)"}));

// One write row: the milliseconds passed to the setter and the tenths count expected to arrive at
// the loudspeaker.
struct WriteCase
{
    double milliseconds;
    qint64 sent;
};

// Names each row by its input in gtest's output, since NaN and the infinities are easier to read
// there than as a struct dump.
void PrintTo(const WriteCase& c, std::ostream* out)
{
    *out << c.milliseconds << " ms";
}

class DelayWrite : public DelayTest, public testing::WithParamInterface<WriteCase>
{};

TEST_P(DelayWrite, TruncatedTenthsKeptWithinRange)
{
    const WriteCase& c = GetParam();
    // The fake starts at 50, so rows that expect 0 or 100 must really change the stored count
    // rather than match a starting value.
    device.lumo().setValue(Fake::SignalDelay, 50);
    const LoggedOcaCalls::CallId id = nextCallId();
    // The expected argument is formatted by SignalDelay itself from the expected count, so the
    // line follows whatever unit text that type prints.
    const std::string argument = "setSignalDelay(SignalDelay(" +
        lumo_oca::SignalDelay(lumo_oca::SignalDelay::Duration(int(c.sent)))
            .toString()
            .toStdString() +
        "))";

    const QFuture<bool> future = feature->setMillisecondDelay(c.milliseconds);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());
    // The stored count checks what actually reached the device, not only what was logged.
    EXPECT_EQ(device.lumo().value(Fake::SignalDelay), c.sent);

    // The loudspeaker's change notification may come before or after the
    // reply; it is checked elsewhere.
    EXPECT_THAT(linesWithoutNotifications(),
                ElementsAre("Command: Set delay", callLine(id, argument + " call"),
                            callLine(id, argument + " finished with result: success"),
                            "Command: Set delay level. Reply got from oca lib",
                            "... going to return result"));
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, DelayWrite,
                         testing::Values(WriteCase{2.5, 25}, WriteCase{0.29, 2},
                                         WriteCase{9.99, 99}, WriteCase{10.05, 100},
                                         WriteCase{15.0, 100}, WriteCase{-0.05, 0},
                                         WriteCase{std::numeric_limits<double>::quiet_NaN(), 0},
                                         WriteCase{1e12, 100}, WriteCase{-1e12, 0},
                                         WriteCase{std::numeric_limits<double>::infinity(), 100},
                                         WriteCase{-std::numeric_limits<double>::infinity(), 0}));

// With every reply failing, the read makes three attempts. Each attempt logs a Debug call line and
// a Warn error line. The future is then canceled, and no reply or return line is written. The 20
// second wait leaves room for the gaps of at least one second between attempts.
TEST_F(DelayTest, ThreeFailedAttemptsCancelWithoutReply)
{
    device.failReplies(Fake::ParameterError);
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<double> future = feature->getMillisecondDelay();
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_TRUE(future.isCanceled());

    const std::string failed = "getSignalDelay() finished with error: "
                               "\"[getSignalDelay, OcaParameterError]\"";
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Get delay", callLine(id, "getSignalDelay() call"),
                            callLine(id, failed), callLine(id + 1, "getSignalDelay() call"),
                            callLine(id + 1, failed), callLine(id + 2, "getSignalDelay() call"),
                            callLine(id + 2, failed)));
    EXPECT_THAT(log.severities(),
                ElementsAre(Logging::Verb, Logging::Debug, Logging::Warn, Logging::Debug,
                            Logging::Warn, Logging::Debug, Logging::Warn));
    // Each next attempt starts a second after the failure before it.
    const std::vector<std::int64_t> times = log.creationTimes();
    // Indices follow the message list: 2 and 3 are the first failure and the second call, and 4
    // and 5 are the second failure and the third call. The bound is in nanoseconds.
    EXPECT_GE(times.at(3) - times.at(2), std::int64_t(1000'000'000));
    EXPECT_GE(times.at(5) - times.at(4), std::int64_t(1000'000'000));
}

TEST_F(DelayTest, SuccessAfterAFailedAttempt)
{
    // The count 37 is read back as 3.7 ms once the retry succeeds.
    device.lumo().setValue(Fake::SignalDelay, 37);
    device.failReplies(Fake::ParameterError);
    const QFuture<double> future = feature->getMillisecondDelay();
    // Three lines (command, first call, its error) mean the first attempt has failed. Only then
    // does the fake answer normally, so the retry is the attempt that succeeds.
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 3; }));
    device.answerNormally();

    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), 3.7);
    // The successful retry ends the log with the normal return line, as a first-time success
    // would.
    EXPECT_EQ(log.messages().back(), "... going to return result");
}

class DelayRetriesEnd : public DelayTest, public testing::WithParamInterface<bool>
{};

TEST_P(DelayRetriesEnd, ByFeatureDestroyedOrFutureCanceled)
{
    // True ends the pending retries by destroying the feature; false ends them by canceling the
    // future.
    const bool destroyFeature = GetParam();
    device.failReplies(Fake::ParameterError);
    QFuture<double> future = feature->getMillisecondDelay();
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 3; }));
    // The future is still waiting for its retry when it is ended, so the test exercises a
    // scheduled attempt, not a finished read.
    ASSERT_FALSE(future.isFinished());

    if (destroyFeature)
        feature.reset();
    else
        future.cancel();
    FeatureTestDevice::settle();
    EXPECT_TRUE(future.isCanceled());
    EXPECT_TRUE(future.isFinished());

    // Past the moment the next attempt would have started.
    const std::vector<std::string> before = log.messages();
    // 1.5 seconds is past the one-second gap between attempts. A second call line would have
    // appeared by then if the retry were still scheduled.
    EXPECT_FALSE(waitFor([&] { return log.messages().size() > before.size(); }, 1500));
    // Only the first attempt's call line was logged before the end.
    EXPECT_EQ(std::count_if(before.begin(), before.end(),
                            [](const std::string& line) { return contains(line, ") call"); }),
              1);
}

// The name generator turns the bool parameter into readable test names.
INSTANTIATE_TEST_SUITE_P(Ways, DelayRetriesEnd, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "FeatureDestroyed" : "FutureCanceled";
                         });

// A change pushed by the loudspeaker first logs the notification call line at Debug, then the
// feature's own Verb line, and only then emits millisecondDelayChanged. The lambda snapshots the
// log at the moment of emission to prove that order.
TEST_F(DelayTest, NotificationLoggedThenHandledThenEmitted)
{
    ASSERT_TRUE(
        waitFor([&] { return device.fake().subscribedObjects().contains(Fake::SignalDelay); }));
    // Cleared after the subscription, so only the notification's own lines are counted.
    log.clear();
    QSignalSpy setterDone(feature.get(), &DeviceFeatures::IDelay::millisecondDelaySetterDone);
    std::vector<std::string> linesAtEmission;
    std::vector<double> emitted;
    QObject::connect(feature.get(), &DeviceFeatures::IDelay::millisecondDelayChanged,
                     [&](double delay) {
                         emitted.push_back(delay);
                         linesAtEmission = log.messages();
                     });
    const LoggedOcaCalls::CallId id = nextCallId();

    // changeValue is what produces the notification here. The value 37 tenths arrives at the
    // signal as 3.7 ms.
    device.lumo().changeValue(Fake::SignalDelay, 37);
    ASSERT_TRUE(waitFor([&] { return !emitted.empty(); }));

    EXPECT_THAT(emitted, ElementsAre(3.7));
    EXPECT_THAT(linesAtEmission,
                ElementsAre(notificationLine(id, "signalDelayChanged(SignalDelay(3.7 ms))"),
                            "Notification: delay changed"));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug, Logging::Verb));
    // No write was made, so the setter-done signal must stay silent for a notification.
    EXPECT_EQ(setterDone.count(), 0);
}

// Replies are slowed by 150 ms, so the second write is issued while the first is still waiting.
// The first is ended as superseded, yet its future still yields true. The stored count is the
// second write's 20, and the object receives exactly two commands, one per write.
TEST_F(DelayTest, SupersededWriteEndsTrueWithoutAnotherSend)
{
    QSignalSpy setterDone(feature.get(), &DeviceFeatures::IDelay::millisecondDelaySetterDone);
    ASSERT_TRUE(
        waitFor([&] { return device.fake().subscribedObjects().contains(Fake::SignalDelay); }));
    device.fake().setReplyDelay(std::chrono::milliseconds(150));
    // Cleared so commandsTo counts only this test's two writes.
    device.fake().clearReceived();

    const QFuture<bool> first = feature->setMillisecondDelay(1.0);
    // Waiting until the first command has been sent makes the second write supersede an attempt
    // already in flight, not one still queued.
    ASSERT_TRUE(waitFor([&] { return commandsTo(Fake::SignalDelay) == 1; }));
    const QFuture<bool> second = feature->setMillisecondDelay(2.0);

    ASSERT_TRUE(waitForFinished(first));
    ASSERT_TRUE(waitForFinished(second));
    ASSERT_FALSE(first.isCanceled());
    ASSERT_FALSE(second.isCanceled());
    EXPECT_TRUE(first.result());
    EXPECT_TRUE(second.result());
    EXPECT_EQ(device.lumo().value(Fake::SignalDelay), 20);

    EXPECT_EQ(commandsTo(Fake::SignalDelay), 2);
    // The superseded attempt's line still shows what happened to it.
    const std::vector<std::string> lines = log.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return contains(line, "finished with error: \"[setSignalDelay, Superseded]\"");
    }));
    // Neither write emits millisecondDelaySetterDone, whether superseded or not.
    EXPECT_EQ(setterDone.count(), 0);
}

} // namespace
