// The loudspeaker's property-change notifications, decoded into the
// device's change signals.

#include "lumotestsupport.h"

#include <QStringList>

using namespace lumo_test;
using namespace lumo_oca;
using Fake = FakeLumoObjects;

namespace {

// Every change signal of a device, as "signal(value)" lines.
class Recorder : public QObject
{
public:
    // Connecting a receiver to a change signal also makes the device subscribe the object behind
    // it. Building a Recorder before connecting therefore leaves every listed object subscribed,
    // and the table rows need that to receive any notification at all.
    explicit Recorder(LumoDevice* device)
    {
        follow(device, &LumoDevice::inputGainChanged, "inputGainChanged");
        follow(device, &LumoDevice::selectedInputChanged, "selectedInputChanged");
        follow(device, &LumoDevice::biquadsMetaChanged, "biquadsMetaChanged");
        follow(device, &LumoDevice::biquadsDirectChanged, "biquadsDirectChanged");
        follow(device, &LumoDevice::biquadsProfileFlagChanged, "biquadsProfileFlagChanged");
        follow(device, &LumoDevice::reverseIdentifyChanged, "reverseIdentifyChanged");
        follow(device, &LumoDevice::voicingChanged, "voicingChanged");
        follow(device, &LumoDevice::bassEqBandChanged, "bassEqBandChanged");
        follow(device, &LumoDevice::deskEqBandChanged, "deskEqBandChanged");
        follow(device, &LumoDevice::presenceEqBandChanged, "presenceEqBandChanged");
        follow(device, &LumoDevice::trebleEqBandChanged, "trebleEqBandChanged");
        follow(device, &LumoDevice::signalDelayChanged, "signalDelayChanged");
        follow(device, &LumoDevice::outputModeChanged, "outputModeChanged");
        follow(device, &LumoDevice::friendlyNameChanged, "friendlyNameChanged");
        follow(device, &LumoDevice::pairedControllerChanged, "pairedControllerChanged");
        follow(device, &LumoDevice::speakerGroupChanged, "speakerGroupChanged");
        follow(device, &LumoDevice::rearLedEnableChanged, "rearLedEnableChanged");
        follow(device, &LumoDevice::frontLedBrightnessChanged, "frontLedBrightnessChanged");
        follow(device, &LumoDevice::frontLedModeChanged, "frontLedModeChanged");
        follow(device, &LumoDevice::sleepStateChanged, "sleepStateChanged");
    }

    // Lines are appended in arrival order. linesFor reads this list and clears it after each
    // notification.
    QStringList lines;

private:
    // T is deduced from the signal's single parameter, and text(value) needs a matching overload
    // in lumotestsupport.h or this does not compile.
    template <typename T>
    void follow(LumoDevice* device, void (LumoDevice::*signal)(T), const char* name)
    {
        // The Recorder is the context object, so the connection ends when it is destroyed. name
        // points at a string literal, which outlives the connection.
        connect(device, signal, this, [this, name](T value) {
            lines.append(QStringLiteral("%1(%2)").arg(QLatin1String(name), text(value)));
        });
    }
};

// One row of the table: a notification from emitter for property, with the value given as hex
// text, and the single line it should produce.
struct NotificationCase
{
    const char* name;
    OcaONo emitter;
    OcaPropertyID property;
    // The value is hex text rather than bytes, so rows can be written inline or built by metaHex
    // and directHex. An empty string sends no value bytes.
    QByteArray valueHex;
    QString expected; // empty: nothing is emitted
    // When true, the test appends the change-type bytes after the value. selectedInputMissingValue
    // turns this off, so its notification carries nothing at all.
    bool changeType = true;
};

// Lets gtest print a failing row by its name instead of dumping its bytes.
void PrintTo(const NotificationCase& c, std::ostream* out)
{
    *out << c.name;
}

// QDataStream writes big-endian by default, and SinglePrecision makes each float four bytes.
// Fields go out in the order listed, and that is the layout the decoder is checked against.
QByteArray metaHex(const Fake::MetaRecord& r)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << r.index << r.type << r.frequency << r.q << r.gain << r.checksum;
    return bytes.toHex();
}

// Same encoding as metaHex, for the coefficient record with its five floats.
QByteArray directHex(const Fake::DirectRecord& r)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << r.index << r.a1 << r.a2 << r.b0 << r.b1 << r.b2 << r.checksum;
    return bytes.toHex();
}

// Fake::sealed gives meta the checksum the decoder accepts, and the wrong-checksum rows change
// that checksum. A meta or direct record with a mismatched checksum is expected to come out as
// index 4294967295, that is 2^32 − 1, with every other field zero, instead of being dropped.
const Fake::MetaRecord meta = Fake::sealed(Fake::MetaRecord{5, 7, 1000.0f, 1.0f, -2.5f, 0});
const Fake::DirectRecord direct =
    Fake::sealed(Fake::DirectRecord{1, -1.5f, 0.5f, 1.0f, 0.25f, 0.125f, 0});

// Each table row runs on a fresh fixture, with a new fake, device and Recorder.
class Notifications : public LumoFixture, public testing::WithParamInterface<NotificationCase>
{
protected:
    // The lines the notification raised, told apart from those of later
    // ones by a marker notification sent behind it.
    QStringList linesFor(OcaONo emitter, OcaPropertyID property, const QByteArray& value)
    {
        // The marker is a paired-controller change whose payload must produce this line, sent
        // right behind the notification under test. Once it shows up, the earlier notification's
        // lines have been recorded, so a row that expects nothing is checked without a fixed wait.
        const QString marker = QStringLiteral("pairedControllerChanged(end)");
        fake.sendPropertyChanged(emitter, property, value);
        fake.sendPropertyChanged(Fake::PairedControllerId, {5, 1},
                                 QByteArray::fromHex("0003656e640001"));
        // EXPECT rather than ASSERT, because gtest's ASSERT needs a void function. On a timeout,
        // the lines gathered so far are still returned and compared.
        EXPECT_TRUE(waitFor([&] { return recorder->lines.contains(marker); }));
        QStringList lines = recorder->lines;
        // Drops the marker so only the notification's own lines remain. A row whose own line
        // equalled the marker would be hidden as well.
        lines.removeAll(marker);
        // Cleared so the next call starts from an empty list.
        recorder->lines.clear();
        return lines;
    }

    void SetUp() override
    {
        LumoFixture::SetUp();
        // Made after the base SetUp has created the device and before the test connects, so its
        // connections exist when the subscriptions are made.
        recorder = std::make_unique<Recorder>(device.get());
    }

    std::unique_ptr<Recorder> recorder;
};

TEST_P(Notifications, RaiseTheListedSignalsOnly)
{
    // Waits until all subscriptions are done, so the notification below is not sent before its
    // object is subscribed.
    connectDevice();
    const NotificationCase& c = GetParam();
    QByteArray value = QByteArray::fromHex(c.valueHex);
    if (c.changeType)
        value += QByteArray::fromHex("0001");
    // An empty expected string means no line. QStringList(QString()) would hold one empty entry
    // and never match.
    const QStringList expected = c.expected.isEmpty() ? QStringList() : QStringList(c.expected);
    EXPECT_EQ(linesFor(c.emitter, c.property, value), expected);
}

// Worked rows: inputGain0x90 sends 0x90, which as a signed byte is 144 − 256 = −112 half-dB steps.
// speakerGroupUnsigned sends 0xc8 and expects 200, so that byte is read unsigned. signalDelay150
// sends 0x96 = 150 and expects SignalDelay's text "10.0 ms". Rows named Unchecked expect a value
// without an enum key to pass through as its number. Rows with another property ID, or from an
// unknown object, expect no line.
INSTANTIATE_TEST_SUITE_P(
    Table, Notifications,
    testing::Values(
        NotificationCase{"inputGain0x90", Fake::InputGain, {5, 1}, "90", "inputGainChanged(-112)"},
        NotificationCase{"inputGain0x80", Fake::InputGain, {5, 1}, "80", "inputGainChanged(-120)"},
        NotificationCase{"inputGainOtherProperty", Fake::InputGain, {4, 1}, "01", ""},
        NotificationCase{"selectedInput2",
                         Fake::SelectedInput,
                         {4, 1},
                         "0002",
                         "selectedInputChanged(AES3Left)"},
        NotificationCase{"selectedInput7Unchecked",
                         Fake::SelectedInput,
                         {4, 1},
                         "0007",
                         "selectedInputChanged(7)"},
        NotificationCase{"selectedInputMissingValue",
                         Fake::SelectedInput,
                         {4, 1},
                         "",
                         "selectedInputChanged(AnalogueRCA)",
                         false},
        NotificationCase{
            "outputMode0Unchecked", Fake::OutputMode, {4, 1}, "0000", "outputModeChanged(0)"},
        NotificationCase{"outputModeProperty51", Fake::OutputMode, {5, 1}, "0001", ""},
        NotificationCase{
            "signalDelay150", Fake::SignalDelay, {5, 1}, "96", "signalDelayChanged(10.0 ms)"},
        NotificationCase{"bassDown2", Fake::BassEqBand, {5, 1}, "fe", "bassEqBandChanged(Down2)"},
        NotificationCase{"desk1Unchecked", Fake::DeskEqBand, {5, 1}, "01", "deskEqBandChanged(1)"},
        NotificationCase{
            "presenceDown1", Fake::PresenceEqBand, {5, 1}, "ff", "presenceEqBandChanged(Down1)"},
        NotificationCase{
            "treble5Unchecked", Fake::TrebleEqBand, {5, 1}, "05", "trebleEqBandChanged(5)"},
        NotificationCase{"voicing9Unchecked", Fake::Voicing, {4, 1}, "0009", "voicingChanged(9)"},
        NotificationCase{"biquadMeta",
                         Fake::Biquads,
                         {5, 1},
                         metaHex(meta),
                         "biquadsMetaChanged(5:Peaking,1000,1,-2.5)"},
        NotificationCase{"biquadMetaWrongChecksum",
                         Fake::Biquads,
                         {5, 1},
                         metaHex({5, 7, 1000.0f, 1.0f, -2.5f, meta.checksum + 1}),
                         "biquadsMetaChanged(4294967295:Bypass,0,0,0)"},
        NotificationCase{"biquadDirect",
                         Fake::Biquads,
                         {5, 3},
                         directHex(direct),
                         "biquadsDirectChanged(1:-1.5,0.5,1,0.25,0.125)"},
        NotificationCase{"biquadDirectWrongChecksum",
                         Fake::Biquads,
                         {5, 3},
                         directHex({1, -1.5f, 0.5f, 1.0f, 0.25f, 0.125f, 0}),
                         "biquadsDirectChanged(4294967295:0,0,0,0,0)"},
        NotificationCase{"biquadProfileFlag3Unchecked",
                         Fake::Biquads,
                         {5, 9},
                         "00000003",
                         "biquadsProfileFlagChanged(3)"},
        NotificationCase{"biquadProperty52", Fake::Biquads, {5, 2}, metaHex(meta), ""},
        NotificationCase{"sleeping", Fake::Sleep, {4, 1}, "0001", "sleepStateChanged(Sleeping)"},
        NotificationCase{"brightness0x012C",
                         Fake::FrontLedBrightness,
                         {4, 1},
                         "012c",
                         "frontLedBrightnessChanged(44)"},
        NotificationCase{
            "rearLed2Unchecked", Fake::RearLedEnable, {4, 1}, "0002", "rearLedEnableChanged(2)"},
        NotificationCase{"frontLedMode",
                         Fake::FrontLedMode,
                         {4, 1},
                         "0001",
                         "frontLedModeChanged(AccessibilityMode)"},
        NotificationCase{
            "reverseIdentifyOn", Fake::ReverseIdentify, {5, 1}, "01", "reverseIdentifyChanged(On)"},
        NotificationCase{"identifyTrigger", Fake::IdentifyTrigger, {5, 1}, "01", ""},
        NotificationCase{"factoryDefaults", Fake::FactoryDefaults, {4, 1}, "0001", ""},
        NotificationCase{
            "friendlyNameEmpty", Fake::FriendlyName, {5, 1}, "0000", "friendlyNameChanged()"},
        NotificationCase{
            "friendlyName", Fake::FriendlyName, {5, 1}, "0003414243", "friendlyNameChanged(ABC)"},
        NotificationCase{
            "speakerGroupUnsigned", Fake::SpeakerGroup, {5, 1}, "c8", "speakerGroupChanged(200)"},
        NotificationCase{"pairedController",
                         Fake::PairedControllerId,
                         {5, 1},
                         "00026869",
                         "pairedControllerChanged(hi)"},
        NotificationCase{"unknownObject", 0x12345678, {5, 1}, "01", ""},
        NotificationCase{"firmwareObject", 0x03050023, {1, 1}, "0000000100000000", ""}),
    [](const testing::TestParamInfo<NotificationCase>& info) {
        // Names each instance after its row, for example
        // Table/Notifications.RaiseTheListedSignalsOnly/inputGain0x90. gtest accepts only letters,
        // digits and underscores here.
        return std::string(info.param.name);
    });

// The loudspeaker reports changes made on it and through the device alike,
// each to the subscribers of its object.
TEST_F(LumoFixture, ChangesOnTheLoudspeakerReachTheSubscribedSignals)
{
    connectDevice();
    QList<InputGain> gains;
    QList<Voicing> voicings;
    // Context object for both lambdas. It is declared after the lists, so it is destroyed first
    // and cuts the connections while the captured lists still exist.
    QObject receiver;
    QObject::connect(device.get(), &LumoDevice::inputGainChanged, &receiver,
                     [&](InputGain gain) { gains.append(gain); });
    QObject::connect(device.get(), &LumoDevice::voicingChanged, &receiver,
                     [&](Voicing voicing) { voicings.append(voicing); });
    // Only these two signals have receivers, so exactly two objects are subscribed once both
    // requests have gone out.
    ASSERT_TRUE(waitFor([&] { return fake.subscribedObjects().size() == 2; }));

    // A change made on the loudspeaker side: −20 half-dB steps come back as the same InputGain.
    lumo.changeValue(Fake::InputGain, -20);
    ASSERT_TRUE(waitFor([&] { return !gains.isEmpty(); }));
    EXPECT_EQ(gains, QList<InputGain>{InputGain(InputGain::HalfdB(-20))});

    // A change made through the device is notified back as well.
    EXPECT_EQ(resultOf(device->setVoicing(Voicing::Ext)), QStringLiteral("ok"));
    ASSERT_TRUE(waitFor([&] { return !voicings.isEmpty(); }));
    EXPECT_EQ(voicings, QList<Voicing>{Voicing::Ext});

    // Not subscribed: the loudspeaker stays silent about it.
    lumo.changeValue(Fake::Sleep, 1);
    // Absence cannot be waited for, so settle runs a round trip first. The two notifications
    // counted are those of the gain and voicing changes.
    settle();
    EXPECT_EQ(lumo.notificationsSent().size(), 2);
}

// The filter bank is subscribed as one object: a receiver of one of its
// signals brings the notifications of the other two.
TEST_F(LumoFixture, OneFilterBankSignalBringsAllThree)
{
    connectDevice();
    QStringList lines;
    QObject receiver;
    QObject::connect(device.get(), &LumoDevice::biquadsMetaChanged, &receiver,
                     [&](const BiquadMeta& b) { lines.append(QStringLiteral("meta ") + text(b)); });
    // Only the meta signal has a receiver at this point, yet the whole Biquads object gets
    // subscribed.
    ASSERT_TRUE(waitFor([&] { return fake.subscribedObjects().contains(Fake::Biquads); }));

    QStringList others;
    // Connecting the other two signals later needs no new subscription, and their lambdas still
    // receive the notifications.
    QObject::connect(device.get(), &LumoDevice::biquadsDirectChanged, &receiver,
                     [&](const BiquadDirect& b) { others.append(text(b)); });
    QObject::connect(device.get(), &LumoDevice::biquadsProfileFlagChanged, &receiver,
                     [&](FilterProfileFlag f) { others.append(text(f)); });
    // Sent meta, then direct, then flag. Once both later ones have arrived, the meta line, which
    // went out first, is expected to be there already.
    lumo.changeMetaRecord(meta);
    lumo.changeDirectRecord(direct);
    lumo.changeProfileFlag(1);
    ASSERT_TRUE(waitFor([&] { return others.size() == 2; }));
    EXPECT_EQ(lines, QStringList{QStringLiteral("meta 5:Peaking,1000,1,-2.5")});
    EXPECT_EQ(
        others,
        (QStringList{QStringLiteral("1:-1.5,0.5,1,0.25,0.125"), QStringLiteral("SonarworksPure")}));
}

} // namespace
