/*
 * Checks ChecksumUtils against fixed values. A parameterised table runs both Fletcher-32 and
 * Fletcher-16 over byte arrays, from empty input to long inputs whose sums wrap. Further cases
 * take Fletcher-32 over two record tuples. Their last unsigned field is a checksum slot: the sum
 * leaves it out, while every other field changes it.
 */
#include <oca-dfu/checksumutils.h>

#include <gtest/gtest.h>

#include <ostream>

using oca_dfu::ChecksumUtils;

namespace {

struct SumCase
{
    const char* name;
    QByteArray data;
    quint32 fletcher32;
    quint16 fletcher16;
};

// Lets gtest print a case by its name in failure messages instead of dumping the bytes.
void PrintTo(const SumCase& c, std::ostream* os)
{
    *os << c.name;
}

// The pattern repeated the given number of times, then the tail once, so a tail can make the
// length odd.
QByteArray repeated(const QByteArray& pattern, int times, const QByteArray& tail = {})
{
    return pattern.repeated(times) + tail;
}

// Bytes 0, 1, 2, ...; char(i) wraps, so counting(256) holds each byte value exactly once.
QByteArray counting(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i);
    return bytes;
}

class FletcherTest : public testing::TestWithParam<SumCase>
{};

TEST_P(FletcherTest, MatchesKnownValues)
{
    const SumCase& c = GetParam();
    // The expectations fit 16-bit little-endian words and one extra round for an odd length. For
    // "abc", the word 0x6261 gives sum1 = sum2 = 0x6261, and the extra round doubles sum2 to
    // 0xC4C2, which makes 0xC4C26261.
    EXPECT_EQ(ChecksumUtils::calcFletcher32(c.data), c.fletcher32);
    // Fletcher-16 runs byte by byte. For 01 02 the sums go from 1 and 1 to 3 and 4, which makes
    // 0x0403.
    EXPECT_EQ(ChecksumUtils::calcFletcher16(c.data), c.fletcher16);
}

// Values beyond the short strings were computed independently; the long
// inputs make both sums wrap many times.
INSTANTIATE_TEST_SUITE_P(
    ChecksumUtils, FletcherTest,
    testing::Values(
        SumCase{"empty", QByteArray(), 0x00000000u, 0x0000u},
        SumCase{"abcd", QByteArrayLiteral("abcd"), 0x2925C6C4u, 0xD48Au},
        SumCase{"abc_oddByteIgnored", QByteArrayLiteral("abc"), 0xC4C26261u, 0x4A26u},
        SumCase{"bytes0102", QByteArrayLiteral("\x01\x02"), 0x02010201u, 0x0403u},
        SumCase{"singleByte", QByteArrayLiteral("\x7F"), 0x00000000u, 0x7F7Fu},
        SumCase{"allOnes100000", repeated(QByteArrayLiteral("\xFF"), 100000), 0x21D83CB0u, 0xB060u},
        SumCase{"countingOddLength", repeated(counting(256), 3, QByteArrayLiteral("\x05")),
                0x3E00BE80u, 0x0585u}),
    [](const testing::TestParamInfo<SumCase>& info) { return std::string(info.param.name); });

// The ignored byte's value does not matter, but its presence does: "ab\x00" gets the extra round
// and so equals the value listed for "abc".
TEST(ChecksumUtils, OddTrailingByteValueDoesNotCountInFletcher32)
{
    EXPECT_EQ(ChecksumUtils::calcFletcher32(QByteArrayLiteral("ab\x00")),
              ChecksumUtils::calcFletcher32(QByteArrayLiteral("ab\xFF")));
    // ... but the extra round still adds sum1 to sum2 once more.
    EXPECT_NE(ChecksumUtils::calcFletcher32(QByteArrayLiteral("ab\x00")),
              ChecksumUtils::calcFletcher32(QByteArrayLiteral("ab")));
}

using MetaRecord = std::tuple<unsigned int, int, float, float, float, unsigned int>;
using DirectRecord = std::tuple<unsigned int, float, float, float, float, float, unsigned int>;

TEST(ChecksumUtils, RecordChecksumsMatchKnownValues)
{
    // The last tuple element is the checksum slot; it is 0 in these calls.
    EXPECT_EQ(ChecksumUtils::calcFletcher32(MetaRecord{0, 7, 1000.0f, 1.0f, 0.0f, 0}), 0x151A8401u);
    EXPECT_EQ(ChecksumUtils::calcFletcher32(MetaRecord{2, -3, 20.0f, 0.707f, -6.0f, 0}),
              0xBE413F86u);
    EXPECT_EQ(ChecksumUtils::calcFletcher32(DirectRecord{3, 1.0f, -1.5f, 0.25f, 2.0f, -0.5f, 0}),
              0x31643CC3u);
    // A record of all zeros sums to 0, as the empty byte array does.
    EXPECT_EQ(ChecksumUtils::calcFletcher32(MetaRecord{}), 0u);
    EXPECT_EQ(ChecksumUtils::calcFletcher32(DirectRecord{}), 0u);
}

TEST(ChecksumUtils, RecordChecksumIgnoresChecksumSlot)
{
    // The slot values include the record's own checksum and all ones; none of them may change the
    // sum.
    for (const unsigned int slot : {0u, 1u, 0x151A8401u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(ChecksumUtils::calcFletcher32(MetaRecord{0, 7, 1000.0f, 1.0f, 0.0f, slot}),
                  0x151A8401u);
        EXPECT_EQ(
            ChecksumUtils::calcFletcher32(DirectRecord{3, 1.0f, -1.5f, 0.25f, 2.0f, -0.5f, slot}),
            0x31643CC3u);
    }
}

TEST(ChecksumUtils, RecordChecksumCoversEveryOtherField)
{
    const quint32 base =
        ChecksumUtils::calcFletcher32(DirectRecord{3, 1.0f, -1.5f, 0.25f, 2.0f, -0.5f, 0});
    // Each record changes exactly one non-slot field of the base record, so a field left out of
    // the sum would show up as an equal value.
    const DirectRecord changed[] = {
        {4, 1.0f, -1.5f, 0.25f, 2.0f, -0.5f, 0}, {3, 1.5f, -1.5f, 0.25f, 2.0f, -0.5f, 0},
        {3, 1.0f, -1.0f, 0.25f, 2.0f, -0.5f, 0}, {3, 1.0f, -1.5f, 0.5f, 2.0f, -0.5f, 0},
        {3, 1.0f, -1.5f, 0.25f, 3.0f, -0.5f, 0}, {3, 1.0f, -1.5f, 0.25f, 2.0f, 0.5f, 0},
    };
    for (const DirectRecord& record : changed)
        EXPECT_NE(ChecksumUtils::calcFletcher32(record), base);
}

} // namespace
