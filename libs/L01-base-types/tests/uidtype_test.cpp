/*
 * Tests UidType, an id made of two 64-bit halves and a synthetic flag, through every form it
 * takes. The forms covered are hex text read by fromString and written in full and stripped forms,
 * emptiness, equality, hashing and ordering, QDataStream bytes, QVariant and QSettings round
 * trips, StructIO JSON and binary records, and the text a log record gets. The uid() helper sets
 * the halves and the flag directly, so each expectation names exactly the value it builds. The
 * cases show that the flag counts for identity but is lost in text.
 */
#include "recordtext.h"

#include <L01-base-types/uidtype.h>

#include <logging/record.h>
#include <serialisation/structio.h>

#include <QBuffer>
#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <map>
#include <unordered_set>

namespace {

// Builds a value field by field instead of through fromString, so a test can set the flag, which
// text never carries.
UidType uid(quint64 high, quint64 low, bool synthetic = false)
{
    UidType value;
    value.highValue = high;
    value.lowValue = low;
    value.isSyntheticId = synthetic;
    return value;
}

using base_types_test::message;
using base_types_test::newRecord;

// A text read with fromString, the halves it gives and both text forms of
// the result.
struct ReadCase
{
    // Serves as both the generated test name and the label PrintTo shows on failure.
    std::string name;
    QString text;
    quint64 high;
    quint64 low;
    // The full form: both halves as 16 hex digits each, 32 in all, lower case.
    QString full;
    // The stripped form: each half in hex without leading zeros, a zero half as "0", high half
    // first; e.g. high 0 and low 0x1a2b give "0" + "1a2b" = "01a2b".
    QString stripped;

    // Printing only the name keeps gtest from dumping the raw struct bytes in failure messages.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class UidReading : public testing::TestWithParam<ReadCase>
{};

TEST_P(UidReading, GivesHalvesAndTexts)
{
    const ReadCase& c = GetParam();
    const UidType read = UidType::fromString(c.text);
    EXPECT_EQ(read.highValue, c.high);
    EXPECT_EQ(read.lowValue, c.low);
    // Reading text never sets the flag, in any of the listed cases.
    EXPECT_FALSE(read.isSyntheticId);
    EXPECT_EQ(read.toString(), c.full);
    EXPECT_EQ(read.toStrippedString(), c.stripped);
}

// One half's worth of zero digits, used to build the expected full forms.
const QString Zeros16 = QString(16, QLatin1Char('0'));

// The cases show how fromString reads text. Short text fills the low half from the right, as
// "1A2b" gives low 0x1a2b. Seventeen digits carry the first into the high half, and characters
// past the 32nd are ignored. An unreadable half reads as zero while the other half is kept. "1G"
// reads as 0x1c, but "1g" and "K5G0001" give an all-zero value.
INSTANTIATE_TEST_SUITE_P(
    Texts, UidReading,
    testing::Values(
        ReadCase{"empty", "", 0, 0, Zeros16 + Zeros16, "00"},
        ReadCase{"shortMixedCase", "1A2b", 0, 0x1a2b, QString(28, QLatin1Char('0')) + "1a2b",
                 "01a2b"},
        ReadCase{"seventeenDigits", "1" + Zeros16, 1, 0, "0000000000000001" + Zeros16, "10"},
        ReadCase{"thirtyTwoDigits", "0123456789ABCDEFfedcba9876543210", 0x0123456789abcdefULL,
                 0xfedcba9876543210ULL, "0123456789abcdeffedcba9876543210",
                 "123456789abcdeffedcba9876543210"},
        ReadCase{"upperGReadsAsC", "1G", 0, 0x1c, QString(30, QLatin1Char('0')) + "1c", "01c"},
        ReadCase{"lowerGUnreadable", "1g", 0, 0, Zeros16 + Zeros16, "00"},
        ReadCase{"fortyCharactersUseTheFirst32", "00000000000000ab00000000000000cdFFFFFFFF", 0xab,
                 0xcd, "00000000000000ab00000000000000cd", "abcd"},
        ReadCase{"unreadableHighHalf", "zzzzzzzzzzzzzzzz00000000000000ff", 0, 0xff,
                 Zeros16 + "00000000000000ff", "0ff"},
        ReadCase{"serialNumberWithG", "K5G0001", 0, 0, Zeros16 + Zeros16, "00"}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// Emptiness looks only at the halves, so a flagged zero value is still empty, and bool() is true
// once either half is non-zero.
TEST(UidType, EmptinessIgnoresTheFlag)
{
    EXPECT_TRUE(UidType().isEmpty());
    EXPECT_FALSE(bool(UidType()));
    EXPECT_TRUE(uid(0, 0, true).isEmpty());
    EXPECT_TRUE(bool(uid(0, 1)));
    EXPECT_TRUE(bool(uid(1, 0)));
}

// The full text holds only the halves, so reading it back gives the same halves with the flag
// cleared.
TEST(UidType, FullTextReadsBack)
{
    const UidType original = uid(0xdeadbeef, 0x1234, true);
    const UidType read = UidType::fromString(original.toString());
    EXPECT_EQ(read, uid(0xdeadbeef, 0x1234, false));
}

// Equality, both hashes and operator< all count the flag, so identical halves with and without it
// are two keys; the plain one orders first.
TEST(UidType, EqualityHashAndOrderCountTheFlag)
{
    const UidType plain = uid(1, 2);
    const UidType synthetic = uid(1, 2, true);
    EXPECT_NE(plain, synthetic);
    EXPECT_EQ(plain, uid(1, 2));

    EXPECT_TRUE(plain < synthetic);
    EXPECT_FALSE(synthetic < plain);
    // High half first, then the low half.
    EXPECT_TRUE(uid(0, 0xffff) < uid(1, 0));
    EXPECT_TRUE(uid(1, 1) < uid(1, 2));
    EXPECT_FALSE(uid(1, 2) < uid(1, 2));

    EXPECT_EQ(qHash(plain), qHash(uid(1, 2)));
    EXPECT_EQ(std::hash<UidType>()(plain), std::hash<UidType>()(uid(1, 2)));

    // Distinct loudspeakers stay distinct in every container.
    const QSet<UidType> set{plain, synthetic, uid(2, 1), uid(1, 2)};
    // Four inserts, but uid(1, 2) equals plain, so three remain.
    EXPECT_EQ(set.size(), 3);
    const std::unordered_set<UidType> unordered{plain, synthetic, uid(2, 1), uid(1, 2)};
    EXPECT_EQ(unordered.size(), 3u);
    // The ordering compares the high half, then the low half, then the flag, so uid(0, 5) comes
    // first.
    std::map<UidType, int> ordered{{plain, 1}, {synthetic, 2}, {uid(2, 1), 3}, {uid(0, 5), 4}};
    EXPECT_EQ(ordered.size(), 4u);
    EXPECT_EQ(ordered.begin()->first, uid(0, 5));
    EXPECT_EQ(ordered.at(synthetic), 2);
}

// QDataStream writes the high half, then the low half, each as 8 big-endian bytes, then one flag
// byte.
TEST(UidType, StreamFormIsHighLowFlag)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << uid(1, 2, false);
    }
    EXPECT_EQ(bytes.toHex().toStdString(),
              "0000000000000001"
              "0000000000000002"
              "00");

    QByteArray flagged;
    {
        QDataStream out(&flagged, QIODevice::WriteOnly);
        out << uid(0x0102030405060708ULL, 0xf0e0d0c0b0a09080ULL, true);
    }
    UidType read;
    QDataStream in(flagged);
    in >> read;
    // Reading a flagged value back leaves the stream Ok and restores the flag as well as both
    // halves.
    EXPECT_EQ(in.status(), QDataStream::Ok);
    EXPECT_EQ(read, uid(0x0102030405060708ULL, 0xf0e0d0c0b0a09080ULL, true));
}

TEST(UidType, VariantRoundTripAndComparison)
{
    const UidType original = uid(7, 8, true);
    const QVariant variant = original.toVariant();
    // The value travels in the variant as the registered UidType meta type, not as text.
    EXPECT_EQ(variant.userType(), qMetaTypeId<UidType>());
    EXPECT_STREQ(QMetaType::typeName(variant.userType()), "UidType");
    EXPECT_EQ(UidType::fromVariant(variant), original);

    // fromVariant does not parse a string variant; that case and an invalid variant both give the
    // empty value.
    EXPECT_EQ(UidType::fromVariant(QVariant(QStringLiteral("0000000000000007"))), UidType());
    EXPECT_EQ(UidType::fromVariant(QVariant()), UidType());

    // Variants compare through the registered comparators, by value.
    EXPECT_TRUE(variant == uid(7, 8, true).toVariant());
    EXPECT_FALSE(variant == uid(7, 8, false).toVariant());
    const UidType plain = uid(7, 8);
    int order = 0;
    // compare returns true only when a comparator is registered for the type; with equal halves,
    // the plain value orders below the flagged one, so order is negative.
    ASSERT_TRUE(QMetaType::compare(&plain, &original, qMetaTypeId<UidType>(), &order));
    EXPECT_LT(order, 0);
    ASSERT_TRUE(QMetaType::compare(&original, &plain, qMetaTypeId<UidType>(), &order));
    EXPECT_GT(order, 0);
}

TEST(UidType, SettingsRoundTrip)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("uids.ini"));
    const UidType original = uid(0xabcdef0123456789ULL, 42, true);
    {
        // An INI file round trip keeps the halves and the flag.
        QSettings settings(path, QSettings::IniFormat);
        settings.setValue(QStringLiteral("device/uid"), original.toVariant());
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
    }
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(UidType::fromVariant(settings.value(QStringLiteral("device/uid"))), original);
}

TEST(UidType, StoredRecordKeepsHalvesAsDecimalText)
{
    const UidType original = uid(0xffffffffffffffffULL, 2, true);
    // JSON keeps each half as decimal text, so 18446744073709551615 stays exact where a JSON
    // double could not hold it.
    const QJsonValue json = StructIO::ssJsonSave(original, false);
    const QJsonObject content = json.toObject().value(QStringLiteral("content")).toObject();
    EXPECT_EQ(content.value(QStringLiteral("lowValue")), QJsonValue(QStringLiteral("2")));
    EXPECT_EQ(content.value(QStringLiteral("highValue")),
              QJsonValue(QStringLiteral("18446744073709551615")));
    EXPECT_EQ(content.value(QStringLiteral("isSyntheticId")), QJsonValue(true));

    UidType loaded;
    StructIO::ssJsonLoad(json, loaded, false);
    EXPECT_EQ(loaded, original);

    // Binary: the version byte, the low half, the high half and the flag.
    const QByteArray bare = StructIO::ssSave(uid(0, 0x0102, true), false).toQByteArray();
    EXPECT_EQ(bare.size(), 18);
    EXPECT_EQ(bare.at(0), 0);
    EXPECT_EQ(bare.mid(1, 8), QByteArray::fromHex("0201000000000000"));
    EXPECT_EQ(bare.mid(9, 8), QByteArray(8, '\0'));
    EXPECT_EQ(bare.at(17), 1);

    const StructIO::Buffer binary = StructIO::ssSave(original, true);
    UidType fromBinary;
    StructIO::BufferReader reader(binary);
    // The record reads back through BufferReader to the identical value, flag included.
    StructIO::ssLoad(reader, fromBinary, true);
    EXPECT_EQ(fromBinary, original);
}

TEST(UidType, LogTextIsTheFullFormUnquoted)
{
    // The log text is "UidType(" plus the full form plus ")", with no quotes even though the
    // record quotes strings.
    EXPECT_EQ(message(newRecord() << uid(0, 0x1a2b)), "UidType(00000000000000000000000000001a2b)");
    // The quoting of text values is untouched.
    EXPECT_EQ(message(newRecord() << uid(1, 0) << QStringLiteral("x")),
              "UidType(00000000000000010000000000000000)\"x\"");
}

} // namespace
