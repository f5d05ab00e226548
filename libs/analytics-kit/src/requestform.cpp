/*
 * Percent-encodes text byte by byte and joins name-value pairs into the form body of each kit
 * request.
 */
#include "requestform_p.h"

namespace cly {
namespace Internal {

std::string percentEncode(const std::string& text)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~';
        // Only letters, digits and - . _ ~ pass unchanged. Every other byte, including each byte
        // of a multibyte character, becomes % and two upper-case hex digits: & becomes %26 and a
        // space %20.
        if (unreserved) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += hex[byte >> 4];
            encoded += hex[byte & 0x0f];
        }
    }
    return encoded;
}

std::string encodeForm(const FormFields& fields)
{
    std::string form;
    for (const auto& [name, value] : fields) {
        // The separator goes before every pair but the first, so the form has no leading or
        // trailing &.
        if (!form.empty())
            form += '&';
        form += percentEncode(name);
        form += '=';
        form += percentEncode(value);
    }
    return form;
}

} // namespace Internal
} // namespace cly
