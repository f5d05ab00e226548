/*
 * Checks how DfuFile turns raw image files into an image, a version and a flash segment. Helper
 * functions build synthetic files from the image bytes, 0xFF padding and a 16-byte descriptor; the
 * descriptor holds the length, a checksum from ChecksumUtils::calcFletcher32, the version and a
 * tag. Other helpers build compiler timestamp markers. Parameterised suites feed these files to
 * createDfuFile, removeImageDescriptor and getVersionFromCompilerTimestamp, and compare either the
 * error text or the resulting data, version and segment. The version tests fix the packed
 * date-time encoding in both directions. Fixture tests read real, sparse, device and FIFO files
 * from a temporary directory through createFromLocalFile and readImageFile.
 */
#include <oca-dfu/checksumutils.h>
#include <oca-dfu/dfufile.h>

#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using oca_dfu::ChecksumUtils;
using oca_dfu::DfuFile;
using oca_dfu::DfuFlashSegment;

namespace {

// Lowest accepted descriptor tag, one that names no segment; the tagBelowRange, lastTag and
// tagAboveRange cases show that only tags from here to TagNoSegment + 6 count as a descriptor.
constexpr quint32 TagNoSegment = 0x434B534D;
// Equals packed(2022, 3, 20, 8, 35, 9): 2 << 26 = 0x08000000, 3 << 22 = 0x00C00000, 20 << 17 =
// 0x00280000, 8 << 12 = 0x8000, 35 << 6 = 0x8C0, plus 9, summing to 0x08E888C9.
constexpr uint Version20220320 = 0x08E888C9; // 2022-03-20 08:35:09
constexpr uint Version20241031 = 0x12BEC6C0; // 2024-10-31 12:27:00

quint32 tagOf(DfuFlashSegment segment)
{
    // Adds one past TagNoSegment per enum value, so Bootloader (0) gets 0x434B534E and Gold (5)
    // gets TagNoSegment + 6; this relies on the values 0 to 5 checked in KeysAreTheSegmentNames.
    return TagNoSegment + 1 + quint32(segment);
}

uint packed(int year, int month, int day, int hour, int minute, int second)
{
    // Bit layout from high to low: year minus 2020 in 6 bits, then month 4, day 5, hour 5, minute
    // 6 and second 6, so numeric order follows time order. Example: packed(2020, 1, 1, 0, 0, 0) =
    // 1 << 22 | 1 << 17 = 0x00420000. Fields are not range-checked, which lets tests build
    // non-dates such as month 13 or second 63.
    return uint(year - 2020) << 26 | uint(month) << 22 | uint(day) << 17 | uint(hour) << 12 |
        uint(minute) << 6 | uint(second);
}

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    // Byte i is (31 * i + 7) mod 256, e.g. 7, 38 and 69 for i = 0, 1 and 2; since 31 is odd, any
    // 256 consecutive bytes are all different, so a shifted or truncated image never compares
    // equal by accident.
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) & 0xFF);
    return bytes;
}

QByteArray descriptor(quint32 imageLength, quint32 checksum, quint32 version, quint32 tag)
{
    // Four little-endian 32-bit words at offsets 0, 4, 8 and 12 hold the image length, checksum,
    // version and tag, so once the descriptor is appended the tag is the file's last four bytes.
    QByteArray bytes(16, '\0');
    auto* out = reinterpret_cast<uchar*>(bytes.data());
    qToLittleEndian(imageLength, out);
    qToLittleEndian(checksum, out + 4);
    qToLittleEndian(version, out + 8);
    qToLittleEndian(tag, out + 12);
    return bytes;
}

// An image file as the release tooling writes it: image, 0xFF padding and a
// descriptor with the image's length and checksum.
QByteArray imageFile(const QByteArray& image, quint32 version, quint32 tag, int padding = 0,
                     quint32 checksumDelta = 0)
{
    // checksumDelta is added to the correct checksum, so broken cases differ from it by a known
    // amount and a zero delta gives a valid file.
    return image + QByteArray(padding, '\xFF') +
        descriptor(quint32(image.size()), ChecksumUtils::calcFletcher32(image) + checksumDelta,
                   version, tag);
}

QByteArray timestampMarker(const QByteArray& date, const QByteArray& time,
                           const QByteArray& reversed = "pmatsemit")
{
    // Marker layout: the word, an 11-byte date field, an 8-byte time field and the reversed word,
    // each followed by a zero byte. leftJustified with truncation pads short fields with zeros and
    // cuts long ones, so the default marker is always 10 + 12 + 9 + 10 = 41 bytes.
    QByteArray marker = QByteArrayLiteral("timestamp") + '\0';
    marker += date.leftJustified(11, '\0', true) + '\0';
    marker += time.leftJustified(8, '\0', true) + '\0';
    // The default is the word spelled backwards; passing another value breaks only this closing
    // check.
    marker += reversed + '\0';
    return marker;
}

QDateTime localDateTime(int year, int month, int day, int hour, int minute, int second)
{
    // Local time matches what versionToDateTime returns, so the round-trip comparisons hold.
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
}

QString errorOf(const std::variant<QString, DfuFile>& result)
{
    // A successful parse yields the placeholder "<image>" rather than an error, so a test
    // expecting an error fails with a readable mismatch instead of a bad variant access.
    return std::holds_alternative<QString>(result) ? std::get<QString>(result)
                                                   : QStringLiteral("<image>");
}

struct Arguments
{
    // Every member defaults to empty, so a brace list such as {DfuFlashSegment::App} requests only
    // a segment and {} requests nothing; the order follows createDfuFile's parameters.
    Arguments(std::optional<DfuFlashSegment> segment = {}, std::optional<QDateTime> dateTime = {},
              std::optional<uint> version = {})
        : segment(segment)
        , dateTime(std::move(dateTime))
        , version(version)
    {
    }

    std::optional<DfuFlashSegment> segment;
    std::optional<QDateTime> dateTime;
    std::optional<uint> version;
};

std::variant<QString, DfuFile> create(const QByteArray& file, const Arguments& args)
{
    return DfuFile::createDfuFile(file, args.segment, args.dateTime, args.version);
}

TEST(DfuFlashSegment, KeysAreTheSegmentNames)
{
    const QMetaEnum meta = QMetaEnum::fromType<DfuFlashSegment>();
    const struct
    {
        DfuFlashSegment segment;
        int value;
        const char* key;
    } cases[] = {
        {DfuFlashSegment::Bootloader, 0, "Bootloader"},
        {DfuFlashSegment::Tuning, 1, "Tuning"},
        {DfuFlashSegment::Settings, 2, "Settings"},
        {DfuFlashSegment::AudioFlow, 3, "AudioFlow"},
        {DfuFlashSegment::App, 4, "App"},
        {DfuFlashSegment::Gold, 5, "Gold"},
    };
    // The key count must equal the number of cases, so a new enumerator fails this test until it
    // is listed here.
    EXPECT_EQ(meta.keyCount(), int(std::size(cases)));
    for (const auto& c : cases) {
        // Values stay fixed at 0 to 5 because tagOf derives tags from them, and the expected
        // segment-mismatch messages below use these key names.
        EXPECT_EQ(int(c.segment), c.value);
        EXPECT_STREQ(meta.valueToKey(c.value), c.key);
    }
}

TEST(DfuFile, ReleaseShapedBootloaderImage)
{
    // 16384-byte file: 15540 image bytes, 0xFF padding, descriptor "NSKC".
    // The checksum was computed independently of the code under test.
    const QByteArray image = pattern(15540);
    // The padding is 16384 - 15540 - 16 = 828 bytes of 0xFF, so the descriptor ends exactly at the
    // end of the file.
    QByteArray file = image + QByteArray(16384 - 15540 - 16, '\xFF') +
        descriptor(15540, 0x771F7F6Cu, Version20220320, 0x434B534E);
    ASSERT_EQ(file.size(), 16384);
    EXPECT_EQ(file.right(4), QByteArrayLiteral("NSKC"));

    // With no segment, date-time or version given, the segment must come from the descriptor's tag
    // (Bootloader) and the version from its version field.
    const auto result = DfuFile::createDfuFile(file, std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(std::holds_alternative<DfuFile>(result)) << qPrintable(errorOf(result));
    const DfuFile& dfu = std::get<DfuFile>(result);
    EXPECT_EQ(dfu.getSegment(), DfuFlashSegment::Bootloader);
    EXPECT_EQ(dfu.getVersion(), Version20220320);
    // The image comes back without padding or descriptor, cut at the stated 15540 bytes.
    EXPECT_EQ(dfu.getData(), image);
}

TEST(DfuFile, CopiesShareImageBytes)
{
    const DfuFile original(pattern(1024), Version20241031, DfuFlashSegment::App);
    const DfuFile copy = original;
    // Equal data pointers show that copying a DfuFile shares the QByteArray's buffer rather than
    // duplicating the image.
    EXPECT_EQ(copy.getData().constData(), original.getData().constData());
    EXPECT_EQ(copy.getVersion(), Version20241031);
    EXPECT_EQ(copy.getSegment(), DfuFlashSegment::App);
}

struct BrokenImage
{
    const char* name;
    QByteArray file;
    Arguments args;
    QString error;
};

// Prints only the case name, which keeps gtest from dumping the byte arrays when a case fails.
void PrintTo(const BrokenImage& c, std::ostream* os)
{
    *os << c.name;
}

class BrokenImageTest : public testing::TestWithParam<BrokenImage>
{};

TEST_P(BrokenImageTest, IsRefusedWithItsMessage)
{
    const BrokenImage& c = GetParam();
    // Only the message is compared, so each case must make every check it does not target pass.
    EXPECT_EQ(errorOf(create(c.file, c.args)), c.error);
}

const QString SegmentMismatch =
    QStringLiteral("Segment mismatch. You are trying to flash %1 data into the %2 segment.");
const QString NoSegment =
    QStringLiteral("No segment specified and no segment information found in file.");

// Segment-mismatch files carry valid checksums and versions, and files without a descriptor get an
// explicit version, so each message names a single failure. zeroImageLength shows that a stated
// length of 0 leaves nothing, which is reported like an empty file.
INSTANTIATE_TEST_SUITE_P(
    DfuFile, BrokenImageTest,
    testing::Values(
        BrokenImage{
            "empty", QByteArray(), {DfuFlashSegment::App, std::nullopt, 1u}, "Data is empty."},
        BrokenImage{"zeroImageLength",
                    pattern(64) + descriptor(0, 0, Version20220320, tagOf(DfuFlashSegment::App)),
                    {},
                    "Data is empty."},
        BrokenImage{"noVersionAnywhere",
                    imageFile(pattern(200), 0, tagOf(DfuFlashSegment::App)),
                    {},
                    "Could not determine version."},
        BrokenImage{"noVersionWithoutDescriptor",
                    pattern(200),
                    {DfuFlashSegment::App, std::nullopt, 0u},
                    "Could not determine version."},
        BrokenImage{"invalidFallbackDateTime",
                    pattern(200),
                    {DfuFlashSegment::App, QDateTime(), std::nullopt},
                    "Could not determine version."},
        // The version is settled before the checksum is looked at.
        BrokenImage{"badChecksumAndNoVersion",
                    imageFile(pattern(200), 0, tagOf(DfuFlashSegment::App), 0, 1),
                    {},
                    "Could not determine version."},
        BrokenImage{"badChecksum",
                    imageFile(pattern(200), Version20220320, tagOf(DfuFlashSegment::App), 32, 1),
                    {},
                    "Checksum mismatch."},
        BrokenImage{"badChecksumWithExplicitVersion",
                    imageFile(pattern(201), 0, tagOf(DfuFlashSegment::App), 0, 0x10000),
                    {std::nullopt, std::nullopt, Version20241031},
                    "Checksum mismatch."},
        // A length beyond the file keeps the descriptor in the data, so the
        // image's own checksum no longer matches.
        BrokenImage{"imageLengthBeyondFile",
                    pattern(100) +
                        descriptor(1000, ChecksumUtils::calcFletcher32(pattern(100)),
                                   Version20220320, tagOf(DfuFlashSegment::App)),
                    {},
                    "Checksum mismatch."},
        BrokenImage{"bootloaderIntoTuning",
                    imageFile(pattern(200), Version20220320, tagOf(DfuFlashSegment::Bootloader)),
                    {DfuFlashSegment::Tuning},
                    SegmentMismatch.arg("Bootloader", "Tuning")},
        BrokenImage{"settingsIntoApp",
                    imageFile(pattern(200), Version20220320, tagOf(DfuFlashSegment::Settings)),
                    {DfuFlashSegment::App},
                    SegmentMismatch.arg("Settings", "App")},
        BrokenImage{"goldIntoBootloader",
                    imageFile(pattern(200), Version20220320, tagOf(DfuFlashSegment::Gold)),
                    {DfuFlashSegment::Bootloader},
                    SegmentMismatch.arg("Gold", "Bootloader")},
        BrokenImage{"appIntoAudioFlow",
                    imageFile(pattern(200), Version20220320, tagOf(DfuFlashSegment::App)),
                    {DfuFlashSegment::AudioFlow},
                    SegmentMismatch.arg("App", "AudioFlow")},
        BrokenImage{
            "noDescriptorNoSegment", pattern(200), {std::nullopt, std::nullopt, 1u}, NoSegment},
        BrokenImage{"descriptorWithoutSegment",
                    imageFile(pattern(200), Version20220320, TagNoSegment),
                    {},
                    NoSegment}),
    [](const testing::TestParamInfo<BrokenImage>& info) { return std::string(info.param.name); });

// Data is the expected image after any descriptor and padding have been cut; version and segment
// are the values the chosen sources should yield.
struct GoodImage
{
    const char* name;
    QByteArray file;
    Arguments args;
    QByteArray data;
    uint version;
    DfuFlashSegment segment;
};

void PrintTo(const GoodImage& c, std::ostream* os)
{
    *os << c.name;
}

class GoodImageTest : public testing::TestWithParam<GoodImage>
{};

TEST_P(GoodImageTest, GivesImageVersionAndSegment)
{
    const GoodImage& c = GetParam();
    // The same create helper as the broken cases, so both suites reach createDfuFile with
    // identical argument handling.
    const auto result = create(c.file, c.args);
    ASSERT_TRUE(std::holds_alternative<DfuFile>(result)) << qPrintable(errorOf(result));
    const DfuFile& dfu = std::get<DfuFile>(result);
    EXPECT_EQ(dfu.getData(), c.data);
    EXPECT_EQ(dfu.getVersion(), c.version);
    EXPECT_EQ(dfu.getSegment(), c.segment);
}

// The marker inside StampedImage reads 2022-03-20 08:35:09 and the fallback is 2024-10-31
// 12:27:00, so the reported version shows which source won.
const QByteArray StampedImage =
    pattern(300) + timestampMarker("Mar 20 2022", "08:35:09") + pattern(77);
const QDateTime FallbackDateTime = localDateTime(2024, 10, 31, 12, 27, 0);

// Version precedence: an explicit non-zero version beats the descriptor, a non-zero descriptor
// version beats the embedded timestamp, and the timestamp beats the fallback date-time. A
// requested segment replaces the stated one between App and Gold. A descriptor without a segment
// takes the requested one, and with nothing requested the stated segment is used.
INSTANTIATE_TEST_SUITE_P(
    DfuFile, GoodImageTest,
    testing::Values(
        GoodImage{"appIntoGold",
                  imageFile(pattern(500), Version20220320, tagOf(DfuFlashSegment::App), 12),
                  {DfuFlashSegment::Gold},
                  pattern(500),
                  Version20220320,
                  DfuFlashSegment::Gold},
        GoodImage{"goldIntoApp",
                  imageFile(pattern(500), Version20220320, tagOf(DfuFlashSegment::Gold)),
                  {DfuFlashSegment::App},
                  pattern(500),
                  Version20220320,
                  DfuFlashSegment::App},
        GoodImage{"statedSegmentWhenNoneRequested",
                  imageFile(pattern(501), Version20220320, tagOf(DfuFlashSegment::Tuning), 3),
                  {},
                  pattern(501),
                  Version20220320,
                  DfuFlashSegment::Tuning},
        GoodImage{"requestedEqualsStated",
                  imageFile(pattern(64), Version20220320, tagOf(DfuFlashSegment::AudioFlow)),
                  {DfuFlashSegment::AudioFlow},
                  pattern(64),
                  Version20220320,
                  DfuFlashSegment::AudioFlow},
        GoodImage{"descriptorWithoutSegmentUsesRequested",
                  imageFile(pattern(64), Version20220320, TagNoSegment, 100),
                  {DfuFlashSegment::Settings},
                  pattern(64),
                  Version20220320,
                  DfuFlashSegment::Settings},
        GoodImage{"singleByteImage",
                  imageFile(pattern(1), Version20220320, tagOf(DfuFlashSegment::Settings), 15),
                  {},
                  pattern(1),
                  Version20220320,
                  DfuFlashSegment::Settings},
        GoodImage{"explicitVersionWins",
                  imageFile(StampedImage, Version20220320, tagOf(DfuFlashSegment::App)),
                  {std::nullopt, FallbackDateTime, 42u},
                  StampedImage,
                  42u,
                  DfuFlashSegment::App},
        GoodImage{"explicitZeroFallsToDescriptor",
                  imageFile(StampedImage, Version20241031, tagOf(DfuFlashSegment::App)),
                  {std::nullopt, std::nullopt, 0u},
                  StampedImage,
                  Version20241031,
                  DfuFlashSegment::App},
        GoodImage{"descriptorZeroFallsToTimestamp",
                  imageFile(StampedImage, 0, tagOf(DfuFlashSegment::App)),
                  {std::nullopt, FallbackDateTime, std::nullopt},
                  StampedImage,
                  Version20220320,
                  DfuFlashSegment::App},
        GoodImage{"noDescriptorTimestamp",
                  StampedImage,
                  {DfuFlashSegment::Tuning, FallbackDateTime},
                  StampedImage,
                  Version20220320,
                  DfuFlashSegment::Tuning},
        GoodImage{"noDescriptorFallbackDateTime",
                  pattern(99),
                  {DfuFlashSegment::App, FallbackDateTime},
                  pattern(99),
                  Version20241031,
                  DfuFlashSegment::App},
        // Last four bytes that are no tag: the whole file is the image.
        GoodImage{"tagOutOfRangeKeepsAllBytes",
                  pattern(40) + descriptor(8, 0, Version20220320, TagNoSegment + 7),
                  {DfuFlashSegment::App, FallbackDateTime},
                  pattern(40) + descriptor(8, 0, Version20220320, TagNoSegment + 7),
                  Version20241031,
                  DfuFlashSegment::App}),
    [](const testing::TestParamInfo<GoodImage>& info) { return std::string(info.param.name); });

TEST(DfuFile, EachTagStatesItsSegment)
{
    const QByteArray image = pattern(128);
    // Covers every enum value; the 20 bytes of padding show that the cut falls at the stated
    // length, dropping the padding along with the descriptor.
    for (int value = 0; value <= 5; ++value) {
        const auto segment = DfuFlashSegment(value);
        SCOPED_TRACE(value);
        QByteArray file = imageFile(image, Version20220320, tagOf(segment), 20);
        const auto found = DfuFile::removeImageDescriptor(file);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->segment, segment);
        EXPECT_EQ(found->version, Version20220320);
        // This file stores the image's real checksum, so the returned field is the value written
        // into the descriptor.
        EXPECT_EQ(found->checksum, ChecksumUtils::calcFletcher32(image));
        EXPECT_EQ(file, image);
    }
}

struct DescriptorCase
{
    const char* name;
    QByteArray file;
    bool found;
    int remainingSize;
};

void PrintTo(const DescriptorCase& c, std::ostream* os)
{
    *os << c.name;
}

class RemoveDescriptorTest : public testing::TestWithParam<DescriptorCase>
{};

TEST_P(RemoveDescriptorTest, CutsOnlyAValidDescriptor)
{
    const DescriptorCase& c = GetParam();
    QByteArray data = c.file;
    const auto found = DfuFile::removeImageDescriptor(data);
    EXPECT_EQ(found.has_value(), c.found);
    // The data must equal the file's first remainingSize bytes. Cases show that an accepted
    // descriptor leaves min(stated length, file size) bytes, and a rejected one leaves the data
    // untouched.
    EXPECT_EQ(data, c.file.left(c.remainingSize));
}

// Example: lengthIntoDescriptor states 40 in a 48-byte file, so 40 bytes remain, 8 of them
// descriptor bytes; a length of 48 or 0xFFFFFFFF leaves all 48. Fewer than 16 bytes never hold a
// descriptor, and any tag outside TagNoSegment to TagNoSegment + 6 means nothing is cut.
INSTANTIATE_TEST_SUITE_P(
    DfuFile, RemoveDescriptorTest,
    testing::Values(
        DescriptorCase{"empty", QByteArray(), false, 0},
        DescriptorCase{"fifteenBytes", descriptor(0, 0, 1, TagNoSegment).mid(1), false, 15},
        DescriptorCase{"descriptorAlone", descriptor(0, 0, 1, TagNoSegment), true, 0},
        DescriptorCase{"tagBelowRange", pattern(32) + descriptor(4, 0, 1, TagNoSegment - 1), false,
                       48},
        DescriptorCase{"tagAboveRange", pattern(32) + descriptor(4, 0, 1, TagNoSegment + 7), false,
                       48},
        DescriptorCase{"zeroTag", pattern(32) + descriptor(4, 0, 1, 0), false, 48},
        DescriptorCase{"lastTag", pattern(32) + descriptor(4, 0, 1, TagNoSegment + 6), true, 4},
        DescriptorCase{"lengthEqualsFileSize", pattern(32) + descriptor(48, 0, 1, TagNoSegment),
                       true, 48},
        DescriptorCase{"lengthBeyondFileSize",
                       pattern(32) + descriptor(0xFFFFFFFF, 0, 1, TagNoSegment), true, 48},
        DescriptorCase{"lengthIntoDescriptor", pattern(32) + descriptor(40, 0, 1, TagNoSegment),
                       true, 40}),
    [](const testing::TestParamInfo<DescriptorCase>& info) {
        return std::string(info.param.name);
    });

TEST(DfuFile, DescriptorWithoutSegmentTag)
{
    QByteArray data = pattern(10) + descriptor(10, 0xCAFEF00D, Version20241031, TagNoSegment);
    const auto found = DfuFile::removeImageDescriptor(data);
    ASSERT_TRUE(found);
    // The lowest tag yields an empty segment, and the stored checksum is reported as is.
    EXPECT_FALSE(found->segment);
    EXPECT_EQ(found->checksum, 0xCAFEF00Du);
    EXPECT_EQ(found->version, Version20241031);
    EXPECT_EQ(data, pattern(10));
}

struct TimestampCase
{
    const char* name;
    QByteArray data;
    uint version;
};

void PrintTo(const TimestampCase& c, std::ostream* os)
{
    *os << c.name;
}

class CompilerTimestampTest : public testing::TestWithParam<TimestampCase>
{};

TEST_P(CompilerTimestampTest, FindsFirstUsableMarker)
{
    const TimestampCase& c = GetParam();
    // Zero means no usable marker was found.
    EXPECT_EQ(DfuFile::getVersionFromCompilerTimestamp(c.data), c.version);
}

const QByteArray ValidMarker = timestampMarker("Oct 31 2024", "12:27:00");

// Scanning passes over markers that fail a check (wrong closing word, unknown month, impossible
// time) and uses the next one. A marker one byte short of its 41 bytes gives 0, and so does a
// reversed word followed by a byte other than zero. The day may be blank-padded or unpadded.
// wordRepeatedBeforeMarker shows that finding the word alone is not enough.
INSTANTIATE_TEST_SUITE_P(
    DfuFile, CompilerTimestampTest,
    testing::Values(
        TimestampCase{"empty", QByteArray(), 0}, TimestampCase{"noMarker", pattern(4096), 0},
        TimestampCase{"insideImage",
                      pattern(100) + timestampMarker("Mar 20 2022", "08:35:09") + pattern(100),
                      Version20220320},
        TimestampCase{"exactlyTheMarker", ValidMarker, Version20241031},
        TimestampCase{"oneDigitDayPaddedWithBlank", timestampMarker("Mar  5 2022", "08:35:09"),
                      packed(2022, 3, 5, 8, 35, 9)},
        TimestampCase{"oneDigitDayUnpadded", timestampMarker("Mar 5 2022", "08:35:09"),
                      packed(2022, 3, 5, 8, 35, 9)},
        TimestampCase{"shortOfOneByte", pattern(10) + ValidMarker.left(40), 0},
        TimestampCase{"wordAtEndOfData", pattern(10) + QByteArrayLiteral("timestamp"), 0},
        TimestampCase{"reversedWordMissing_thenValid",
                      timestampMarker("Mar 20 2022", "08:35:09", "pmatsemiX") + ValidMarker,
                      Version20241031},
        TimestampCase{
            "reversedWordWithoutZeroByte",
            timestampMarker("Mar 20 2022", "08:35:09", "pmatsemitX").left(41) + pattern(5), 0},
        TimestampCase{"unknownMonth_thenValid",
                      timestampMarker("Foo 20 2022", "08:35:09") + ValidMarker, Version20241031},
        TimestampCase{"impossibleDate", timestampMarker("Feb 30 2022", "08:35:09"), 0},
        TimestampCase{"impossibleTime_thenValid",
                      timestampMarker("Mar 20 2022", "25:35:09") + ValidMarker, Version20241031},
        TimestampCase{"wordRepeatedBeforeMarker", QByteArrayLiteral("timestamp") + ValidMarker,
                      Version20241031},
        TimestampCase{"firstOfTwoValid", timestampMarker("Mar 20 2022", "08:35:09") + ValidMarker,
                      Version20220320}),
    [](const testing::TestParamInfo<TimestampCase>& info) { return std::string(info.param.name); });

struct VersionCase
{
    QDateTime dateTime;
    uint version;
};

TEST(DfuFileVersion, ConvertsBothWays)
{
    // The last case is the largest encodable value: 63 << 26 | 12 << 22 | 31 << 17 | 23 << 12 | 59
    // << 6 | 59 = 0xFF3F7EFB.
    const VersionCase cases[] = {
        {localDateTime(2024, 10, 31, 12, 27, 0), Version20241031},
        {localDateTime(2022, 3, 20, 8, 35, 9), Version20220320},
        {localDateTime(2020, 1, 1, 0, 0, 0), 0x00420000u},
        {localDateTime(2024, 2, 29, 23, 59, 59), packed(2024, 2, 29, 23, 59, 59)},
        {localDateTime(2083, 12, 31, 23, 59, 59), 0xFF3F7EFBu},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(qPrintable(c.dateTime.toString(Qt::ISODate)));
        EXPECT_EQ(DfuFile::dateTimeToVersion(c.dateTime), c.version);
        const QDateTime back = DfuFile::versionToDateTime(c.version);
        EXPECT_EQ(back, c.dateTime);
        // versionToDateTime returns local time with whole seconds, so it compares equal to the
        // inputs built by localDateTime.
        EXPECT_EQ(back.timeSpec(), Qt::LocalTime);
        EXPECT_EQ(back.time().msec(), 0);
    }
}

TEST(DfuFileVersion, DateTimeToVersionClampsAndDropsWhatItCannotHold)
{
    // Years outside 2020 to 2083 clamp to the nearer end while month, day and time are kept. An
    // invalid date-time gives 0, milliseconds are dropped and the time spec is ignored.
    const VersionCase cases[] = {
        {QDateTime(), 0},
        {localDateTime(2019, 5, 1, 0, 0, 0), packed(2020, 5, 1, 0, 0, 0)},
        {localDateTime(1, 5, 1, 0, 0, 0), packed(2020, 5, 1, 0, 0, 0)},
        {localDateTime(2084, 1, 1, 0, 0, 0), packed(2083, 1, 1, 0, 0, 0)},
        {localDateTime(2090, 1, 1, 0, 0, 0), packed(2083, 1, 1, 0, 0, 0)},
        {QDateTime(QDate(2024, 10, 31), QTime(12, 27, 0, 999), Qt::LocalTime), Version20241031},
        // The date-time's own fields count, whatever its zone.
        {QDateTime(QDate(2024, 10, 31), QTime(12, 27, 0), Qt::UTC), Version20241031},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(qPrintable(c.dateTime.toString(Qt::ISODate)));
        EXPECT_EQ(DfuFile::dateTimeToVersion(c.dateTime), c.version);
    }
    // Reads the 6-bit year field directly: 0 when clamped up from below the range and 63, its
    // maximum, when clamped down from above.
    EXPECT_EQ(DfuFile::dateTimeToVersion(localDateTime(2019, 5, 1, 0, 0, 0)) >> 26, 0u);
    EXPECT_EQ(DfuFile::dateTimeToVersion(localDateTime(2090, 1, 1, 0, 0, 0)) >> 26, 63u);
}

TEST(DfuFileVersion, VersionsThatAreNoDate)
{
    // Each value puts a field outside its calendar range, such as month 0 or 13, February 30 or
    // second 63. The value 0 has month and day 0, and 0xFFFFFFFF has month 15.
    const uint cases[] = {
        0u,
        0xFFFFFFFFu,
        packed(2022, 0, 20, 8, 35, 9),
        packed(2022, 13, 20, 8, 35, 9),
        packed(2022, 3, 0, 8, 35, 9),
        packed(2022, 2, 30, 8, 35, 9),
        packed(2022, 3, 20, 24, 35, 9),
        packed(2022, 3, 20, 8, 60, 9),
        packed(2022, 3, 20, 8, 35, 63),
    };
    for (const uint version : cases) {
        SCOPED_TRACE(version);
        const QDateTime dateTime = DfuFile::versionToDateTime(version);
        EXPECT_FALSE(dateTime.isValid());
        // A non-date yields a null QDateTime, not merely one that fails isValid.
        EXPECT_TRUE(dateTime.isNull());
    }
}

TEST(DfuFileVersion, NumericOrderIsTimeOrder)
{
    const QDateTime ascending[] = {
        localDateTime(2020, 1, 1, 0, 0, 0), localDateTime(2020, 1, 1, 0, 0, 1),
        localDateTime(2020, 1, 1, 0, 1, 0), localDateTime(2020, 1, 1, 1, 0, 0),
        localDateTime(2020, 1, 2, 0, 0, 0), localDateTime(2020, 2, 1, 0, 0, 0),
        localDateTime(2021, 1, 1, 0, 0, 0), localDateTime(2083, 12, 31, 23, 59, 59),
    };
    // Each step raises a more significant field while lower fields fall back, so less-than at
    // every step shows that higher fields outweigh lower ones.
    for (std::size_t i = 1; i < std::size(ascending); ++i)
        EXPECT_LT(DfuFile::dateTimeToVersion(ascending[i - 1]),
                  DfuFile::dateTimeToVersion(ascending[i]))
            << i;
}

class LocalFileTest : public testing::Test
{
protected:
    // Stops the test when the temporary directory could not be created; the directory and its
    // files go away with the fixture.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Uses EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value;
    // a failed write is still reported and the path returned.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return path;
    }

    static std::variant<QString, DfuFile> read(const QString& path,
                                               std::optional<DfuFlashSegment> segment)
    {
        // createFromLocalFile returns a future; waiting on it keeps these tests synchronous.
        QFuture<std::variant<QString, DfuFile>> future =
            DfuFile::createFromLocalFile(path, segment);
        future.waitForFinished();
        return future.result();
    }

    QTemporaryDir m_dir;
};

TEST_F(LocalFileTest, ReportsFileProblems)
{
    EXPECT_EQ(errorOf(read(m_dir.filePath("missing.bin"), DfuFlashSegment::App)),
              "File not found.");
    // The path exists but is a directory, which yields a message different from the one for a
    // missing file.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("folder"));
    EXPECT_EQ(errorOf(read(m_dir.filePath("folder"), DfuFlashSegment::App)),
              "Could not open file for reading.");
    EXPECT_EQ(errorOf(read(write("empty.bin", {}), DfuFlashSegment::App)), "File is empty.");
    // Larger than any flash, refused unread: a sparse file of 1.5 GB, one
    // byte past the limit, and a device without a size that never ends.
    for (const qint64 size : {qint64(1536) * 1024 * 1024, DfuFile::maxImageFileSize + 1}) {
        // The one-byte file is grown by resize, so the size check sees the large size without the
        // test writing that many bytes.
        QFile large(write("large.bin", "x"));
        ASSERT_TRUE(large.resize(size));
        EXPECT_EQ(errorOf(read(large.fileName(), DfuFlashSegment::App)), "File is too large.")
            << size;
    }
    EXPECT_EQ(errorOf(read(QStringLiteral("/dev/zero"), DfuFlashSegment::App)),
              "File is too large.");
    // The checksum error comes back through the future with the same text that createDfuFile
    // gives.
    EXPECT_EQ(errorOf(read(
                  write("broken.bin", imageFile(pattern(50), 0, tagOf(DfuFlashSegment::App), 0, 1)),
                  std::nullopt)),
              "Checksum mismatch.");
}

TEST_F(LocalFileTest, ReadsImageWithDescriptor)
{
    const QString path = write(
        "app.bin", imageFile(pattern(4000), Version20241031, tagOf(DfuFlashSegment::App), 96));
    // Gold is requested for an App-tagged image; it is accepted and reported as Gold, as in the
    // appIntoGold case.
    const auto result = read(path, DfuFlashSegment::Gold);
    ASSERT_TRUE(std::holds_alternative<DfuFile>(result)) << qPrintable(errorOf(result));
    const DfuFile& dfu = std::get<DfuFile>(result);
    EXPECT_EQ(dfu.getData(), pattern(4000));
    EXPECT_EQ(dfu.getVersion(), Version20241031);
    EXPECT_EQ(dfu.getSegment(), DfuFlashSegment::Gold);
}

TEST_F(LocalFileTest, FallsBackToModificationTime)
{
    const QString path = write("plain.bin", pattern(333));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(localDateTime(2023, 6, 7, 9, 10, 11),
                                     QFileDevice::FileModificationTime));
    }
    const auto result = read(path, DfuFlashSegment::Settings);
    ASSERT_TRUE(std::holds_alternative<DfuFile>(result)) << qPrintable(errorOf(result));
    // With no descriptor and no marker, the modification time 2023-06-07 09:10:11 becomes the
    // version, packed like any date-time.
    EXPECT_EQ(std::get<DfuFile>(result).getVersion(), packed(2023, 6, 7, 9, 10, 11));
    EXPECT_EQ(std::get<DfuFile>(result).getData(), pattern(333));

    // The same file without a requested segment is refused, since a plain file states none.
    EXPECT_EQ(errorOf(read(path, std::nullopt)), NoSegment);
}

// Reading an image reserves what the file holds, never the size limit: a
// package of many small images would otherwise reserve the limit for each.
struct ImageFileSize
{
    const char* name;
    qint64 size;
};

void PrintTo(const ImageFileSize& c, std::ostream* os)
{
    *os << c.name;
}

class ImageFileReadTest : public LocalFileTest, public testing::WithParamInterface<ImageFileSize>
{};

TEST_P(ImageFileReadTest, ReservesWhatTheFileHolds)
{
    const qint64 size = GetParam().size;
    // At most 4096 real bytes are written; resize fills the rest with zeros.
    const QByteArray head = pattern(int(std::min(size, qint64(4096))));
    QFile file(write("image.bin", head));
    ASSERT_TRUE(file.resize(size)); // sparse beyond the head

    std::variant<QString, QByteArray> result = DfuFile::readImageFile(file.fileName());
    ASSERT_TRUE(std::holds_alternative<QByteArray>(result))
        << qPrintable(std::get<QString>(result));
    const QByteArray& bytes = std::get<QByteArray>(result);
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(bytes.startsWith(head));
    // The capacity bound is the point of this suite; the size and prefix checks confirm the read
    // itself.
    EXPECT_LE(bytes.capacity(), size);
}

// atTheLimit shows that maxImageFileSize itself is accepted, while ReportsFileProblems refuses one
// byte more.
INSTANTIATE_TEST_SUITE_P(
    DfuFile, ImageFileReadTest,
    testing::Values(ImageFileSize{"oneByte", 1}, ImageFileSize{"descriptorOnly", 16},
                    ImageFileSize{"small", 4000}, ImageFileSize{"overOneMebibyte", 1024 * 1024 + 3},
                    ImageFileSize{"justUnderTheLimit", DfuFile::maxImageFileSize - 1},
                    ImageFileSize{"atTheLimit", DfuFile::maxImageFileSize}),
    [](const testing::TestParamInfo<ImageFileSize>& info) { return std::string(info.param.name); });

TEST_F(LocalFileTest, PipeIsReadInChunksOfWhatArrives)
{
    // Fits the pipe's buffer, so that the writer never waits for the reader.
    const QByteArray image = pattern(40000);
    const QString path = m_dir.filePath("image.fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer runs on its own
    // thread while readImageFile opens the read side.
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY);
        if (fd < 0)
            return;
        EXPECT_EQ(::write(fd, image.constData(), size_t(image.size())), image.size());
        ::close(fd);
    });

    const std::variant<QString, QByteArray> result = DfuFile::readImageFile(path);
    // Releases the writer's open should the read have failed before its own.
    const int unblock = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
    // Joining only after the unblocking open matters: if the read failed before opening, the
    // writer would stay blocked in open and join would hang.
    writer.join();
    ::close(unblock);

    ASSERT_TRUE(std::holds_alternative<QByteArray>(result))
        << qPrintable(std::get<QString>(result));
    const QByteArray& bytes = std::get<QByteArray>(result);
    EXPECT_EQ(bytes, image);
    // A pipe reports no size, so the buffer grows with what arrives; a capacity under twice the
    // image shows that the size limit was not reserved up front.
    EXPECT_LT(bytes.capacity(), 2 * image.size());
}

} // namespace
