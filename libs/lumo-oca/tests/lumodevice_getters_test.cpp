// What the getters make of the loudspeaker's answers, and how calls end
// when no answer comes or a newer call takes their place.

#include "lumotestsupport.h"

#include <functional>

using namespace lumo_test;
using namespace lumo_oca;
using Fake = FakeLumoObjects;

namespace {

// One row of the getter table: changes made to the fake after connecting, the call to make, and
// the exact result text it must give.
struct GetterCase
{
    const char* name;
    // Gets both the object store and the loudspeaker, so a row can change stored values or how the
    // fake replies.
    std::function<void(FakeLumoObjects&, FakeLoudspeaker&)> setUp;
    std::function<QString(LumoDevice&)> call;
    QString expected;
};

void PrintTo(const GetterCase& c, std::ostream* out)
{
    *out << c.name;
}

// Wraps a device call so it runs to its end and returns its result as text, letting every row
// share one call type.
template <typename Call>
std::function<QString(LumoDevice&)> gettingWith(Call call)
{
    return [call](LumoDevice& device) { return resultOf(call(device)); };
}

// Row setup that stores a raw number on one object, e.g. value(Fake::Voicing, 2).
std::function<void(FakeLumoObjects&, FakeLoudspeaker&)> value(OcaONo object, qint64 raw)
{
    return [object, raw](FakeLumoObjects& lumo, FakeLoudspeaker&) { lumo.setValue(object, raw); };
}

// Row setup that makes the fake answer with the given status instead of success.
std::function<void(FakeLumoObjects&, FakeLoudspeaker&)> status(OcaStatus status)
{
    return [status](FakeLumoObjects&, FakeLoudspeaker& fake) { fake.setReplyStatus(status); };
}

const auto getInputGain = gettingWith([](LumoDevice& d) { return d.getInputGain(); });
const auto getSelectedInput = gettingWith([](LumoDevice& d) { return d.getSelectedInput(); });
const auto getInputRange = gettingWith([](LumoDevice& d) { return d.getSelectableInputRange(); });
const auto getOutputMode = gettingWith([](LumoDevice& d) { return d.getOutputMode(); });
const auto getVoicing = gettingWith([](LumoDevice& d) { return d.getVoicing(); });
const auto getDeskEqBand = gettingWith([](LumoDevice& d) { return d.getDeskEqBand(); });
// A setter, used for the rows that test how a setter handles statuses and replies.
const auto setVoicing = gettingWith([](LumoDevice& d) { return d.setVoicing(Voicing::ZEL); });

// Result text for answers the device cannot turn into a valid value.
const QString invalid = QStringLiteral("error:InvalidReturnParameter");

class Getters : public LumoFixture, public testing::WithParamInterface<GetterCase>
{};

// setUp runs after connecting, so its changes apply only to the call under test.
TEST_P(Getters, DecodeAndCheckTheAnswer)
{
    connectDevice();
    GetParam().setUp(lumo, fake);
    EXPECT_EQ(GetParam().call(*device), GetParam().expected);
}

// The status rows show 3 and 15 named, while 16 and 255 both end as OcaOther. The value rows show
// which raw numbers a getter accepts and which give InvalidReturnParameter.
INSTANTIATE_TEST_SUITE_P(
    Table, Getters,
    testing::Values(
        // Statuses
        GetterCase{"status3Locked", status(3), getVoicing, "error:OcaLocked"},
        GetterCase{"status15PermissionDenied", status(15), getVoicing, "error:OcaPermissionDenied"},
        GetterCase{"status16Other", status(16), getVoicing, "error:OcaOther"},
        GetterCase{"status255Other", status(255), getVoicing, "error:OcaOther"},
        GetterCase{"setterStatus6ParameterError", status(6), setVoicing, "error:OcaParameterError"},
        GetterCase{"setterIgnoresReturnedParameters",
                   [](Fake&, FakeLoudspeaker& fake) {
                       // A successful reply that still carries two parameters; the setter must
                       // ignore them and report "ok".
                       fake.setMethodReply(Fake::Voicing, {4, 2},
                                           {0, Ocp1::Parameters{2, QByteArray("\x00\x07\x00", 3)}});
                   },
                   setVoicing, "ok"},
        // Values inside and outside their enumerations
        GetterCase{"selectedInput4", value(Fake::SelectedInput, 4), getSelectedInput, "AES3Sum"},
        GetterCase{"selectedInput5", value(Fake::SelectedInput, 5), getSelectedInput, invalid},
        GetterCase{"outputMode0", value(Fake::OutputMode, 0), getOutputMode, invalid},
        GetterCase{"outputMode5", value(Fake::OutputMode, 5), getOutputMode, "Mute"},
        GetterCase{"voicingExt", value(Fake::Voicing, 2), getVoicing, "Ext"},
        GetterCase{"voicing3", value(Fake::Voicing, 3), getVoicing, invalid},
        GetterCase{"sleeping", value(Fake::Sleep, 1),
                   gettingWith([](LumoDevice& d) { return d.getSleepState(); }), "Sleeping"},
        GetterCase{"sleep2", value(Fake::Sleep, 2),
                   gettingWith([](LumoDevice& d) { return d.getSleepState(); }), invalid},
        GetterCase{"profileFlagZel", [](Fake& lumo, FakeLoudspeaker&) { lumo.setProfileFlag(2); },
                   gettingWith([](LumoDevice& d) { return d.getFilterProfileFlag(); }),
                   "SonarworksZEL"},
        GetterCase{"profileFlagMinus1",
                   [](Fake& lumo, FakeLoudspeaker&) { lumo.setProfileFlag(-1); },
                   gettingWith([](LumoDevice& d) { return d.getFilterProfileFlag(); }), invalid},
        GetterCase{"rearLedUnchecked", value(Fake::RearLedEnable, 7),
                   gettingWith([](LumoDevice& d) { return d.getRearLedEnabled(); }), "7"},
        GetterCase{"frontLedModeUnchecked", value(Fake::FrontLedMode, 9),
                   gettingWith([](LumoDevice& d) { return d.getFrontLedMode(); }), "9"},
        GetterCase{"frontLedBrightnessLowByte", value(Fake::FrontLedBrightness, 0x012C),
                   gettingWith([](LumoDevice& d) { return d.getFrontLedBrightness(); }), "44"},
        GetterCase{"sampleRateUnchecked",
                   [](Fake& lumo, FakeLoudspeaker&) { lumo.setSampleRate(-7); },
                   gettingWith([](LumoDevice& d) { return d.getFilterSampleRate(1); }), "-7"},
        // Signedness
        GetterCase{"inputGain0x7F", value(Fake::InputGain, 0x7F), getInputGain, "24"},
        GetterCase{"inputGain0x80", value(Fake::InputGain, -128), getInputGain, "-120"},
        GetterCase{"inputGain0xF9", value(Fake::InputGain, -7), getInputGain, "-7"},
        GetterCase{"deskBand0x01", value(Fake::DeskEqBand, 1), getDeskEqBand, invalid},
        GetterCase{"deskBand0xFE", value(Fake::DeskEqBand, -2), getDeskEqBand, "Down2"},
        GetterCase{"bassBandUp1", value(Fake::BassEqBand, 1),
                   gettingWith([](LumoDevice& d) { return d.getBassEqBand(); }), "Up1"},
        GetterCase{"presenceBand2", value(Fake::PresenceEqBand, 2),
                   gettingWith([](LumoDevice& d) { return d.getPresenceEqBand(); }), invalid},
        GetterCase{"trebleBandDown1", value(Fake::TrebleEqBand, -1),
                   gettingWith([](LumoDevice& d) { return d.getTrebleEqBand(); }), "Down1"},
        GetterCase{"speakerGroupUnsigned", value(Fake::SpeakerGroup, 200),
                   gettingWith([](LumoDevice& d) { return d.getSpeakerGroup(); }), "200"},
        GetterCase{"signalDelay200", value(Fake::SignalDelay, 200),
                   gettingWith([](LumoDevice& d) { return d.getSignalDelay(); }), "10.0 ms"},
        GetterCase{"signalDelay25", value(Fake::SignalDelay, 25),
                   gettingWith([](LumoDevice& d) { return d.getSignalDelay(); }), "2.5 ms"},
        // The range uses lowest and highest only
        GetterCase{"inputRangeIgnoresTheValue",
                   [](Fake& lumo, FakeLoudspeaker&) {
                       // 7 is not a valid input, but the range getter reads only the lowest and
                       // highest and ignores the value itself.
                       lumo.setValue(Fake::SelectedInput, 7);
                       // 0 and 1 name AnalogueRCA and AnalogueXLR; a highest value of 9 is outside
                       // the enumeration and invalid.
                       lumo.setRange(Fake::SelectedInput, 0, 1);
                   },
                   getInputRange, "AnalogueRCA..AnalogueXLR"},
        GetterCase{"inputRangeHighestOutside",
                   [](Fake& lumo, FakeLoudspeaker&) { lumo.setRange(Fake::SelectedInput, 0, 9); },
                   getInputRange, invalid},
        // Texts
        GetterCase{"friendlyName",
                   [](Fake& lumo, FakeLoudspeaker&) {
                       // A non-ASCII character checks that the answer is decoded as Unicode text.
                       lumo.setText(Fake::FriendlyName, QStringLiteral("Left ✓"));
                   },
                   gettingWith([](LumoDevice& d) { return d.getFriendlyName(); }), "Left ✓"},
        GetterCase{
            "pairedControllerEmpty",
            [](Fake& lumo, FakeLoudspeaker&) { lumo.setText(Fake::PairedControllerId, QString()); },
            gettingWith([](LumoDevice& d) { return d.getPairedController(); }), ""},
        // Missing and extra bytes
        GetterCase{"outputModeEmptyAnswer",
                   [](Fake& lumo, FakeLoudspeaker&) { lumo.setReplyLength(0); }, getOutputMode,
                   invalid},
        GetterCase{"selectedInputHalfAValue",
                   [](Fake& lumo, FakeLoudspeaker&) {
                       // The answer is cut to one byte. Instead of the value 3, the getter gives
                       // AnalogueRCA, the name used for 0; the short answer is not refused, unlike
                       // the empty answer above.
                       lumo.setValue(Fake::SelectedInput, 3);
                       lumo.setReplyLength(1);
                   },
                   getSelectedInput, "AnalogueRCA"},
        GetterCase{"voicingExtraValue",
                   [](Fake& lumo, FakeLoudspeaker&) {
                       // The answer carries two bytes after the value; only the value is read, so
                       // 1 still gives ZEL.
                       lumo.setValue(Fake::Voicing, 1);
                       lumo.setRange(Fake::Voicing, 0, 2);
                       lumo.setReplyTail(QByteArray("\x00\x09", 2));
                   },
                   getVoicing, "ZEL"},
        GetterCase{"friendlyNameShortText",
                   [](Fake& lumo, FakeLoudspeaker&) {
                       // Five bytes of answer leave three characters of "Studio", and the
                       // shortened text is returned instead of an error.
                       lumo.setText(Fake::FriendlyName, QStringLiteral("Studio"));
                       lumo.setReplyLength(5);
                   },
                   gettingWith([](LumoDevice& d) { return d.getFriendlyName(); }), "Stu"},
        GetterCase{
            "metaRecordEmptyAnswer", [](Fake& lumo, FakeLoudspeaker&) { lumo.setReplyLength(0); },
            gettingWith([](LumoDevice& d) { return d.getFilterMetaCoeffs(3); }), "0:Bypass,0,0,0"},
        GetterCase{
            "metaRecordExtraBytes",
            [](Fake& lumo, FakeLoudspeaker&) {
                // sealed fills in the record's checksum. The trailing 0x55 bytes must be ignored.
                // Type 7 reads as Peaking.
                lumo.setMetaRecord(Fake::sealed(Fake::MetaRecord{4, 7, 250.0f, 2.0f, 1.5f, 0}));
                lumo.setReplyTail(QByteArray(5, '\x55'));
            },
            gettingWith([](LumoDevice& d) { return d.getFilterMetaCoeffs(4); }),
            "4:Peaking,250,2,1.5"},
        // Checksums
        GetterCase{
            "metaRecord",
            [](Fake& lumo, FakeLoudspeaker&) {
                // A correctly sealed record reads back in full; type 1 reads as LowShelf.
                lumo.setMetaRecord(Fake::sealed(Fake::MetaRecord{1, 1, 80.0f, 0.7f, -6.0f, 0}));
            },
            gettingWith([](LumoDevice& d) { return d.getFilterMetaCoeffs(1); }),
            "1:LowShelf,80,0.7,-6"},
        GetterCase{"metaRecordWrongChecksum",
                   [](Fake& lumo, FakeLoudspeaker&) { lumo.setWrongChecksum(true); },
                   gettingWith([](LumoDevice& d) { return d.getFilterMetaCoeffs(1); }),
                   "4294967295:Bypass,0,0,0"},
        GetterCase{"directRecord",
                   [](Fake& lumo, FakeLoudspeaker&) {
                       // The record passed in carries checksum 0, so sealed has to fill it in
                       // before the getter will accept it.
                       lumo.setDirectRecord(Fake::sealed(
                           Fake::DirectRecord{2, -1.5f, 0.5f, 1.0f, 0.25f, 0.125f, 0}));
                   },
                   gettingWith([](LumoDevice& d) { return d.getFilterNormDirectCoeffs(2); }),
                   "2:-1.5,0.5,1,0.25,0.125"},
        GetterCase{"directRecordWrongChecksum",
                   [](Fake& lumo, FakeLoudspeaker&) { lumo.setWrongChecksum(true); },
                   gettingWith([](LumoDevice& d) { return d.getFilterNormDirectCoeffs(2); }),
                   "4294967295:0,0,0,0,0"},
        GetterCase{"directRecordStoredWithWrongChecksum",
                   [](Fake& lumo, FakeLoudspeaker&) {
                       // Stored with checksum 12345 instead of a sealed one: the getter rejects it
                       // just as it rejects an answer whose checksum is wrong. The result leads
                       // with 4294967295 and zeroed coefficients.
                       lumo.setDirectRecord({3, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 12345});
                   },
                   gettingWith([](LumoDevice& d) { return d.getFilterNormDirectCoeffs(3); }),
                   "4294967295:0,0,0,0,0"}),
    [](const testing::TestParamInfo<GetterCase>& info) { return std::string(info.param.name); });

// Without a connection each call ends at once with NotConnected. Running the event loop afterwards
// shows that nothing was queued to send either.
TEST(LumoDeviceCalls, EndNotConnectedAtOnceWithNothingSent)
{
    FakeLoudspeaker fake;
    ASSERT_TRUE(fake.listen());
    LumoDevice device;
    const auto gain = device.getInputGain();
    const auto set = device.setFilterMetaCoeffs({});
    const auto reset = device.resetFilter();
    EXPECT_TRUE(gain.isFinished());
    EXPECT_EQ(describe(gain), QStringLiteral("error:NotConnected"));
    EXPECT_EQ(describe(set), QStringLiteral("error:NotConnected"));
    EXPECT_EQ(describe(reset), QStringLiteral("error:NotConnected"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(fake.receivedDatagrams().isEmpty());
}

// The reply delay keeps the first set pending while the next calls are made. Only the older call
// to the same single value ends Superseded.
TEST_F(LumoFixture, ANewerSingleValueCallSupersedesThePendingOne)
{
    connectDevice();
    fake.setReplyDelay(50ms);
    const auto first = device->setInputGain(InputGain(-3.0f));
    const auto gain = device->getInputGain();
    const auto second = device->setInputGain(InputGain(-2.0f));
    EXPECT_EQ(resultOf(first), QStringLiteral("error:Superseded"));
    EXPECT_EQ(resultOf(second), QStringLiteral("ok"));
    // The read in between still returns -6, the first set's value, so that set did reach the fake
    // even though its future ended Superseded.
    EXPECT_EQ(resultOf(gain), QStringLiteral("-6"));
    // The later set's -2.0 is stored as -4.
    EXPECT_EQ(lumo.value(Fake::InputGain), -4);

    // Resetting all filters is one value too; resetting one filter is not.
    const auto resetAll = device->resetFilter();
    // Resetting one filter has its own target per index, so it neither supersedes nor is
    // superseded by a reset of all filters.
    const auto resetOne = device->resetFilter(1);
    const auto resetAllAgain = device->resetFilter();
    const auto resetOneAgain = device->resetFilter(1);
    EXPECT_EQ(resultOf(resetAll), QStringLiteral("error:Superseded"));
    EXPECT_EQ(resultOf(resetAllAgain), QStringLiteral("ok"));
    EXPECT_EQ(resultOf(resetOne), QStringLiteral("ok"));
    EXPECT_EQ(resultOf(resetOneAgain), QStringLiteral("ok"));
}

// Both getters use the same method, so whichever is issued later supersedes the other, whatever
// their order.
TEST_F(LumoFixture, TheInputAndItsRangeShareOneMethod)
{
    connectDevice();
    fake.setReplyDelay(50ms);
    lumo.setValue(Fake::SelectedInput, 2);
    const auto input = device->getSelectedInput();
    const auto range = device->getSelectableInputRange();
    EXPECT_EQ(resultOf(input), QStringLiteral("error:Superseded"));
    // With no range set on the fake, the range spans AnalogueRCA to AES3Sum.
    EXPECT_EQ(resultOf(range), QStringLiteral("AnalogueRCA..AES3Sum"));

    const auto rangeFirst = device->getSelectableInputRange();
    const auto inputSecond = device->getSelectedInput();
    EXPECT_EQ(resultOf(rangeFirst), QStringLiteral("error:Superseded"));
    // A stored 2 reads as AES3Left.
    EXPECT_EQ(resultOf(inputSecond), QStringLiteral("AES3Left"));
}

// Calls addressed by filter index all complete even while others are pending, whether they read or
// write and whatever the index.
TEST_F(LumoFixture, PerFilterCallsNeverSupersedeOneAnother)
{
    connectDevice();
    fake.setReplyDelay(50ms);
    // Filter n gets frequency 100 × (n + 1), so each read can be matched to its own filter.
    for (quint32 filter = 0; filter < 6; ++filter)
        lumo.setMetaRecord(
            Fake::sealed(Fake::MetaRecord{filter, 7, 100.0f * (filter + 1), 1.0f, 0.5f, 0}));

    QList<QFuture<LumoDevice::Result<BiquadMeta>>> reads;
    for (unsigned filter = 0; filter < 6; ++filter)
        reads.append(device->getFilterMetaCoeffs(filter));
    const auto writeA = device->setFilterMetaCoeffs({1, BiquadType::Notch, 60.0f, 4.0f, 0.0f});
    const auto writeB = device->setFilterMetaCoeffs({2, BiquadType::Notch, 50.0f, 4.0f, 0.0f});

    for (int filter = 0; filter < 6; ++filter)
        EXPECT_EQ(resultOf(reads[filter]),
                  QStringLiteral("%1:Peaking,%2,1,0.5").arg(filter).arg(100 * (filter + 1)));
    EXPECT_EQ(resultOf(writeA), QStringLiteral("ok"));
    EXPECT_EQ(resultOf(writeB), QStringLiteral("ok"));
    // The write to filter 2 reaches the fake even with the other calls pending.
    EXPECT_EQ(lumo.metaRecord(2).frequency, 50.0f);
}

TEST_F(LumoFixture, AnUnansweredCallEndsWithTimeoutAfterItsResends)
{
    // The value before the test is saved, and whether it was set at all, so the end of the test
    // can restore either case.
    const QByteArray previous = qgetenv("LUMO_DEFAULT_RETRY_ATTEMPTS");
    const bool wasSet = qEnvironmentVariableIsSet("LUMO_DEFAULT_RETRY_ATTEMPTS");
    // One resend, set before connecting.
    qputenv("LUMO_DEFAULT_RETRY_ATTEMPTS", "1");
    connectDevice();
    // Returning no reply makes the fake stay silent for this method only.
    fake.setMethod(Fake::Voicing, {4, 1},
                   [](const Ocp1::Command&) { return std::optional<FakeLoudspeaker::Reply>(); });
    EXPECT_EQ(resultOf(device->getVoicing()), QStringLiteral("error:Timeout"));
    // The first send plus one resend.
    EXPECT_EQ(fake.receivedCommandsTo(Fake::Voicing).size(), 2);
    // Restores the variable so later tests see the earlier value. The checks above are EXPECTs, so
    // this still runs when they fail.
    if (wasSet)
        qputenv("LUMO_DEFAULT_RETRY_ATTEMPTS", previous);
    else
        qunsetenv("LUMO_DEFAULT_RETRY_ATTEMPTS");
}

TEST_F(LumoFixture, APendingCallEndsWithConnectionLostWhenTheSessionGoes)
{
    connectDevice();
    // The delay keeps the read unanswered when the session ends.
    fake.setReplyDelay(200ms);
    const auto pending = device->getFilterMetaCoeffs(0);
    device->disconnectFromDevice();
    // A call still waiting when the session goes ends with ConnectionLost.
    EXPECT_EQ(describe(pending), QStringLiteral("error:ConnectionLost"));
}

} // namespace
