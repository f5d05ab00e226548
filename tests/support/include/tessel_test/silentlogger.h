#pragma once

#include <logging/logger.h>
#include <logging/modulelogger.h>

namespace tessel_test {

// The process's default logger, ready and writing nowhere, at once: for fuzz
// targets and benchmarks, whose records must neither pile up waiting for a
// logger nor be printed.
class SilentLogger
{
public:
    SilentLogger()
    {
        m_holder.logger()->setMode(Logging::Logger::Synchronous);
        m_holder.logger()->pipeline().reset();
        m_holder.setReady();
    }

    SilentLogger(const SilentLogger&) = delete;
    SilentLogger& operator=(const SilentLogger&) = delete;

private:
    Logging::Internal::DefaultLoggerHolder m_holder;
};

} // namespace tessel_test
