/*
 * Tests the six-row equaliser band model: what each role reads, which edits it sends and which it
 * refuses, how it stores reported bands, and how applyBands() writes the whole set. Each test
 * builds the list over fake features and a cross-mode subcontroller. Spies watch dataChanged,
 * sendingWasSuccessful and needUpdateBiquadsChanged. An edit goes out as one band write followed
 * by a DSP apply, and the row changes and signals only after the loudspeaker answers. Per-method
 * fake replies decide those answers.
 */
#include "modetest.h"

#include <L05-device-controller/eqbandparameterslist.h>

using namespace mode_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Band = IBiquadsSettingsData::BandParameter;
using List = EQBandParametersList;

// The rows of each dataChanged emission, as "first-last".
std::vector<std::string> rowsOf(const QSignalSpy& spy)
{
    std::vector<std::string> rows;
    // Each dataChanged emission carries the top-left and bottom-right indexes first. One emission
    // over all rows gives "0-5".
    for (const QList<QVariant>& emission : spy) {
        rows.push_back(std::to_string(emission.at(0).toModelIndex().row()) + "-" +
                       std::to_string(emission.at(1).toModelIndex().row()));
    }
    return rows;
}

class BandListTest : public testing::Test
{
protected:
    // Members are built in declaration order: the features, then the cross-mode subcontroller and
    // the list that use them, then the spies on both. Reordering the declarations would hand null
    // to the spies.
    explicit BandListTest(FakeFeatureSet::Kinds kinds = FakeFeatureSet::All)
        : device(kinds)
        , crossMode(crossModeOf(device))
        , list(std::make_unique<List>(device.pool, crossMode, UidType()))
        , dataChanged(list.get(), &QAbstractItemModel::dataChanged)
        , sendingWasSuccessful(list.get(), &List::sendingWasSuccessful)
        , needUpdateBiquads(crossMode.get(),
                            &CrossModeFunctionSubcontroller::needUpdateBiquadsChanged)
    {
        capturedLog().clear();
    }

    ~BandListTest() override
    {
        // The list goes first, and its pending work runs while the fake features still exist.
        list.reset();
        settle();
    }

    // An invalid QVariant means the list serves no value for that row or role.
    QVariant at(int row, int role) const { return list->data(list->index(row), role); }
    bool write(int row, const QVariant& value, int role)
    {
        return list->setData(list->index(row), value, role);
    }
    // A band the loudspeaker reported, without the signals it caused.
    void reported(const Band& b)
    {
        // Stores the band as if the loudspeaker had reported it, then clears the spy and log, so
        // the test sees only the effects of its own actions.
        list->updateParam(b);
        dataChanged.clear();
        capturedLog().clear();
    }
    QStringList calls() const { return device.log->calls(); }
    fake_features::FakeReply<bool>& reply(const char* method)
    {
        // The reply object for a biquads-settings method. Configuring it decides how the fake
        // answers that method.
        return device.biquadsSettings->reply<bool>(QString::fromLatin1(method));
    }

    FakeFeatureSet device;
    std::shared_ptr<CrossModeFunctionSubcontroller> crossMode;
    std::unique_ptr<List> list;
    QSignalSpy dataChanged;
    QSignalSpy sendingWasSuccessful;
    QSignalSpy needUpdateBiquads;
};

struct RoleCase
{
    const char* name;
    int role;
    QVariant value;
};

class BandListFreshRow : public BandListTest, public testing::WithParamInterface<RoleCase>
{};

// A fresh list has six rows. Row 2 reads the default band: disabled, filter type 1, frequency 200,
// gain 0, Q 4, and gain and Q not editable. Each role carries the name QML uses.
TEST_P(BandListFreshRow, ReadsTheDefaultBand)
{
    EXPECT_EQ(list->rowCount(), 6);
    EXPECT_EQ(at(2, GetParam().role), GetParam().value);
    EXPECT_EQ(list->roleNames().value(GetParam().role), QByteArray(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(Cases, BandListFreshRow,
                         testing::Values(RoleCase{"enabledBand", List::EnabledBandRole, false},
                                         RoleCase{"filterType", List::FilterTypeRole, 1},
                                         RoleCase{"f", List::FrequencyRole, 200u},
                                         RoleCase{"gain", List::GainRole, 0.0f},
                                         RoleCase{"q", List::QRole, 4.0f},
                                         RoleCase{"gainEnabled", List::GainEnabledRole, false},
                                         RoleCase{"qEnabled", List::QEnabledRole, false}),
                         [](const testing::TestParamInfo<RoleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(BandListTest, ReadsNothingOutsideTheRowsAndRoles)
{
    // Rows 6 and -1 lie outside the six bands. DisplayRole and the role after QEnabledRole are not
    // served.
    EXPECT_FALSE(at(6, List::EnabledBandRole).isValid());
    EXPECT_FALSE(at(-1, List::EnabledBandRole).isValid());
    EXPECT_FALSE(at(0, Qt::DisplayRole).isValid());
    EXPECT_FALSE(at(0, List::QEnabledRole + 1).isValid());
}

// A written row goes to the loudspeaker as the stored band with the role
// changed, then to its DSP.

struct WriteCase
{
    const char* name;
    Band stored; // row 2
    int role;
    QVariant value;
    bool sent;
    const char* write; // the band write, when sent
};

class BandListWrite : public BandListTest, public testing::WithParamInterface<WriteCase>
{};

// Reports the stored band first. setData() returns whether it sent, and a sent write is the stored
// band with that one role changed, followed by applySentCoeffsToDSP for the row.
TEST_P(BandListWrite, SendsTheChangedBandOrRefuses)
{
    const WriteCase& c = GetParam();
    reported(c.stored);

    EXPECT_EQ(write(2, c.value, c.role), c.sent);
    if (c.sent) {
        EXPECT_EQ(
            calls(),
            (QStringList{QString::fromLatin1(c.write), QStringLiteral("applySentCoeffsToDSP(2)")}));
    } else {
        EXPECT_THAT(calls(), IsEmpty());
    }
}

// Row 2, enabled Peak at 200 with gain 4.5 and Q 2, written as type 1.
const Band enabledPeak = band(2, true, IBiquadsSettingsData::Peak, 200, 4.5f, 2.0f);

// Gain -3.5 on enabledPeak moves only the gain: (2, true, 1, 200, -3.5, 2). Changing the type to 3
// keeps frequency 200 but resets gain to 0 and Q to 1. Rewriting type 1 keeps 4.5 and 2. Gain and
// Q are refused on a disabled band, and gain on high- and low-pass bands. The two enabled-flag
// roles are read-only.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandListWrite,
    testing::Values(
        WriteCase{"Enable", List::defaultBand(2), List::EnabledBandRole, true, true,
                  "setFilterMetaCoeffs(2, true, 1, 200, 0, 4)"},
        WriteCase{"Frequency", enabledPeak, List::FrequencyRole, 250, true,
                  "setFilterMetaCoeffs(2, true, 1, 250, 4.5, 2)"},
        WriteCase{"Gain", enabledPeak, List::GainRole, -3.5, true,
                  "setFilterMetaCoeffs(2, true, 1, 200, -3.5, 2)"},
        WriteCase{"Q", enabledPeak, List::QRole, 0.5, true,
                  "setFilterMetaCoeffs(2, true, 1, 200, 4.5, 0.5)"},
        // A new type starts flat with its own Q, at the same frequency.
        WriteCase{"HighPassType", enabledPeak, List::FilterTypeRole, 3, true,
                  "setFilterMetaCoeffs(2, true, 3, 200, 0, 1)"},
        WriteCase{"SameType", enabledPeak, List::FilterTypeRole, 1, true,
                  "setFilterMetaCoeffs(2, true, 1, 200, 4.5, 2)"},
        WriteCase{"GainOfADisabledBand", List::defaultBand(2), List::GainRole, 3, false, nullptr},
        WriteCase{"QOfADisabledBand", List::defaultBand(2), List::QRole, 3, false, nullptr},
        WriteCase{"GainOfAHighPass", band(2, true, IBiquadsSettingsData::HighPass, 200, 0, 1),
                  List::GainRole, 3, false, nullptr},
        WriteCase{"GainOfALowPass", band(2, true, IBiquadsSettingsData::LowPass, 200, 0, 1),
                  List::GainRole, 3, false, nullptr},
        WriteCase{"GainEnabledRole", enabledPeak, List::GainEnabledRole, true, false, nullptr},
        WriteCase{"QEnabledRole", enabledPeak, List::QEnabledRole, true, false, nullptr},
        WriteCase{"UnknownRole", enabledPeak, Qt::UserRole + 40, true, false, nullptr},
        WriteCase{"DisplayRole", enabledPeak, Qt::DisplayRole, true, false, nullptr}),
    [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST_F(BandListTest, RefusesRowsOutsideTheBands)
{
    // Rows 6 and -1 are refused, and nothing is sent.
    EXPECT_FALSE(write(6, true, List::EnabledBandRole));
    EXPECT_FALSE(write(-1, true, List::EnabledBandRole));
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(BandListTest, AnEditShowsOnlyOnceTheLoudspeakerAppliedIt)
{
    // The band write is answered only when the test finishes it.
    reply("setFilterMetaCoeffs").answerLater();

    ASSERT_TRUE(write(2, true, List::EnabledBandRole));
    // setData() already returned true, but the row still reads the old value and no dataChanged
    // has been emitted.
    EXPECT_EQ(at(2, List::EnabledBandRole), QVariant(false));
    EXPECT_EQ(dataChanged.count(), 0);

    reply("setFilterMetaCoeffs").finish(true);
    ASSERT_TRUE(waitFor([this] { return sendingWasSuccessful.count() > 0; }));

    // After the answer the row reads enabled, and dataChanged covers row 2 only. The cross-mode
    // subcontroller is told its biquads need updating, and no error is logged.
    EXPECT_EQ(at(2, List::EnabledBandRole), QVariant(true));
    EXPECT_EQ(rowsOf(dataChanged), std::vector<std::string>{"2-2"});
    EXPECT_EQ(arguments(sendingWasSuccessful), std::vector<QVariant>{true});
    ASSERT_EQ(needUpdateBiquads.count(), 1);
    EXPECT_EQ(crossMode->needUpdateBiquads(), QVariant(true));
    EXPECT_THAT(errorsOf(modules), IsEmpty());
}

struct RefusedEditCase
{
    const char* name;
    const char* method;
    // An empty optional means the call is canceled.
    std::optional<bool> answer; // nothing: canceled
    std::vector<std::string> errors;
};

class BandListRefusedEdit : public BandListTest, public testing::WithParamInterface<RefusedEditCase>
{};

// A refused or canceled write, or a canceled DSP apply, leaves the row disabled. dataChanged is
// still emitted for row 2, so a bound view reads back the unchanged value. sendingWasSuccessful
// carries false, needUpdateBiquads stays quiet, and the case's errors are logged.
TEST_P(BandListRefusedEdit, LogsAndSignalsTheUnchangedRow)
{
    const RefusedEditCase& c = GetParam();
    if (c.answer)
        reply(c.method).answerNow(*c.answer);
    else
        reply(c.method).answerCanceled();

    ASSERT_TRUE(write(2, true, List::EnabledBandRole));
    settle();

    EXPECT_EQ(at(2, List::EnabledBandRole), QVariant(false));
    EXPECT_EQ(rowsOf(dataChanged), std::vector<std::string>{"2-2"});
    EXPECT_EQ(arguments(sendingWasSuccessful), std::vector<QVariant>{false});
    EXPECT_EQ(needUpdateBiquads.count(), 0);
    EXPECT_EQ(errorsOf(modules), c.errors);
}

// A failed band write logs both errors, while a failed DSP apply logs only the second.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandListRefusedEdit,
    testing::Values(
        RefusedEditCase{"WriteRefused",
                        "setFilterMetaCoeffs",
                        false,
                        {"E Apply biqads coeffs was unsuccessful", "E Failed to change EQ band"}},
        RefusedEditCase{"WriteCanceled",
                        "setFilterMetaCoeffs",
                        std::nullopt,
                        {"E Apply biqads coeffs was unsuccessful", "E Failed to change EQ band"}},
        RefusedEditCase{
            "ApplyRefused", "applySentCoeffsToDSP", std::nullopt, {"E Failed to change EQ band"}}),
    [](const testing::TestParamInfo<RefusedEditCase>& info) { return info.param.name; });

// Bands the loudspeaker reports.

struct UpdateCase
{
    const char* name;
    Band reported;
    int row;
    // The band expected at the row after the update.
    Band stored; // at row afterwards
    int changes;
    std::vector<std::string> errors;
};

// Stored before every update case: row 4, enabled Peak at 800, gain 0, Q 2.
const Band row4 = band(4, true, IBiquadsSettingsData::Peak, 800, 0.0f, 2.0f);

class BandListUpdate : public BandListTest, public testing::WithParamInterface<UpdateCase>
{};

// updateParam() stores a reported band at its index and emits dataChanged for that row only when
// the band differs. The list keeps its six rows in every case.
TEST_P(BandListUpdate, StoresAChangedBandAtItsIndex)
{
    const UpdateCase& c = GetParam();
    reported(row4);

    list->updateParam(c.reported);

    const Band& stored = list->getBands().at(c.row);
    EXPECT_EQ(stored.index, c.stored.index);
    EXPECT_EQ(stored.enabled, c.stored.enabled);
    EXPECT_EQ(stored.type, c.stored.type);
    EXPECT_EQ(stored.f, c.stored.f);
    // EXPECT_FLOAT_EQ compares within four units in the last place, so gains are matched without
    // exact equality.
    EXPECT_FLOAT_EQ(stored.g, c.stored.g);
    EXPECT_FLOAT_EQ(stored.q, c.stored.q);
    EXPECT_EQ(dataChanged.count(), c.changes);
    if (c.changes > 0)
        EXPECT_EQ(rowsOf(dataChanged), std::vector<std::string>{"4-4"});
    EXPECT_EQ(errorsOf(modules), c.errors);
    EXPECT_EQ(list->getBands().size(), 6);
}

// A gain of 1e-8 against the stored 0 counts as unchanged, while 0.01 is stored and signalled. An
// enabled band of unnamed type becomes row 4's default band and logs an error; a disabled one
// becomes the default silently. Indexes 6 and -1 are logged and ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandListUpdate,
    testing::Values(UpdateCase{"GainWithinFloatEpsilon",
                               band(4, true, IBiquadsSettingsData::Peak, 800, 1e-8f, 2.0f),
                               4,
                               row4,
                               0,
                               {}},
                    UpdateCase{"GainApart",
                               band(4, true, IBiquadsSettingsData::Peak, 800, 0.01f, 2.0f),
                               4,
                               band(4, true, IBiquadsSettingsData::Peak, 800, 0.01f, 2.0f),
                               1,
                               {}},
                    UpdateCase{"OtherFrequency",
                               band(4, true, IBiquadsSettingsData::Peak, 900, 0.0f, 2.0f),
                               4,
                               band(4, true, IBiquadsSettingsData::Peak, 900, 0.0f, 2.0f),
                               1,
                               {}},
                    UpdateCase{"EnabledUnnamedType",
                               band(4, true, IBiquadsSettingsData::Other, 5000, 3.0f, 7.0f),
                               4,
                               List::defaultBand(4),
                               1,
                               {"E Enabled band should have known type"}},
                    UpdateCase{"DisabledUnnamedType",
                               band(4, false, IBiquadsSettingsData::Other, 5000, 3.0f, 7.0f),
                               4,
                               List::defaultBand(4),
                               1,
                               {}},
                    UpdateCase{"IndexSix",
                               band(6, true, IBiquadsSettingsData::Peak, 900, 1.0f, 1.0f),
                               4,
                               row4,
                               0,
                               {"E Band index out of range: 6"}},
                    UpdateCase{"IndexMinusOne",
                               band(-1, true, IBiquadsSettingsData::Peak, 900, 1.0f, 1.0f),
                               4,
                               row4,
                               0,
                               {"E Band index out of range: -1"}}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

// Row 4's default is a disabled flat Peak at 800 with Q 4. Over all rows the default frequency
// doubles from 50 at row 0 to 1600 at row 5.
TEST_F(BandListTest, TheDefaultBandOfRowFourIsAFlatPeakAt800)
{
    const Band b = List::defaultBand(4);
    EXPECT_EQ(b.index, 4);
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.type, IBiquadsSettingsData::Peak);
    EXPECT_EQ(b.f, 800u);
    EXPECT_EQ(b.g, 0.0f);
    EXPECT_EQ(b.q, 4.0f);
}

// resetAllCoeffs() restores every row's default with a single dataChanged over 0-5, and sends
// nothing. Row 1 reads 100 again instead of the reported 90.
TEST_F(BandListTest, ResetAllCoeffsRestoresTheDefaultsInTheModelOnly)
{
    reported(band(1, true, IBiquadsSettingsData::LowShelf, 90, 2.0f, 1.0f));

    list->resetAllCoeffs();

    EXPECT_EQ(rowsOf(dataChanged), std::vector<std::string>{"0-5"});
    EXPECT_EQ(at(1, List::FrequencyRole), QVariant(100u));
    EXPECT_EQ(list->getBands().size(), 6);
    EXPECT_THAT(calls(), IsEmpty());
}

// The band set: reset, profile flag, six band writes at once, DSP apply.

struct ApplyCase
{
    const char* name;
    std::optional<bool> reset; // nothing: canceled
    std::optional<bool> flag;
    // An empty list means the band writes are never made, because an earlier step failed.
    QList<bool> writes; // the six answers, when the writes are made
    std::optional<bool> apply;
    QStringList calls;
    std::vector<std::string> errors;
    int dataChangedSignals;
    std::vector<QVariant> sendingWasSuccessful;
    // Whether the future finishes with a value; false means it is canceled.
    bool result; // false: canceled
};

class BandListApplyBands : public BandListTest, public testing::WithParamInterface<ApplyCase>
{
protected:
    void answer(const char* method, const std::optional<bool>& value)
    {
        // An empty optional makes the fake cancel the call instead of answering it.
        if (value)
            reply(method).answerNow(*value);
        else
            reply(method).answerCanceled();
    }
};

// The six default bands as written: each disabled, type 1, gain 0 and Q 4, with the frequency
// doubling from 50.
const QStringList bandWrites{
    QStringLiteral("setFilterMetaCoeffs(0, false, 1, 50, 0, 4)"),
    QStringLiteral("setFilterMetaCoeffs(1, false, 1, 100, 0, 4)"),
    QStringLiteral("setFilterMetaCoeffs(2, false, 1, 200, 0, 4)"),
    QStringLiteral("setFilterMetaCoeffs(3, false, 1, 400, 0, 4)"),
    QStringLiteral("setFilterMetaCoeffs(4, false, 1, 800, 0, 4)"),
    QStringLiteral("setFilterMetaCoeffs(5, false, 1, 1600, 0, 4)"),
};
// The reset and profile flag 1 are sent before any band write.
const QStringList resetAndFlag{QStringLiteral("resetFiltersCoeffs()"),
                               QStringLiteral("setFilterProfileFlag(1)")};
const QList<bool> allWritten{true, true, true, true, true, true};

// The band writes are held back, so the test can see all six in flight together before answering
// them in order. It then checks the call order, the errors, a single dataChanged over 0-5 when the
// bands took effect, the signals, and whether the future has a value or is canceled.
TEST_P(BandListApplyBands, MakesTheCallsInOrderAndEndsAsTheLoudspeakerAnswers)
{
    const ApplyCase& c = GetParam();
    answer("resetFiltersCoeffs", c.reset);
    answer("setFilterProfileFlag", c.flag);
    answer("applySentCoeffsToDSP", c.apply);
    reply("setFilterMetaCoeffs").answerLater();

    const QFuture<bool> applied = list->applyBands();
    settle();
    if (!c.writes.isEmpty()) {
        // All six are on their way before the first answer.
        ASSERT_EQ(reply("setFilterMetaCoeffs").pendingCount(), 6);
        for (bool written : c.writes)
            reply("setFilterMetaCoeffs").finish(written);
    }
    ASSERT_TRUE(waitForFinished(applied));
    settle();

    EXPECT_EQ(calls(), c.calls);
    EXPECT_EQ(errorsOf(modules), c.errors);
    EXPECT_EQ(dataChanged.count(), c.dataChangedSignals);
    if (c.dataChangedSignals > 0)
        EXPECT_EQ(rowsOf(dataChanged), std::vector<std::string>{"0-5"});
    EXPECT_EQ(arguments(sendingWasSuccessful), c.sendingWasSuccessful);
    // needUpdateBiquads is signalled only when the first sendingWasSuccessful argument is true.
    EXPECT_EQ(needUpdateBiquads.count(), c.sendingWasSuccessful.at(0).toBool() ? 1 : 0);
    EXPECT_EQ(applied.isCanceled(), !c.result);
    if (c.result)
        EXPECT_TRUE(applied.result());
}

// A failed reset stops the sequence after the reset, yet each skipped later step still logs its
// failure. A refused profile flag stops before the band writes. A single refused band write skips
// the DSP apply. A canceled DSP apply still reports success and signals the rows, but the future
// is canceled.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandListApplyBands,
    testing::Values(
        ApplyCase{"EverythingAccepted",
                  true,
                  true,
                  allWritten,
                  true,
                  resetAndFlag + bandWrites +
                      QStringList{QStringLiteral("applySentCoeffsToDSP(0)")},
                  {},
                  1,
                  {true},
                  true},
        ApplyCase{"ResetRefused",
                  false,
                  true,
                  {},
                  true,
                  {QStringLiteral("resetFiltersCoeffs()")},
                  {"E Failed to reset all biquads", "E Failed to set filter profile flag",
                   "E Failed to applying EQ bands", "E Apply biqads coeffs was unsuccessful"},
                  0,
                  {false},
                  false},
        ApplyCase{"ResetCanceled",
                  std::nullopt,
                  true,
                  {},
                  true,
                  {QStringLiteral("resetFiltersCoeffs()")},
                  {"E Failed to reset all biquads", "E Failed to set filter profile flag",
                   "E Failed to applying EQ bands", "E Apply biqads coeffs was unsuccessful"},
                  0,
                  {false},
                  false},
        ApplyCase{"ProfileFlagRefused",
                  true,
                  false,
                  {},
                  true,
                  resetAndFlag,
                  {"E Failed to set filter profile flag", "E Failed to applying EQ bands",
                   "E Apply biqads coeffs was unsuccessful"},
                  0,
                  {false},
                  false},
        ApplyCase{"BandTwoRefused",
                  true,
                  true,
                  {true, true, false, true, true, true},
                  true,
                  resetAndFlag + bandWrites,
                  {"E Failed to applying EQ bands", "E Apply biqads coeffs was unsuccessful"},
                  0,
                  {false},
                  false},
        ApplyCase{"DspApplyRefused",
                  true,
                  true,
                  allWritten,
                  std::nullopt,
                  resetAndFlag + bandWrites +
                      QStringList{QStringLiteral("applySentCoeffsToDSP(0)")},
                  {},
                  1,
                  {true},
                  false}),
    [](const testing::TestParamInfo<ApplyCase>& info) { return info.param.name; });

TEST_F(BandListTest, ABandSetOfOtherThanSixBandsIsNotWritten)
{
    // getBands() gives the stored set itself, so the test can shrink it directly.
    list->getBands().removeLast();

    // A set of five bands is canceled at once, with an error naming both counts and no call. Row 5
    // then neither reads nor accepts a write.
    const QFuture<bool> applied = list->applyBands();

    EXPECT_TRUE(applied.isCanceled());
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(errorsOf(modules), ElementsAre("E The band set holds 5 bands instead of 6"));
    EXPECT_FALSE(at(5, List::FrequencyRole).isValid());
    EXPECT_FALSE(write(5, true, List::EnabledBandRole));
}

class BandListWithoutBiquads : public BandListTest
{
protected:
    // Every feature except the biquads settings.
    BandListWithoutBiquads()
        : BandListTest(
              FakeFeatureSet::Kinds(QFlag(FakeFeatureSet::All & ~FakeFeatureSet::BiquadsSettings)))
    {
    }
};

TEST_F(BandListWithoutBiquads, ShowsNothingAndSendsNothing)
{
    // Without that feature the list still reports six rows but stores no band. updateParam() is
    // ignored, reads are invalid, writes are refused, and applyBands() is canceled, with no
    // signal, no call and no log line.
    list->updateParam(band(1, true, IBiquadsSettingsData::Peak, 90, 1.0f, 1.0f));
    const QFuture<bool> applied = list->applyBands();

    EXPECT_EQ(list->rowCount(), 6);
    EXPECT_FALSE(at(1, List::EnabledBandRole).isValid());
    EXPECT_FALSE(write(1, true, List::EnabledBandRole));
    EXPECT_TRUE(applied.isCanceled());
    EXPECT_THAT(list->getBands(), IsEmpty());
    EXPECT_EQ(dataChanged.count(), 0);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(modules), IsEmpty());
}

} // namespace
