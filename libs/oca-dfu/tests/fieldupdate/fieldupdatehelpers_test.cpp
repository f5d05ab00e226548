/*
 * Table-driven tests pin down the static parsing and logging helpers of FieldUpdate, which turn
 * manifest text into segments, 32-bit versions and hardware versions. Each parameterized suite
 * pairs an input string with the optional result it must produce, and nullopt marks input that
 * must be rejected. The logging tests use LogCapture to show that error() and info() write
 * prefixed lines only while capture is enabled, and that displayEnum gives enumerator names.
 */
#include "fieldupdatetestsupport.h"

#include <oca/requesterror.h>

#include <gtest/gtest.h>

using oca_dfu::DfuFlashSegment;
using oca_dfu_field_update::FieldUpdate;
using oca_dfu_field_update::FieldUpdateResponse;
using oca_dfu_field_update::FieldUpdateStatus;
using fieldupdate_test::LogCapture;

namespace {

// One table row: the raw text passed to strToSegment and the segment it must map to, or nullopt
// when the name must be rejected.
struct SegmentCase
{
    const char* text;
    std::optional<DfuFlashSegment> segment;
};

// The fixture is empty and exists only so TEST_P can draw rows from the table below.
class StrToSegment : public testing::TestWithParam<SegmentCase>
{};

TEST_P(StrToSegment, ReadsNamesInAnyCase)
{
    EXPECT_EQ(FieldUpdate::strToSegment(QString::fromUtf8(GetParam().text)), GetParam().segment);
}

// Matching ignores case and accepts the alias "bolo" for the bootloader, but it does not trim: "
// app" and "app " fail. It needs the whole word, so "application" is not read as "app", and the
// empty string gives nullopt.
INSTANTIATE_TEST_SUITE_P(Table, StrToSegment,
                         testing::Values(SegmentCase{"bootloader", DfuFlashSegment::Bootloader},
                                         SegmentCase{"BOLO", DfuFlashSegment::Bootloader},
                                         SegmentCase{"bolo", DfuFlashSegment::Bootloader},
                                         SegmentCase{"Tuning", DfuFlashSegment::Tuning},
                                         SegmentCase{"settings", DfuFlashSegment::Settings},
                                         SegmentCase{"AudioFlow", DfuFlashSegment::AudioFlow},
                                         SegmentCase{"App", DfuFlashSegment::App},
                                         SegmentCase{"gold", DfuFlashSegment::Gold},
                                         SegmentCase{" app", std::nullopt},
                                         SegmentCase{"app ", std::nullopt},
                                         SegmentCase{"application", std::nullopt},
                                         SegmentCase{"", std::nullopt}));

// Row for hexStrToUint32: the text and the expected 32-bit value, or nullopt when no hex digits
// can be read.
struct HexCase
{
    const char* text;
    std::optional<quint32> value;
};

class HexStrToUint32 : public testing::TestWithParam<HexCase>
{};

TEST_P(HexStrToUint32, ConvertsLikeStoulBase16)
{
    EXPECT_EQ(FieldUpdate::hexStrToUint32(QString::fromUtf8(GetParam().text)), GetParam().value);
}

// Leading spaces and a 0x or 0X prefix are skipped, and trailing text after the digits is ignored.
// A value that fits in 16 hex digits keeps only its low 32 bits, so "0x1234567890" gives
// 0x34567890 and "-1" gives 0xFFFFFFFF. Seventeen digits, blank input and a leading non-hex
// character such as "g1" give nullopt.
INSTANTIATE_TEST_SUITE_P(
    Table, HexStrToUint32,
    testing::Values(HexCase{"0x12bec6c0", 0x12BEC6C0u}, HexCase{"12BEC6C0", 0x12BEC6C0u},
                    HexCase{"  0X12bec6c0", 0x12BEC6C0u}, HexCase{"0x1234567890", 0x34567890u},
                    HexCase{"-1", 0xFFFFFFFFu}, HexCase{"0x12bec6c0 trailing", 0x12BEC6C0u},
                    HexCase{"ffffffffffffffff", 0xFFFFFFFFu}, HexCase{"0", 0u},
                    HexCase{"", std::nullopt}, HexCase{"   ", std::nullopt},
                    HexCase{"g1", std::nullopt}, HexCase{"10000000000000000", std::nullopt}));

struct HwVersionCase
{
    const char* text;
    std::optional<QVersionNumber> version;
};

class ParseHwVersion : public testing::TestWithParam<HwVersionCase>
{};

// Parsing drops an optional "hw" and "v" prefix in any case, the spaces around them and any text
// after the numeric part, so "v1.2.3-beta" gives 1.2.3.
TEST_P(ParseHwVersion, StripsPrefixesAndSuffixes)
{
    EXPECT_EQ(FieldUpdate::parseHwVersion(QString::fromUtf8(GetParam().text)), GetParam().version);
}

// Input with no digits after the prefixes, such as "vx", "HW" or blank text, gives nullopt instead
// of an empty version.
INSTANTIATE_TEST_SUITE_P(Table, ParseHwVersion,
                         testing::Values(HwVersionCase{"v1.0", QVersionNumber(1, 0)},
                                         HwVersionCase{"V 1.0", QVersionNumber(1, 0)},
                                         HwVersionCase{"HW v1.0", QVersionNumber(1, 0)},
                                         HwVersionCase{"hw1.0", QVersionNumber(1, 0)},
                                         HwVersionCase{"1.0", QVersionNumber(1, 0)},
                                         HwVersionCase{"  v2  ", QVersionNumber(2)},
                                         HwVersionCase{"v1.2.3-beta", QVersionNumber(1, 2, 3)},
                                         HwVersionCase{"v1.0rev", QVersionNumber(1, 0)},
                                         HwVersionCase{"vx", std::nullopt},
                                         HwVersionCase{"HW", std::nullopt},
                                         HwVersionCase{" ", std::nullopt},
                                         HwVersionCase{"", std::nullopt}));

// error() both returns the status it builds and, when logging is enabled, writes it out, so
// callers can log and return in one step.
TEST(FieldUpdateLogging, ErrorReturnsItsStatusAndLogsOnlyWhenEnabled)
{
    {
        // Capture constructed with false: neither error() nor info() may produce a line in this
        // scope.
        LogCapture quiet(false);
        const FieldUpdateStatus status =
            FieldUpdate::error(FieldUpdateResponse::ParseError, QStringLiteral("broken"));
        FieldUpdate::info(QStringLiteral("hello"));
        EXPECT_EQ(status,
                  (FieldUpdateStatus{FieldUpdateResponse::ParseError, QStringLiteral("broken")}));
        EXPECT_TRUE(quiet.lines().isEmpty()) << quiet.lines().join('\n').toStdString();
    }
    // With capture enabled, lines appear in call order with "Error: " and "Info: " prefixes.
    LogCapture log;
    FieldUpdate::error(FieldUpdateResponse::NoDevice, QStringLiteral("No device."));
    FieldUpdate::info(QStringLiteral("Vendor = Velt"));
    EXPECT_EQ(
        log.lines(),
        (QStringList{QStringLiteral("Error: No device."), QStringLiteral("Info: Vendor = Velt")}));
}

// displayEnum works on enums from three different namespaces and returns the bare enumerator key
// without its scope.
TEST(FieldUpdateLogging, DisplayEnumGivesKeyNames)
{
    EXPECT_EQ(oca_dfu_field_update::displayEnum(DfuFlashSegment::AudioFlow),
              QStringLiteral("AudioFlow"));
    EXPECT_EQ(oca_dfu_field_update::displayEnum(oca::RequestError::Timeout),
              QStringLiteral("Timeout"));
    EXPECT_EQ(oca_dfu_field_update::displayEnum(FieldUpdateResponse::FwNotEligible),
              QStringLiteral("FwNotEligible"));
}

} // namespace
