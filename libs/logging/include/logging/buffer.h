#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

namespace Logging {
namespace Internal {

// Heap storage for a buffer's text, one block. A block given back is kept
// by its thread for the next text that outgrows its inline room, so that
// records with long messages, built and written one after the other, take
// no allocation once the thread has logged one of them.
class HeapText
{
public:
    HeapText() noexcept = default;
    HeapText(HeapText&& other) noexcept
        : m_data(std::move(other.m_data))
        , m_capacity(other.m_capacity)
    {
        other.m_capacity = 0;
    }
    HeapText& operator=(HeapText&& other) noexcept
    {
        if (this != &other) {
            release();
            m_data = std::move(other.m_data);
            m_capacity = other.m_capacity;
            other.m_capacity = 0;
        }
        return *this;
    }
    ~HeapText() { release(); }

    char* data() const noexcept { return m_data.get(); }
    std::size_t capacity() const noexcept { return m_capacity; }

    // Makes the block hold at least size bytes, keeping its first keep
    // bytes; a block that must grow at least doubles. Unchanged when the
    // allocation fails.
    void reserve(std::size_t size, std::size_t keep);
    // Gives the block back to the thread's spare slot (or frees it).
    void release() noexcept;

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_capacity = 0;
};

// A byte string that keeps up to Capacity bytes inline and moves to a heap
// block once the text outgrows that. The text is always followed by a zero
// byte, so it can be handed on as a C string. A heap block, once taken, is
// kept when the buffer is cleared and reused when the text grows again.
template <std::size_t Capacity>
class Buffer
{
public:
    Buffer() noexcept { m_inline[0] = '\0'; }

    Buffer(const Buffer& other)
        : Buffer()
    {
        append(other.data(), other.size());
    }

    Buffer(Buffer&& other) noexcept
        : Buffer()
    {
        takeFrom(other);
    }

    ~Buffer() = default;

    Buffer& operator=(const Buffer& other)
    {
        if (this != &other) {
            Buffer copy(other);
            clear();
            takeFrom(copy);
        }
        return *this;
    }

    Buffer& operator=(Buffer&& other) noexcept
    {
        if (this != &other) {
            m_heap.release();
            clear();
            takeFrom(other);
        }
        return *this;
    }

    const char* data() const noexcept { return m_onHeap ? m_heap.data() : m_inline; }
    std::size_t size() const noexcept { return m_size; }
    bool isEmpty() const noexcept { return m_size == 0; }
    bool isInline() const noexcept { return !m_onHeap; }
    static constexpr std::size_t inlineCapacity() noexcept { return Capacity; }

    void clear() noexcept
    {
        m_size = 0;
        m_onHeap = false;
        m_inline[0] = '\0';
    }

    // Appends n bytes and returns where they start. A null source only
    // reserves the room (zero-filled), for the caller to fill. The buffer is
    // left unchanged when the allocation fails.
    char* append(const char* bytes, std::size_t n)
    {
        char* target = grow(n);
        if (bytes)
            std::memcpy(target, bytes, n);
        else
            std::memset(target, 0, n);
        return target;
    }

    // Appends n bytes that the caller fills at once: their content is not
    // set here.
    char* appendUninitialized(std::size_t n) { return grow(n); }

private:
    char* grow(std::size_t n)
    {
        if (n > std::numeric_limits<std::size_t>::max() / 2 - m_size)
            throw std::length_error("Logging buffer too long");
        const std::size_t newSize = m_size + n;
        char* text = m_inline;
        if (m_onHeap || newSize > Capacity) {
            // The inline text moves over; a heap text keeps its bytes.
            m_heap.reserve(newSize + 1, m_onHeap ? m_size : 0);
            if (!m_onHeap) {
                std::memcpy(m_heap.data(), m_inline, m_size);
                m_onHeap = true;
            }
            text = m_heap.data();
        }
        char* target = text + m_size;
        m_size = newSize;
        text[m_size] = '\0';
        return target;
    }

    void takeFrom(Buffer& other) noexcept
    {
        m_heap = std::move(other.m_heap);
        m_onHeap = other.m_onHeap;
        m_size = other.m_size;
        if (!m_onHeap)
            std::memcpy(m_inline, other.m_inline, m_size + 1);
        other.m_onHeap = false;
        other.clear();
    }

    char m_inline[Capacity + 1];
    std::size_t m_size = 0;
    HeapText m_heap;
    bool m_onHeap = false;
};

} // namespace Internal
} // namespace Logging
