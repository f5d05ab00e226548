#pragma once

#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace Logging {
namespace Internal {

// A byte string that keeps up to Capacity bytes inline and moves to a heap
// vector once the text outgrows that. The text is always followed by a zero
// byte, so it can be handed on as a C string. A heap vector, once made, is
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
            m_heap.reset();
            clear();
            takeFrom(other);
        }
        return *this;
    }

    const char* data() const noexcept { return m_onHeap ? m_heap->data() : m_inline; }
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
        if (n > std::numeric_limits<std::size_t>::max() / 2 - m_size)
            throw std::length_error("Logging buffer too long");
        const std::size_t newSize = m_size + n;
        char* target = nullptr;
        if (!m_onHeap && newSize <= Capacity) {
            target = m_inline + m_size;
        } else if (!m_onHeap) {
            if (!m_heap)
                m_heap = std::make_unique<std::vector<char>>(newSize + 1, '\0');
            else
                m_heap->resize(newSize + 1);
            std::memcpy(m_heap->data(), m_inline, m_size);
            m_onHeap = true;
            target = m_heap->data() + m_size;
        } else {
            m_heap->resize(newSize + 1);
            target = m_heap->data() + m_size;
        }
        if (bytes)
            std::memcpy(target, bytes, n);
        else
            std::memset(target, 0, n);
        m_size = newSize;
        (m_onHeap ? m_heap->data() : m_inline)[m_size] = '\0';
        return target;
    }

private:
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
    std::unique_ptr<std::vector<char>> m_heap;
    bool m_onHeap = false;
};

} // namespace Internal
} // namespace Logging
