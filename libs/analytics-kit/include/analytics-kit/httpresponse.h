#pragma once

#include <nlohmann/json.hpp>

namespace cly {

// What the application's HTTP client reports back for one request.
struct HTTPResponse
{
    bool success = false;
    nlohmann::json data;
};

} // namespace cly
