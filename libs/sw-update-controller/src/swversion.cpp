/*
 * Parses, prints and orders three-part versions of the form major.minor.patch. fromString first
 * checks the shape with splitParts, which only cuts the text into three runs of digits. toPart
 * then converts each run and throws std::out_of_range on a part above the 32-bit limit. A wrong
 * shape gives an empty optional instead of an exception. Equality and ordering compare the three
 * parts as a tuple, major first.
 */
#include <sw-update-controller/swversion.h>

#include <array>
#include <string_view>
#include <cstdint>
#include <stdexcept>
#include <tuple>

namespace {

// The largest value a part may take, the top of 32 unsigned bits. toPart checks it after every
// digit, so the running value stays far below where the 64-bit arithmetic could overflow, however
// many digits follow.
constexpr std::uint64_t MaxPart = 4294967295u;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The text must be digits '.' digits '.' digits and nothing else. A plain
// scan rather than a regular expression: std::regex recurses once per
// character and overflows the stack on a long run of digits, and the text
// comes from the network.
bool splitParts(const std::string& text, std::array<std::string_view, 3>& parts)
{
    const std::string_view view(text);
    std::size_t start = 0;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        std::size_t end = start;
        while (end < view.size() && isDigit(view[end]))
            ++end;
        // An empty run fails the shape, as in "1..2", ".1.2" or an empty text.
        if (end == start)
            return false;
        parts[index] = view.substr(start, end - start);
        const bool last = index + 1 == parts.size();
        // Only the third run has to reach the end of the text, so "1.2.3x" and "1.2.3." fail here
        // while "1.2.3" passes.
        if (last)
            return end == view.size();
        if (end == view.size() || view[end] != '.')
            return false;
        start = end + 1;
    }
    // Never reached, because the last pass of the loop returns either at the empty-run check or at
    // the last-run check.
    return false;
}

unsigned int toPart(std::string_view digits)
{
    std::uint64_t value = 0;
    for (const char digit : digits) {
        // Worked example: "4294967296" first exceeds MaxPart on its last digit and throws. "007"
        // gives 7, because leading zeros are accepted.
        value = value * 10 + static_cast<std::uint64_t>(digit - '0');
        if (value > MaxPart)
            throw std::out_of_range("Version value is out-of-range!");
    }
    return static_cast<unsigned int>(value);
}

} // namespace

SwVersion::SwVersion(unsigned int major, unsigned int minor, unsigned int patch)
    : m_major(major)
    , m_minor(minor)
    , m_patch(patch)
{
}

std::optional<SwVersion> SwVersion::fromString(const std::string& text)
{
    std::array<std::string_view, 3> parts;
    if (!splitParts(text, parts))
        return std::nullopt;
    const unsigned int major = toPart(parts[0]);
    const unsigned int minor = toPart(parts[1]);
    const unsigned int patch = toPart(parts[2]);
    return SwVersion(major, minor, patch);
}

std::string SwVersion::toString() const
{
    return std::to_string(m_major) + '.' + std::to_string(m_minor) + '.' + std::to_string(m_patch);
}

QString SwVersion::toQString() const
{
    return QString::fromStdString(toString());
}

bool operator==(const SwVersion& lhs, const SwVersion& rhs)
{
    return std::tie(lhs.m_major, lhs.m_minor, lhs.m_patch) ==
        std::tie(rhs.m_major, rhs.m_minor, rhs.m_patch);
}

bool operator<(const SwVersion& lhs, const SwVersion& rhs)
{
    // Lexicographic order: 1.10.0 is above 1.9.9 because minor 10 beats 9 before patch is looked
    // at.
    return std::tie(lhs.m_major, lhs.m_minor, lhs.m_patch) <
        std::tie(rhs.m_major, rhs.m_minor, rhs.m_patch);
}
