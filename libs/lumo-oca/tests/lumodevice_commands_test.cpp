// The bytes of every command the device sends, against the fake loudspeaker.

#include "lumotestsupport.h"

#include <functional>

using namespace lumo_test;
using namespace lumo_oca;

namespace {

// One row of the command table: a device call, plus the single command it must produce, given as
// target object, method (level and index), parameter count and parameter bytes.
struct CommandCase
{
    // Label for the row; the name generator at the end of the table turns it into the gtest name
    // after dropping parentheses.
    const char* name;
    // Runs the device call to its end and turns the outcome into text, so that calls with
    // different result types fit in one table.
    std::function<QString(LumoDevice&)> call;
    // Object number the command must be addressed to; the test asks the fake only for commands
    // sent to this object.
    OcaONo object;
    // Expected method, compared field by field as its level and its index.
    OcaMethodID method;
    // Parameter count the command declares. It need not equal the number of fields passed:
    // setFilterMetaCoeffs takes a five-field record but declares 6.
    quint8 count;
    // Expected parameter bytes as lowercase hex, the form QByteArray::toHex produces; empty for
    // calls that send no parameters.
    QByteArray hex;
};

// gtest calls this to print a parameter in failure output, so a failing row shows only its name
// instead of a dump of the lambda and bytes.
void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

// Starts the call and waits for its answer, as text.
template <typename Call>
std::function<QString(LumoDevice&)> calling(Call call)
{
    // The lambda keeps its own copy of the call, so the returned function stays valid after the
    // table entry that built it is gone.
    return [call](LumoDevice& device) { return resultOf(call(device)); };
}

// Parameterised fixture: each table row runs against a freshly connected device and fake
// loudspeaker from LumoFixture.
class Commands : public LumoFixture, public testing::WithParamInterface<CommandCase>
{};

// The result text is only checked for not being an error. The real check is on what reached the
// fake: exactly one command to the row's object, with the expected method, count and bytes.
TEST_P(Commands, GoOutAsTheLoudspeakerExpectsThem)
{
    connectDevice();
    const CommandCase& c = GetParam();
    const QString result = c.call(*device);
    // Setters answer "ok" and getters answer with values that vary by row, so only the "error"
    // prefix is rejected here.
    EXPECT_FALSE(result.startsWith(QStringLiteral("error"))) << result.toStdString();

    // Only commands to this object are taken, so traffic the connection itself sends elsewhere
    // does not count against the row.
    const QList<Ocp1::Command> commands = fake.receivedCommandsTo(c.object);
    // Exactly one command: a resend or a second call to the same object during this row would fail
    // here.
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands[0].methodId.defLevel, c.method.defLevel);
    EXPECT_EQ(commands[0].methodId.methodIndex, c.method.methodIndex);
    // Both sides are widened to int because a quint8 would print as a character, not a number, in
    // a failure message.
    EXPECT_EQ(int(commands[0].parameters.count), int(c.count));
    // Comparing hex text keeps a failing row readable. Simple rows show the encoding directly:
    // SpeakerGroup(200) is c8, SignalDelay of 25 steps is 19, FrontLedBrightness(255) is 00ff and
    // filter index 3 is 00000003.
    EXPECT_EQ(commands[0].parameters.data.toHex(), c.hex);
}

using Steps = SignalDelay::Duration;

// Several rows share an object and method on purpose: getSelectedInput and getSelectableInputRange
// both send {4, 1} to the same object, and every filter call goes to one object, told apart only
// by method index.
INSTANTIATE_TEST_SUITE_P(
    Table, Commands,
    testing::Values(
        CommandCase{"getFriendlyName",
                    calling([](LumoDevice& d) { return d.getFriendlyName(); }),
                    0x03040033,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setFriendlyName",
                    calling([](LumoDevice& d) {
                        // An ASCII name keeps the expected bytes short; non-ASCII text is covered
                        // by the round-trip test below.
                        return d.setFriendlyName(DeviceFriendlyName(QStringLiteral("Desk")));
                    }),
                    0x03040033,
                    {5, 2},
                    1,
                    "00044465736b"},
        CommandCase{"getSpeakerGroup",
                    calling([](LumoDevice& d) { return d.getSpeakerGroup(); }),
                    0x0304006B,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setSpeakerGroup",
                    calling([](LumoDevice& d) { return d.setSpeakerGroup(SpeakerGroup(200)); }),
                    0x0304006B,
                    {5, 2},
                    1,
                    "c8"},
        CommandCase{"getPairedController",
                    calling([](LumoDevice& d) { return d.getPairedController(); }),
                    0x03040077,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setPairedController",
                    calling([](LumoDevice& d) {
                        // Paired controller ids go out in the same text form as friendly names.
                        return d.setPairedController(PairedControllerId(QStringLiteral("ab")));
                    }),
                    0x03040077,
                    {5, 2},
                    1,
                    "00026162"},
        CommandCase{"triggerIdentify",
                    calling([](LumoDevice& d) { return d.triggerIdentify(); }),
                    0x0304000C,
                    {5, 2},
                    1,
                    "01"},
        CommandCase{"getInputGain",
                    calling([](LumoDevice& d) { return d.getInputGain(); }),
                    0x01010002,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setInputGain",
                    calling([](LumoDevice& d) { return d.setInputGain(InputGain(-3.5f)); }),
                    0x01010002,
                    {5, 2},
                    1,
                    "f9"},
        CommandCase{"getSelectedInput",
                    calling([](LumoDevice& d) { return d.getSelectedInput(); }),
                    0x0101000B,
                    {4, 1},
                    0,
                    ""},
        CommandCase{"getSelectableInputRange",
                    calling([](LumoDevice& d) { return d.getSelectableInputRange(); }),
                    0x0101000B,
                    {4, 1},
                    0,
                    ""},
        CommandCase{"selectInput",
                    calling([](LumoDevice& d) { return d.selectInput(Input::AES3Left); }),
                    0x0101000B,
                    {4, 2},
                    1,
                    "0002"},
        CommandCase{"getOutputMode",
                    calling([](LumoDevice& d) { return d.getOutputMode(); }),
                    0x02010015,
                    {4, 1},
                    0,
                    ""},
        CommandCase{"setOutputMode",
                    calling([](LumoDevice& d) { return d.setOutputMode(OutputMode::Dim); }),
                    0x02010015,
                    {4, 2},
                    1,
                    "0003"},
        CommandCase{"getSignalDelay",
                    calling([](LumoDevice& d) { return d.getSignalDelay(); }),
                    0x03010063,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setSignalDelay",
                    calling([](LumoDevice& d) { return d.setSignalDelay(SignalDelay(Steps(25))); }),
                    0x03010063,
                    {5, 2},
                    1,
                    "19"},
        CommandCase{"getVoicing",
                    calling([](LumoDevice& d) { return d.getVoicing(); }),
                    0x03010069,
                    {4, 1},
                    0,
                    ""},
        CommandCase{"setVoicing",
                    calling([](LumoDevice& d) { return d.setVoicing(Voicing::Ext); }),
                    0x03010069,
                    {4, 2},
                    1,
                    "0002"},
        CommandCase{"getBassEqBand",
                    calling([](LumoDevice& d) { return d.getBassEqBand(); }),
                    0x03010065,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setBassEqBand",
                    calling([](LumoDevice& d) { return d.setBassEqBand(BassEqBand::Down2); }),
                    0x03010065,
                    {5, 2},
                    1,
                    "fe"},
        CommandCase{"getDeskEqBand",
                    calling([](LumoDevice& d) { return d.getDeskEqBand(); }),
                    0x03010066,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setDeskEqBand",
                    calling([](LumoDevice& d) { return d.setDeskEqBand(DeskEqBand::Down1); }),
                    0x03010066,
                    {5, 2},
                    1,
                    "ff"},
        CommandCase{"getPresenceEqBand",
                    calling([](LumoDevice& d) { return d.getPresenceEqBand(); }),
                    0x03010067,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setPresenceEqBand",
                    calling([](LumoDevice& d) { return d.setPresenceEqBand(PresenceEqBand::Up1); }),
                    0x03010067,
                    {5, 2},
                    1,
                    "01"},
        CommandCase{"getTrebleEqBand",
                    calling([](LumoDevice& d) { return d.getTrebleEqBand(); }),
                    0x03010068,
                    {5, 1},
                    0,
                    ""},
        CommandCase{"setTrebleEqBand",
                    calling([](LumoDevice& d) { return d.setTrebleEqBand(TrebleEqBand::Down1); }),
                    0x03010068,
                    {5, 2},
                    1,
                    "ff"},
        CommandCase{"getSleepState",
                    calling([](LumoDevice& d) { return d.getSleepState(); }),
                    0x0303006C,
                    {4, 1},
                    0,
                    ""},
        CommandCase{"setSleepState",
                    calling([](LumoDevice& d) { return d.setSleepState(SleepState::Sleeping); }),
                    0x0303006C,
                    {4, 2},
                    1,
                    "0001"},
        CommandCase{"resetToFactoryDefaults",
                    calling([](LumoDevice& d) { return d.resetToFactoryDefaults(); }),
                    0x03030077,
                    {4, 2},
                    1,
                    "0001"},
        CommandCase{"getRearLedEnabled",
                    calling([](LumoDevice& d) { return d.getRearLedEnabled(); }),
                    0x0303007A,
                    {4, 1},
                    0,
                    ""},
        CommandCase{"setRearLedEnabled",
                    calling([](LumoDevice& d) { return d.setRearLedEnabled(RearLedEnable::Off); }),
                    0x0303007A,
                    {4, 2},
                    1,
                    "0000"},
        CommandCase{"getFrontLedBrightness",
                    calling([](LumoDevice& d) { return d.getFrontLedBrightness(); }),
                    0x03030079,
                    {4, 1},
                    0,
                    ""},
        CommandCase{
            "setFrontLedBrightness",
            calling([](LumoDevice& d) { return d.setFrontLedBrightness(FrontLedBrightness(255)); }),
            0x03030079,
            {4, 2},
            1,
            "00ff"},
        CommandCase{"getFrontLedMode",
                    calling([](LumoDevice& d) { return d.getFrontLedMode(); }),
                    0x0303007B,
                    {4, 1},
                    0,
                    ""},
        CommandCase{
            "setFrontLedMode",
            calling(
                [](LumoDevice& d) { return d.setFrontLedMode(FrontLedMode::AccessibilityMode); }),
            0x0303007B,
            {4, 2},
            1,
            "0001"},
        CommandCase{"getFilterMetaCoeffs",
                    calling([](LumoDevice& d) { return d.getFilterMetaCoeffs(3); }),
                    0x0301006C,
                    {5, 1},
                    1,
                    "00000003"},
        CommandCase{
            "setFilterMetaCoeffs",
            calling(
                [](LumoDevice& d) {
                    // Six parameters for five record fields: the device adds one value of its own.
                    // The round-trip test below checks that the stored checksum equals checksumOf
                    // of the record.
                    return d.setFilterMetaCoeffs({0, BiquadType::Peaking, 1000.0f, 1.0f, 0.0f});
                }),
            0x0301006C,
            {5, 2},
            6,
            "0000000000000007447a00003f80000000000000151a8401"},
        CommandCase{"getFilterNormDirectCoeffs",
                    calling([](LumoDevice& d) { return d.getFilterNormDirectCoeffs(2); }),
                    0x0301006C,
                    {5, 3},
                    1,
                    "00000002"},
        CommandCase{
            "setFilterNormDirectCoeffs",
            calling(
                [](LumoDevice& d) {
                    // Seven parameters for an index and five coefficients, again one more than the
                    // fields given.
                    return d.setFilterNormDirectCoeffs({1, -1.5f, 0.5f, 1.0f, 0.25f, 0.125f});
                }),
            0x0301006C,
            {5, 4},
            7,
            "00000001bfc000003f0000003f8000003e8000003e000000adccbac1"},
        CommandCase{"getFilterSampleRate",
                    calling([](LumoDevice& d) { return d.getFilterSampleRate(5); }),
                    0x0301006C,
                    {5, 5},
                    1,
                    "00000005"},
        CommandCase{"resetFilter(index)",
                    calling([](LumoDevice& d) { return d.resetFilter(4); }),
                    0x0301006C,
                    {5, 7},
                    1,
                    "00000004"},
        CommandCase{"resetFilter()",
                    calling([](LumoDevice& d) { return d.resetFilter(); }),
                    0x0301006C,
                    {5, 8},
                    0,
                    ""},
        CommandCase{"getFilterProfileFlag",
                    calling([](LumoDevice& d) { return d.getFilterProfileFlag(); }),
                    0x0301006C,
                    {5, 9},
                    0,
                    ""},
        CommandCase{"setFilterProfileFlag",
                    calling(
                        [](LumoDevice& d) {
                            // The flag goes out as four bytes; SonarworksZEL is 2, which is the
                            // value the getter table maps back to that name.
                            return d.setFilterProfileFlag(FilterProfileFlag::SonarworksZEL);
                        }),
                    0x0301006C,
                    {5, 10},
                    1,
                    "00000002"},
        CommandCase{"triggerFilterChangesDone",
                    calling([](LumoDevice& d) { return d.triggerFilterChangesDone(0x01020304); }),
                    0x0301006C,
                    {5, 12},
                    1,
                    "01020304"},
        CommandCase{"triggerFilterSave",
                    calling([](LumoDevice& d) { return d.triggerFilterSave(0); }),
                    0x0301006C,
                    {5, 13},
                    1,
                    "00000000"},
        CommandCase{"triggerFilterRestore",
                    calling([](LumoDevice& d) { return d.triggerFilterRestore(0); }),
                    0x0301006C,
                    {5, 14},
                    1,
                    "00000000"},
        CommandCase{"getCanonicalName",
                    calling([](LumoDevice& d) { return d.getCanonicalName(); }),
                    0x00000001,
                    {3, 4},
                    0,
                    ""},
        CommandCase{"getModelDescription",
                    calling([](LumoDevice& d) { return d.getModelDescription(); }),
                    0x00000001,
                    {3, 6},
                    0,
                    ""},
        CommandCase{"getDeviceSerialNumber",
                    calling([](LumoDevice& d) { return d.getDeviceSerialNumber(); }),
                    0x00000001,
                    {3, 3},
                    0,
                    ""}),
    [](const testing::TestParamInfo<CommandCase>& info) {
        // gtest names allow only letters, digits and underscores. Dropping the parentheses turns
        // "resetFilter(index)" into "resetFilterindex" and "resetFilter()" into "resetFilter", so
        // the two rows stay distinct.
        QString name = QString::fromLatin1(info.param.name);
        name.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
        return name.toStdString();
    });

// What the setters store on the loudspeaker, read back by the getters.
TEST_F(LumoFixture, SettersStoreWhatGettersReadBack)
{
    // Each setter is followed by a look at the fake's stored value and then by the getter, so a
    // fault can be placed on the write side or the read side.
    connectDevice();
    // InputGain(-3.5f) is stored as -7, and the getter's text gives back that same -7 rather than
    // -3.5.
    EXPECT_EQ(resultOf(device->setInputGain(InputGain(-3.5f))), QStringLiteral("ok"));
    EXPECT_EQ(lumo.value(FakeLumoObjects::InputGain), -7);
    EXPECT_EQ(resultOf(device->getInputGain()), QStringLiteral("-7"));

    // Non-ASCII characters must survive the trip out and back unchanged.
    EXPECT_EQ(resultOf(device->setFriendlyName(DeviceFriendlyName(QStringLiteral("Küche ♪")))),
              QStringLiteral("ok"));
    EXPECT_EQ(lumo.text(FakeLumoObjects::FriendlyName), QStringLiteral("Küche ♪"));
    EXPECT_EQ(resultOf(device->getFriendlyName()), QStringLiteral("Küche ♪"));

    // Filter index 2 selects which of the fake's records is written and read back.
    const BiquadMeta band{2, BiquadType::Peaking, 400.0f, 1.5f, -3.0f};
    EXPECT_EQ(resultOf(device->setFilterMetaCoeffs(band)), QStringLiteral("ok"));
    // The fake keeps the checksum that arrived with the record; it must equal the one computed
    // locally from the same fields.
    EXPECT_EQ(lumo.metaRecord(2).checksum, checksumOf(band));
    EXPECT_EQ(resultOf(device->getFilterMetaCoeffs(2)), text(band));

    // Triggers carry no stored value, so the fake records each call in order instead.
    EXPECT_EQ(resultOf(device->triggerFilterSave(0)), QStringLiteral("ok"));
    EXPECT_EQ(resultOf(device->triggerIdentify()), QStringLiteral("ok"));
    const QList<FakeLumoObjects::Trigger> triggers = lumo.triggers();
    ASSERT_EQ(triggers.size(), 2);
    // The first trigger is the filter save, method index 13 on the filter object, as in the
    // command table.
    EXPECT_EQ(triggers[0].method.methodIndex, 13);
    EXPECT_EQ(triggers[1].object, FakeLumoObjects::IdentifyTrigger);
}

// A value the loudspeaker refuses comes back as its status.
TEST_F(LumoFixture, RefusedValuesEndWithTheLoudspeakersStatus)
{
    // The fake is limited to 0..50, so a value of 60 is refused by the loudspeaker rather than by
    // the device.
    connectDevice();
    lumo.setRange(FakeLumoObjects::SignalDelay, 0, 50);
    // The refusal status is named in the result text after "error:".
    EXPECT_EQ(resultOf(device->setSignalDelay(SignalDelay(SignalDelay::Duration(60)))),
              QStringLiteral("error:OcaParameterOutOfRange"));
    // The refused value leaves the stored value at its starting 0.
    EXPECT_EQ(lumo.value(FakeLumoObjects::SignalDelay), 0);
}

} // namespace
