/*
 * Checks the output mode feature, whose modes go to the loudspeaker as the same 16-bit number,
 * from 1 for Normal to 5 for Mute. Cases cover the names and base class, the subscription, a set
 * and a read of every mode with their log lines, and notifications. Unlike input selection, a
 * notified number outside 1 to 5 is still relayed and only logged at Warn, while setting such a
 * number is refused at once without a command. A mode notified out of range and set straight back
 * is refused the same way, and a quick second write ends the first.
 */
#include "settingfeaturetest.h"

#include <limits>

#include <L03-features/DeviceFeatures/outputmode.h>

using namespace feature_test;
using DeviceFeatures::IOutputMode;
using DeviceFeatures::OutputMode;
using testing::ElementsAre;
using Mode = IOutputMode::Mode;

namespace {

// Set is method 2 at defLevel 4 on the mode object, and only this method is matched.
constexpr OcaMethodID setModeMethod{4, 2};

class OutputModeTest : public SettingFeatureTest<OutputMode>
{
protected:
    void SetUp() override
    {
        // QSignalSpy needs Mode registered as a metatype to record outputModeChanged's argument,
        // so it is registered before the base SetUp creates the feature.
        qRegisterMetaType<Mode>();
        SettingFeatureTest::SetUp();
    }
};

TEST_F(OutputModeTest, NamesAndClass)
{
    EXPECT_EQ(OutputMode::GetNames(),
              (QStringList{QStringLiteral("IOutputMode"), QStringLiteral("OutputMode")}));
    EXPECT_EQ(static_cast<const IDeviceFeature&>(*feature).names(), OutputMode::GetNames());
    EXPECT_EQ(OutputMode::staticMetaObject.superClass(), &IOutputMode::staticMetaObject);
}

TEST_F(OutputModeTest, OutputObjectSubscribed)
{
    EXPECT_TRUE(subscribed(Fake::OutputMode));
}

struct ModeCase
{
    Mode mode;
    const char* logged;
};

const ModeCase modes[] = {
    {Mode::Normal, "OutputMode(1, Normal)"},
    {Mode::Solo, "OutputMode(2, Solo)"},
    {Mode::Dim, "OutputMode(3, Dim)"},
    {Mode::MuteWhileDimmed, "OutputMode(4, MuteWhileDimmed)"},
    {Mode::Mute, "OutputMode(5, Mute)"},
};

void PrintTo(const ModeCase& c, std::ostream* out)
{
    *out << c.logged;
}

class OutputModeEach : public OutputModeTest, public testing::WithParamInterface<ModeCase>
{};

TEST_P(OutputModeEach, SetSendsTheSameNumber)
{
    const ModeCase& c = GetParam();
    QSignalSpy changed(feature.get(), &IOutputMode::outputModeChanged);
    QSignalSpy setterDone(feature.get(), &IOutputMode::outputModeSetterDone);
    // An empty reply accepts the write with no notification, so no signal is expected afterwards.
    device.fake().setMethodReply(Fake::OutputMode, setModeMethod, {});
    const LoggedOcaCalls::CallId id = nextCallId();
    const std::string call = std::string("setOutputMode(") + c.logged + ")";

    const QFuture<bool> future = feature->setOutputMode(c.mode);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> commands = commandsFor(Fake::OutputMode, setModeMethod);
    ASSERT_EQ(commands.size(), 1);
    // The parameter is the mode's own number, so Dim is sent as 3.
    EXPECT_EQ(commands.at(0).targetONo, 0x02010015u);
    EXPECT_EQ(commands.at(0).parameters.count, 1);
    EXPECT_EQ(commands.at(0).parameters.data, uint16Bytes(quint16(c.mode)));
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Set output mode", callLine(id, call + " call"),
                            callLine(id, call + " finished with result: success"),
                            "Command: Set output mode. Reply got from oca lib",
                            "... going to return result"));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_OutputMode")));

    FeatureTestDevice::settle();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(setterDone.count(), 0);
}

TEST_P(OutputModeEach, ReadGivesTheSameNumber)
{
    const ModeCase& c = GetParam();
    // The device stores the mode's number, and the read gives back the same enum value.
    device.lumo().setValue(Fake::OutputMode, c.mode);
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<Mode> future = feature->getOutputMode();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), c.mode);
    EXPECT_THAT(
        log.messages(),
        ElementsAre("Command: Get output mode", callLine(id, "getOutputMode() call"),
                    callLine(id, std::string("getOutputMode() finished with result: ") + c.logged),
                    "Command: Get output mode. Reply got from oca lib",
                    "... going to return result"));
}

INSTANTIATE_TEST_SUITE_P(Modes, OutputModeEach, testing::ValuesIn(modes));

struct NotifiedMode
{
    // value is the raw number notified, logged is how the feature prints it, and severity is the
    // level of the notification line.
    quint16 value;
    const char* logged;
    Logging::Severity severity;
};

class OutputModeNotification : public OutputModeTest,
                               public testing::WithParamInterface<NotifiedMode>
{};

TEST_P(OutputModeNotification, RelayedUnchecked)
{
    const NotifiedMode& c = GetParam();
    waitForSubscription(Fake::OutputMode);
    QSignalSpy changed(feature.get(), &IOutputMode::outputModeChanged);
    const LoggedOcaCalls::CallId id = nextCallId();

    device.lumo().changeValue(Fake::OutputMode, c.value);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }));

    // Compared as numbers, because 0 and 9 have no named Mode but still arrive.
    EXPECT_EQ(qint32(changed.at(0).at(0).value<Mode>()), qint32(c.value));
    EXPECT_THAT(
        log.messages(),
        ElementsAre(notificationLine(id, std::string("outputModeChanged(") + c.logged + ")"),
                    "Notification: output mode changed"));
    // In-range numbers log the notification at Debug and out-of-range ones at Warn, yet the signal
    // fires for both.
    EXPECT_THAT(log.severities(), ElementsAre(c.severity, Logging::Verb));
}

INSTANTIATE_TEST_SUITE_P(
    Values, OutputModeNotification,
    testing::Values(NotifiedMode{2, "OutputMode(2, Solo)", Logging::Debug},
                    NotifiedMode{5, "OutputMode(5, Mute)", Logging::Debug},
                    NotifiedMode{0, "OutputMode(0, out-of-range)", Logging::Warn},
                    NotifiedMode{9, "OutputMode(9, out-of-range)", Logging::Warn}));

TEST_F(OutputModeTest, RepeatedNotificationRelayedEachTime)
{
    waitForSubscription(Fake::OutputMode);
    QSignalSpy changed(feature.get(), &IOutputMode::outputModeChanged);
    // Repeats are not filtered, so two notifications of 3 give two signals.
    device.lumo().changeValue(Fake::OutputMode, 3);
    device.lumo().changeValue(Fake::OutputMode, 3);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 2; }));
}

class OutputModeOutside : public OutputModeTest, public testing::WithParamInterface<int>
{};

TEST_P(OutputModeOutside, RefusedWithoutSendingAndAlive)
{
    // 0, 6, -1 and the lowest int all lie outside 1 to 5, and setting one is refused before any
    // event runs.
    const QFuture<bool> future = feature->setOutputMode(Mode(GetParam()));
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());

    FeatureTestDevice::settle();
    EXPECT_TRUE(commandsFor(Fake::OutputMode, setModeMethod).isEmpty());
    EXPECT_THAT(log.messages(), ElementsAre("Command: Set output mode", "... wrong sending value"));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Verb, Logging::Critical));
    // Checks the last record's flags: the Critical line neither flushes nor aborts the program.
    const Logging::Record::Flags fatal = Logging::Record::Flush | Logging::Record::Abort;
    EXPECT_EQ(log.sink().flags().back() & fatal, 0u);
}

INSTANTIATE_TEST_SUITE_P(Numbers, OutputModeOutside,
                         testing::Values(0, 6, -1, std::numeric_limits<int>::min()));

// A relayed odd number handed straight back is refused, not fatal.
TEST_F(OutputModeTest, NotifiedOddModeSetBackIsRefused)
{
    waitForSubscription(Fake::OutputMode);
    std::vector<QFuture<bool>> writes;
    QObject::connect(feature.get(), &IOutputMode::outputModeChanged,
                     [&](Mode mode) { writes.push_back(feature->setOutputMode(mode)); });

    // 9 is relayed, the slot sets it back, and that write is already canceled. settle then
    // confirms that no command went out.
    device.lumo().changeValue(Fake::OutputMode, 9);
    ASSERT_TRUE(waitFor([&] { return writes.size() == 1; }));
    EXPECT_TRUE(writes.front().isCanceled());
    FeatureTestDevice::settle();
    EXPECT_TRUE(commandsFor(Fake::OutputMode, setModeMethod).isEmpty());
}

TEST_F(OutputModeTest, SecondQuickWriteSupersedesTheFirst)
{
    waitForSubscription(Fake::OutputMode);
    QSignalSpy setterDone(feature.get(), &IOutputMode::outputModeSetterDone);
    // Mute (5) goes first and Dim (3) second, so the last bytes on the wire are 3.
    expectSecondWriteSupersedesFirst(
        Fake::OutputMode, setModeMethod, [&] { return feature->setOutputMode(Mode::Mute); },
        [&] { return feature->setOutputMode(Mode::Dim); }, uint16Bytes(3), "setOutputMode");
    EXPECT_EQ(setterDone.count(), 0);
}

} // namespace
