/*
 * Tests FieldUpdate's eligibility check, which tests the hardware model and version first and then
 * each segment's installed firmware version against its limits, reporting the first failing rule
 * as a response code with an error message that is also logged. The table cases build a
 * FieldUpdate from a HwData and a list of per-segment rules through hw and makeUpdate, and
 * LogCapture records the log lines so each case can check the logged text. Further tests cover
 * which vendor and series are accepted and the info structures that describe a package and a
 * device, including a package loaded from a folder.
 */
#include "fieldupdatetestsupport.h"

#include <gtest/gtest.h>

using oca_dfu::DfuFile;
using oca_dfu::DfuFlashSegment;
using oca_dfu_field_update::DeviceSeries;
using oca_dfu_field_update::FieldUpdate;
using oca_dfu_field_update::FieldUpdateResponse;
using oca_dfu_field_update::FieldUpdateStatus;
using namespace fieldupdate_test;

namespace {

// One segment's limits and installed version; an empty optional means no limit, or an installed
// version that could not be read.
struct Rule
{
    DfuFlashSegment segment;
    std::optional<uint> minVersion;
    std::optional<uint> maxVersion;
    std::optional<uint> installed;
};

// An empty message means the check must pass and log that the firmware is eligible.
struct EligibilityCase
{
    const char* name;
    // Firmware-only cases leave this empty, so no hardware rule applies to them.
    FieldUpdate::HwData hw;
    QList<Rule> rules;
    FieldUpdateResponse response;
    std::optional<QString> message;
};

void PrintTo(const EligibilityCase& c, std::ostream* out)
{
    *out << c.name;
}

// Arguments follow HwData's fields: allowed models, the device's model, the hardware version
// limits, then the device's own hardware version; an empty optional leaves that field unset.
FieldUpdate::HwData hw(std::optional<QStringList> models, std::optional<QString> deviceModel,
                       std::optional<QVersionNumber> minVersion,
                       std::optional<QVersionNumber> maxVersion,
                       std::optional<QVersionNumber> device)
{
    FieldUpdate::HwData data;
    data.models = std::move(models);
    data.deviceModel = std::move(deviceModel);
    data.minVersion = std::move(minVersion);
    data.maxVersion = std::move(maxVersion);
    data.deviceHwVersion = std::move(device);
    return data;
}

// assets[rule.segment] creates the entry on first use, so a second rule for the same segment
// overwrites the first. Vendor, series and file version are fixed because the eligibility cases do
// not vary them.
FieldUpdate makeUpdate(const FieldUpdate::HwData& hwData, const QList<Rule>& rules)
{
    FieldUpdate::Assets assets;
    for (const Rule& rule : rules) {
        FieldUpdate::SegmentData& entry = assets[rule.segment];
        entry.minVersion = rule.minVersion;
        entry.maxVersion = rule.maxVersion;
        entry.installedVersion = rule.installed;
    }
    return FieldUpdate(assets, hwData, {}, QStringLiteral("Velt"), QStringLiteral("Lumo"),
                       AppVersion);
}

class Eligibility : public testing::TestWithParam<EligibilityCase>
{};

// The status must match both code and message, and the same message must appear in the log after
// an Error: prefix; a passing case must log the final FW is eligible line.
TEST_P(Eligibility, ReportsTheFirstFailingRule)
{
    const EligibilityCase& c = GetParam();
    LogCapture log;
    const FieldUpdateStatus status = makeUpdate(c.hw, c.rules).eligibilityCheck();
    EXPECT_EQ(status, (FieldUpdateStatus{c.response, c.message}));
    if (c.message)
        EXPECT_TRUE(log.contains(QStringLiteral("Error: ") + *c.message));
    else
        EXPECT_TRUE(log.contains(QStringLiteral("Info: FW is eligible.")));
}

using R = FieldUpdateResponse;
const QVersionNumber V1_0(1, 0);
const QStringList All{QStringLiteral("all")};
const QStringList TwoModels{QStringLiteral("LS-1"), QStringLiteral("LS-2")};
// An App minimum used as a limit; the cases use it, one below it and zero as installed versions.
constexpr uint AppMin = 0x065C415A;
// The expected texts are compared literally, so they must keep the check's exact wording and
// punctuation; %2 and %3 are eight lowercase hex digits, as the case arguments show.
const QString TooOld =
    QStringLiteral("Version number of %1 is too old. Is: 0x%2, should be: >=0x%3");
const QString TooNew =
    QStringLiteral("Version number of %1 is too new. Is: 0x%2 Should be: <=0x%3");
// %1 is the device's hardware version as text, such as 0.9 or 2.0.1.
const QString HwVersion = QStringLiteral("Hardware version \"%1\" is not eligible.");

// Hardware versions compare as QVersionNumber, so 1.0.0 passes a 1.0 minimum but 1 fails it, and
// both limits are inclusive. Models match whole entries ignoring case, and an all entry in any
// case admits every model. A missing model, hardware version or installed version fails only when
// a rule needs it. Installed 0 passes a minimum and 0xFFFFFFFF a maximum. HardwareBeforeFirmware
// and SegmentOrder pin the order: hardware first, then Tuning before App whatever the rule order.
INSTANTIATE_TEST_SUITE_P(
    Table, Eligibility,
    testing::Values(
        EligibilityCase{"AllModelsMinimumMet",
                        hw(All, QStringLiteral("whatever"), V1_0, {}, V1_0),
                        {},
                        R::Ok,
                        {}},
        EligibilityCase{"LongerVersionIsGreater",
                        hw(All, {}, V1_0, {}, QVersionNumber(1, 0, 0)),
                        {},
                        R::Ok,
                        {}},
        EligibilityCase{"ShorterVersionIsLess",
                        hw(All, {}, V1_0, {}, QVersionNumber(1)),
                        {},
                        R::HwNotEligible,
                        HwVersion.arg(1)},
        EligibilityCase{"BelowMinimum",
                        hw({}, {}, V1_0, {}, QVersionNumber(0, 9)),
                        {},
                        R::HwNotEligible,
                        HwVersion.arg(QStringLiteral("0.9"))},
        EligibilityCase{"AboveMaximum",
                        hw({}, {}, {}, QVersionNumber(2, 0), QVersionNumber(2, 0, 1)),
                        {},
                        R::HwNotEligible,
                        HwVersion.arg(QStringLiteral("2.0.1"))},
        EligibilityCase{"AtMaximum",
                        hw({}, {}, V1_0, QVersionNumber(2, 0), QVersionNumber(2, 0)),
                        {},
                        R::Ok,
                        {}},
        EligibilityCase{"NoDeviceVersion",
                        hw({}, {}, V1_0, {}, {}),
                        {},
                        R::HwNotEligible,
                        QStringLiteral("Couldn't read HW version.")},
        EligibilityCase{"NoLimitsNoDeviceVersion", hw({}, {}, {}, {}, {}), {}, R::Ok, {}},
        EligibilityCase{
            "ModelInOtherCase", hw(TwoModels, QStringLiteral("ls-2"), {}, {}, {}), {}, R::Ok, {}},
        EligibilityCase{"ModelPartOfEntry",
                        hw(TwoModels, QStringLiteral("LS"), {}, {}, {}),
                        {},
                        R::HwNotEligible,
                        QStringLiteral("This hardware is not eligible for this FW version.")},
        EligibilityCase{"NoDeviceModel",
                        hw(TwoModels, {}, {}, {}, {}),
                        {},
                        R::HwNotEligible,
                        QStringLiteral("Couldn't read HW model.")},
        EligibilityCase{
            "AllAmongModels",
            hw(QStringList{QStringLiteral("LS-1"), QStringLiteral("ALL")}, {}, {}, {}, {}),
            {},
            R::Ok,
            {}},
        EligibilityCase{"HardwareBeforeFirmware",
                        hw(TwoModels, QStringLiteral("X"), {}, {}, {}),
                        {{DfuFlashSegment::App, AppMin, {}, {}}},
                        R::HwNotEligible,
                        QStringLiteral("This hardware is not eligible for this FW version.")},
        EligibilityCase{"OneBelowMinimum",
                        {},
                        {{DfuFlashSegment::App, AppMin, {}, AppMin - 1}},
                        R::FwNotEligible,
                        TooOld.arg(QStringLiteral("App"), QStringLiteral("065c4159"),
                                   QStringLiteral("065c415a"))},
        EligibilityCase{"AtMinimum", {}, {{DfuFlashSegment::App, AppMin, {}, AppMin}}, R::Ok, {}},
        EligibilityCase{
            "ZeroPassesMinimum", {}, {{DfuFlashSegment::App, AppMin, {}, 0u}}, R::Ok, {}},
        EligibilityCase{"AboveFirmwareMaximum",
                        {},
                        {{DfuFlashSegment::Tuning, {}, 0x20u, 0x21u}},
                        R::FwNotEligible,
                        TooNew.arg(QStringLiteral("Tuning"), QStringLiteral("00000021"),
                                   QStringLiteral("00000020"))},
        EligibilityCase{"AllOnesPassesMaximum",
                        {},
                        {{DfuFlashSegment::Tuning, 0x10u, 0x20u, 0xFFFFFFFFu}},
                        R::Ok,
                        {}},
        EligibilityCase{"InstalledUnknown",
                        {},
                        {{DfuFlashSegment::Gold, 0x1u, {}, {}}},
                        R::FwNotEligible,
                        QStringLiteral("Couldn't read installed version of Gold.")},
        EligibilityCase{"NoLimitsNoRead", {}, {{DfuFlashSegment::Settings, {}, {}, {}}}, R::Ok, {}},
        EligibilityCase{
            "SegmentOrder",
            {},
            {{DfuFlashSegment::App, AppMin, {}, 1u}, {DfuFlashSegment::Tuning, 0x100u, {}, 0x1u}},
            R::FwNotEligible,
            TooOld.arg(QStringLiteral("Tuning"), QStringLiteral("00000001"),
                       QStringLiteral("00000100"))}),
    [](const testing::TestParamInfo<EligibilityCase>& info) {
        // Test names come from the case names, so each must be unique and use only letters, digits
        // and underscores.
        return std::string(info.param.name);
    });

// With one model rule and one App rule the log holds exactly these four lines in this order, with
// the version shown as 0x and eight lowercase hex digits.
TEST(Eligibility, LogsWhatItTests)
{
    LogCapture log;
    makeUpdate(hw(TwoModels, QStringLiteral("LS-1"), {}, {}, {}),
               {{DfuFlashSegment::App, AppMin, {}, AppMin}})
        .eligibilityCheck();
    EXPECT_EQ(log.lines(),
              (QStringList{QStringLiteral("Info: Testing HW model"),
                           QStringLiteral("Info: HW is eligible."),
                           QStringLiteral("Info: Testing version of App: 0x065c415a"),
                           QStringLiteral("Info: FW is eligible.")}));
}

// Vendor and series compare ignoring case; a single-letter series passes while a series one letter
// short or one letter long fails, and DeviceSeries::Unknown is refused even with matching names.
TEST(DeviceSeriesTest, AcceptsTheMakersLineOnly)
{
    const struct
    {
        const char* vendor;
        const char* series;
        DeviceSeries device;
        bool accepted;
    } cases[] = {
        {"Velt", "Lumo", DeviceSeries::VeltLumo, true},
        {"velt", "LUMO", DeviceSeries::VeltLumo, true},
        {"Velt", "l", DeviceSeries::VeltLumo, true},
        {"Velt", "Lumo", DeviceSeries::Unknown, false},
        {"Velt", "Lumo2", DeviceSeries::VeltLumo, false},
        {"Velt", "Lum", DeviceSeries::VeltLumo, false},
        {"Other", "Lumo", DeviceSeries::VeltLumo, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " " + c.series);
        // Only vendor, series and the file version 1 are set; assets and hardware data stay empty.
        const FieldUpdate update({}, {}, {}, QString::fromLatin1(c.vendor),
                                 QString::fromLatin1(c.series), 1);
        EXPECT_EQ(update.testDeviceSeries(c.device), c.accepted);
    }
}

// The Settings entry has no limits, installed version or file, so it is left out of the firmware
// info, leaving three entries in the order Tuning, App, Gold rather than insertion order.
TEST(EligibilityInfo, DescribesPackageAndDevice)
{
    FieldUpdate::Assets assets;
    assets[DfuFlashSegment::App].file =
        DfuFile(QByteArray(4, 'x'), AppVersion, DfuFlashSegment::App);
    assets[DfuFlashSegment::App].minVersion = AppMin;
    assets[DfuFlashSegment::Tuning].installedVersion = 7;
    assets[DfuFlashSegment::Gold].maxVersion = 9;
    assets[DfuFlashSegment::Settings]; // nothing known: left out
    FieldUpdate update(assets,
                       hw(TwoModels, QStringLiteral("LS-1"), V1_0, {}, QVersionNumber(1, 2)), {},
                       QStringLiteral("Velt"), QStringLiteral("Lumo"), AppVersion);

    const FieldUpdate::UpdateInfo info = update.getUpdateInfo();
    EXPECT_EQ(info.vendor, QStringLiteral("Velt"));
    EXPECT_EQ(info.series, QStringLiteral("Lumo"));
    EXPECT_EQ(info.models, TwoModels);
    EXPECT_EQ(info.version, AppVersion);
    // Clearing models empties the update info's model list and also makes the hardware info below
    // report none.
    update.hwData.models.reset();
    EXPECT_TRUE(update.getUpdateInfo().models.isEmpty());

    // Hardware versions come back as text such as 1.0 and 1.2; an unset maximum stays empty.
    const FieldUpdate::HwEligibilityInfo hwInfo = update.getHwEligibilityInfo();
    EXPECT_EQ(hwInfo.minVersion, QStringLiteral("1.0"));
    EXPECT_EQ(hwInfo.maxVersion, std::nullopt);
    EXPECT_EQ(hwInfo.deviceHwVersion, QStringLiteral("1.2"));
    EXPECT_EQ(hwInfo.models, std::nullopt);
    EXPECT_EQ(hwInfo.deviceModel, QStringLiteral("LS-1"));

    const QList<FieldUpdate::FwEligibilityInfo> fwInfo = update.getFwEligibilityInfo();
    ASSERT_EQ(fwInfo.size(), 3);
    EXPECT_EQ(fwInfo[0].asset, DfuFlashSegment::Tuning);
    EXPECT_EQ(fwInfo[0].installedVersion, 7u);
    EXPECT_EQ(fwInfo[0].fileVersion, std::nullopt);
    EXPECT_EQ(fwInfo[1].asset, DfuFlashSegment::App);
    EXPECT_EQ(fwInfo[1].minVersion, AppMin);
    EXPECT_EQ(fwInfo[1].fileVersion, AppVersion);
    EXPECT_EQ(fwInfo[2].asset, DfuFlashSegment::Gold);
    EXPECT_EQ(fwInfo[2].maxVersion, 9u);
}

TEST(EligibilityInfo, EmbeddedPackageBeforePreparation)
{
    // createFromFolder yields either a failure status or the update; std::get throws if the folder
    // load failed, which ends the test.
    QFuture<std::variant<FieldUpdateStatus, FieldUpdate>> future =
        FieldUpdate::createFromFolder(QDir(EmbeddedPackage));
    future.waitForFinished();
    const FieldUpdate update = std::get<FieldUpdate>(future.result());

    // A package loaded from a folder lists Bootloader, Tuning and App, each with a minimum and its
    // file version but no installed version.
    const QList<FieldUpdate::FwEligibilityInfo> fwInfo = update.getFwEligibilityInfo();
    ASSERT_EQ(fwInfo.size(), 3);
    const DfuFlashSegment order[] = {DfuFlashSegment::Bootloader, DfuFlashSegment::Tuning,
                                     DfuFlashSegment::App};
    const uint versions[] = {BootVersion, TuningVersion, AppVersion};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fwInfo[i].asset, order[i]);
        EXPECT_TRUE(fwInfo[i].minVersion);
        EXPECT_EQ(fwInfo[i].fileVersion, versions[i]);
        EXPECT_EQ(fwInfo[i].installedVersion, std::nullopt);
    }
    // The package sets a 1.0 hardware minimum and an all model list, leaves the device fields
    // empty, and accepts the series under test.
    const FieldUpdate::HwEligibilityInfo hwInfo = update.getHwEligibilityInfo();
    EXPECT_EQ(hwInfo.minVersion, QStringLiteral("1.0"));
    EXPECT_EQ(hwInfo.maxVersion, std::nullopt);
    EXPECT_EQ(hwInfo.models, All);
    EXPECT_EQ(hwInfo.deviceModel, std::nullopt);
    EXPECT_EQ(hwInfo.deviceHwVersion, std::nullopt);
    EXPECT_TRUE(update.testDeviceSeries(DeviceSeries::VeltLumo));
}

} // namespace
