#pragma once

#include <logging/modulelogger.h>
#include <logging/ratelimiter.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Logging {
class QtQmlAdapter;
namespace Sinks {
class Chain;
}
namespace Filters {
class Chain;
}
namespace Converters {
class Attention;
}
} // namespace Logging

namespace velt {

// The process's logger as the application configures it: every line to
// standard output and to the rotating log file, Info and above plus the
// full records of a few modules and every OCA call line, warnings marked,
// written synchronously and flushed after every record; Qt's and QML's
// messages routed in. Records of one kind beyond repeatsPerSecond in a
// second are counted instead of written, so that a flood from the network
// cannot push the earlier lines out of the files; the allowance stays above
// what a set-up applied to a full system or a dragged control writes in a
// second. Records logged before it exists wait and are written once it is
// ready.
//
// Destroyed, it restores Qt's message handler and releases the logger
// before the configuration.
class LogSetup
{
public:
    static constexpr unsigned long maxFileSize = 1024 * 1024;
    static constexpr unsigned long maxFileAgeDays = 30;
    static constexpr unsigned long maxFilesCount = 3;
    static constexpr std::uint32_t repeatsPerSecond = 50;

    // The application's log file in its local data folder.
    static std::string defaultLogFilePath();

    // A file that cannot be created leaves the console alone, silently.
    // clock gives "now" for the seconds of the rate limit.
    explicit LogSetup(const std::string& logFilePath = defaultLogFilePath(),
                      Logging::RateLimiter::Clock clock = {});
    ~LogSetup();
    LogSetup(const LogSetup&) = delete;
    LogSetup& operator=(const LogSetup&) = delete;

    bool hasFileSink() const { return m_hasFileSink; }

private:
    std::shared_ptr<Logging::Sinks::Chain> m_sinks;
    std::shared_ptr<Logging::Filters::Chain> m_filters;
    std::shared_ptr<Logging::Converters::Attention> m_converter;
    std::unique_ptr<Logging::Internal::DefaultLoggerHolder> m_holder;
    std::unique_ptr<Logging::QtQmlAdapter> m_qtAdapter;
    bool m_hasFileSink = false;
};

} // namespace velt
