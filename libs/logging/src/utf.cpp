/*
 * Converts between wide strings and UTF-8. wideToUtf8 reads wchar_t as UTF-16 where it is two
 * bytes wide and as whole code points otherwise, and utf8ToWide produces the same form. Both send
 * each decoded value through one validity test, and whatever it rejects, like any malformed byte
 * sequence, becomes U+FFFD instead of failing.
 */
#include "utf.h"

#include <cstdint>
#include <type_traits>

namespace Logging {
namespace Internal {

namespace {

constexpr char32_t Replacement = 0xFFFD;

bool isValidCodePoint(char32_t c) noexcept
{
    // Excludes the surrogate range D800 to DFFF and anything past the last Unicode code point.
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

void encode(std::string& out, char32_t c)
{
    if (!isValidCodePoint(c))
        c = Replacement;
    // One to four bytes by range; U+00E9 gives 0xC3 0xA9, since 0xC0|(0xE9>>6) is 0xC3 and
    // 0x80|(0xE9&0x3F) is 0xA9.
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string wideToUtf8(const wchar_t* data, std::size_t length)
{
    std::string out;
    out.reserve(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Going through the unsigned type keeps a signed wchar_t from sign-extending into a huge
        // value.
        char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(data[i]));
        if constexpr (sizeof(wchar_t) == 2) {
            // UTF-16 platforms: join surrogate pairs.
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
                const char32_t low = static_cast<char16_t>(data[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired
                    // surrogate is left as it is, and encode turns it into U+FFFD.
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        encode(out, c);
    }
    return out;
}

std::wstring utf8ToWide(const char* data, std::size_t length)
{
    std::wstring out;
    out.reserve(length);
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t i = 0;
    while (i < length) {
        const unsigned char lead = bytes[i];
        std::size_t count = 0;
        char32_t c = 0;
        char32_t minimum = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            count = 1;
            c = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            count = 2;
            c = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            count = 3;
            c = lead & 0x07;
            minimum = 0x10000;
        } else {
            // Bytes 0x80 to 0xBF and 0xF8 to 0xFF cannot start a sequence and land here.
            out += wchar_t(Replacement);
            ++i;
            continue;
        }
        std::size_t j = 1;
        // Stops at the first byte that is not a continuation byte, or at the end of the input.
        for (; j <= count && i + j < length; ++j) {
            if ((bytes[i + j] & 0xC0) != 0x80)
                break;
            c = (c << 6) | (bytes[i + j] & 0x3F);
        }
        // j <= count means the sequence was cut short; minimum rejects overlong forms such as C0
        // 80 for U+0000. Skipping only j bytes leaves the byte that broke the sequence to be read
        // again as a lead.
        if (j <= count || c < minimum || !isValidCodePoint(c)) {
            out += wchar_t(Replacement);
            i += j;
            continue;
        }
        i += count + 1;
        if constexpr (sizeof(wchar_t) == 2) {
            // Code points above 0xFFFF become a surrogate pair, the reverse of the joining in
            // wideToUtf8.
            if (c >= 0x10000) {
                c -= 0x10000;
                out += wchar_t(0xD800 + (c >> 10));
                out += wchar_t(0xDC00 + (c & 0x3FF));
                continue;
            }
        }
        out += wchar_t(c);
    }
    return out;
}

} // namespace Internal
} // namespace Logging
