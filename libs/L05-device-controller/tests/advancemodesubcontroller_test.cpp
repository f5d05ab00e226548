/*
 * Checks AdvanceModeSubcontroller, which keeps six equaliser bands in an EQBandParametersList. It
 * steps frequencies along a scale built from the EQMinFreq and EQMaxFreq config, fetches the bands
 * from the biquad feature, writes edits back and packs the bands into a hashed record. Most tests
 * use the AdvanceTest fixture. Its BandAnsweringBiquads fake answers band reads from its own table
 * and logs each call into the shared device log that calls() reads. Log lines and errors are
 * checked through the captured log. The last group drives the real BiquadsSettings feature over
 * FeatureTestDevice's fake loudspeaker.
 */
#include "modetest.h"

#include <L05-device-controller/advancemodesubcontroller.h>
#include <L05-device-controller/eqbandparameterslist.h>

#include <L03-features/DeviceFeatures/biquadssettings.h>

#include <feature_device/featuretestdevice.h>

#include <futures/promise.h>
#include <serialisation/structio.h>

#include <QJsonArray>

#include <functional>
#include <initializer_list>
#include <map>

using namespace mode_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Band = IBiquadsSettingsData::BandParameter;
using List = EQBandParametersList;

// The text unpack returns for a record it refuses; in the log it appears with the prefix "E ".
const char* const advanceInconsistency =
    "AdvanceModeSubcontroller: inconsistency of the QJsonValue with the current data structure";

// From 20 to 20000: the range whose scale the frequency tests walk, 101 entries long.
const QJsonObject catalogueConfig{{QStringLiteral("EQMinFreq"), 20},
                                  {QStringLiteral("EQMaxFreq"), 20000}};

// The six bands as EQBandParametersList::defaultBand gives them; the damaged-record cases build
// their records from this.
QVector<Band> defaultBands()
{
    QVector<Band> bands;
    for (int i = 0; i < 6; ++i)
        bands.append(List::defaultBand(i));
    return bands;
}

// Compares position by position over index, enabled, type, f, g and q, so lists in another order
// or of another length differ.
bool sameBands(const QVector<Band>& a, const QVector<Band>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        const Band& x = a.at(i);
        const Band& y = b.at(i);
        if (x.index != y.index || x.enabled != y.enabled || x.type != y.type || x.f != y.f ||
            x.g != y.g || x.q != y.q)
            return false;
    }
    return true;
}

// The biquad feature answering each band's read with a band of its own
// index: at once, or when the test says, or never for the silent band.
class BandAnsweringBiquads : public fake_features::FakeBiquadsSettings
{
public:
    using FakeBiquadsSettings::FakeBiquadsSettings;

    // The call is logged before any answer, so calls() lists a read even when its promise is held
    // back. Held promises go into a multimap keyed by band index. Repeated reads of the same band,
    // as the fetch retries make, each keep a promise of their own.
    QFuture<Band> getFilterMetaCoeffs(int index) override
    {
        m_calls.logCall(QStringLiteral("getFilterMetaCoeffs"), QString::number(index));
        if (index == silentBand || answerLater) {
            QtTools::Promise<Band> promise;
            waiting.emplace(index, promise);
            return promise.future();
        }
        return QtTools::createReadyFuture(bands.value(index));
    }

    // Finishes one held read of the band with the table's entry, and fails the test when no read
    // of the band is waiting. The promise leaves the map before it finishes, so a read set off by
    // that answer keeps its new entry.
    void answer(int index)
    {
        auto found = waiting.find(index);
        ASSERT_NE(found, waiting.end());
        QtTools::Promise<Band> promise = found->second;
        waiting.erase(found);
        promise.finish(bands.value(index));
    }

    // Bands 2 and 5 equal the default bands. Band 1 differs from its default frequency of 100. A
    // full fetch therefore changes four rows of the list.
    QVector<Band> bands{
        band(0, true, IBiquadsSettingsData::LowShelf, 60, 3.0f, 1.0f),
        band(1, true, IBiquadsSettingsData::Peak, 250, -2.5f, 2.0f),
        band(2, false, IBiquadsSettingsData::Peak, 200, 0.0f, 4.0f),
        band(3, true, IBiquadsSettingsData::HighPass, 30, 0.0f, 1.0f),
        band(4, true, IBiquadsSettingsData::HighShelf, 8000, -1.0f, 1.0f),
        band(5, false, IBiquadsSettingsData::Peak, 1600, 0.0f, 4.0f),
    };
    // -1 matches no band index, so by default every read is answered.
    int silentBand = -1;
    // When set, every read waits for answer(); when not, only the silent band does.
    bool answerLater = false;
    std::multimap<int, QtTools::Promise<Band>> waiting;
};

class AdvanceTest : public testing::Test
{
protected:
    // The device holds every fake feature except the biquad one, so the BandAnsweringBiquads added
    // here is the only biquad feature and logs into device.log beside the other fakes. Passing
    // false for withBiquads leaves the device without one.
    explicit AdvanceTest(const QJsonValue& config = catalogueConfig, bool withBiquads = true)
        : device(
              FakeFeatureSet::Kinds(QFlag(FakeFeatureSet::All & ~FakeFeatureSet::BiquadsSettings)))
        , biquads(std::make_shared<BandAnsweringBiquads>(device.log))
    {
        // Clears log lines left by earlier tests, so errorsOf and linesOf see only this test's
        // lines.
        capturedLog().clear();
        if (withBiquads)
            device.add(biquads);
        advance = std::make_unique<AdvanceModeSubcontroller>(crossModeOf(device), config,
                                                             device.pool, UidType());
        // Short fetch timings keep watchdog and retry waits brief in the tests that reach them.
        advance->setFetchTimings(shortTimings());
    }

    ~AdvanceTest() override
    {
        // The subcontroller is destroyed first, while the fakes it uses still exist, and settle()
        // follows its destruction.
        advance.reset();
        settle();
    }

    // Null when bandsList() gives no EQBandParametersList, as in the fixture without biquads,
    // where it is nullptr.
    List* list() const { return qobject_cast<List*>(advance->bandsList()); }
    QStringList calls() const { return device.log->calls(); }
    // The fake's scripted reply for a bool-returning biquad method, named as it appears in the
    // call log.
    fake_features::FakeReply<bool>& reply(const char* method)
    {
        return biquads->reply<bool>(QString::fromLatin1(method));
    }

    FakeFeatureSet device;
    std::shared_ptr<BandAnsweringBiquads> biquads;
    std::unique_ptr<AdvanceModeSubcontroller> advance;
};

// The frequency scale.

struct StepCase
{
    const char* name;
    // When true the test steps with incrementFreq, when false with decrementFreq; to is the
    // expected result for from.
    bool increment;
    int from;
    int to;
};

class AdvanceFrequencyStep : public AdvanceTest, public testing::WithParamInterface<StepCase>
{};

TEST_P(AdvanceFrequencyStep, GoesToTheNeighbourOnTheScale)
{
    const StepCase& c = GetParam();
    // A step answers the next scale entry in its direction, stays put at either end, and returns
    // -1 for a frequency outside the scale. A frequency between entries, such as 1000, moves to
    // the entry beyond it: 1026 up, 957 down.
    EXPECT_EQ(c.increment ? advance->incrementFreq(c.from) : advance->decrementFreq(c.from), c.to);
}

INSTANTIATE_TEST_SUITE_P(Cases, AdvanceFrequencyStep,
                         testing::Values(StepCase{"Up20", true, 20, 21},
                                         StepCase{"Up1000BetweenEntries", true, 1000, 1026},
                                         StepCase{"Up18665", true, 18665, 20000},
                                         StepCase{"UpFromTheTop", true, 20000, 20000},
                                         StepCase{"UpAboveTheScale", true, 25000, -1},
                                         StepCase{"Down21", false, 21, 20},
                                         StepCase{"DownFromTheBottom", false, 20, 20},
                                         StepCase{"Down1000BetweenEntries", false, 1000, 957},
                                         StepCase{"DownBelowTheScale", false, 10, -1}),
                         [](const testing::TestParamInfo<StepCase>& info) {
                             // Gives each case its name in the test output.
                             return info.param.name;
                         });

TEST_F(AdvanceTest, TheScaleFrom20To20000HoldsAHundredAndOneFrequencies)
{
    // Walks the scale both ways; the cap of 1000 entries ends a walk that never reaches the far
    // end instead of looping.
    std::vector<int> up{20};
    while (up.back() != 20000 && up.size() < 1000)
        up.push_back(advance->incrementFreq(up.back()));
    std::vector<int> down{20000};
    while (down.back() != 20 && down.size() < 1000)
        down.push_back(advance->decrementFreq(down.back()));

    // 101 entries is 100 steps. The listed values fit each step multiplying by about 1.0715, the
    // hundredth root of 20000 / 20, then rounding: 20 * 1.0715 = 21.4 gives 21, and 18665 * 1.0715
    // gives 20000.
    ASSERT_EQ(up.size(), 101u);
    EXPECT_EQ(std::vector<int>(up.begin(), up.begin() + 11),
              (std::vector<int>{20, 21, 23, 25, 26, 28, 30, 32, 35, 37, 40}));
    EXPECT_EQ(std::vector<int>(up.end() - 7, up.end()),
              (std::vector<int>{13214, 14159, 15172, 16257, 17419, 18665, 20000}));
    // Walking down visits exactly the entries walking up does, in reverse order.
    EXPECT_EQ(std::vector<int>(down.rbegin(), down.rend()), up);
    EXPECT_EQ(advance->minFreq(), 20);
    EXPECT_EQ(advance->maxFreq(), 20000);
}

struct RangeCase
{
    const char* name;
    // config is passed as the subcontroller's whole configuration; error is the single error line
    // expected.
    QJsonValue config;
    const char* error;
};

class AdvanceFrequencyRange : public testing::TestWithParam<RangeCase>
{};

TEST_P(AdvanceFrequencyRange, OutOfOrderGivesAnEmptyScaleAtOnce)
{
    capturedLog().clear();
    // Builds its own device rather than using the AdvanceTest fixture, so the config is the only
    // input that varies.
    FakeFeatureSet device;
    const AdvanceModeSubcontroller advance(crossModeOf(device), GetParam().config, device.pool,
                                           UidType());

    // The error is logged during construction. With no scale, both steps give -1 whatever the
    // frequency.
    EXPECT_THAT(errorsOf(modules), ElementsAre(GetParam().error));
    EXPECT_EQ(advance.incrementFreq(1000), -1);
    EXPECT_EQ(advance.decrementFreq(1000), -1);
}

// A minimum of zero or below, or one above the maximum, leaves no scale. Missing keys and a
// non-object config read both limits as 0, as their expected errors show.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdvanceFrequencyRange,
    testing::Values(RangeCase{"MinimumZero",
                              QJsonObject{{QStringLiteral("EQMinFreq"), 0},
                                          {QStringLiteral("EQMaxFreq"), 20000}},
                              "E No frequency scale for EQMinFreq 0 and EQMaxFreq 20000"},
                    RangeCase{"MinimumNegative",
                              QJsonObject{{QStringLiteral("EQMinFreq"), -20},
                                          {QStringLiteral("EQMaxFreq"), 20000}},
                              "E No frequency scale for EQMinFreq -20 and EQMaxFreq 20000"},
                    RangeCase{"MinimumAboveMaximum",
                              QJsonObject{{QStringLiteral("EQMinFreq"), 20000},
                                          {QStringLiteral("EQMaxFreq"), 20}},
                              "E No frequency scale for EQMinFreq 20000 and EQMaxFreq 20"},
                    RangeCase{"KeysMissing", QJsonObject{},
                              "E No frequency scale for EQMinFreq 0 and EQMaxFreq 0"},
                    RangeCase{"NotAnObject", QJsonValue(),
                              "E No frequency scale for EQMinFreq 0 and EQMaxFreq 0"}),
    [](const testing::TestParamInfo<RangeCase>& info) { return info.param.name; });

// Initialisation.

TEST_F(AdvanceTest, WithoutFetchIsInitialisedAtOnce)
{
    QSignalSpy initialized(advance.get(), &SubcontrollerBase::initializedChanged);

    // With false the subcontroller counts as initialised at once and reads nothing from the
    // device.
    advance->initialaizeProperty(false);

    EXPECT_EQ(arguments(initialized), std::vector<QVariant>{true});
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(AdvanceTest, IsInitialisedOnceTheSixthBandIsFetched)
{
    // Holding every answer back shows that all six reads are sent before any is answered.
    biquads->answerLater = true;
    QSignalSpy initialized(advance.get(), &SubcontrollerBase::initializedChanged);
    QSignalSpy dataChanged(list(), &QAbstractItemModel::dataChanged);

    advance->initialaizeProperty(true);
    EXPECT_EQ(
        calls(),
        (QStringList{
            QStringLiteral("getFilterMetaCoeffs(0)"), QStringLiteral("getFilterMetaCoeffs(1)"),
            QStringLiteral("getFilterMetaCoeffs(2)"), QStringLiteral("getFilterMetaCoeffs(3)"),
            QStringLiteral("getFilterMetaCoeffs(4)"), QStringLiteral("getFilterMetaCoeffs(5)")}));
    // Five bands answered out of order do not complete initialisation; only the sixth answer does.
    for (int band : {4, 0, 1, 5, 3}) {
        biquads->answer(band);
        settle();
    }
    EXPECT_EQ(initialized.count(), 0);
    biquads->answer(2);
    settle();

    EXPECT_EQ(arguments(initialized), std::vector<QVariant>{true});
    EXPECT_TRUE(sameBands(list()->getBands(), biquads->bands));
    // Bands 2 and 5 are the default bands already.
    EXPECT_EQ(dataChanged.count(), 4);
    EXPECT_THAT(errorsOf(modules), IsEmpty());
    // The first log line is the fetch of band 0, the first read sent.
    EXPECT_EQ(linesOf({"AdvanceModeSubcontroller"}).at(0), "D Fetching advance EQ param band 0...");
}

TEST_F(AdvanceTest, ASilentBandEndsInItsExhaustionAndTheReadingError)
{
    SubcontrollerBase::FetchTimings timings;
    // A 30 ms watchdog with a 5 ms retry delay keeps the failure path quick.
    timings.watchdog = 30ms;
    timings.retryDelay = 5ms;
    advance->setFetchTimings(timings);
    // Band 3 is never answered; the other five are answered at once.
    biquads->silentBand = 3;
    QSignalSpy initialized(advance.get(), &SubcontrollerBase::initializedChanged);
    QSignalSpy readingError(advance.get(), &SubcontrollerBase::readingErrorChanged);

    advance->initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&] { return readingError.count() > 0; }));
    settle();

    // The five other bands are read once each and band 3 four times: its first read and three
    // retries, matching the four fetch lines logged for it.
    EXPECT_EQ(device.log->count(QStringLiteral("getFilterMetaCoeffs")), 5 + 4);
    const std::vector<std::string> lines = linesOf({"AdvanceModeSubcontroller"});
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "D Fetching advance EQ param band 3..."), 4);
    EXPECT_THAT(errorsOf(modules), ElementsAre("E Advance EQ param band 3 fetch failed!"));
    // Exhausted retries set readingError and leave the subcontroller uninitialised.
    EXPECT_EQ(initialized.count(), 0);
    EXPECT_TRUE(advance->readingError());
}

// Notifications of the loudspeaker's bands.

TEST_F(AdvanceTest, BandNotificationsReachTheListOnlyWhileEnabled)
{
    const Band reported = band(1, true, IBiquadsSettingsData::Peak, 300, 2.0f, 3.0f);

    Q_EMIT biquads->filterMetaCoeffsChanged(reported);
    // Before enableProperties the report is dropped, so band 1 keeps its default frequency.
    EXPECT_EQ(list()->getBands().at(1).f, 100u);

    advance->enableProperties();
    Q_EMIT biquads->filterMetaCoeffsChanged(reported);
    EXPECT_EQ(list()->getBands().at(1).f, 300u);

    // After disableProperties, reports are dropped again, so 300 stays.
    advance->disableProperties();
    Q_EMIT biquads->filterMetaCoeffsChanged(band(1, true, IBiquadsSettingsData::Peak, 400, 2, 3));
    EXPECT_EQ(list()->getBands().at(1).f, 300u);
}

TEST_F(AdvanceTest, ARefusedEditIsASendingErrorUntilTheNextConfirmedOne)
{
    // A canceled write adds row 0 to the sending errors; a later confirmed write of that row
    // removes it.
    reply("setFilterMetaCoeffs").answerCanceled();
    list()->setData(list()->index(0), true, List::EnabledBandRole);
    settle();
    EXPECT_EQ(advance->sendingErrorIds(), QVector<int>{0});

    reply("setFilterMetaCoeffs").answerNow(true);
    list()->setData(list()->index(0), true, List::EnabledBandRole);
    settle();
    EXPECT_THAT(advance->sendingErrorIds(), IsEmpty());
}

// The "AdvanceEQ" record.

TEST_F(AdvanceTest, PacksTheSixDefaultBandsWithTheirHash)
{
    // The hash covers the six default bands. Each band is written as a versioned content object
    // with its frequency as text.
    const std::string packed = compactJson(advance->pack());

    EXPECT_NE(packed.find(R"("hash":"1522535932")"), std::string::npos) << packed;
    EXPECT_NE(packed.find(R"({"content":{"enabled":false,"f":"50","g":0,"index":0,"q":4,"type":1},)"
                          R"("version":0})"),
              std::string::npos)
        << packed;
    // The band array lies at content.content of the record.
    EXPECT_EQ(advance->pack()
                  .toObject()
                  .value(QStringLiteral("content"))
                  .toObject()
                  .value(QStringLiteral("content"))
                  .toArray()
                  .size(),
              6);
}

TEST_F(AdvanceTest, UnpackWhileDisabledKeepsTheBandsSilently)
{
    // Band 3 is changed before packing, so the record differs from the default bands.
    list()->updateParam(band(3, true, IBiquadsSettingsData::LowShelf, 90, 4.5f, 0.5f));
    const QJsonValue record = advance->pack();
    const QVector<Band> packed = list()->getBands();
    advance->resetAllCoeffs();
    QSignalSpy dataChanged(list(), &QAbstractItemModel::dataChanged);

    // With properties disabled, unpack takes the bands into the list without signals or device
    // calls. Its future is finished on return with no errors.
    const QFuture<QStringList> errors = advance->unpack(record);

    ASSERT_TRUE(errors.isFinished());
    EXPECT_THAT(errors.result(), IsEmpty());
    EXPECT_TRUE(sameBands(list()->getBands(), packed));
    EXPECT_EQ(dataChanged.count(), 0);
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(AdvanceTest, UnpackWhileEnabledWritesTheBandSet)
{
    list()->updateParam(band(3, true, IBiquadsSettingsData::LowShelf, 90, 4.5f, 0.5f));
    const QJsonValue record = advance->pack();
    advance->resetAllCoeffs();
    advance->enableProperties();

    const QFuture<QStringList> errors = advance->unpack(record);
    ASSERT_TRUE(waitForFinished(errors));

    ASSERT_FALSE(errors.isCanceled());
    EXPECT_THAT(errors.result(), IsEmpty());
    // Six writes are sent, one per band, one of them carrying band 3's packed values. The last
    // call applies the sent coefficients to the DSP.
    EXPECT_EQ(device.log->count(QStringLiteral("setFilterMetaCoeffs")), 6);
    EXPECT_TRUE(calls().contains(QStringLiteral("setFilterMetaCoeffs(3, true, 0, 90, 4.5, 0.5)")))
        << calls().join(QStringLiteral("; ")).toStdString();
    EXPECT_EQ(calls().constLast(), QStringLiteral("applySentCoeffsToDSP(0)"));
    // Enabled again: reports reach the list.
    Q_EMIT biquads->filterMetaCoeffsChanged(band(1, true, IBiquadsSettingsData::Peak, 300, 2, 3));
    EXPECT_EQ(list()->getBands().at(1).f, 300u);
}

TEST_F(AdvanceTest, UnpackWhileEnabledOnARefusedResetIsCanceledAndStaysDisabled)
{
    // The feature refuses resetFiltersCoeffs for this unpack.
    reply("resetFiltersCoeffs").answerCanceled();
    advance->enableProperties();

    const QFuture<QStringList> errors = advance->unpack(advance->pack());
    ASSERT_TRUE(waitForFinished(errors));
    settle();

    // A refused reset cancels the unpack and leaves properties disabled: reports are dropped until
    // enableProperties is called again.
    EXPECT_TRUE(errors.isCanceled());
    Q_EMIT biquads->filterMetaCoeffsChanged(band(1, true, IBiquadsSettingsData::Peak, 300, 2, 3));
    EXPECT_EQ(list()->getBands().at(1).f, 100u);
    advance->enableProperties();
    Q_EMIT biquads->filterMetaCoeffsChanged(band(1, true, IBiquadsSettingsData::Peak, 300, 2, 3));
    EXPECT_EQ(list()->getBands().at(1).f, 300u);
}

// Returns the same record with its hash text replaced, so the content no longer matches the hash.
QJsonValue withHash(QJsonValue record, const char* hash)
{
    QJsonObject object = record.toObject();
    object.insert(QStringLiteral("hash"), QString::fromLatin1(hash));
    return object;
}

struct AdvanceDamagedCase
{
    const char* name;
    // The record is built when the test runs, not at instantiation.
    std::function<QJsonValue()> record;
};

class AdvanceDamagedRecord : public AdvanceTest,
                             public testing::WithParamInterface<AdvanceDamagedCase>
{};

TEST_P(AdvanceDamagedRecord, IsRefusedAndChangesNothing)
{
    const QJsonValue record = GetParam().record();
    // Band 2 is changed after the record is built, so any band taken from a refused record would
    // show in the comparison.
    list()->updateParam(band(2, true, IBiquadsSettingsData::Peak, 210, 1.0f, 1.0f));
    const QVector<Band> before = list()->getBands();
    advance->enableProperties();

    const QFuture<QStringList> errors = advance->unpack(record);
    ASSERT_TRUE(errors.isFinished());
    // applyLastSettings refuses the same record, which accounts for the second logged error.
    advance->applyLastSettings(record);

    EXPECT_EQ(errors.result(), QStringList{QString::fromLatin1(advanceInconsistency)});
    EXPECT_TRUE(sameBands(list()->getBands(), before));
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(errorsOf(modules),
                ElementsAre(std::string("E ") + advanceInconsistency,
                            std::string("E ") + advanceInconsistency));
}

// The refused records are a hash one off, five or seven bands, two bands swapped, an index of -1,
// a list saved without its hash, and a plain string.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdvanceDamagedRecord,
    testing::Values(
        AdvanceDamagedCase{
            "AlteredHash",
            [] { return withHash(StructIO::ssJsonSave(defaultBands(), true), "1522535933"); }},
        AdvanceDamagedCase{"FiveBands",
                           [] {
                               QVector<Band> bands = defaultBands();
                               bands.removeLast();
                               return StructIO::ssJsonSave(bands, true);
                           }},
        AdvanceDamagedCase{"SevenBands",
                           [] {
                               QVector<Band> bands = defaultBands();
                               bands.append(List::defaultBand(6));
                               return StructIO::ssJsonSave(bands, true);
                           }},
        AdvanceDamagedCase{"Misordered",
                           [] {
                               QVector<Band> bands = defaultBands();
                               std::swap(bands[1], bands[2]);
                               return StructIO::ssJsonSave(bands, true);
                           }},
        AdvanceDamagedCase{"IndexOutOfRange",
                           [] {
                               QVector<Band> bands = defaultBands();
                               bands[5].index = -1;
                               return StructIO::ssJsonSave(bands, true);
                           }},
        AdvanceDamagedCase{"Unprotected",
                           [] { return StructIO::ssJsonSave(defaultBands(), false); }},
        AdvanceDamagedCase{"NotAnObject", [] { return QJsonValue(QStringLiteral("bands")); }}),
    [](const testing::TestParamInfo<AdvanceDamagedCase>& info) { return info.param.name; });

TEST_F(AdvanceTest, ApplyLastSettingsKeepsAReadableRecordSilently)
{
    QVector<Band> stored = defaultBands();
    // Band 4 is stored with values unlike its default.
    stored[4] = band(4, true, IBiquadsSettingsData::Peak, 900, -6.0f, 2.0f);
    QSignalSpy dataChanged(list(), &QAbstractItemModel::dataChanged);

    // A record that passes the checks replaces the bands without dataChanged or device calls;
    // properties are never enabled in this test.
    advance->applyLastSettings(StructIO::ssJsonSave(stored, true));

    EXPECT_TRUE(sameBands(list()->getBands(), stored));
    EXPECT_EQ(dataChanged.count(), 0);
    EXPECT_THAT(calls(), IsEmpty());
}

class AdvanceWithoutBiquads : public AdvanceTest
{
protected:
    // The same fixture, built without the biquad feature.
    AdvanceWithoutBiquads()
        : AdvanceTest(catalogueConfig, false)
    {
    }
};

TEST_F(AdvanceWithoutBiquads, HasNoBandsAndSendsNothing)
{
    QSignalSpy initialized(advance.get(), &SubcontrollerBase::initializedChanged);

    // Without the feature there is no band list and pack writes the record of an empty list.
    // unpack and applyBands answer canceled futures, and both steps from 1000 give 20. The
    // remaining calls make no device call, log nothing and never report initialisation.
    EXPECT_EQ(advance->bandsList(), nullptr);
    EXPECT_EQ(compactJson(advance->pack()),
              compactJson(StructIO::ssJsonSave(QVector<Band>(), true)));
    EXPECT_TRUE(advance->unpack(StructIO::ssJsonSave(defaultBands(), true)).isCanceled());
    EXPECT_TRUE(advance->applyBands().isCanceled());
    EXPECT_EQ(advance->incrementFreq(1000), 20);
    EXPECT_EQ(advance->decrementFreq(1000), 20);
    advance->applyLastSettings(StructIO::ssJsonSave(defaultBands(), true));
    advance->resetAllCoeffs();
    advance->initialaizeProperty(true);

    EXPECT_EQ(initialized.count(), 0);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(modules), IsEmpty());
}

// The real biquad feature over the fake loudspeaker.

class AdvanceOverTheLoudspeaker : public testing::Test
{
protected:
    using Fake = FakeLumoObjects;

    void SetUp() override
    {
        // Connects to the fake loudspeaker before seeding it.
        ASSERT_TRUE(device.connect());
        // Six meta records, with fields in the order index, type, frequency, q and gain, plus one
        // more field left at 0. Band 2, a Bypass record, reads as a disabled band.
        const std::vector<Fake::MetaRecord> records{
            {0, qint32(lumo_oca::BiquadType::LowShelf), 60.0f, 1.0f, 3.0f, 0},
            {1, qint32(lumo_oca::BiquadType::Peaking), 1000.0f, 2.0f, -4.0f, 0},
            {2, qint32(lumo_oca::BiquadType::Bypass), 200.0f, 4.0f, 0.0f, 0},
            {3, qint32(lumo_oca::BiquadType::HighPass), 40.0f, 1.0f, 0.0f, 0},
            {4, qint32(lumo_oca::BiquadType::Bypass), 800.0f, 4.0f, 0.0f, 0},
            {5, qint32(lumo_oca::BiquadType::HighShelf), 9000.0f, 1.0f, -2.0f, 0}};
        for (const Fake::MetaRecord& record : records)
            device.lumo().setMetaRecord(Fake::sealed(record));
        // The real BiquadsSettings feature talks to the fake loudspeaker through the device's
        // wrapper; the cross-mode subcontroller gets an empty configuration.
        pool->addFeature(
            std::make_shared<DeviceFeatures::BiquadsSettings>(device.wrapper(), device.uid()));
        advance = std::make_unique<AdvanceModeSubcontroller>(
            std::make_shared<CrossModeFunctionSubcontroller>(QJsonValue(), pool), catalogueConfig,
            pool, device.uid());
        FeatureTestDevice::settle();
    }

    void TearDown() override
    {
        // The subcontroller goes before the pool it was given, and settling comes last.
        advance.reset();
        pool.reset();
        FeatureTestDevice::settle();
    }

    List* list() const { return qobject_cast<List*>(advance->bandsList()); }
    // The list's data for a row and role, read the way a view reads it.
    QVariant at(int row, int role) const { return list()->data(list()->index(row), role); }

    FeatureTestDevice device;
    std::shared_ptr<TransportFeaturePool> pool = std::make_shared<TransportFeaturePool>();
    std::unique_ptr<AdvanceModeSubcontroller> advance;
};

TEST_F(AdvanceOverTheLoudspeaker, FetchesTheSixBandsAndWritesAnEditToTheDsp)
{
    advance->initialaizeProperty(true);
    ASSERT_TRUE(waitFor([this] { return advance->initialized(); }));
    EXPECT_FALSE(advance->readingError());

    EXPECT_EQ(at(0, List::FilterTypeRole), QVariant(int(IBiquadsSettingsData::LowShelf)));
    EXPECT_EQ(at(0, List::FrequencyRole), QVariant(60u));
    EXPECT_EQ(at(1, List::EnabledBandRole), QVariant(true));
    EXPECT_EQ(at(1, List::FilterTypeRole), QVariant(int(IBiquadsSettingsData::Peak)));
    EXPECT_EQ(at(1, List::GainRole), QVariant(-4.0f));
    EXPECT_EQ(at(2, List::EnabledBandRole), QVariant(false));
    EXPECT_EQ(at(3, List::FilterTypeRole), QVariant(int(IBiquadsSettingsData::HighPass)));
    EXPECT_EQ(at(5, List::FrequencyRole), QVariant(9000u));

    QSignalSpy sendingWasSuccessful(list(), &List::sendingWasSuccessful);
    const int triggersBefore = device.lumo().triggers().size();
    // Editing band 1's gain writes a whole band record and then a DSP trigger.
    ASSERT_TRUE(list()->setData(list()->index(1), 2.5f, List::GainRole));
    ASSERT_TRUE(waitFor([&] { return sendingWasSuccessful.count() > 0; }));

    EXPECT_EQ(arguments(sendingWasSuccessful), std::vector<QVariant>{true});
    EXPECT_EQ(at(1, List::GainRole), QVariant(2.5f));
    // The written record keeps band 1's type, frequency and q and carries only the new gain.
    const Fake::MetaRecord written = device.lumo().metaRecord(1);
    EXPECT_EQ(written.type, qint32(lumo_oca::BiquadType::Peaking));
    EXPECT_EQ(written.frequency, 1000.0f);
    EXPECT_EQ(written.q, 2.0f);
    EXPECT_EQ(written.gain, 2.5f);
    // Then applied to the DSP, for band 1.
    const QList<Fake::Trigger> triggers = device.lumo().triggers();
    // Exactly one trigger follows the write, on the biquads object.
    ASSERT_EQ(triggers.size(), triggersBefore + 1);
    EXPECT_EQ(triggers.constLast().object, Fake::Biquads);
    EXPECT_EQ(triggers.constLast().method, (OcaMethodID{5, 12}));
    EXPECT_EQ(triggers.constLast().parameters, QByteArray::fromHex("00000001"));
}

// The stored form of the band list, as pack() writes it: every band
// versioned, only the list hashed.

std::string storedBands(const QVector<Band>& bands)
{
    // Compact JSON of the list saved with its hash, the form pack() writes.
    return compactJson(StructIO::ssJsonSave(bands, true));
}

TEST_F(AdvanceWithoutBiquads, PacksTheEmptyList)
{
    // Even the empty list gets content, version and a hash.
    EXPECT_EQ(compactJson(advance->pack()),
              R"({"content":{"content":[],"version":0},"hash":"480983169"})");
}

TEST(AdvanceRecordForm, OneBandWithTheFrequencyAsText)
{
    // The frequency is text, and q 0.7 as a float appears widened to double as 0.699999988079071.
    EXPECT_EQ(storedBands({band(0, true, IBiquadsSettingsData::Peak, 1000, -3.5f, 0.7f)}),
              R"({"content":{"content":[{"content":{"enabled":true,"f":"1000","g":-3.5,)"
              R"("index":0,"q":0.699999988079071,"type":1},"version":0}],"version":0},)"
              R"("hash":"4030888387"})");
}

TEST(AdvanceRecordForm, DisabledBandWrittenInFullAndFrequencyZeroAsText)
{
    const std::string stored =
        storedBands({band(5, false, IBiquadsSettingsData::LowPass, 0, 2.0f, 1.0f)});
    // A disabled band keeps every field, and a frequency of 0 is still written as the text "0".
    EXPECT_NE(stored.find(R"({"enabled":false,"f":"0","g":2,"index":5,"q":1,"type":4})"),
              std::string::npos)
        << stored;
}

TEST(AdvanceRecordForm, EveryValueAndTheOrderChangeTheHash)
{
    const Band first = band(0, true, IBiquadsSettingsData::Peak, 1000, -3.5f, 0.7f);
    const Band second = band(1, false, IBiquadsSettingsData::HighShelf, 4000, 2.0f, 1.0f);
    const auto hashOf = [](const QVector<Band>& bands) {
        return StructIO::ssJsonSave(bands, true).toObject().value(QStringLiteral("hash"));
    };
    const QJsonValue original = hashOf({first, second});
    // Reversing the bands changes the hash, so order is part of what it covers.
    EXPECT_NE(hashOf({second, first}), original);
    // Each edit changes one field of the first band, and every one must change the hash.
    for (auto edit : std::initializer_list<std::function<void(Band&)>>{
             [](Band& b) { b.index = 2; }, [](Band& b) { b.enabled = false; },
             [](Band& b) { b.type = IBiquadsSettingsData::LowShelf; }, [](Band& b) { b.f = 1001; },
             [](Band& b) { b.g = -3.0f; }, [](Band& b) { b.q = 0.71f; }}) {
        Band edited = first;
        edit(edited);
        EXPECT_NE(hashOf({edited, second}), original);
    }
    // The bands carry no hash of their own.
    const QJsonArray stored = StructIO::ssJsonSave(QVector<Band>{first}, true)
                                  .toObject()
                                  .value(QStringLiteral("content"))
                                  .toObject()
                                  .value(QStringLiteral("content"))
                                  .toArray();
    // Each stored band holds only content and version, with no hash key.
    EXPECT_EQ(stored.at(0).toObject().keys(),
              (QStringList{QStringLiteral("content"), QStringLiteral("version")}));
}

} // namespace
