#pragma once

#include <logging/record.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace Logging {

// Keeps a flood of one kind of record out of the log, so that it cannot push
// the earlier lines out of the rotating files. Records are of one kind when
// they come from the same module and source position and have the same text
// apart from its numbers; numbers inside double quotes (names) count as text.
// Beyond repeatsPerWindow records of one kind in one window, records are
// counted instead of written.
//
// Not locked: the pipeline that owns it is never entered from two threads
// at once.
class RateLimiter
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // clock gives "now" for the windows; by default the steady clock.
    explicit RateLimiter(std::uint32_t repeatsPerWindow,
                         std::chrono::nanoseconds window = std::chrono::seconds(1),
                         Clock clock = {});
    ~RateLimiter();
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // Whether record is written; a record left out is counted.
    bool admit(const Record& record);
    // The records left out in windows that are over, each counted once.
    std::uint64_t takeLeftOut() noexcept;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Logging
