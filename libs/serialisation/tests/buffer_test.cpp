/*
 * Tests Buffer storage and BufferReader bounds. Buffer keeps up to 80 bytes inside the object and
 * moves them to the heap past that. The tests check where the bytes live by address, and check
 * writes, comparisons, moves, copies and self-appends on both sides of that switch. The
 * BufferReader tests check that reads advance in order, and that reading past the end fails as out
 * of range without moving the reader. They also check that sub-readers are confined to their
 * window, at any depth.
 */
#include "testsupport.h"

#include <serialisation/buffer.h>

#include <functional>
#include <numeric>
#include <vector>

using namespace StructIO;
using namespace StructIOTest;

namespace {

// Whether the buffer's bytes live inside the object itself.
bool storedInline(const Buffer& buffer)
{
    const auto* object = reinterpret_cast<const char*>(&buffer);
    // std::less_equal gives a total order even for pointers into unrelated objects, where the
    // built-in <= would be unspecified.
    const std::less_equal<const char*> lessEqual;
    // The end bound is one past the object, so a data pointer at the object's end still counts as
    // inline.
    return lessEqual(object, buffer.data()) && lessEqual(buffer.data(), object + sizeof(Buffer));
}

std::vector<char> sequence(std::size_t count, char first = 0)
{
    std::vector<char> bytes(count);
    // Consecutive byte values starting at first: sequence(3, 5) is 5, 6, 7.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

Buffer bufferOf(const std::vector<char>& bytes)
{
    Buffer buffer;
    buffer.write(bytes.data(), bytes.size());
    return buffer;
}

bool holds(const Buffer& buffer, const std::vector<char>& bytes)
{
    // Checks the size first, so no bytes beyond the buffer's size are read.
    return buffer.size() == bytes.size() && std::equal(bytes.begin(), bytes.end(), buffer.data());
}

TEST(BufferTest, StaysInlineUpToEightyBytes)
{
    Buffer buffer;
    EXPECT_TRUE(buffer.isEmpty());
    EXPECT_TRUE(storedInline(buffer));

    const std::vector<char> bytes = sequence(81);
    // Exactly 80 bytes is still inline; the 81st byte below moves everything to the heap, and the
    // earlier bytes must survive the move.
    buffer.write(bytes.data(), 80);
    EXPECT_EQ(buffer.size(), 80u);
    EXPECT_TRUE(storedInline(buffer));

    buffer.write(bytes.data() + 80, 1);
    EXPECT_FALSE(storedInline(buffer));
    EXPECT_TRUE(holds(buffer, bytes));
}

TEST(BufferTest, GrowsOnTheHeapInOrder)
{
    Buffer buffer;
    std::vector<char> expected;
    // Chunks of 1 to 50 bytes, 1275 in all, force repeated regrowth on the heap.
    for (int round = 0; round < 50; ++round) {
        const std::vector<char> chunk = sequence(std::size_t(round) + 1, char(round));
        buffer.write(chunk.data(), chunk.size());
        expected.insert(expected.end(), chunk.begin(), chunk.end());
    }
    EXPECT_TRUE(holds(buffer, expected));
}

TEST(BufferTest, ComparesBytesWhereverTheyAreStored)
{
    const Buffer small = bufferOf(sequence(10));
    EXPECT_TRUE(small == small);
    EXPECT_TRUE(small == bufferOf(sequence(10)));
    EXPECT_TRUE(small != bufferOf(sequence(10, 1)));
    EXPECT_TRUE(small != bufferOf(sequence(11)));
    EXPECT_TRUE(Buffer() == Buffer());

    const Buffer large = bufferOf(sequence(81));
    const Buffer sameLarge = bufferOf(sequence(81));
    // Separate storage makes the equality below a comparison of content, not of addresses.
    ASSERT_NE(large.data(), sameLarge.data());
    EXPECT_TRUE(large == sameLarge);
    EXPECT_TRUE(large != bufferOf(sequence(80)));
    EXPECT_TRUE(large != bufferOf(sequence(81, 1)));
}

TEST(BufferTest, MovedTemporaryHandsOverHeapStorage)
{
    Buffer source = bufferOf(sequence(200));
    const char* storage = source.data();

    Buffer target;
    target += std::move(source);
    // An empty target takes over the source's heap storage, so the pointer is unchanged.
    EXPECT_EQ(target.data(), storage);
    EXPECT_TRUE(holds(target, sequence(200)));
}

TEST(BufferTest, MovedTemporaryIntoNonEmptyBufferIsCopied)
{
    Buffer target = bufferOf(sequence(3));
    Buffer source = bufferOf(sequence(200, 3));
    const char* storage = source.data();
    // The target already holds 3 bytes, so the source's bytes are copied after them instead of
    // being taken over.
    target.write(std::move(source));
    EXPECT_NE(target.data(), storage);
    EXPECT_TRUE(holds(target, sequence(203)));
}

TEST(BufferTest, MovedInlineBufferIsCopiedIntoTheObject)
{
    Buffer source = bufferOf(sequence(40));
    Buffer target;
    target += std::move(source);
    // Inline bytes live inside the source object, so they cannot be handed over and are copied
    // into the target.
    EXPECT_TRUE(storedInline(target));
    EXPECT_TRUE(holds(target, sequence(40)));

    Buffer constructed(std::move(target));
    EXPECT_TRUE(storedInline(constructed));
    EXPECT_TRUE(holds(constructed, sequence(40)));
}

TEST(BufferTest, CopiesAreIndependent)
{
    Buffer original = bufferOf(sequence(100));
    Buffer copy = original;
    const char extra = 'x';
    original.write(&extra, 1);
    EXPECT_TRUE(holds(copy, sequence(100)));
    copy = original;
    EXPECT_TRUE(copy == original);
    EXPECT_NE(copy.data(), original.data());
}

TEST(BufferTest, AppendsItself)
{
    // Both inline and on the heap, and across the switch between them.
    for (std::size_t size : {std::size_t(10), std::size_t(40), std::size_t(60), std::size_t(100)}) {
        Buffer buffer = bufferOf(sequence(size));
        buffer += buffer;
        std::vector<char> expected = sequence(size);
        expected.insert(expected.end(), expected.begin(), expected.end());
        EXPECT_TRUE(holds(buffer, expected)) << size;

        Buffer moved = bufferOf(sequence(size));
        // Moving a buffer into itself must still double its size.
        moved.write(std::move(moved));
        EXPECT_EQ(moved.size(), 2 * size);
    }
}

TEST(BufferTest, ConvertsFromAndToQByteArray)
{
    // An embedded NUL and a 0xff byte must survive both conversions.
    const QByteArray bytes("\x00\x01stored\xff", 9);
    const Buffer buffer(bytes);
    EXPECT_EQ(buffer.size(), 9u);
    EXPECT_EQ(buffer.toQByteArray(), bytes);
    EXPECT_TRUE(Buffer().toQByteArray().isEmpty());
}

TEST(BufferReaderTest, EmptyBufferFailsTheFirstRead)
{
    const Buffer empty;
    BufferReader reader(empty);
    char byte = 0;
    EXPECT_EQ(failureOf([&] { reader.read(&byte, 1); }), OutOfRange);
    // failureOf gives empty text when nothing throws, so a zero-byte read at the end succeeds.
    EXPECT_EQ(failureOf([&] { reader.read(&byte, 0); }), "");
    EXPECT_TRUE(reader.atEnd());
}

TEST(BufferReaderTest, ReadsInOrderAndStopsAtTheEnd)
{
    const Buffer buffer = bytes({1, 2, 3, 4, 5});
    BufferReader reader(buffer);
    unsigned char two[2];
    reader.read(two, 2);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);
    EXPECT_EQ(reader.position(), 2u);
    EXPECT_EQ(reader.bytesAvailable(), 3u);

    unsigned char four[4];
    // Four bytes are asked for but only three remain.
    EXPECT_EQ(failureOf([&] { reader.read(four, 4); }), OutOfRange);
    // A failed read leaves the position where it began.
    EXPECT_EQ(reader.position(), 2u);
    reader.read(four, 3);
    EXPECT_EQ(four[2], 5);
    EXPECT_TRUE(reader.atEnd());
    EXPECT_EQ(failureOf([&] { reader.read(four, 0); }), "");
}

TEST(BufferReaderTest, HugeCountsDoNotWrapAround)
{
    const Buffer buffer = bytes({1, 2, 3});
    BufferReader reader(buffer);
    reader.consume(1);
    // The position plus SIZE_MAX would wrap around; it must be caught as out of range rather than
    // wrapping to a small value.
    EXPECT_EQ(failureOf([&] { reader.checkPosition(std::size_t(-1)); }), OutOfRange);
    EXPECT_EQ(failureOf([&] { reader.readSubReader(std::size_t(-1)); }), OutOfRange);
    EXPECT_EQ(reader.position(), 1u);
}

TEST(BufferReaderTest, SubReaderIsBoundToItsWindow)
{
    const Buffer buffer = bytes({1, 2, 3, 4, 5, 6});
    BufferReader reader(buffer);
    reader.consume(1);
    BufferReader window = reader.readSubReader(3);
    // Taking a window advances the parent past it: 1 + 3 = 4.
    EXPECT_EQ(reader.position(), 4u);
    EXPECT_EQ(window.size(), 3u);

    unsigned char read[3];
    window.read(read, 3);
    EXPECT_EQ(read[0], 2);
    EXPECT_EQ(read[2], 4);
    // The buffer goes on, the window does not.
    EXPECT_EQ(failureOf([&] { window.consume(1); }), OutOfRange);

    // A window inside a window starts where its parent is.
    BufferReader outer(buffer);
    BufferReader middle = outer.readSubReader(5);
    middle.consume(2);
    // Middle covers bytes 1 to 5 and has consumed 2, so inner covers 3 and 4.
    BufferReader inner = middle.readSubReader(2);
    EXPECT_EQ(*inner.consume(1), 3);
    EXPECT_EQ(failureOf([&] { inner.consume(2); }), OutOfRange);
    // Middle has 5 - 2 - 2 = 1 byte left, so a second 2-byte window fails.
    EXPECT_EQ(failureOf([&] { middle.readSubReader(2); }), OutOfRange);
}

} // namespace
