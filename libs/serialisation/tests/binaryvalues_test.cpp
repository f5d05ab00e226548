/*
 * Checks the binary leaf writers and readers byte for byte. Each BinaryCase pairs a writer with
 * its expected hex and with a loader that compares its result to the original. The parameterised
 * suite sends every case through an exact-bytes round trip and then through every truncation,
 * which must fail as out of range. The remaining tests pin edge cases: text cut at a NUL, null
 * times and dates, Julian-day limits, unknown specs, oversized lengths, damaged JSON, zone names
 * that leave the zone folder, and enumeration ranges.
 */
#include "testsupport.h"
#include "testtypes.h"

#include <serialisation/structio.h>

#include <QJsonArray>
#include <QJsonObject>

#include <functional>
#include <limits>

using namespace StructIO;
using namespace StructIOTest;

namespace {

// One leaf value and its exact stored bytes.
struct BinaryCase
{
    // Used as the test's suffix, both by PrintTo and by the name generator of the instantiation.
    std::string name;
    std::function<Buffer()> save;
    // Space-separated lowercase hex, as toHex produces it; an empty string skips the byte check.
    std::string stored;
    // Loads from a reader and tells whether the original came back.
    std::function<bool(BufferReader&)> loadsBack;

    friend void PrintTo(const BinaryCase& c, std::ostream* os) { *os << c.name; }
};

template <typename T>
BinaryCase binaryCase(std::string name, const T& value, std::string stored)
{
    // Both lambdas capture the value by copy, so the case can run after the caller's value is
    // gone.
    return {std::move(name), [value] { return ssSaveImpl(value); }, std::move(stored),
            [value](BufferReader& reader) {
                T loaded{};
                ssLoadImpl(reader, loaded);
                return sameValue(loaded, value);
            }};
}

// Plain values have no leaf writer of their own; they go through ssSave.
template <typename T>
BinaryCase plainCase(std::string name, T value, std::string stored)
{
    // The loaded value is compared with == rather than sameValue.
    return {std::move(name), [value] { return ssSave(value, false); }, std::move(stored),
            [value](BufferReader& reader) {
                T loaded{};
                ssLoad(reader, loaded, false);
                return loaded == value;
            }};
}

// Bytes of the shared test date (8 bytes) and time (4 bytes), reused inside the date-time cases.
const char* const DateBytes = "a5 8a 25 00 00 00 00 00";
const char* const TimeBytes = "fc ce 38 00";

// Joins the parts with single spaces and no leading space, so {"01", "02 03"} gives "01 02 03".
std::string cat(std::initializer_list<std::string> parts)
{
    std::string joined;
    for (const std::string& part : parts)
        joined += (joined.empty() ? "" : " ") + part;
    return joined;
}

std::vector<BinaryCase> binaryCases()
{
    // Integers and doubles are little-endian, and enumerations take the size of their underlying
    // type (4 bytes for fixedEnum, 2 for shortEnum). Text, byte arrays, JSON values and zones are
    // an 8-byte length followed by the bytes; "hé" has length 3 because é is two UTF-8 bytes.
    // Colours are a 4-byte spec followed by five 16-bit words, alpha first, and the last word is
    // ignored on load.
    return {
        plainCase("boolTrue", true, "01"),
        plainCase("boolFalse", false, "00"),
        plainCase("int", -2, "fe ff ff ff"),
        plainCase("unsignedInt", 0xDEADBEEFu, "ef be ad de"),
        plainCase("longLong", -2LL, "fe ff ff ff ff ff ff ff"),
        plainCase("unsignedLongLong", 0x0102030405060708ULL, "08 07 06 05 04 03 02 01"),
        plainCase("fixedEnum", Enums::Output::Wide, "2a 00 00 00"),
        plainCase("shortEnum", Plain::Two, "02 00"),
        plainCase("double", 2.5, "00 00 00 00 00 00 04 40"),
        binaryCase("stdString", std::string("ab"), "02 00 00 00 00 00 00 00 61 62"),
        binaryCase("byteArray", QByteArray("\x01\xab", 2), "02 00 00 00 00 00 00 00 01 ab"),
        binaryCase("emptyByteArray", QByteArray(""), "00 00 00 00 00 00 00 00"),
        binaryCase("string", QString::fromUtf8("h\xc3\xa9"), "03 00 00 00 00 00 00 00 68 c3 a9"),
        binaryCase("point", QPoint(10, -2), "0a 00 00 00 fe ff ff ff"),
        binaryCase("invalidColor", QColor(), "00 00 00 00 ff ff 00 00 00 00 00 00 00 00 00 00"),
        binaryCase("rgbColor", QColor(255, 0, 0),
                   "01 00 00 00 ff ff ff ff 00 00 00 00 00 00 00 00"),
        binaryCase("hsvColor", QColor::fromHsv(120, 255, 255),
                   "02 00 00 00 ff ff e0 2e ff ff ff ff 00 00 00 00"),
        binaryCase("cmykColor", QColor::fromCmyk(0, 255, 255, 0, 128),
                   "03 00 00 00 80 80 00 00 ff ff ff ff 00 00 00 00"),
        binaryCase("hslColor", QColor::fromHsl(240, 255, 128),
                   "04 00 00 00 ff ff c0 5d ff ff 80 80 00 00 00 00"),
        binaryCase("extendedColor", QColor::fromRgbF(1.5, 0, 0),
                   "05 00 00 00 00 3c 00 3e 00 00 00 00 00 00 00 00"),
        binaryCase("jsonBool", QJsonValue(true), "02 00 00 00 00 00 00 00 01 01"),
        binaryCase("jsonDouble", QJsonValue(2.5),
                   "09 00 00 00 00 00 00 00 02 40 04 00 00 00 00 00 00"),
        binaryCase("jsonString", QJsonValue(QStringLiteral("a")),
                   "07 00 00 00 00 00 00 00 03 00 00 00 02 00 61"),
        // Checked by its round trip alone.
        binaryCase("jsonObject", QJsonValue(QJsonObject{{"k", QJsonArray{1, "x"}}}), ""),
        binaryCase("utcZone", QTimeZone::utc(), "03 00 00 00 00 00 00 00 55 54 43"),
        binaryCase("invalidZone", QTimeZone(), "00 00 00 00 00 00 00 00"),
        binaryCase("date", Date, DateBytes),
        binaryCase("nullDate", QDate(), "00 00 00 00 00 00 00 80"),
        binaryCase("time", Time, TimeBytes),
        binaryCase("localDateTime", QDateTime(Date, Time, Qt::LocalTime),
                   cat({"00 00 00 00", DateBytes, TimeBytes})),
        binaryCase("utcDateTime", QDateTime(Date, Time, Qt::UTC),
                   cat({"01 00 00 00", DateBytes, TimeBytes})),
        binaryCase("offsetDateTime", QDateTime(Date, Time, Qt::OffsetFromUTC, 3600),
                   cat({"02 00 00 00 10 0e 00 00", DateBytes, TimeBytes})),
        binaryCase("zoneDateTime", QDateTime(Date, Time, QTimeZone("UTC+01:00")),
                   cat({"03 00 00 00 09 00 00 00 00 00 00 00 55 54 43 2b 30 31 3a 30 30", DateBytes,
                        TimeBytes})),
    };
}

// Parameterised fixture with no state of its own.
class BinaryLeaf : public testing::TestWithParam<BinaryCase>
{};

TEST_P(BinaryLeaf, IsStoredByteForByte)
{
    const BinaryCase& c = GetParam();
    const Buffer saved = c.save();
    // Cases with empty expected bytes still run the round trip below.
    if (!c.stored.empty())
        EXPECT_EQ(toHex(saved), c.stored);

    BufferReader reader(saved);
    EXPECT_TRUE(c.loadsBack(reader));
    // The loader must consume exactly the bytes the writer produced.
    EXPECT_TRUE(reader.atEnd());
}

TEST_P(BinaryLeaf, EveryTruncationIsOutOfRange)
{
    const BinaryCase& c = GetParam();
    const QByteArray saved = c.save().toQByteArray();
    // Every prefix from 0 to size-1 bytes is tried, each with a fresh reader.
    for (int length = 0; length < saved.size(); ++length) {
        const Buffer truncated(saved.left(length));
        BufferReader reader(truncated);
        // The loader must report running out of bytes as out of range, never as an integrity
        // failure or a silent success; the streamed length names the prefix that broke.
        EXPECT_EQ(failureOf([&] { c.loadsBack(reader); }), OutOfRange) << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, BinaryLeaf, testing::ValuesIn(binaryCases()),
                         [](const testing::TestParamInfo<BinaryCase>& info) {
                             // Each case name must be a valid test-name suffix.
                             return info.param.name;
                         });

template <typename T>
T loadLeaf(const char* hex, T value = T())
{
    const Buffer stored = fromHex(hex);
    BufferReader reader(stored);
    ssLoadImpl(reader, value);
    EXPECT_TRUE(reader.atEnd()) << hex;
    return value;
}

TEST(BinaryValuesTest, AnyNonZeroByteIsTrue)
{
    // 2 is neither 0 nor 1, yet it loads as true.
    const Buffer stored = bytes({0x02});
    BufferReader reader(stored);
    bool value = false;
    ssLoad(reader, value, false);
    EXPECT_TRUE(value);
}

TEST(BinaryValuesTest, TextIsCutAtTheFirstNul)
{
    const QString withNul = QStringLiteral("ab") + QChar(0) + QStringLiteral("cd");
    const Buffer saved = ssSaveImpl(withNul);
    // All five characters are stored, NUL included, and the reader consumes all of them but keeps
    // only "ab".
    EXPECT_EQ(toHex(saved), "05 00 00 00 00 00 00 00 61 62 00 63 64");
    BufferReader reader(saved);
    QString loaded;
    ssLoadImpl(reader, loaded);
    EXPECT_EQ(loaded, QStringLiteral("ab"));
    EXPECT_TRUE(reader.atEnd());
}

TEST(BinaryValuesTest, NullTimeReadsBackAsMidnight)
{
    EXPECT_EQ(toHex(ssSaveImpl(QTime())), "00 00 00 00");
    EXPECT_EQ(loadLeaf<QTime>("00000000"), QTime(0, 0));
}

TEST(BinaryValuesTest, NullDateTimeReadsBackInvalid)
{
    const Buffer saved = ssSaveImpl(QDateTime());
    EXPECT_EQ(toHex(saved), "00 00 00 00 00 00 00 00 00 00 00 80 00 00 00 00");
    BufferReader reader(saved);
    // Starting from the current time shows that the load overwrites the value.
    QDateTime loaded = QDateTime::currentDateTime();
    ssLoadImpl(reader, loaded);
    // The null time comes back as midnight of a null date.
    EXPECT_FALSE(loaded.isValid());
    EXPECT_TRUE(loaded.date().isNull());
}

TEST(BinaryValuesTest, JulianDaysOutsideTheDateRangeGiveANullDate)
{
    // These are the same bytes the null date is written as.
    EXPECT_TRUE(loadLeaf<QDate>("0000000000000080").isNull());
    // -784350574879 and 784354017364 are the first and last days QDate takes.
    EXPECT_FALSE(loadLeaf<QDate>("e106106149ffffff").isNull());
    // One day past each limit, in either direction, gives a null date without failing, and all
    // eight bytes are still consumed.
    EXPECT_TRUE(loadLeaf<QDate>("e006106149ffffff").isNull());
    EXPECT_FALSE(loadLeaf<QDate>("5480249fb6000000").isNull());
    EXPECT_TRUE(loadLeaf<QDate>("5580249fb6000000").isNull());
}

TEST(BinaryValuesTest, UnknownDateTimeSpecConsumesDateAndTimeOnly)
{
    const QDateTime before(QDate(2000, 1, 1), QTime(12, 0), Qt::UTC);
    // Spec 7 is unknown. Its date and time bytes are consumed, but the value keeps what it held
    // before.
    const std::string stored = cat({"07 00 00 00", DateBytes, TimeBytes});
    EXPECT_TRUE(sameValue(loadLeaf<QDateTime>(stored.c_str(), before), before));
}

TEST(BinaryValuesTest, ColorWithAnUnknownSpecIsInvalid)
{
    // Spec 9 lies beyond the known specs, so the starting red becomes an invalid colour.
    const QColor loaded = loadLeaf<QColor>("09000000ffffffff0000000000000000", Qt::red);
    EXPECT_FALSE(loaded.isValid());
}

TEST(BinaryValuesTest, ColorIgnoresItsLastTwoBytes)
{
    // The final word is abcd here, yet the colour equals plain red.
    EXPECT_TRUE(sameValue(loadLeaf<QColor>("01000000ffffffff000000000000abcd"), QColor(255, 0, 0)));
}

TEST(BinaryValuesTest, StoredLengthBeyondTheBufferIsOutOfRange)
{
    // A length of 2^40 in a 100-byte buffer.
    QByteArray stored = QByteArray::fromHex("0000000000010000");
    stored.append(92, 'x');
    // The buffer holds 100 bytes: an 8-byte length and 92 bytes of data.
    const Buffer buffer(stored);
    for (const auto& load :
         std::vector<std::function<void(BufferReader&)>>{[](BufferReader& reader) {
                                                             QByteArray value;
                                                             ssLoadImpl(reader, value);
                                                         },
                                                         [](BufferReader& reader) {
                                                             std::string value;
                                                             ssLoadImpl(reader, value);
                                                         },
                                                         [](BufferReader& reader) {
                                                             QString value;
                                                             ssLoadImpl(reader, value);
                                                         },
                                                         [](BufferReader& reader) {
                                                             QJsonValue value;
                                                             ssLoadImpl(reader, value);
                                                         },
                                                         [](BufferReader& reader) {
                                                             QTimeZone value;
                                                             ssLoadImpl(reader, value);
                                                         }}) {
        BufferReader reader(buffer);
        EXPECT_EQ(failureOf([&] { load(reader); }), OutOfRange);
        // Each loader consumes the 8-byte length before failing, and reads nothing past it.
        EXPECT_EQ(reader.position(), 8u);
    }
}

TEST(BinaryValuesTest, LengthBeyondTheWindowFailsEvenWhenTheBufferGoesOn)
{
    // The prefix claims 4 bytes, but the 10-byte window holds only 2 after it, even though the
    // whole buffer has 4.
    const Buffer buffer = fromHex("0400000000000000 6162 6364");
    BufferReader outer(buffer);
    BufferReader window = outer.readSubReader(10);
    QByteArray value;
    EXPECT_EQ(failureOf([&] { ssLoadImpl(window, value); }), OutOfRange);
}

TEST(BinaryValuesTest, DamagedJsonValueIsAnIntegrityFailure)
{
    for (const char* stored :
         {"0100000000000000 63", "0200000000000000 0300", "0100000000000000 02"}) {
        QJsonValue value;
        const Buffer buffer = fromHex(stored);
        BufferReader reader(buffer);
        EXPECT_EQ(failureOf([&] { ssLoadImpl(reader, value); }), IntegrityFailure) << stored;
    }
}

TEST(BinaryValuesTest, ZoneNamesThatLeaveTheZoneFolderAreInvalid)
{
    for (const QByteArray& id : {QByteArray("../../../etc/hostname"), QByteArray("/etc/hostname"),
                                 QByteArray("Europe/../../etc/hostname")}) {
        // A saved byte array has the same layout as a saved zone, an 8-byte length then the bytes,
        // so these ids reach the zone reader unchanged.
        const Buffer stored = ssSaveImpl(id);
        BufferReader reader(stored);
        // Starting as UTC shows that the load replaces the zone with an invalid one.
        QTimeZone zone = QTimeZone::utc();
        ssLoadImpl(reader, zone);
        EXPECT_FALSE(zone.isValid()) << id.constData();
    }
}

TEST(BinaryValuesTest, EnumerationsOutsideTheirRangeAreRejected)
{
    // Enums::Band has no fixed type: only 0 to 3 are values of it.
    const Buffer inRange = bytes({3, 0, 0, 0});
    // With enumerators 0 to 3, enumRangeContains raises top from 1 to 3, so 3 loads and 4 is out
    // of range.
    const Buffer outOfRange = bytes({4, 0, 0, 0});
    Enums::Band band = Enums::Bass;
    BufferReader first(inRange);
    ssLoad(first, band, false);
    EXPECT_EQ(band, Enums::Treble);
    BufferReader second(outOfRange);
    EXPECT_EQ(failureOf([&] { ssLoad(second, band, false); }), OutOfRange);

    // A fixed type holds any stored value.
    const Buffer unnamed = bytes({9, 0, 0, 0});
    BufferReader third(unnamed);
    Enums::Output output = Enums::Output::Stereo;
    ssLoad(third, output, false);
    // A value with no name of its own is kept as it was stored.
    EXPECT_EQ(int(output), 9);
}

} // namespace
