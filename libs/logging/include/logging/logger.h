#pragma once

#include <logging/record.h>
#include <logging/sinks.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Logging {

// Raised for a record that requests a throw: the message as UTF-8 text
// (what()) and as a wide string.
class runtime_error_wide : public std::runtime_error
{
public:
    explicit runtime_error_wide(const char* message);

    const std::wstring& wideMessage() const noexcept { return m_wideMessage; }

private:
    std::wstring m_wideMessage;
};

// Raises SIGTRAP: a breakpoint under a debugger, the end of the process
// without one.
void log_breakpoint();
[[noreturn]] void log_abort();
[[noreturn]] void log_exception(const char* message);
[[noreturn]] void log_exception(const char* message, unsigned long length);

// Writes records through its pipeline, either at once in the calling thread
// (Synchronous) or on a worker thread of its own that takes the queued
// records in batches (Asynchronous, AsynchronousSort: each batch sorted by
// creation time). Carries out the flush, throw and abort requests.
class Logger
{
public:
    enum LoggerMode : std::int32_t {
        Synchronous = 0,
        Asynchronous = 1,
        AsynchronousSort = 2,
        AsynchronousSortAlias = 3,
    };

    // Starts in AsynchronousSort with the default configuration.
    Logger();
    virtual ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // Resets the pipeline to the default formatter and one console sink on
    // standard output, with no filters and no converters.
    void setupDefaultConfig();
    void setMode(LoggerMode mode);
    LoggerMode mode() const noexcept;
    void setAutoflush(bool autoflush) noexcept;
    bool autoflush() const noexcept;

    Sinks::Pipeline& pipeline() noexcept;
    const Sinks::Pipeline& pipeline() const noexcept;

    // Steady-clock nanoseconds at construction; records print their time
    // relative to it.
    std::int64_t startTime() const noexcept;

    // In the synchronous mode the record is written in place and left
    // whole, so that its owner can extend it and submit it again. In the
    // asynchronous modes it is moved into the queue.
    void addRecord(Record&& record);
    // Returns once every record added before has been written and the
    // sinks flushed.
    void flush();

private:
    void startThread();
    void stopThread();
    void threadFunc();

    struct Private;
    std::unique_ptr<Private> d;
};

// The logger under a type of its own, so that several can be told apart.
template <int N>
class LoggerN : public Logger
{
};

} // namespace Logging
