#include <logging/ratelimiter.h>

#include <array>
#include <cstddef>

namespace Logging {

namespace {

// Kinds seen in one window; a kind that finds no slot near its own shares
// the overflow slot with the others that found none, so a flood of ever
// new kinds is held back too.
constexpr std::size_t SlotCount = 512;
constexpr std::size_t MaxProbes = 8;

struct Slot
{
    std::uint64_t kind = 0;
    // The window the slot was taken in; a slot of an earlier window is free.
    std::uint32_t window = 0;
    std::uint32_t count = 0;
};

std::uint64_t mixed(std::uint64_t h) noexcept
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    return h;
}

// The pointers of the module and file names stand for the names: a
// statement always hands over the same ones.
std::uint64_t kindOf(const Record& record) noexcept
{
    std::uint64_t h = mixed(reinterpret_cast<std::uintptr_t>(record.moduleName()));
    h = mixed(h ^ reinterpret_cast<std::uintptr_t>(record.file()));
    h = mixed(h ^ static_cast<std::uint32_t>(record.line()));
    const char* const message = record.message();
    const std::size_t size = record.messageSize();
    bool quoted = false;
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(message[i]);
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && unsigned(c - '0') < 10u)
            continue;
        h = (h ^ c) * 0x100000001b3ULL;
    }
    return mixed(h);
}

} // namespace

struct RateLimiter::Private
{
    Private(std::uint32_t repeats, std::chrono::nanoseconds length, Clock clock)
        : repeats(repeats)
        , length(length)
        , clock(std::move(clock))
    {
    }

    Slot& slotFor(std::uint64_t kind) noexcept
    {
        for (std::size_t probe = 0; probe < MaxProbes; ++probe) {
            Slot& slot = slots[(kind + probe) % SlotCount];
            if (slot.window != window) {
                slot = {kind, window, 0};
                return slot;
            }
            if (slot.kind == kind)
                return slot;
        }
        if (overflow.window != window)
            overflow = {0, window, 0};
        return overflow;
    }

    const std::uint32_t repeats;
    const std::chrono::nanoseconds length;
    const Clock clock;
    std::chrono::steady_clock::time_point windowStart;
    // Counts from 1, so that a slot never taken belongs to no window.
    std::uint32_t window = 0;
    std::uint64_t leftOutInWindow = 0;
    std::uint64_t leftOutBefore = 0;
    std::array<Slot, SlotCount> slots{};
    Slot overflow;
};

RateLimiter::RateLimiter(std::uint32_t repeatsPerWindow, std::chrono::nanoseconds window,
                         Clock clock)
    : d(std::make_unique<Private>(repeatsPerWindow, window, std::move(clock)))
{
}

RateLimiter::~RateLimiter() = default;

bool RateLimiter::admit(const Record& record)
{
    const auto now = d->clock ? d->clock() : std::chrono::steady_clock::now();
    if (d->window == 0 || now - d->windowStart >= d->length) {
        d->windowStart = now;
        d->leftOutBefore += d->leftOutInWindow;
        d->leftOutInWindow = 0;
        ++d->window;
    }
    Slot& slot = d->slotFor(kindOf(record));
    if (slot.count < d->repeats) {
        ++slot.count;
        return true;
    }
    ++d->leftOutInWindow;
    return false;
}

std::uint64_t RateLimiter::takeLeftOut() noexcept
{
    const std::uint64_t count = d->leftOutBefore;
    d->leftOutBefore = 0;
    return count;
}

} // namespace Logging
