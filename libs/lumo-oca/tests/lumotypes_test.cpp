// The loudspeaker's value types: ranges, conversions, texts and encodings.

#include <fake_loudspeaker/fakelumoobjects.h>
#include <lumo-oca/lumotypes.h>

#include <oca/ocatypes.h>
#include <serialisation/structio.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace lumo_oca;

namespace {

// Writes value into a fresh byte array through a stream prepared by Ocp1::configureStream, so the
// bytes are exactly what the type's stream operator sends, and the checks can compare them with
// literal bytes.
template <typename T>
QByteArray encoded(const T& value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    Ocp1::configureStream(stream);
    stream << value;
    return bytes;
}

// Reads one T back under the same stream setup; a one-byte array here stands for a single received
// field.
template <typename T>
T decoded(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    Ocp1::configureStream(stream);
    T value;
    stream >> value;
    return value;
}

// Each case pairs a decibel input with the half-decibel step InputGain must hold after rounding
// and clamping.
struct GainCase
{
    float decibels;
    int halfdB;
};

class InputGainFromDecibels : public testing::TestWithParam<GainCase>
{};

// The float conversion must equal the stored step times 0.5, so a gain always reads back as a
// whole number of half decibels.
TEST_P(InputGainFromDecibels, RoundsHalvesAwayFromZeroAndClamps)
{
    const InputGain gain(GetParam().decibels);
    EXPECT_EQ(int(InputGain::HalfdB(gain)), GetParam().halfdB);
    EXPECT_FLOAT_EQ(float(gain), GetParam().halfdB * 0.5f);
}

// Worked cases: 12.3 dB is 24.6 half steps, clamped to the top step 24; 0.25 dB is 0.5 steps,
// rounded away from zero to 1 (and -0.25 to -1); -59.7 dB is -119.4, rounded to -119; -61 dB
// clamps to the bottom step -120. NaN gives 0, and infinities and the float extremes land on the
// two ends.
INSTANTIATE_TEST_SUITE_P(Table, InputGainFromDecibels,
                         testing::Values(GainCase{12.3f, 24}, GainCase{-60.0f, -120},
                                         GainCase{-61.0f, -120}, GainCase{0.25f, 1},
                                         GainCase{-0.25f, -1}, GainCase{-59.7f, -119},
                                         GainCase{-3.5f, -7}, GainCase{0.0f, 0},
                                         GainCase{std::numeric_limits<float>::quiet_NaN(), 0},
                                         GainCase{std::numeric_limits<float>::infinity(), 24},
                                         GainCase{-std::numeric_limits<float>::infinity(), -120},
                                         GainCase{std::numeric_limits<float>::max(), 24},
                                         GainCase{std::numeric_limits<float>::lowest(), -120}));

// A default gain is the lowest step, and steps given directly are clamped to the same -120 to 24
// range as decibels.
TEST(InputGain, FromHalfDecibelsClampsAndDefaultsToTheLowest)
{
    EXPECT_EQ(int(InputGain::HalfdB(InputGain())), -120);
    EXPECT_EQ(int(InputGain::HalfdB(InputGain(InputGain::HalfdB(-128)))), -120);
    EXPECT_EQ(int(InputGain::HalfdB(InputGain(InputGain::HalfdB(-119)))), -119);
    EXPECT_EQ(int(InputGain::HalfdB(InputGain(InputGain::HalfdB(25)))), 24);
    EXPECT_EQ(int(InputGain::HalfdB(InputGain(InputGain::HalfdB(127)))), 24);
}

// A received byte is read as a signed step and clamped: 0x7F (127) becomes 24 and 0x80 (-128)
// becomes -120. 0xF9 is -7, inside the range, and -3.5 dB encodes to that same byte.
TEST(InputGain, ReceivedBytesAreClamped)
{
    EXPECT_EQ(int(InputGain::HalfdB(decoded<InputGain>(QByteArray("\x7F", 1)))), 24);
    EXPECT_EQ(int(InputGain::HalfdB(decoded<InputGain>(QByteArray("\x80", 1)))), -120);
    EXPECT_EQ(int(InputGain::HalfdB(decoded<InputGain>(QByteArray("\xF9", 1)))), -7);
    EXPECT_EQ(encoded(InputGain(-3.5f)), QByteArray("\xF9", 1));
}

// One step is a tenth of a millisecond: 25 steps print as "2.5 ms" and 3 ms converts to 30 steps.
// Durations are kept between 0 and 100 steps, both when constructed and when received, so 0xFF
// reads as 100.
TEST(SignalDelay, ClampsAndWritesMilliseconds)
{
    using Steps = SignalDelay::Duration;
    EXPECT_EQ(SignalDelay().duration().count(), 0);
    EXPECT_EQ(SignalDelay(Steps(150)).duration().count(), 100);
    EXPECT_EQ(SignalDelay(Steps(-5)).duration().count(), 0);
    // The text always carries one decimal, including 0.0 and 10.0.
    EXPECT_EQ(SignalDelay(Steps(0)).toString(), QStringLiteral("0.0 ms"));
    EXPECT_EQ(SignalDelay(Steps(25)).toString(), QStringLiteral("2.5 ms"));
    EXPECT_EQ(SignalDelay(Steps(100)).toString(), QStringLiteral("10.0 ms"));
    EXPECT_EQ(SignalDelay(std::chrono::milliseconds(3)).duration().count(), 30);
    EXPECT_EQ(decoded<SignalDelay>(QByteArray("\xFF", 1)).duration().count(), 100);
    EXPECT_EQ(decoded<SignalDelay>(QByteArray("\x64", 1)).duration().count(), 100);
    EXPECT_EQ(decoded<SignalDelay>(QByteArray("\x19", 1)).duration().count(), 25);
    EXPECT_EQ(encoded(SignalDelay(Steps(25))), QByteArray("\x19", 1));
}

// All three driver calibrations clamp to -20 through 20, default to -20, and go on the wire as one
// signed byte (-3 as 0xFD).
TEST(GainCalibration, ClampsToTwentyEitherWay)
{
    EXPECT_EQ(int(static_cast<signed char>(WooferGainCal(-128))), -20);
    EXPECT_EQ(int(static_cast<signed char>(WooferGainCal(100))), 20);
    EXPECT_EQ(int(static_cast<signed char>(MidrangeGainCal(-19))), -19);
    EXPECT_EQ(int(static_cast<signed char>(TweeterGainCal(20))), 20);
    EXPECT_EQ(int(static_cast<signed char>(TweeterGainCal())), -20);
    EXPECT_EQ(encoded(TweeterGainCal(-3)), QByteArray("\xFD", 1));
}

// The encoded record ends with the four bytes of checksumOf after its fields, so a changed field
// or checksum rule changes the wire form. A record whose fields are all zero sums to 0.
TEST(BiquadRecords, CarryTheirChecksumOnTheWire)
{
    const BiquadMeta peaking{0, BiquadType::Peaking, 1000.0f, 1.0f, 0.0f};
    EXPECT_EQ(checksumOf(peaking), 0x151A8401u);
    EXPECT_EQ(encoded(peaking).toHex(),
              QByteArray("00000000000000074"
                         "47a00003f80000000000000151a8401"));
    EXPECT_EQ(checksumOf(BiquadMeta{0, BiquadType::Bypass, 0.0f, 0.0f, 0.0f}), 0u);
    EXPECT_EQ(checksumOf(BiquadDirect{}), 0u);

    // The direct form sends the index and then the five coefficients in constructor order, each as
    // four big-endian bytes, followed by the checksum.
    const BiquadDirect direct{1, -1.5f, 0.5f, 1.0f, 0.25f, 0.125f};
    EXPECT_EQ(checksumOf(direct), 0xADCCBAC1u);
    EXPECT_EQ(encoded(direct).toHex(),
              QByteArray("00000001bfc000003f0000003f8000003e8000003e000000adccbac1"));
}

// The fake loudspeaker sums on its own; both must agree on any record.
TEST(BiquadRecords, ChecksumAgreesWithTheLoudspeakers)
{
    // Indices reach quint32's maximum, and the values include NaN and a large frequency, so the
    // two checksum routines are compared on edge inputs as well as ordinary ones.
    for (quint32 index : {0u, 5u, 0xFFFFFFFFu}) {
        for (float value : {-12.5f, 0.001f, 20000.0f, std::nanf("")}) {
            const BiquadMeta meta{index, BiquadType::HighShelf, value, 0.7f, -value};
            EXPECT_EQ(checksumOf(meta),
                      FakeLumoObjects::checksum(
                          FakeLumoObjects::MetaRecord{index, 2, value, 0.7f, -value, 0}));
            const BiquadDirect direct{index, value, 0.5f, -value, 1.0f, value / 3};
            EXPECT_EQ(checksumOf(direct),
                      FakeLumoObjects::checksum(FakeLumoObjects::DirectRecord{
                          index, value, 0.5f, -value, 1.0f, value / 3, 0}));
        }
    }
}

// Even on a stream set to double precision, a direct record takes 28 bytes (seven four-byte
// fields), and the stream's precision setting stays as it was.
TEST(BiquadRecords, EncodingLeavesTheStreamsPrecision)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
    stream << BiquadDirect{};
    EXPECT_EQ(bytes.size(), 28);
    EXPECT_EQ(stream.floatingPointPrecision(), QDataStream::DoublePrecision);
}

// Snapshots and the emulated filter bank store direct filters in this form.
TEST(BiquadRecords, DirectFilterIsStoredWithItsNamedFields)
{
    // 0.1f is not exact in binary, so the stored JSON holds double(0.1f) rather than 0.1; only
    // that exact widening lets the round trip compare equal.
    const BiquadDirect filter{3, -1.5f, 0.5625f, 1.0f, 0.25f, 0.1f};
    // The saved value wraps the named fields under "content" beside a "version" of 0.
    const QJsonValue json = StructIO::ssJsonSave(filter, false);
    const QJsonObject expected{{QStringLiteral("content"),
                                QJsonObject{{QStringLiteral("index"), 3},
                                            {QStringLiteral("a1"), -1.5},
                                            {QStringLiteral("a2"), 0.5625},
                                            {QStringLiteral("b0"), 1.0},
                                            {QStringLiteral("b1"), 0.25},
                                            {QStringLiteral("b2"), double(0.1f)}}},
                               {QStringLiteral("version"), 0}};
    EXPECT_EQ(json, QJsonValue(expected));
    BiquadDirect fromJson;
    StructIO::ssJsonLoad(json, fromJson, false);
    EXPECT_EQ(fromJson, filter);

    // Binary: the version byte, then the index and the five coefficients in
    // four bytes each.
    const StructIO::Buffer binary = StructIO::ssSave(filter, false);
    // Unlike the big-endian wire form, this form is little-endian: index 3 is 03000000 and -1.5f
    // is 0000c0bf.
    EXPECT_EQ(binary.toQByteArray().toHex(),
              QByteArray("00"
                         "03000000"
                         "0000c0bf"
                         "0000103f"
                         "0000803f"
                         "0000803e"
                         "cdcccc3d"));
    BiquadDirect fromBinary;
    StructIO::BufferReader reader(binary);
    StructIO::ssLoad(reader, fromBinary, false);
    EXPECT_EQ(fromBinary, filter);

    // A list of them, as a profile keeps its filters; the index is signed.
    const QVector<BiquadDirect> filters{filter, invalidBiquadDirect()};
    const QJsonValue list = StructIO::ssJsonSave(filters, false);
    EXPECT_EQ(
        list[QStringLiteral("content")][1][QStringLiteral("content")][QStringLiteral("index")],
        QJsonValue(-1));
    QVector<BiquadDirect> fromList;
    StructIO::ssJsonLoad(list, fromList, false);
    EXPECT_EQ(fromList, filters);
}

// Records are equal only when every member matches: a gain of -1.0 against -1.5, or index 1
// against 2, is enough to tell them apart.
TEST(ValueTypes, CompareMemberByMember)
{
    EXPECT_EQ(BiquadMeta({1, BiquadType::Notch, 50.0f, 2.0f, -1.0f}),
              BiquadMeta({1, BiquadType::Notch, 50.0f, 2.0f, -1.0f}));
    EXPECT_NE(BiquadMeta({1, BiquadType::Notch, 50.0f, 2.0f, -1.0f}),
              BiquadMeta({1, BiquadType::Notch, 50.0f, 2.0f, -1.5f}));
    EXPECT_NE(BiquadDirect({1, 0.1f}), BiquadDirect({2, 0.1f}));
    EXPECT_EQ((InputRange{Input::AnalogueRCA, Input::AES3Sum}),
              (InputRange{Input::AnalogueRCA, Input::AES3Sum}));
    EXPECT_NE(DeviceFriendlyName(QStringLiteral("A")), DeviceFriendlyName(QStringLiteral("B")));
    // The invalid records are marked by the maximum index with every other member zero.
    EXPECT_EQ(invalidBiquadMeta().index, 0xFFFFFFFFu);
    EXPECT_EQ(invalidBiquadDirect(), (BiquadDirect{0xFFFFFFFF, 0, 0, 0, 0, 0}));
}

// A text goes out as a two-byte big-endian count and then its bytes: "Desk" as 0004 and four
// bytes, an empty text as 0000 alone. A single received byte is too short for a StringLength and
// reads as 0.
TEST(ValueTypes, TextsAreOcaStrings)
{
    EXPECT_EQ(encoded(DeviceFriendlyName(QStringLiteral("Desk"))).toHex(),
              QByteArray("00044465736b"));
    EXPECT_EQ(encoded(PairedControllerId(QString())).toHex(), QByteArray("0000"));
    EXPECT_EQ(encoded(StringLength{0x1234}).toHex(), QByteArray("1234"));
    EXPECT_EQ(decoded<StringLength>(QByteArray("\x01", 1)).value, 0);
}

// valueToKey gives null for a value without a key, such as 5 for Input, and SpeakerGroup has no
// keys. Encoded widths differ by enumeration: two bytes for Input, four for BiquadType and
// FilterProfileFlag, one signed byte for BassEqBand (Down1 is ff).
TEST(ValueTypes, EnumerationsAreKnownByKey)
{
    EXPECT_STREQ(QMetaEnum::fromType<Input>().valueToKey(4), "AES3Sum");
    EXPECT_EQ(QMetaEnum::fromType<Input>().valueToKey(5), nullptr);
    EXPECT_STREQ(QMetaEnum::fromType<BassEqBand>().valueToKey(-2), "Down2");
    EXPECT_STREQ(QMetaEnum::fromType<BiquadType>().valueToKey(-1), "DefinedByDirectCoefficients");
    EXPECT_STREQ(QMetaEnum::fromType<LedTestColour>().valueToKey(0x01FF00FF), "Violet");
    EXPECT_EQ(QMetaEnum::fromType<SpeakerGroup>().keyCount(), 0);
    EXPECT_EQ(encoded(Input::AES3Right).toHex(), QByteArray("0003"));
    EXPECT_EQ(encoded(BiquadType::NoUpdate).toHex(), QByteArray("fffffffe"));
    EXPECT_EQ(encoded(FilterProfileFlag::SonarworksZEL).toHex(), QByteArray("00000002"));
    EXPECT_EQ(encoded(BassEqBand::Down1).toHex(), QByteArray("ff"));
}

// The stored form of a biquad: every member a JSON number, coefficients
// widened from single precision; reading never fails.

TEST(BiquadStoredForm, MembersAsNumbers)
{
    // This form is the bare object, without the content and version wrapper. Floats are widened to
    // double, so -1.9f prints as -1.899999976158142, and the keys come out in sorted order.
    const QJsonValue stored = ssJsonSaveImpl(BiquadDirect{3, -1.9f, 0.9f, 1.0f, -1.9f, 0.7f});
    EXPECT_EQ(QJsonDocument(stored.toObject()).toJson(QJsonDocument::Compact),
              QByteArray(R"({"a1":-1.899999976158142,"a2":0.8999999761581421,"b0":1,)"
                         R"("b1":-1.899999976158142,"b2":0.699999988079071,"index":3})"));

    // Starting from all nines shows that loading overwrites every member.
    BiquadDirect read{9, 9, 9, 9, 9, 9};
    ssJsonLoadImpl(stored, read);
    EXPECT_EQ(read, (BiquadDirect{3, -1.9f, 0.9f, 1.0f, -1.9f, 0.7f}));
}

TEST(BiquadStoredForm, ReadsWhatIsMissingOrNoNumberAsZero)
{
    struct Case
    {
        const char* stored;
        BiquadDirect read;
    };
    // A missing member or one that is not a number reads as 0. A fractional index such as 1.5 also
    // gives 0, -1 gives 0xFFFFFFFF, and 1e300 overflows a float to infinity.
    const Case cases[] = {
        {R"({})", BiquadDirect{}},
        {R"({"index":2,"b0":1})", BiquadDirect{2, 0, 0, 1, 0, 0}},
        {R"({"index":"2","a1":"1","a2":true,"b0":null,"b1":[1],"b2":{}})", BiquadDirect{}},
        {R"({"index":1.5,"a1":0.1})", BiquadDirect{0, 0.1f, 0, 0, 0, 0}},
        {R"({"index":-1,"a1":1e300,"a2":-1e300})",
         BiquadDirect{0xFFFFFFFF, std::numeric_limits<float>::infinity(),
                      -std::numeric_limits<float>::infinity(), 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        BiquadDirect read{9, 9, 9, 9, 9, 9};
        ssJsonLoadImpl(QJsonDocument::fromJson(c.stored).object(), read);
        EXPECT_EQ(read, c.read);
    }

    // A JSON value that is not an object resets every member to zero instead of keeping the
    // previous values.
    BiquadDirect read{9, 9, 9, 9, 9, 9};
    ssJsonLoadImpl(QJsonValue(7), read);
    EXPECT_EQ(read, BiquadDirect{});
}

} // namespace
