/*
 * Tests BiquadsSettings in two layers. The first covers the pure conversions between the feature's
 * BandParameter and the wire BiquadMeta, including the defaults for NaN fields and the clamping of
 * frequencies. The second runs the feature against a fake loudspeaker: device.fake() records
 * received commands and can hold replies, device.lumo() holds records, triggers and notifications,
 * and log captures lines. A wire test usually clears received commands, takes nextCallId() before
 * the call so its call lines can be matched, and waits for the future. It then checks the commands
 * sent to the Biquads object, the log lines in order, and any retries or cancellation.
 */
#include "featuretest.h"

#include <L03-features/DeviceFeatures/biquadssettings.h>

#include <common/projectbuildinfo.h>

#include <QDataStream>
#include <QSignalSpy>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace feature_test;
using DeviceFeatures::BiquadsSettings;
using DeviceFeatures::IBiquadsSettings;
using IBiquadsSettingsData::BandParameter;
using lumo_oca::BiquadDirect;
using lumo_oca::BiquadMeta;
using lumo_oca::BiquadType;
using testing::ElementsAre;
using Fake = FakeLumoObjects;

namespace IBiquadsSettingsData {
// Lets gtest print a band in failure messages instead of raw bytes. Argument-dependent lookup
// finds it only because it sits in the type's own namespace.
void PrintTo(const BandParameter& band, std::ostream* out)
{
    *out << "{" << band.index << ", " << (band.enabled ? "enabled" : "disabled") << ", type "
         << int(band.type) << ", f " << band.f << ", g " << band.g << ", q " << band.q << "}";
}
} // namespace IBiquadsSettingsData

namespace lumo_oca {
// Same for BiquadMeta. The type is cast to qint32 so it prints as a number.
void PrintTo(const BiquadMeta& biquad, std::ostream* out)
{
    *out << "{" << biquad.index << ", type " << qint32(biquad.type) << ", " << biquad.frequency
         << " Hz, q " << biquad.q << ", " << biquad.gain << " dB}";
}
} // namespace lumo_oca

namespace {

// NaN and infinity feed the conversion cases that check default substitution and frequency
// clamping.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// Compares every field with ==, so a NaN field never matches. The NaN cases expect plain numbers,
// so a NaN left in a result fails.
bool sameBand(const BandParameter& a, const BandParameter& b)
{
    return a.index == b.index && a.enabled == b.enabled && a.type == b.type && a.f == b.f &&
        a.g == b.g && a.q == b.q;
}

// As a matcher, a mismatch is reported with both bands printed through PrintTo.
MATCHER_P(IsBand, expected, "")
{
    return sameBand(arg, expected);
}

// Field-by-field equality for the wire record, with the same NaN rule as sameBand.
bool sameBiquad(const BiquadMeta& a, const BiquadMeta& b)
{
    return a.index == b.index && a.type == b.type && a.frequency == b.frequency && a.q == b.q &&
        a.gain == b.gain;
}

MATCHER_P(IsBiquad, expected, "")
{
    return sameBiquad(arg, expected);
}

// Turns expected parameter bytes, written as hex text, into the QByteArray form the fake records.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// The conversions, no loudspeaker needed.

TEST(BandDefaults, FrequencyOctavesFromFiftyHeldAtTheEnds)
{
    // The default frequency is 50 doubled once per index, with the index clamped to 0..5. Index 3
    // gives 50 times 8 = 400. -1 and INT_MIN stay at 50, while 6, 9 and INT_MAX stop at 1600.
    const std::vector<std::pair<int, quint32>> cases{{0, 50},
                                                     {1, 100},
                                                     {2, 200},
                                                     {3, 400},
                                                     {4, 800},
                                                     {5, 1600},
                                                     {-1, 50},
                                                     {6, 1600},
                                                     {9, 1600},
                                                     {std::numeric_limits<int>::min(), 50},
                                                     {std::numeric_limits<int>::max(), 1600}};
    // Streaming the index makes a failing case name itself.
    for (const auto& [index, frequency] : cases)
        EXPECT_EQ(BandParameter::defaultF(index), frequency) << index;
}

TEST(BandDefaults, QOfEachType)
{
    using namespace IBiquadsSettingsData;
    // Shelves and both pass filters default to q 1. Peak, Other and numbers outside the enum such
    // as 6 and -1 default to 4.
    const std::vector<std::pair<qint32, float>> cases{
        {LowShelf, 1.0f}, {Peak, 4.0f},  {HighShelf, 1.0f}, {HighPass, 1.0f},
        {LowPass, 1.0f},  {Other, 4.0f}, {6, 4.0f},         {-1, 4.0f}};
    for (const auto& [type, q] : cases)
        EXPECT_EQ(BandParameter::defaultQ(FilterTypes(type)), q) << type;
}

// One conversion case: name becomes the test's name, band is the input and sent is the BiquadMeta
// expected.
struct ToBiquadCase
{
    const char* name;
    BandParameter band;
    BiquadMeta sent;
};

class BandToBiquad : public testing::TestWithParam<ToBiquadCase>
{};

// IsBiquad checks each field, so a swapped q and gain is caught.
TEST_P(BandToBiquad, Converted)
{
    EXPECT_THAT(BiquadsSettings::toBiquadMeta(GetParam().band), IsBiquad(GetParam().sent));
}

using namespace IBiquadsSettingsData;

// Index, frequency, q and gain carry over, but the field order differs: bands list gain before q,
// and biquads list q before gain. A disabled band, Other, or a type outside the enum goes out as
// Bypass and keeps its numbers. Index -1 goes out as its 32-bit pattern 4294967295. The largest
// frequency, 4294967295, becomes the nearest float, 4294967296.
INSTANTIATE_TEST_SUITE_P(
    Bands, BandToBiquad,
    testing::Values(ToBiquadCase{"peak",
                                 {2, true, Peak, 400, -3.0f, 1.5f},
                                 {2, BiquadType::Peaking, 400.0f, 1.5f, -3.0f}},
                    ToBiquadCase{"lowShelf",
                                 {1, true, LowShelf, 80, 2.0f, 0.7f},
                                 {1, BiquadType::LowShelf, 80.0f, 0.7f, 2.0f}},
                    ToBiquadCase{"highShelf",
                                 {5, true, HighShelf, 8000, -1.0f, 1.0f},
                                 {5, BiquadType::HighShelf, 8000.0f, 1.0f, -1.0f}},
                    ToBiquadCase{"highPassIsFourThere",
                                 {0, true, HighPass, 80, 0.0f, 1.0f},
                                 {0, BiquadType::HighPass, 80.0f, 1.0f, 0.0f}},
                    ToBiquadCase{"lowPassIsThreeThere",
                                 {0, true, LowPass, 80, 0.0f, 1.0f},
                                 {0, BiquadType::LowPass, 80.0f, 1.0f, 0.0f}},
                    ToBiquadCase{"disabledKeepsItsValues",
                                 {3, false, Peak, 1000, 6.0f, 2.0f},
                                 {3, BiquadType::Bypass, 1000.0f, 2.0f, 6.0f}},
                    ToBiquadCase{"disabledShelf",
                                 {4, false, LowShelf, 60, 0.0f, 1.0f},
                                 {4, BiquadType::Bypass, 60.0f, 1.0f, 0.0f}},
                    ToBiquadCase{"otherEnabledIsBypass",
                                 {4, true, Other, 300, 1.0f, 4.0f},
                                 {4, BiquadType::Bypass, 300.0f, 4.0f, 1.0f}},
                    ToBiquadCase{"typeOutsideIsBypass",
                                 {4, true, FilterTypes(9), 300, 1.0f, 4.0f},
                                 {4, BiquadType::Bypass, 300.0f, 4.0f, 1.0f}},
                    ToBiquadCase{"negativeIndexAsItsPattern",
                                 {-1, true, Peak, 100, 0.0f, 1.0f},
                                 {4294967295u, BiquadType::Peaking, 100.0f, 1.0f, 0.0f}},
                    ToBiquadCase{"largestFrequencyNearestFloat",
                                 {0, true, Peak, 4294967295u, 0.0f, 1.0f},
                                 {0, BiquadType::Peaking, 4294967296.0f, 1.0f, 0.0f}}),
    [](const testing::TestParamInfo<ToBiquadCase>& info) { return std::string(info.param.name); });

// The reverse case: received is the BiquadMeta from the loudspeaker and band is the expected
// result.
struct ToBandCase
{
    const char* name;
    BiquadMeta received;
    BandParameter band;
};

class BiquadToBand : public testing::TestWithParam<ToBandCase>
{};

TEST_P(BiquadToBand, Converted)
{
    // Runs toBandParameter on each received record.
    EXPECT_THAT(BiquadsSettings::toBandParameter(GetParam().received), IsBand(GetParam().band));
}

// The five filter types read back as themselves. Notch, BandPass, AllPass, NoUpdate, direct
// coefficients, the type count and unknown numbers read as enabled Other, and Bypass reads as
// disabled Other. NaN fields take defaults: frequency from defaultF of the index (3 gives 400, 9
// gives 1600, and the pattern 4294967295 reads as index -1 and gives 50), q from defaultQ of the
// type, and gain 0. Frequencies are cut toward zero (1234.9 becomes 1234), negatives become 0, and
// 2^32 and above, infinity included, become 4294967295. invalidBiquadMeta reads as index -1,
// disabled, Other, all zeros.
INSTANTIATE_TEST_SUITE_P(
    Biquads, BiquadToBand,
    testing::Values(ToBandCase{"peaking",
                               {2, BiquadType::Peaking, 400.0f, 1.5f, -3.0f},
                               {2, true, Peak, 400, -3.0f, 1.5f}},
                    ToBandCase{"lowShelf",
                               {0, BiquadType::LowShelf, 50.0f, 1.0f, 1.0f},
                               {0, true, LowShelf, 50, 1.0f, 1.0f}},
                    ToBandCase{"highShelf",
                               {0, BiquadType::HighShelf, 50.0f, 1.0f, 1.0f},
                               {0, true, HighShelf, 50, 1.0f, 1.0f}},
                    ToBandCase{"lowPassIsFourHere",
                               {0, BiquadType::LowPass, 50.0f, 1.0f, 1.0f},
                               {0, true, LowPass, 50, 1.0f, 1.0f}},
                    ToBandCase{"highPassIsThreeHere",
                               {0, BiquadType::HighPass, 50.0f, 1.0f, 1.0f},
                               {0, true, HighPass, 50, 1.0f, 1.0f}},
                    ToBandCase{"bypassIsDisabledOther",
                               {1, BiquadType::Bypass, 500.0f, 2.0f, 3.0f},
                               {1, false, Other, 500, 3.0f, 2.0f}},
                    ToBandCase{"notchIsEnabledOther",
                               {1, BiquadType::Notch, 500.0f, 2.0f, 3.0f},
                               {1, true, Other, 500, 3.0f, 2.0f}},
                    ToBandCase{"bandPass",
                               {1, BiquadType::BandPass, 500.0f, 2.0f, 3.0f},
                               {1, true, Other, 500, 3.0f, 2.0f}},
                    ToBandCase{"allPass",
                               {1, BiquadType::AllPass, 500.0f, 2.0f, 3.0f},
                               {1, true, Other, 500, 3.0f, 2.0f}},
                    ToBandCase{"noUpdate",
                               {1, BiquadType::NoUpdate, 500.0f, 2.0f, 3.0f},
                               {1, true, Other, 500, 3.0f, 2.0f}},
                    ToBandCase{"direct",
                               {1, BiquadType::DefinedByDirectCoefficients, 500.0f, 2.0f, 3.0f},
                               {1, true, Other, 500, 3.0f, 2.0f}},
                    ToBandCase{"typeCount",
                               {1, BiquadType::FilterTypesCount, 500.0f, 2.0f, 3.0f},
                               {1, true, Other, 500, 3.0f, 2.0f}},
                    ToBandCase{"unknownType",
                               {1, BiquadType(77), 500.0f, 2.0f, 3.0f},
                               {1, true, Other, 500, 3.0f, 2.0f}},
                    ToBandCase{"peakingAllNaN",
                               {3, BiquadType::Peaking, nan, nan, nan},
                               {3, true, Peak, 400, 0.0f, 4.0f}},
                    ToBandCase{"lowShelfAllNaN",
                               {5, BiquadType::LowShelf, nan, nan, nan},
                               {5, true, LowShelf, 1600, 0.0f, 1.0f}},
                    ToBandCase{"frequencyNaN",
                               {1, BiquadType::Peaking, nan, 2.0f, 3.0f},
                               {1, true, Peak, 100, 3.0f, 2.0f}},
                    ToBandCase{"qNaN",
                               {1, BiquadType::HighShelf, 700.0f, nan, 3.0f},
                               {1, true, HighShelf, 700, 3.0f, 1.0f}},
                    ToBandCase{"gainNaN",
                               {1, BiquadType::Peaking, 700.0f, 2.0f, nan},
                               {1, true, Peak, 700, 0.0f, 2.0f}},
                    ToBandCase{"frequencyNaNBeyondTheBands",
                               {9, BiquadType::Peaking, nan, 2.0f, 3.0f},
                               {9, true, Peak, 1600, 3.0f, 2.0f}},
                    ToBandCase{"frequencyNaNNegativeIndex",
                               {4294967295u, BiquadType::Peaking, nan, 2.0f, 3.0f},
                               {-1, true, Peak, 50, 3.0f, 2.0f}},
                    ToBandCase{"frequencyTruncated",
                               {1, BiquadType::Peaking, 1234.9f, 2.0f, 3.0f},
                               {1, true, Peak, 1234, 3.0f, 2.0f}},
                    ToBandCase{"frequencyNegative",
                               {1, BiquadType::Peaking, -1.0f, 2.0f, 3.0f},
                               {1, true, Peak, 0, 3.0f, 2.0f}},
                    ToBandCase{"frequencyInfinite",
                               {1, BiquadType::Peaking, infinity, 2.0f, 3.0f},
                               {1, true, Peak, 4294967295u, 3.0f, 2.0f}},
                    ToBandCase{"frequencyMinusInfinity",
                               {1, BiquadType::Peaking, -infinity, 2.0f, 3.0f},
                               {1, true, Peak, 0, 3.0f, 2.0f}},
                    ToBandCase{"frequencyBeyond32Bits",
                               {1, BiquadType::Peaking, 5e9f, 2.0f, 3.0f},
                               {1, true, Peak, 4294967295u, 3.0f, 2.0f}},
                    ToBandCase{"frequencyTwoToThe32",
                               {1, BiquadType::Peaking, 4294967296.0f, 2.0f, 3.0f},
                               {1, true, Peak, 4294967295u, 3.0f, 2.0f}},
                    ToBandCase{"checksumFailed",
                               lumo_oca::invalidBiquadMeta(),
                               {-1, false, Other, 0, 0.0f, 0.0f}}),
    [](const testing::TestParamInfo<ToBandCase>& info) { return std::string(info.param.name); });

// Through the loudspeaker.

class BiquadsTest : public FeatureTest<BiquadsSettings>
{
protected:
    // Waits until the feature has subscribed to the Biquads object on the fake. The notification
    // tests assert this first so that their record changes reach the feature.
    bool subscribed() const
    {
        return waitFor([&] { return device.fake().subscribedObjects().contains(Fake::Biquads); });
    }

    // Keeps only the commands for the Biquads object and one method, in arrival order. Tests that
    // count sends clear the received list first so setup traffic is left out.
    QList<Ocp1::Command> commandsTo(OcaMethodID method) const
    {
        QList<Ocp1::Command> commands;
        for (const Ocp1::Command& command : device.fake().receivedCommands()) {
            if (command.targetONo == Fake::Biquads && command.methodId == method)
                commands.append(command);
        }
        return commands;
    }

    // Counts captured log lines that contain part; the retry tests use it to count repeated lines.
    int countLines(const char* part) const
    {
        const std::vector<std::string> lines = log.messages();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [part](const std::string& line) { return contains(line, part); }));
    }

    // A record whose values follow from the filter number, so each result can be matched to its
    // read. Filter 25 gives a1 = -1 - 25/100 = -1.25 and b0 = 25; filter 4 gives a1 -1.04 and b0
    // 4.
    static Fake::DirectRecord directOf(quint32 filter)
    {
        return Fake::sealed(Fake::DirectRecord{filter, -1.0f - float(filter) / 100.0f, 0.25f,
                                               float(filter), 0.5f, 0.125f, 0});
    }

    // Holds the loudspeaker's answers back until the reads of the whole bank
    // are out, then lets them go together, however slowly a loaded machine
    // sends the reads: a feature that waited for one answer before the next
    // read would never finish.
    void answerOnceTheWholeBankIsRead()
    {
        // Reads received before the hold are counted first, so the release waits for 20 new ones,
        // one per filter of the bank.
        const int readsBefore = commandsTo(OcaMethodID{5, 3}).size();
        device.fake().holdReplies();
        QObject::connect(&device.fake(), &FakeLoudspeaker::commandReceived, &bankReads,
                         [this, readsBefore](const Ocp1::Command&) {
                             // Every received command rechecks the count. When it reaches exactly
                             // readsBefore + 20, all held replies go out at once.
                             if (commandsTo(OcaMethodID{5, 3}).size() == readsBefore + 20)
                                 device.fake().releaseReplies();
                         });
    }

    // Ends before the device: commands sent while the fixture is taken down
    // reach nothing of the test.
    QObject bankReads;
};

// The name list is the interface's name followed by the feature's own, and names() through the
// base interface returns the same list. The meta-object chain puts BiquadsSettings directly under
// IBiquadsSettings. The feature subscribes on creation.
TEST_F(BiquadsTest, NamesAndClass)
{
    EXPECT_EQ(BiquadsSettings::GetNames(),
              (QStringList{QStringLiteral("IBiquadsSettings"), QStringLiteral("BiquadsSettings")}));
    EXPECT_EQ(IBiquadsSettings::GetNames(), QStringList{QStringLiteral("IBiquadsSettings")});
    EXPECT_EQ(static_cast<const IDeviceFeature&>(*feature).names(), BiquadsSettings::GetNames());
    EXPECT_EQ(BiquadsSettings::staticMetaObject.superClass(), &IBiquadsSettings::staticMetaObject);
    EXPECT_TRUE(subscribed());
}

// Setting one band sends a single method {5, 2} command with six parameters. The payload bytes are
// fixed, so any change in the encoding shows up.
TEST_F(BiquadsTest, BandWrittenOnTheWire)
{
    device.fake().clearReceived();
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<bool> future =
        feature->setFilterMetaCoeffs(BandParameter{2, true, Peak, 400, -3.0f, 1.5f});
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> sent = commandsTo(OcaMethodID{5, 2});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).parameters.count, 6);
    EXPECT_EQ(sent.at(0).parameters.data.toHex(),
              QByteArray("000000020000000743c800003fc00000c0400000d2b443d1"));

    // The call line logs the BiquadMeta built from the band: the type as number and name, and
    // floats to six decimals.
    const std::string call = "setFilterMetaCoeffs(BiquadMeta(2, BiquadType(7, Peaking), "
                             "400.000000, 1.500000, -3.000000))";
    // With notification lines removed, the three lines must appear in this order. Unlike the bank
    // commands, no "going to return result" line follows.
    EXPECT_THAT(linesWithoutNotifications(),
                ElementsAre(callLine(id, call + " call"),
                            callLine(id, call + " finished with result: success"),
                            "Command: Set band parameter. Reply got from oca lib"));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_BiquadsSettings")));
}

TEST_F(BiquadsTest, BandReadWithoutCommandLine)
{
    // Notch becomes enabled Other and 1234.9 Hz is cut to 1234 in the result, while the logged
    // result still shows the raw float 1234.900024.
    device.lumo().setMetaRecord(
        Fake::sealed(Fake::MetaRecord{3, qint32(BiquadType::Notch), 1234.9f, 2.0f, -1.5f, 0}));
    device.fake().clearReceived();
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<BandParameter> future = feature->getFilterMetaCoeffs(3);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_THAT(future.result(), IsBand(BandParameter{3, true, Other, 1234, -1.5f, 2.0f}));

    EXPECT_THAT(log.messages(),
                ElementsAre(callLine(id, "getFilterMetaCoeffs(3) call"),
                            callLine(id,
                                     "getFilterMetaCoeffs(3) finished with result: "
                                     "BiquadMeta(3, BiquadType(6, Notch), 1234.900024, "
                                     "2.000000, -1.500000)"),
                            "Command: Get band. Reply got from oca lib",
                            "... going to return result"));
    // The two call lines are logged at Debug and the reply and return lines at Verb.
    EXPECT_THAT(log.severities(),
                ElementsAre(Logging::Debug, Logging::Debug, Logging::Verb, Logging::Verb));
}

// Index -1 goes out as its four-byte pattern, and the result still carries -1.
TEST_F(BiquadsTest, NegativeBandIndexGoesOutAsItsPattern)
{
    device.fake().clearReceived();
    const LoggedOcaCalls::CallId id = nextCallId();

    // The loudspeaker's answer for that filter is a record like any other.
    const QFuture<BandParameter> future = feature->getFilterMetaCoeffs(-1);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result().index, -1);

    const QList<Ocp1::Command> sent = commandsTo(OcaMethodID{5, 1});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).parameters.data, hex("ffffffff"));
    EXPECT_EQ(log.messages().at(0), callLine(id, "getFilterMetaCoeffs(-1) call"));
}

TEST_F(BiquadsTest, BandWithWrongChecksumIsNoReading)
{
    // With every checksum wrong, the method {5, 1} read is tried three times and then canceled.
    // Each attempt logs the invalid meta as its result, and no reply line is ever logged. The
    // 20-second wait leaves room for the pauses between attempts.
    device.lumo().setWrongChecksum(true);
    const QFuture<BandParameter> future = feature->getFilterMetaCoeffs(2);
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_TRUE(future.isCanceled());

    EXPECT_EQ(commandsTo(OcaMethodID{5, 1}).size(), 3);
    EXPECT_EQ(countLines("getFilterMetaCoeffs(2) finished with result: BiquadMeta(4294967295, "
                         "BiquadType(0, Bypass), 0.000000, 0.000000, 0.000000)"),
              3);
    EXPECT_EQ(countLines("Reply got from oca lib"), 0);
}

// One flag case: the flag set, the qint32 expected on the wire, and its logged form.
struct FlagWrite
{
    IBiquadsSettings::ProfileFlag flag;
    qint32 sent;
    const char* logged;
};

class BiquadsFlagWrite : public BiquadsTest, public testing::WithParamInterface<FlagWrite>
{};

TEST_P(BiquadsFlagWrite, MappedOnTheWire)
{
    const FlagWrite& c = GetParam();
    // The stored flag starts at the opposite value, so the later profileFlag check proves the
    // write changed it.
    device.lumo().setProfileFlag(c.sent == 0 ? 1 : 0);
    device.fake().clearReceived();
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<bool> future = feature->setFilterProfileFlag(c.flag);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());
    EXPECT_EQ(device.lumo().profileFlag(), c.sent);

    const QList<Ocp1::Command> sent = commandsTo(OcaMethodID{5, 10});
    ASSERT_EQ(sent.size(), 1);
    QByteArray expected;
    // The expected payload is the qint32 written by a QDataStream, in its default big-endian
    // order.
    QDataStream(&expected, QIODevice::WriteOnly) << c.sent;
    EXPECT_EQ(sent.at(0).parameters.data, expected);

    const std::string call = std::string("setFilterProfileFlag(") + c.logged + ")";
    EXPECT_THAT(linesWithoutNotifications(),
                ElementsAre(callLine(id, call + " call"),
                            callLine(id, call + " finished with result: success"),
                            "Command: Set filter profile flag. Reply got from oca lib",
                            "... going to return result"));
}

// SoundID goes out as 1 and Advance as 0. A flag outside the enum (7) also goes out as 1.
INSTANTIATE_TEST_SUITE_P(
    Flags, BiquadsFlagWrite,
    testing::Values(FlagWrite{IBiquadsSettings::SoundID, 1, "FilterProfileFlag(1, SonarworksPure)"},
                    FlagWrite{IBiquadsSettings::Advance, 0, "FilterProfileFlag(0, User)"},
                    FlagWrite{IBiquadsSettings::ProfileFlag(7), 1,
                              "FilterProfileFlag(1, SonarworksPure)"}),
    [](const testing::TestParamInfo<FlagWrite>& info) {
        // Naming each instance by its flag number keeps the generated test names unique.
        return "flag" + std::to_string(int(info.param.flag));
    });

class BiquadsFlagRead
    : public BiquadsTest,
      public testing::WithParamInterface<std::pair<qint32, IBiquadsSettings::ProfileFlag>>
{};

// Reading back, only 0 maps to Advance; 1 and 2 both map to SoundID.
TEST_P(BiquadsFlagRead, OnlyUserReadsAsAdvance)
{
    device.lumo().setProfileFlag(GetParam().first);
    const QFuture<IBiquadsSettings::ProfileFlag> future = feature->getFilterProfileFlag();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), GetParam().second);
    EXPECT_TRUE(contains(log.messages().at(0), "getFilterProfileFlag() call"));
    // The third line is the reply line, after the two call lines.
    EXPECT_EQ(log.messages().at(2), "Command: Get filter profile flag. Reply got from oca lib");
}

INSTANTIATE_TEST_SUITE_P(Flags, BiquadsFlagRead,
                         testing::Values(std::make_pair(0, IBiquadsSettings::Advance),
                                         std::make_pair(1, IBiquadsSettings::SoundID),
                                         std::make_pair(2, IBiquadsSettings::SoundID)));

// Each flag change from the loudspeaker is relayed as filterProfileFlagChanged only after its
// notification line is logged: the log holds 1, 2 and 3 lines at the three emissions. 2 and 7 both
// relay as SoundID. 7 is logged at Warn as out of range.
TEST_F(BiquadsTest, NotifiedFlagsRelayedAfterTheirLines)
{
    ASSERT_TRUE(subscribed());
    log.clear();
    std::vector<IBiquadsSettings::ProfileFlag> emitted;
    std::vector<std::size_t> linesAtEmission;
    QObject::connect(feature.get(), &IBiquadsSettings::filterProfileFlagChanged,
                     [&](IBiquadsSettings::ProfileFlag flag) {
                         emitted.push_back(flag);
                         // The log size is taken inside the slot, at the moment of emission.
                         linesAtEmission.push_back(log.messages().size());
                     });
    const LoggedOcaCalls::CallId id = nextCallId();

    for (const qint32 flag : {0, 2, 7})
        device.lumo().changeProfileFlag(flag);
    ASSERT_TRUE(waitFor([&] { return emitted.size() == 3; }));

    EXPECT_THAT(emitted,
                ElementsAre(IBiquadsSettings::Advance, IBiquadsSettings::SoundID,
                            IBiquadsSettings::SoundID));
    EXPECT_THAT(linesAtEmission, ElementsAre(1u, 2u, 3u));
    EXPECT_THAT(
        log.messages(),
        ElementsAre(notificationLine(id, "biquadsProfileFlagChanged(FilterProfileFlag(0, User))"),
                    notificationLine(
                        id + 1, "biquadsProfileFlagChanged(FilterProfileFlag(2, SonarworksZEL))"),
                    notificationLine(
                        id + 2, "biquadsProfileFlagChanged(FilterProfileFlag(7, out-of-range))")));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug, Logging::Debug, Logging::Warn));
    EXPECT_THAT(log.functions(), testing::Each(std::string("BiquadsSettings")));
}

// A change to index 6 emits nothing and logs "Unexpected coefficient index!" at Warn; index 5 is
// relayed as its band. Neither counts as a setter finishing, so filterMetaCoeffsSetterDone never
// fires.
TEST_F(BiquadsTest, BandNotificationsOfTheSixBandsOnly)
{
    ASSERT_TRUE(subscribed());
    log.clear();
    QSignalSpy setterDone(feature.get(), &IBiquadsSettings::filterMetaCoeffsSetterDone);
    std::vector<BandParameter> emitted;
    QObject::connect(feature.get(), &IBiquadsSettings::filterMetaCoeffsChanged,
                     [&](const BandParameter& band) { emitted.push_back(band); });
    const LoggedOcaCalls::CallId id = nextCallId();

    device.lumo().changeMetaRecord(
        Fake::sealed(Fake::MetaRecord{6, qint32(BiquadType::Peaking), 500.0f, 2.0f, 1.0f, 0}));
    device.lumo().changeMetaRecord(
        Fake::sealed(Fake::MetaRecord{5, qint32(BiquadType::Peaking), 500.0f, 2.0f, 1.0f, 0}));
    // Waiting for the first emission and then settling gives a late emission for index 6 time to
    // arrive and be counted.
    ASSERT_TRUE(waitFor([&] { return !emitted.empty(); }));
    FeatureTestDevice::settle();

    ASSERT_EQ(emitted.size(), 1u);
    EXPECT_THAT(emitted.at(0), IsBand(BandParameter{5, true, Peak, 500, 1.0f, 2.0f}));
    EXPECT_THAT(log.messages(),
                ElementsAre(notificationLine(id,
                                             "biquadsMetaChanged(BiquadMeta(6, BiquadType(7, "
                                             "Peaking), 500.000000, 2.000000, 1.000000))"),
                            "Unexpected coefficient index!",
                            notificationLine(id + 1,
                                             "biquadsMetaChanged(BiquadMeta(5, BiquadType(7, "
                                             "Peaking), 500.000000, 2.000000, 1.000000))")));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug, Logging::Warn, Logging::Debug));
    // The warning is logged from a lambda, so its function name is operator().
    EXPECT_EQ(log.functions().at(1), "operator()");
    EXPECT_EQ(setterDone.count(), 0);
}

// A record that fails its checksum is dropped with the same warning, and no change is emitted.
TEST_F(BiquadsTest, BandNotificationWithWrongChecksumDropped)
{
    ASSERT_TRUE(subscribed());
    QSignalSpy changed(feature.get(), &IBiquadsSettings::filterMetaCoeffsChanged);
    log.clear();
    device.lumo().setWrongChecksum(true);
    device.lumo().changeMetaRecord(
        Fake::sealed(Fake::MetaRecord{1, qint32(BiquadType::Peaking), 500.0f, 2.0f, 1.0f, 0}));
    // The two lines are the notification line and the warning.
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 2; }));
    EXPECT_EQ(log.messages().at(1), "Unexpected coefficient index!");
    EXPECT_EQ(changed.count(), 0);
}

// Store, restore, reset and apply.

struct BankCommand
{
    const char* name;
    // The feature call under test; the expected trigger method, the parameter bytes as hex and the
    // logged call follow.
    std::function<QFuture<bool>(BiquadsSettings&)> run;
    OcaMethodID method;
    const char* parameters;
    const char* call;
    // Lines expected before and after the call's two lines, which the test inserts between them.
    std::vector<std::string> before;
    std::vector<std::string> after;
};

// Prints only the case name, so gtest shows it instead of the std::function.
void PrintTo(const BankCommand& c, std::ostream* out)
{
    *out << c.name;
}

class BiquadsBankCommand : public BiquadsTest, public testing::WithParamInterface<BankCommand>
{};

// Each bank command must reach the fake as exactly one trigger on the Biquads object, with the
// expected method and parameter bytes.
TEST_P(BiquadsBankCommand, SentWithItsLines)
{
    const BankCommand& c = GetParam();
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<bool> future = c.run(*feature);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Fake::Trigger> triggers = device.lumo().triggers();
    ASSERT_EQ(triggers.size(), 1);
    EXPECT_EQ(triggers.at(0).object, Fake::Biquads);
    EXPECT_EQ(triggers.at(0).method, c.method);
    EXPECT_EQ(triggers.at(0).parameters, hex(c.parameters));

    std::vector<std::string> expected = c.before;
    expected.push_back(callLine(id, std::string(c.call) + " call"));
    expected.push_back(callLine(id, std::string(c.call) + " finished with result: success"));
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(linesWithoutNotifications(), expected);
}

// Store and restore send 0 and reset sends no parameter. Apply sends its argument and logs only
// its two call lines. An empty direct-coefficient list becomes a reset, with its own line logged
// first.
INSTANTIATE_TEST_SUITE_P(
    Commands, BiquadsBankCommand,
    testing::Values(
        BankCommand{
            "store",
            &BiquadsSettings::storeFiltersCoeffs,
            {5, 13},
            "00000000",
            "triggerFilterSave(0)",
            {"Command: Store All biquads"},
            {"Command: Store all biquads. Reply got from oca lib", "... going to return result"}},
        BankCommand{
            "restore",
            &BiquadsSettings::restoreFiltersCoeffs,
            {5, 14},
            "00000000",
            "triggerFilterRestore(0)",
            {"Command: Restore All biquads"},
            {"Command: Restore all biquads. Reply got from oca lib", "... going to return result"}},
        BankCommand{
            "reset",
            &BiquadsSettings::resetFiltersCoeffs,
            {5, 8},
            "",
            "resetFilter()",
            {"Command: Reset filters"},
            {"Command: Reset filter. Reply got from oca lib", "... going to return result"}},
        BankCommand{"apply",
                    [](BiquadsSettings& feature) { return feature.applySentCoeffsToDSP(3); },
                    {5, 12},
                    "00000003",
                    "triggerFilterChangesDone(3)",
                    {},
                    {}},
        BankCommand{"applyAfterAWholeBank",
                    [](BiquadsSettings& feature) { return feature.applySentCoeffsToDSP(0); },
                    {5, 12},
                    "00000000",
                    "triggerFilterChangesDone(0)",
                    {},
                    {}},
        BankCommand{
            "emptyDirectWriteResets",
            [](BiquadsSettings& feature) { return feature.setAllFiltersDirectCoeffs({}); },
            {5, 8},
            "",
            "resetFilter()",
            {"Command: Reset SoundID filters coeffs", "Command: Reset filters"},
            {"Command: Reset filter. Reply got from oca lib", "... going to return result"}}),
    [](const testing::TestParamInfo<BankCommand>& info) { return std::string(info.param.name); });

TEST_F(BiquadsTest, UnansweredStoreCanceledAfterThreeAttempts)
{
    // With every reply a ParameterError, the store is tried three times and then canceled, and no
    // reply line is logged.
    device.failReplies(Fake::ParameterError);
    const QFuture<bool> future = feature->storeFiltersCoeffs();
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(countLines("triggerFilterSave(0) call"), 3);
    EXPECT_EQ(countLines("Reply got from oca lib"), 0);
}

// Direct coefficients.

TEST_F(BiquadsTest, DirectFilterWrittenOnTheWire)
{
    // One direct filter goes out as method {5, 4} with seven parameters. The Send line comes
    // before the call lines, and no "going to return result" line follows.
    device.fake().clearReceived();
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<bool> future =
        feature->setAllFiltersDirectCoeffs({BiquadDirect{3, -1.5f, 0.5625f, 1.0f, -1.5f, 0.5625f}});
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> sent = commandsTo(OcaMethodID{5, 4});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0).parameters.count, 7);
    EXPECT_EQ(sent.at(0).parameters.data.toHex(),
              QByteArray("00000003bfc000003f1000003f800000bfc000003f10000033243d23"));

    // Our builds are external: the coefficients stay out of the log.
    const std::string call = "setFilterNormDirectCoeffs(BiquadDirect(3, exact coeffs hidden))";
    EXPECT_THAT(linesWithoutNotifications(),
                ElementsAre("Command: Send filter coeffs to biquads", callLine(id, call + " call"),
                            callLine(id, call + " finished with result: success"),
                            "Command: Send filter coeffs to all biquads. Reply got from oca lib"));
}

TEST_F(BiquadsTest, InternalBuildLogsTheCoefficients)
{
    // With internalBuild in scope, both the write and the read log their coefficients. lines.at(1)
    // is the write's call line, after the Send line, and the read's result shows directOf(4) with
    // a1 -1.04.
    const ProjectBuildInfo internalBuild(false);
    device.lumo().setDirectRecord(directOf(4));
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<bool> write =
        feature->setAllFiltersDirectCoeffs({BiquadDirect{3, -1.5f, 0.5625f, 1.0f, -1.5f, 0.5625f}});
    ASSERT_TRUE(waitForFinished(write));
    const QFuture<BiquadDirect> read = feature->getFilterDirectCoeffs(4);
    ASSERT_TRUE(waitForFinished(read));

    const std::vector<std::string> lines = linesWithoutNotifications();
    EXPECT_EQ(lines.at(1),
              callLine(id,
                       "setFilterNormDirectCoeffs(BiquadDirect(3, -1.500000, "
                       "0.562500, 1.000000, -1.500000, 0.562500)) call"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return contains(line,
                        "getFilterNormDirectCoeffs(4) finished with result: BiquadDirect(4, "
                        "-1.040000, 0.250000, 4.000000, 0.500000, 0.125000)");
    }));
}

TEST_F(BiquadsTest, OneFilterReadWithoutIndexCheck)
{
    device.lumo().setDirectRecord(directOf(25));
    device.fake().clearReceived();
    const LoggedOcaCalls::CallId id = nextCallId();

    // The read for filter 25 sends the filter number as its four-byte parameter and returns
    // directOf(25) field for field. Its logged result hides the coefficients.
    const QFuture<BiquadDirect> future = feature->getFilterDirectCoeffs(25);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), (BiquadDirect{25, -1.25f, 0.25f, 25.0f, 0.5f, 0.125f}));

    EXPECT_EQ(commandsTo(OcaMethodID{5, 3}).at(0).parameters.data, hex("00000019"));
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Get biquads coeffs",
                            callLine(id, "getFilterNormDirectCoeffs(25) call"),
                            callLine(id,
                                     "getFilterNormDirectCoeffs(25) finished with result: "
                                     "BiquadDirect(25, exact coeffs hidden)"),
                            "Command: Get biquads coeffs. Reply got from oca lib",
                            "... going to return result"));
    // The attempt's lines come from the call function, as every feature's.
    EXPECT_THAT(log.functions(),
                ElementsAre("getFilterDirectCoeffs", "operator()", "operator()", "operator()",
                            "operator()"));
}

TEST_F(BiquadsTest, DirectReadWithWrongChecksumRetried)
{
    device.lumo().setDirectRecord(directOf(3));
    device.lumo().setWrongChecksum(true);
    device.fake().clearReceived();
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<BiquadDirect> future = feature->getFilterDirectCoeffs(3);
    // The three lines are the Command line, the call line and the failed result with index
    // 4294967295. After that the checksum is fixed, so the second attempt succeeds and exactly two
    // reads are sent.
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 3; }));
    EXPECT_EQ(log.messages().at(2),
              callLine(id,
                       "getFilterNormDirectCoeffs(3) finished with result: "
                       "BiquadDirect(4294967295, exact coeffs hidden)"));
    device.lumo().setWrongChecksum(false);

    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result().index, 3u);
    EXPECT_EQ(future.result().b0, 3.0f);
    EXPECT_EQ(commandsTo(OcaMethodID{5, 3}).size(), 2);
    // The next attempt a second after the failed one.
    const std::vector<std::int64_t> times = log.creationTimes();
    EXPECT_GE(times.at(3) - times.at(2), std::int64_t(1000'000'000));
}

TEST_F(BiquadsTest, WholeBankInIndexOrder)
{
    for (quint32 filter = 0; filter < 20; ++filter)
        device.lumo().setDirectRecord(directOf(filter));
    device.fake().clearReceived();
    answerOnceTheWholeBankIsRead();

    const QFuture<QVector<BiquadDirect>> future = feature->getAllFiltersDirectCoeffs();
    // All 20 call lines are logged before the call returns, that is, before any answer is
    // released.
    EXPECT_EQ(countLines(") call"), 20);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());

    const QVector<BiquadDirect> filters = future.result();
    // Results come back in index order, each one matching directOf of its position.
    ASSERT_EQ(filters.size(), 20);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(filters.at(i).index, quint32(i));
        EXPECT_EQ(filters.at(i).b0, float(i));
    }

    const QList<Ocp1::Command> reads = commandsTo(OcaMethodID{5, 3});
    ASSERT_EQ(reads.size(), 20);
    for (int i = 0; i < 20; ++i) {
        QByteArray index;
        QDataStream(&index, QIODevice::WriteOnly) << quint32(i);
        EXPECT_EQ(reads.at(i).parameters.data, index) << i;
    }

    const std::vector<std::string> lines = log.messages();
    // 43 lines: the opening line, then 20 call lines and 20 result lines, then the reply line and
    // the return line.
    ASSERT_EQ(lines.size(), 43u);
    EXPECT_EQ(lines.front(), "Command: Get All biquads coeffs");
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(
            contains(lines.at(std::size_t(1 + i)),
                     ("getFilterNormDirectCoeffs(" + std::to_string(i) + ") call").c_str()));
    EXPECT_EQ(lines.at(41), "Command: Get All biquads coeffs. Reply got from oca lib");
    EXPECT_EQ(lines.at(42), "... going to return result");
    const std::vector<std::string> functions = log.functions();
    EXPECT_EQ(functions.front(), "getAllFiltersDirectCoeffs");
    // Every line after the first comes from a lambda.
    EXPECT_TRUE(std::all_of(functions.begin() + 1, functions.end(),
                            [](const std::string& function) { return function == "operator()"; }));
}

TEST_F(BiquadsTest, WholeBankReadsWithWrongChecksumRetried)
{
    device.lumo().setWrongChecksum(true);
    // The wrong answers all come before the first retry, a second later.
    answerOnceTheWholeBankIsRead();
    const QFuture<QVector<BiquadDirect>> future = feature->getAllFiltersDirectCoeffs();
    // Waits until all 20 first answers have failed, then fixes the checksum. Each filter is read
    // once more, which makes 40 reads in all.
    ASSERT_TRUE(
        waitFor([&] { return countLines("finished with result: BiquadDirect(4294967295") == 20; }));
    device.lumo().setWrongChecksum(false);

    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(future.result().at(i).index, quint32(i));
    EXPECT_EQ(commandsTo(OcaMethodID{5, 3}).size(), 40);
}

TEST_F(BiquadsTest, WholeBankCanceledByOneSilentFilter)
{
    // Filter 7 is never answered; the others as usual.
    device.fake().setMethod(Fake::Biquads, OcaMethodID{5, 3}, [](const Ocp1::Command& command) {
        QDataStream in(command.parameters.data);
        quint32 filter = 0;
        in >> filter;
        if (filter == 7)
            return std::optional<FakeLoudspeaker::Reply>();
        const Fake::DirectRecord record = directOf(filter);
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // QDataStream writes floats as doubles by default; single precision keeps each coefficient
        // to four bytes.
        out.setFloatingPointPrecision(QDataStream::SinglePrecision);
        out << record.index << record.a1 << record.a2 << record.b0 << record.b1 << record.b2
            << record.checksum;
        return std::optional<FakeLoudspeaker::Reply>(
            FakeLoudspeaker::Reply{0, Ocp1::Parameters{7, bytes}});
    });

    // Filter 7 times out three times, and that cancels the whole bank. Each of the other 19
    // filters is called and answered once. Neither a reply line nor an "error returned" line is
    // logged.
    const QFuture<QVector<BiquadDirect>> future = feature->getAllFiltersDirectCoeffs();
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_TRUE(future.isCanceled());
    FeatureTestDevice::settle();

    EXPECT_EQ(countLines("getFilterNormDirectCoeffs(7) call"), 3);
    EXPECT_EQ(countLines("getFilterNormDirectCoeffs(7) finished with error: "
                         "\"[getFilterNormDirectCoeffs, Timeout]\""),
              3);
    for (int i = 0; i < 20; ++i) {
        if (i == 7)
            continue;
        const std::string call = "getFilterNormDirectCoeffs(" + std::to_string(i) + ")";
        EXPECT_EQ(countLines((call + " call").c_str()), 1) << i;
        EXPECT_EQ(countLines((call + " finished with result: BiquadDirect").c_str()), 1) << i;
    }
    EXPECT_EQ(countLines("Reply got from oca lib"), 0);
    EXPECT_EQ(countLines("error returned"), 0);
}

TEST_F(BiquadsTest, CallerCancelEndsEveryRunningRead)
{
    // Replies are delayed 150 ms so that the cancel lands while all 20 reads are still running.
    device.fake().setReplyDelay(std::chrono::milliseconds(150));
    QFuture<QVector<BiquadDirect>> future = feature->getAllFiltersDirectCoeffs();
    ASSERT_EQ(countLines(") call"), 20);

    future.cancel();
    FeatureTestDevice::settle();
    EXPECT_TRUE(future.isCanceled());

    // Every read's running call ends canceled, and none is tried again.
    const char* canceled = "finished with error: \"[getFilterNormDirectCoeffs, Optional is "
                           "empty (future canceled?)]\"";
    // Each read's call ends with the empty-optional error. waitFor returning false means no call
    // line beyond the first 20 appears within 1.5 s.
    EXPECT_TRUE(waitFor([&] { return countLines(canceled) == 20; }));
    EXPECT_FALSE(waitFor([&] { return countLines(") call") > 20; }, 1500));
    // Reads still waiting in the send queue at the cancel never leave.
    EXPECT_LT(commandsTo(OcaMethodID{5, 3}).size(), 20);
    EXPECT_EQ(countLines("Reply got from oca lib"), 0);
}

TEST_F(BiquadsTest, DirectWritesInVectorOrderUnchecked)
{
    device.fake().clearReceived();
    // The writes go out in list order, duplicates included, so filter 4 is written twice and the
    // fake keeps the last a1, 0.5. The write ends with the Send reply line and logs no "going to
    // return result" line.
    const QFuture<bool> future =
        feature->setAllFiltersDirectCoeffs({BiquadDirect{4, 0.1f, 0.2f, 1.0f, 0.3f, 0.4f},
                                            BiquadDirect{2, 0.1f, 0.2f, 1.0f, 0.3f, 0.4f},
                                            BiquadDirect{4, 0.5f, 0.2f, 1.0f, 0.3f, 0.4f}});
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> writes = commandsTo(OcaMethodID{5, 4});
    ASSERT_EQ(writes.size(), 3);
    EXPECT_EQ(writes.at(0).parameters.data.left(4), hex("00000004"));
    EXPECT_EQ(writes.at(1).parameters.data.left(4), hex("00000002"));
    EXPECT_EQ(writes.at(2).parameters.data.left(4), hex("00000004"));
    EXPECT_EQ(device.lumo().directRecord(4).a1, 0.5f);

    EXPECT_EQ(countLines("setFilterNormDirectCoeffs(BiquadDirect(4, exact coeffs hidden)) call"),
              2);
    EXPECT_EQ(countLines("... going to return result"), 0);
    EXPECT_EQ(linesWithoutNotifications().back(),
              "Command: Send filter coeffs to all biquads. Reply got from oca lib");
}

TEST_F(BiquadsTest, RefusedDirectWriteCancelsTheWhole)
{
    // Every write is refused, so the whole list write ends canceled and no reply line is logged.
    device.failReplies(Fake::ParameterError);
    const QFuture<bool> future =
        feature->setAllFiltersDirectCoeffs({BiquadDirect{0, 0.1f, 0.2f, 1.0f, 0.3f, 0.4f},
                                            BiquadDirect{1, 0.1f, 0.2f, 1.0f, 0.3f, 0.4f}});
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(countLines("Reply got from oca lib"), 0);
}

} // namespace
