/*
 * Pins ssHashRaw to fixed results for inputs of 0 to 8 bytes and checks that Buffer::hash and
 * BufferReader::hash agree with it. Protected binary envelopes store this hash, so these values
 * tie saved data to the hash function. Further tests cover empty input, the upper bits, byte order
 * in memory, and a reader window that sits inside a larger buffer.
 */
#include "testsupport.h"

#include <serialisation/buffer.h>
#include <serialisation/hash.h>

#include <cstdint>
#include <cstring>
#include <string>

using namespace StructIO;
using namespace StructIOTest;

namespace {

// One input and its expected 32-bit result; name labels the generated test.
struct HashCase
{
    const char* name;
    std::string input;
    std::uint32_t hash;

    friend void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }
};

class RawHash : public testing::TestWithParam<HashCase>
{};

TEST_P(RawHash, MatchesStoredValues)
{
    const HashCase& c = GetParam();
    // Comparing as size_t means the upper bits of the result must be zero as well.
    const std::size_t hash = ssHashRaw(c.input.data(), c.input.size());
    EXPECT_EQ(hash, std::size_t(c.hash));

    // The buffer and a reader over it give the same value as the raw hash.
    const Buffer buffer(QByteArray(c.input.data(), int(c.input.size())));
    EXPECT_EQ(buffer.hash(), std::size_t(c.hash));
    EXPECT_EQ(BufferReader(buffer).hash(), std::size_t(c.hash));
}

// Lengths 0 to 8; the tail bytes are taken from the start of the input.
INSTANTIATE_TEST_SUITE_P(
    Lengths, RawHash,
    testing::Values(HashCase{"empty", "", 0x00000000u}, HashCase{"a", "a", 0x9E377A1Au},
                    HashCase{"twoZeros", std::string(2, '\0'), 0x9E3779B9u},
                    HashCase{"abc", "abc", 0xCD8BABBAu}, HashCase{"abcd", "abcd", 0x029ADC1Au},
                    HashCase{"abcde", "abcde", 0x470FEBBAu},
                    HashCase{"abcdef", "abcdef", 0x470F45BAu},
                    HashCase{"abcdXY", "abcdXY", 0x470F45BAu},
                    HashCase{"abcdefg", "abcdefg", 0x34C3FFB2u},
                    HashCase{"abcdefgh", "abcdefgh", 0xAF6641BEu}),
    [](const testing::TestParamInfo<HashCase>& info) { return info.param.name; });

// A null pointer with length zero gives 0 without being read, and so do an empty Buffer and a
// reader over one.
TEST(RawHashTest, EmptyInputIsNotRead)
{
    EXPECT_EQ(ssHashRaw(nullptr, 0), 0u);
    EXPECT_EQ(Buffer().hash(), 0u);
    const Buffer empty;
    EXPECT_EQ(BufferReader(empty).hash(), 0u);
}

// Even a long input of 0xff bytes keeps the result within 32 bits.
TEST(RawHashTest, UpperBitsAreZero)
{
    const std::string input(1000, '\xff');
    EXPECT_EQ(ssHashRaw(input.data(), input.size()) >> 32, 0u);
}

// Copies the hash of "a" byte by byte from memory, so the check holds only where the host stores
// integers low byte first, matching the 0x9E377A1A case above.
TEST(RawHashTest, IsStoredLittleEndian)
{
    const std::uint32_t hash = std::uint32_t(ssHashRaw("a", 1));
    unsigned char stored[4];
    std::memcpy(stored, &hash, 4);
    EXPECT_EQ(stored[0], 0x1A);
    EXPECT_EQ(stored[1], 0x7A);
    EXPECT_EQ(stored[2], 0x37);
    EXPECT_EQ(stored[3], 0x9E);
}

// A sub-reader's hash covers its whole window, ignoring the parent's bytes before it and how far
// the sub-reader has read; the same eight bytes give the abcdefgh value. An empty window hashes to
// 0.
TEST(ReaderHashTest, CoversTheWindowWhateverThePosition)
{
    const Buffer buffer(QByteArray("xxabcdefghyy"));
    BufferReader reader(buffer);
    reader.consume(2);
    BufferReader window = reader.readSubReader(8);
    EXPECT_EQ(window.hash(), 0xAF6641BEu);
    window.consume(5);
    EXPECT_EQ(window.hash(), 0xAF6641BEu);
    EXPECT_EQ(reader.readSubReader(0).hash(), 0u);
}

} // namespace
