#include <logging/buffer.h>

#include <algorithm>

namespace Logging {
namespace Internal {

namespace {

// Large enough for the long message of a typical log line, so that the
// first block taken usually serves every later record of the thread.
constexpr std::size_t SmallestBlock = 256;
// Larger blocks are freed instead of being kept by the thread.
constexpr std::size_t LargestSpare = 64 * 1024;

struct SpareBlock
{
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;
};

// Set once the thread's spare slot is destroyed: records that die later
// (in static destructors, say) free their blocks instead.
thread_local bool spareGone = false;

struct SpareSlot
{
    SpareBlock block;
    ~SpareSlot() { spareGone = true; }
};

SpareBlock* spareBlock() noexcept
{
    if (spareGone)
        return nullptr;
    thread_local SpareSlot slot;
    return &slot.block;
}

} // namespace

void HeapText::reserve(std::size_t size, std::size_t keep)
{
    if (size <= m_capacity)
        return;
    HeapText previous(std::move(*this));
    SpareBlock* spare = spareBlock();
    if (spare && spare->capacity >= size) {
        m_data = std::move(spare->data);
        m_capacity = spare->capacity;
        spare->capacity = 0;
    } else {
        const std::size_t doubled =
            previous.m_capacity > std::numeric_limits<std::size_t>::max() / 2
            ? size
            : 2 * previous.m_capacity;
        const std::size_t capacity = std::max({size, doubled, SmallestBlock});
        try {
            m_data.reset(new char[capacity]);
        } catch (...) {
            *this = std::move(previous);
            throw;
        }
        m_capacity = capacity;
    }
    if (keep)
        std::memcpy(m_data.get(), previous.m_data.get(), keep);
}

void HeapText::release() noexcept
{
    if (!m_data)
        return;
    SpareBlock* spare = spareBlock();
    if (spare && m_capacity <= LargestSpare && m_capacity > spare->capacity) {
        spare->data = std::move(m_data);
        spare->capacity = m_capacity;
    }
    m_data.reset();
    m_capacity = 0;
}

} // namespace Internal
} // namespace Logging
