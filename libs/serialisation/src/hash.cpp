#include <serialisation/hash.h>

#include <cstdint>
#include <cstring>

namespace StructIO {

namespace {

constexpr std::uint32_t Golden = 0x9E3779B9u;

inline std::uint32_t mix(std::uint32_t h, std::uint32_t word) noexcept
{
    return h ^ (word + Golden + (h << 6) + (h >> 2));
}

} // namespace

std::size_t ssHashRaw(const void* data, std::size_t count) noexcept
{
    if (count == 0)
        return 0;

    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t h = 0;

    const std::size_t groups = count / 4;
    for (std::size_t i = 0; i < groups; ++i) {
        const unsigned char* p = bytes + 4 * i;
        const std::uint32_t word = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 |
            std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
        h = mix(h, word);
    }

    // The tail is taken from the start of the input, not from the leftover
    // bytes; stored hashes depend on it.
    std::size_t rest = count % 4;
    if (rest >= 2) {
        h = mix(h, std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8);
        rest -= 2;
    }
    if (rest == 1)
        h = mix(h, bytes[0]);

    return h;
}

} // namespace StructIO
