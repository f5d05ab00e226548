/*
 * Tests the Sleep feature against a fake loudspeaker through the SettingFeatureTest fixture. The
 * tests cover names and class, subscription, writes, reads, notifications, repeated bad reads and
 * a superseded write. Writes run once for each state. Reads and notifications run from tables that
 * pair a raw loudspeaker value with the bool and text expected. Each test checks the returned
 * future, the commands the fake recorded and the exact log lines in order.
 */
#include "settingfeaturetest.h"

#include <L03-features/DeviceFeatures/sleep.h>

using namespace feature_test;
using DeviceFeatures::ISleep;
using DeviceFeatures::Sleep;
using testing::ElementsAre;

namespace {

// The method the write tests expect setSleepState to call; commandsFor picks the recorded commands
// by it.
constexpr OcaMethodID setSleepMethod{4, 2};

using SleepTest = SettingFeatureTest<Sleep>;

TEST_F(SleepTest, NamesAndClass)
{
    EXPECT_EQ(Sleep::GetNames(), (QStringList{QStringLiteral("ISleep"), QStringLiteral("Sleep")}));
    // Read through the IDeviceFeature interface, so the virtual names() must agree with the static
    // list.
    EXPECT_EQ(static_cast<const IDeviceFeature&>(*feature).names(), Sleep::GetNames());
    EXPECT_EQ(Sleep::staticMetaObject.superClass(), &ISleep::staticMetaObject);
}

TEST_F(SleepTest, SleepObjectSubscribed)
{
    EXPECT_TRUE(subscribed(Fake::Sleep));
}

// Runs each write test once with sleeping true and once with it false, as instantiated below.
class SleepWrite : public SleepTest, public testing::WithParamInterface<bool>
{};

TEST_P(SleepWrite, WireAndLinesWithoutSignal)
{
    const bool sleeping = GetParam();
    QSignalSpy changed(feature.get(), &ISleep::sleepStateChanged);
    QSignalSpy setterDone(feature.get(), &ISleep::sleepStateSetterDone);
    // An empty reply, so the write succeeds on its first attempt.
    device.fake().setMethodReply(Fake::Sleep, setSleepMethod, {});
    // Taken before the call, so callLine matches the log lines of exactly this call.
    const LoggedOcaCalls::CallId id = nextCallId();
    const std::string call = sleeping ? "setSleepState(SleepState(1, Sleeping))"
                                      : "setSleepState(SleepState(0, NormalOperation))";

    const QFuture<bool> future = feature->setSleepState(sleeping);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> commands = commandsFor(Fake::Sleep, setSleepMethod);
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).targetONo, 0x0303006Cu);
    EXPECT_EQ(commands.at(0).parameters.count, 1);
    // The state goes on the wire as one uint16, 1 for sleeping and 0 for normal operation, as the
    // logged SleepState text shows.
    EXPECT_EQ(commands.at(0).parameters.data, uint16Bytes(sleeping ? 1 : 0));
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Set SleepState", callLine(id, call + " call"),
                            callLine(id, call + " finished with result: success"),
                            "Command: Set SleepState. Reply got from oca lib",
                            "... going to return result"));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_Sleep")));

    // Lets queued events run so a late signal would be counted; a successful write must emit
    // neither signal.
    FeatureTestDevice::settle();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(setterDone.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(States, SleepWrite, testing::Values(true, false));

// One read case: the raw value the fake holds, the bool the read must yield and the SleepState
// text logged for it.
struct SleepRead
{
    qint64 value;
    bool sleeping;
    const char* logged;
};

class SleepReadTest : public SleepTest, public testing::WithParamInterface<SleepRead>
{};

TEST_P(SleepReadTest, OnlySleepingReadsTrue)
{
    const SleepRead& c = GetParam();
    // setValue only changes what the fake answers to a read; changeValue in the notification test
    // sends a notification.
    device.lumo().setValue(Fake::Sleep, c.value);
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<bool> future = feature->getSleepState();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), c.sleeping);
    EXPECT_THAT(
        log.messages(),
        ElementsAre("Command: Get Sleep state", callLine(id, "getSleepState() call"),
                    callLine(id, std::string("getSleepState() finished with result: ") + c.logged),
                    "Command: Get Sleep state. Reply got from oca lib",
                    "... going to return result"));
}

// Only raw 1 reads as true.
INSTANTIATE_TEST_SUITE_P(Values, SleepReadTest,
                         testing::Values(SleepRead{1, true, "SleepState(1, Sleeping)"},
                                         SleepRead{0, false, "SleepState(0, NormalOperation)"}));

struct SleepNotification
{
    qint64 value;
    bool sleeping;
    const char* logged;
    // Severity expected for the first log line of the notification.
    Logging::Severity severity;
};

class SleepNotificationTest : public SleepTest,
                              public testing::WithParamInterface<SleepNotification>
{};

TEST_P(SleepNotificationTest, RelayedAsBool)
{
    const SleepNotification& c = GetParam();
    // Waited for first so that the change below reaches the feature as a notification.
    waitForSubscription(Fake::Sleep);
    QSignalSpy changed(feature.get(), &ISleep::sleepStateChanged);
    const LoggedOcaCalls::CallId id = nextCallId();

    device.lumo().changeValue(Fake::Sleep, c.value);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }));

    EXPECT_EQ(changed.at(0).at(0).toBool(), c.sleeping);
    EXPECT_THAT(
        log.messages(),
        ElementsAre(notificationLine(id, std::string("sleepStateChanged(") + c.logged + ")"),
                    "Notification: SleepState changed"));
    // For raw 2 the first line is a warning with out-of-range text, yet the signal still carries
    // false; the second line is always Verb.
    EXPECT_THAT(log.severities(), ElementsAre(c.severity, Logging::Verb));
}

INSTANTIATE_TEST_SUITE_P(
    Values, SleepNotificationTest,
    testing::Values(SleepNotification{1, true, "SleepState(1, Sleeping)", Logging::Debug},
                    SleepNotification{0, false, "SleepState(0, NormalOperation)", Logging::Debug},
                    SleepNotification{2, false, "SleepState(2, out-of-range)", Logging::Warn}));

// Unlike a notification, a read of raw 2 is rejected: every attempt logs InvalidReturnParameter,
// and three such lines show the read is tried three times before the future ends canceled. The
// 20000 ms wait leaves room for the retries.
TEST_F(SleepTest, ReadOfAValueWithoutKeyFailsEveryAttempt)
{
    device.lumo().setValue(Fake::Sleep, 2);
    const QFuture<bool> future = feature->getSleepState();
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_TRUE(future.isCanceled());
    const std::vector<std::string> lines = log.messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return contains(line,
                                                "finished with error: "
                                                "\"[getSleepState, InvalidReturnParameter]\"");
                            }),
              3);
    // No reply line at all, so the feature never reports a result for a rejected read.
    EXPECT_TRUE(std::none_of(lines.begin(), lines.end(), [](const std::string& line) {
        return contains(line, "Reply got from oca lib");
    }));
}

TEST_F(SleepTest, SecondQuickWriteSupersedesTheFirst)
{
    waitForSubscription(Fake::Sleep);
    QSignalSpy setterDone(feature.get(), &ISleep::sleepStateSetterDone);
    // The expected bytes are those of the second write: false goes out as 0.
    expectSecondWriteSupersedesFirst(
        Fake::Sleep, setSleepMethod, [&] { return feature->setSleepState(true); },
        [&] { return feature->setSleepState(false); }, uint16Bytes(0), "setSleepState");
    // The superseded write does not emit the setter-done signal either.
    EXPECT_EQ(setterDone.count(), 0);
}

} // namespace
