#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cly {
namespace Internal {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// "name=value" pairs joined with "&", both sides percent-encoded except for
// the unreserved characters.
std::string encodeForm(const FormFields& fields);

std::string percentEncode(const std::string& text);

} // namespace Internal
} // namespace cly
