#pragma once

#include <cstddef>
#include <string>

namespace Logging {
namespace Internal {

// Log text must never make a log statement fail, so invalid code points and
// malformed UTF-8 become U+FFFD instead of raising a conversion error.
std::string wideToUtf8(const wchar_t* data, std::size_t length);
std::wstring utf8ToWide(const char* data, std::size_t length);

} // namespace Internal
} // namespace Logging
