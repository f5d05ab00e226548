/*
 * Holds a growable byte Buffer and a BufferReader that reads a bounds-checked window of one. A
 * Buffer keeps its bytes in a fixed inline array until a write would overflow InlineCapacity. It
 * then moves them into a heap vector and keeps using the vector from then on; size and data follow
 * whichever holds the bytes. A BufferReader holds a buffer pointer, a window start and size fixed
 * at construction, and a position. consume, read and readSubReader advance that position only
 * after checkPosition has refused any request past the window.
 */
#include <serialisation/buffer.h>

#include <serialisation/errors.h>
#include <serialisation/hash.h>

#include <QtGlobal>

#include <algorithm>
#include <functional>
#include <limits>

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "the stored binary form is written as native little-endian bytes");

namespace StructIO {

namespace {

// std::less gives a total order even for pointers into unrelated objects. An empty range contains
// nothing.
bool pointsInto(const char* p, const char* begin, std::size_t size) noexcept
{
    const std::less_equal<const char*> lessEqual;
    const std::less<const char*> less;
    return size != 0 && lessEqual(begin, p) && less(p, begin + size);
}

} // namespace

Buffer::Buffer() noexcept = default;

Buffer::Buffer(const QByteArray& bytes)
{
    write(bytes.constData(), std::size_t(bytes.size()));
}

Buffer::Buffer(const Buffer& other)
{
    write(other);
}

Buffer::Buffer(Buffer&& other) noexcept
{
    takeStorage(other);
}

// Copying first means a failed allocation leaves this buffer as it was.
Buffer& Buffer::operator=(const Buffer& other)
{
    if (this != &other) {
        Buffer copy(other);
        takeStorage(copy);
    }
    return *this;
}

Buffer& Buffer::operator=(Buffer&& other) noexcept
{
    if (this != &other)
        takeStorage(other);
    return *this;
}

Buffer::~Buffer() = default;

// A moved-from unique_ptr is null and the inline size is reset, so other ends empty. Inline bytes
// are copied only when there is no heap vector, because otherwise the vector already carries the
// bytes.
void Buffer::takeStorage(Buffer& other) noexcept
{
    m_heap = std::move(other.m_heap);
    m_inlineSize = other.m_inlineSize;
    if (!m_heap)
        std::memcpy(m_inline.data(), other.m_inline.data(), m_inlineSize);
    other.m_inlineSize = 0;
}

std::size_t Buffer::size() const noexcept
{
    return m_heap ? m_heap->size() : m_inlineSize;
}

const char* Buffer::data() const noexcept
{
    return m_heap ? m_heap->data() : m_inline.data();
}

void Buffer::write(const void* bytes, std::size_t count)
{
    if (count == 0)
        return;
    const auto* source = static_cast<const char*>(bytes);

    if (!m_heap) {
        // Subtracting instead of adding cannot wrap, since m_inlineSize never exceeds
        // InlineCapacity. memmove allows a source that lies inside the inline area itself.
        if (count <= InlineCapacity - m_inlineSize) {
            std::memmove(m_inline.data() + m_inlineSize, source, count);
            m_inlineSize += count;
            return;
        }
        // Leave the inline area for good. It stays intact until the copy is
        // done, so a source inside it remains valid.
        auto heap = std::make_unique<std::vector<char>>();
        heap->reserve(m_inlineSize + count);
        heap->insert(heap->end(), m_inline.data(), m_inline.data() + m_inlineSize);
        heap->insert(heap->end(), source, source + count);
        m_heap = std::move(heap);
        m_inlineSize = 0;
        return;
    }

    std::vector<char>& heap = *m_heap;
    const std::size_t oldSize = heap.size();
    // A source inside our own storage would dangle once the vector grows.
    const bool aliased = pointsInto(source, heap.data(), oldSize);
    const std::size_t sourceOffset = aliased ? std::size_t(source - heap.data()) : 0;
    // Capacity at least doubles, so repeated small writes cost amortised constant time. For
    // example, capacity 100 holding 80 bytes, with 30 more to write, reserves max(200, 110) = 200.
    if (count > heap.capacity() - oldSize)
        heap.reserve(std::max(heap.capacity() * 2, oldSize + count));
    // Reserving may have moved the vector, so an aliased source is rebuilt from its offset.
    if (aliased)
        source = heap.data() + sourceOffset;
    heap.resize(oldSize + count);
    std::memmove(heap.data() + oldSize, source, count);
}

void Buffer::write(const Buffer& other)
{
    write(other.data(), other.size());
}

void Buffer::write(Buffer&& other)
{
    // An empty buffer takes the other's storage instead of copying it. The self check keeps a
    // buffer from emptying itself.
    if (this != &other && isEmpty())
        takeStorage(other);
    else
        write(other.data(), other.size());
}

Buffer& Buffer::operator+=(const Buffer& other)
{
    write(other);
    return *this;
}

Buffer& Buffer::operator+=(Buffer&& other)
{
    write(std::move(other));
    return *this;
}

std::size_t Buffer::hash() const noexcept
{
    // An empty buffer hashes to 0 without calling ssHashRaw.
    return isEmpty() ? 0 : ssHashRaw(data(), size());
}

QByteArray Buffer::toQByteArray() const
{
    // QByteArray sizes are int, so a larger buffer throws instead of being truncated.
    if (size() > std::size_t(std::numeric_limits<int>::max()))
        Internal::throwTooLarge();
    return QByteArray(data(), int(size()));
}

bool operator==(const Buffer& lhs, const Buffer& rhs) noexcept
{
    if (&lhs == &rhs)
        return true;
    return lhs.size() == rhs.size() && std::memcmp(lhs.data(), rhs.data(), lhs.size()) == 0;
}

// The window is fixed at the buffer's size now, so bytes written to the buffer later are outside
// it.
BufferReader::BufferReader(const Buffer& buffer) noexcept
    : BufferReader(&buffer, 0, buffer.size())
{
}

BufferReader::BufferReader(const Buffer* buffer, std::size_t windowStart,
                           std::size_t windowSize) noexcept
    : m_buffer(buffer)
    , m_windowStart(windowStart)
    , m_windowSize(windowSize)
{
}

void BufferReader::checkPosition(std::size_t count) const
{
    // Compared without adding, so that a huge stored count cannot wrap.
    if (count > bytesAvailable())
        Internal::throwOutOfRange();
}

void BufferReader::read(void* target, std::size_t count)
{
    // A count of zero skips the copy, so target may then be null.
    const char* source = consume(count);
    if (count != 0)
        std::memcpy(target, source, count);
}

const char* BufferReader::consume(std::size_t count)
{
    checkPosition(count);
    // The pointer is valid only until the buffer is next written, because growing the heap vector
    // can move its bytes.
    const char* bytes = windowData() + m_position;
    m_position += count;
    return bytes;
}

BufferReader BufferReader::readSubReader(std::size_t length)
{
    checkPosition(length);
    // The new window's start is an offset into the whole buffer, so nested sub-readers address the
    // buffer directly. Advancing past the range keeps the parent from reading those bytes again.
    const std::size_t start = m_windowStart + m_position;
    m_position += length;
    return BufferReader(m_buffer, start, length);
}

std::size_t BufferReader::hash() const noexcept
{
    const std::size_t length = size();
    return length == 0 ? 0 : ssHashRaw(windowData(), length);
}

} // namespace StructIO
