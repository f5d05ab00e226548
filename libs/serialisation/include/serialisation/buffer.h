#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

namespace StructIO {

// A growable byte string that keeps up to InlineCapacity bytes inside the
// object. Leaf values are saved into buffers of their own and appended to
// their parent, so most of them never touch the heap; a temporary appended to
// an empty buffer hands over its storage instead of being copied.
class Buffer
{
public:
    static constexpr std::size_t InlineCapacity = 80;

    Buffer() noexcept;
    explicit Buffer(const QByteArray& bytes);
    Buffer(const Buffer& other);
    Buffer(Buffer&& other) noexcept;
    Buffer& operator=(const Buffer& other);
    Buffer& operator=(Buffer&& other) noexcept;
    ~Buffer();

    void write(const void* bytes, std::size_t count);
    void write(const Buffer& other);
    // Takes over the other's storage when this buffer is empty; the other is
    // left empty.
    void write(Buffer&& other);

    Buffer& operator+=(const Buffer& other);
    Buffer& operator+=(Buffer&& other);

    std::size_t size() const noexcept;
    bool isEmpty() const noexcept { return size() == 0; }
    const char* data() const noexcept;

    // ssHashRaw over all bytes; 0 for an empty buffer.
    std::size_t hash() const noexcept;

    // Throws the size error when the bytes do not fit a QByteArray.
    QByteArray toQByteArray() const;

    friend bool operator==(const Buffer& lhs, const Buffer& rhs) noexcept;
    friend bool operator!=(const Buffer& lhs, const Buffer& rhs) noexcept { return !(lhs == rhs); }

private:
    void takeStorage(Buffer& other) noexcept;

    std::array<char, InlineCapacity> m_inline;
    std::size_t m_inlineSize = 0;
    // Set once the content has grown past the inline area; never given back.
    std::unique_ptr<std::vector<char>> m_heap;
};

// Reads a window of a buffer, checking every read against the window's end.
// The reader does not own the buffer, which must outlive it and stay
// unchanged while it is read.
class BufferReader
{
public:
    explicit BufferReader(const Buffer& buffer) noexcept;
    BufferReader(Buffer&&) = delete;

    // Throws "Out of range" unless count more bytes lie inside the window.
    void checkPosition(std::size_t count) const;

    // Copies count bytes to target and advances past them.
    void read(void* target, std::size_t count);

    // Advances past count bytes and returns where they start; the pointer is
    // valid as long as the buffer is.
    const char* consume(std::size_t count);

    // A reader over the next length bytes, past which this reader advances.
    BufferReader readSubReader(std::size_t length);

    std::size_t position() const noexcept { return m_position; }
    std::size_t size() const noexcept { return m_windowSize; }
    std::size_t bytesAvailable() const noexcept { return size() - m_position; }
    bool atEnd() const noexcept { return bytesAvailable() == 0; }

    // ssHashRaw over the whole window, whatever the position; 0 when empty.
    std::size_t hash() const noexcept;

private:
    BufferReader(const Buffer* buffer, std::size_t windowStart, std::size_t windowSize) noexcept;

    const char* windowData() const noexcept { return m_buffer->data() + m_windowStart; }

    const Buffer* m_buffer;
    std::size_t m_position = 0;
    std::size_t m_windowStart = 0;
    // Fixed at construction: the buffer does not change while it is read.
    std::size_t m_windowSize = 0;
};

namespace Internal {

// Native-order byte copies of trivially copyable values; the stored form is
// little-endian and the application runs only on little-endian processors.
template <typename T>
void writeRaw(Buffer& buffer, const T& value)
{
    static_assert(std::is_trivially_copyable_v<T>);
    buffer.write(&value, sizeof(T));
}

template <typename T>
T readRaw(BufferReader& reader)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T value;
    reader.read(&value, sizeof(T));
    return value;
}

} // namespace Internal
} // namespace StructIO
