/*
 * Checks the input selection feature: its names and base class, its subscription, and how the
 * application's inputs map to the loudspeaker's numbers. One table pairs each input with its
 * number and its logged form, and parameterized cases run a selection, a read and a notification
 * over every pair. A number the loudspeaker sends outside the table is logged and dropped, while
 * an input outside the table is refused before anything is sent. A repeated notification and a
 * quick second selection are checked last.
 */
#include "settingfeaturetest.h"

#include <L03-features/DeviceFeatures/inputselection.h>

using namespace feature_test;
using DeviceFeatures::IInputSelection;
using DeviceFeatures::InputSelection;
using testing::ElementsAre;
using Input = IInputSelection::Input;

namespace {

constexpr OcaMethodID selectMethod{4, 2};

class InputSelectionTest : public SettingFeatureTest<InputSelection>
{
protected:
    void SetUp() override
    {
        // QSignalSpy can record the Input argument of inputChanged only once Input is a registered
        // metatype, so the registration comes before the base SetUp makes the feature.
        qRegisterMetaType<Input>();
        SettingFeatureTest::SetUp();
    }
};

TEST_F(InputSelectionTest, NamesAndClass)
{
    EXPECT_EQ(InputSelection::GetNames(),
              (QStringList{QStringLiteral("IInputSelection"), QStringLiteral("InputSelection")}));
    EXPECT_EQ(static_cast<const IDeviceFeature&>(*feature).names(), InputSelection::GetNames());
    EXPECT_EQ(InputSelection::staticMetaObject.superClass(), &IInputSelection::staticMetaObject);
}

TEST_F(InputSelectionTest, InputObjectSubscribed)
{
    EXPECT_TRUE(subscribed(Fake::SelectedInput));
}

// The one correspondence, application input to loudspeaker input.
struct InputPair
{
    Input input;
    quint16 loudspeaker;
    // logged is how the feature writes the input in its call and notification lines, with the
    // loudspeaker number first.
    const char* logged;
};

// XLR is sent as 1 and RCA as 0, and the three AES3 inputs take 2 to 4.
const InputPair inputPairs[] = {
    {Input::XLR, 1, "Input(1, AnalogueXLR)"},   {Input::RCA, 0, "Input(0, AnalogueRCA)"},
    {Input::AES3Left, 2, "Input(2, AES3Left)"}, {Input::AES3Right, 3, "Input(3, AES3Right)"},
    {Input::AES3Sum, 4, "Input(4, AES3Sum)"},
};

void PrintTo(const InputPair& pair, std::ostream* out)
{
    *out << pair.logged;
}

class InputSelectionPair : public InputSelectionTest, public testing::WithParamInterface<InputPair>
{};

TEST_P(InputSelectionPair, SelectSendsTheLoudspeakerNumber)
{
    const InputPair& pair = GetParam();
    QSignalSpy changed(feature.get(), &IInputSelection::inputChanged);
    QSignalSpy setterDone(feature.get(), &IInputSelection::inputSetterDone);
    // An empty reply accepts the selection without a notification, so neither signal should
    // follow.
    device.fake().setMethodReply(Fake::SelectedInput, selectMethod, {});
    const LoggedOcaCalls::CallId id = nextCallId();
    // The call text, such as selectInput(Input(1, AnalogueXLR)), is shared by the call line and
    // the finished line.
    const std::string call = std::string("selectInput(") + pair.logged + ")";

    const QFuture<bool> future = feature->selectInput(pair.input);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> commands = commandsFor(Fake::SelectedInput, selectMethod);
    ASSERT_EQ(commands.size(), 1);
    // Every selection goes to this one object, with the number as a single big-endian 16-bit
    // parameter.
    EXPECT_EQ(commands.at(0).targetONo, 0x0101000Bu);
    EXPECT_EQ(commands.at(0).parameters.count, 1);
    EXPECT_EQ(commands.at(0).parameters.data, uint16Bytes(pair.loudspeaker));
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Set selected input", callLine(id, call + " call"),
                            callLine(id, call + " finished with result: success"),
                            "Command: Set selected input. Reply got from oca lib",
                            "... going to return result"));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_InputSelection")));

    FeatureTestDevice::settle();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(setterDone.count(), 0);
}

TEST_P(InputSelectionPair, ReadGivesTheApplicationInput)
{
    const InputPair& pair = GetParam();
    // The device holds the loudspeaker number, and the read must map it back to the application
    // input.
    device.lumo().setValue(Fake::SelectedInput, pair.loudspeaker);
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<Input> future = feature->getSelectedInput();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), pair.input);
    EXPECT_THAT(
        log.messages(),
        ElementsAre(
            "Command: Get input", callLine(id, "getSelectedInput() call"),
            callLine(id, std::string("getSelectedInput() finished with result: ") + pair.logged),
            "Command: Get input. Reply got from oca lib", "... going to return result"));
}

TEST_P(InputSelectionPair, NotificationGivesTheApplicationInput)
{
    const InputPair& pair = GetParam();
    waitForSubscription(Fake::SelectedInput);
    std::vector<Input> changed;
    QObject::connect(feature.get(), &IInputSelection::inputChanged,
                     [&](const Input& input) { changed.push_back(input); });
    const LoggedOcaCalls::CallId id = nextCallId();

    device.lumo().changeValue(Fake::SelectedInput, pair.loudspeaker);
    // The notification is relayed as the mapped input, so 0 arrives as Input::RCA.
    ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
    EXPECT_EQ(changed.at(0), pair.input);
    EXPECT_THAT(
        log.messages(),
        ElementsAre(notificationLine(id, std::string("selectedInputChanged(") + pair.logged + ")"),
                    "Notification: input selection changed"));
}

INSTANTIATE_TEST_SUITE_P(Inputs, InputSelectionPair, testing::ValuesIn(inputPairs));

class InputSelectionOddNotification : public InputSelectionTest,
                                      public testing::WithParamInterface<quint16>
{};

// 5 is one past the table, and 65535 is the largest value the 16-bit field holds.
TEST_P(InputSelectionOddNotification, LoggedAndNotRelayed)
{
    const quint16 value = GetParam();
    waitForSubscription(Fake::SelectedInput);
    QSignalSpy changed(feature.get(), &IInputSelection::inputChanged);
    const LoggedOcaCalls::CallId id = nextCallId();

    device.lumo().changeValue(Fake::SelectedInput, value);
    // Three lines mark the end of handling: the notification at Warn, its Verb line and the Error
    // line. settle then gives any late signal the chance to show.
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 3; }));
    FeatureTestDevice::settle();

    EXPECT_EQ(changed.count(), 0);
    EXPECT_THAT(log.messages(),
                ElementsAre(notificationLine(id,
                                             "selectedInputChanged(Input(" + std::to_string(value) +
                                                 ", out-of-range))"),
                            "Notification: input selection changed", "Unexpect value received!"));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Warn, Logging::Verb, Logging::Error));
}

INSTANTIATE_TEST_SUITE_P(Values, InputSelectionOddNotification,
                         testing::Values(quint16(5), quint16(65535)));

// Repeats are not filtered, so two notifications of the same number give two signals.
TEST_F(InputSelectionTest, RepeatedNotificationRelayedEachTime)
{
    waitForSubscription(Fake::SelectedInput);
    QSignalSpy changed(feature.get(), &IInputSelection::inputChanged);
    device.lumo().changeValue(Fake::SelectedInput, 1);
    device.lumo().changeValue(Fake::SelectedInput, 1);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 2; }));
}

class InputSelectionOutside : public InputSelectionTest, public testing::WithParamInterface<int>
{};

TEST_P(InputSelectionOutside, RefusedWithoutSendingAndAlive)
{
    // 5 and -1 are not in the table. The refusal is immediate, so the future is already finished
    // and canceled before any event runs.
    const QFuture<bool> future = feature->selectInput(Input(GetParam()));
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());

    FeatureTestDevice::settle();
    // Nothing reaches the device, even after settle.
    EXPECT_TRUE(commandsFor(Fake::SelectedInput, selectMethod).isEmpty());
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Set selected input", "... wrong sending value"));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Verb, Logging::Critical));
    EXPECT_THAT(log.functions(), ElementsAre("selectInput", "selectInput"));
    // Written as any record: neither flushed on purpose nor ending the program.
    const Logging::Record::Flags fatal = Logging::Record::Flush | Logging::Record::Abort;
    EXPECT_EQ(log.sink().flags().back() & fatal, 0u);
}

INSTANTIATE_TEST_SUITE_P(Numbers, InputSelectionOutside, testing::Values(5, -1));

TEST_F(InputSelectionTest, SecondQuickSelectionSupersedesTheFirst)
{
    waitForSubscription(Fake::SelectedInput);
    QSignalSpy setterDone(feature.get(), &IInputSelection::inputSetterDone);
    // RCA goes first as 0 and XLR second as 1, and XLR's bytes must be the last sent.
    expectSecondWriteSupersedesFirst(
        Fake::SelectedInput, selectMethod, [&] { return feature->selectInput(Input::RCA); },
        [&] { return feature->selectInput(Input::XLR); }, uint16Bytes(1), "selectInput");
    EXPECT_EQ(setterDone.count(), 0);
}

} // namespace
