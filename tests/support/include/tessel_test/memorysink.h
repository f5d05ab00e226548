#pragma once

// A log sink that keeps everything it is given, for tests that read what
// was logged.

#include <logging/record.h>
#include <logging/sinks.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace tessel_test {

// Keeps every line it is given with the record's message, module, function, flags,
// severity and creation time; safe to read from the test thread while a
// logger writes from another.
class MemorySink : public Logging::ISink
{
public:
    void write(const std::vector<unsigned char>& data, const Logging::Record& record) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.emplace_back(data.begin(), data.end());
        m_messages.emplace_back(record.messageView());
        m_modules.emplace_back(record.moduleName() ? record.moduleName() : "<null>");
        m_functions.emplace_back(record.function() ? record.function() : "<null>");
        m_flags.push_back(record.flags());
        m_severities.push_back(record.severity());
        m_creationTimes.push_back(record.creationTime());
    }

    void flush() override { ++m_flushes; }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lines;
    }
    std::vector<std::string> messages() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }
    std::vector<std::string> modules() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_modules;
    }
    std::vector<std::string> functions() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_functions;
    }
    std::vector<Logging::Record::Flags> flags() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_flags;
    }
    std::vector<Logging::Severity> severities() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_severities;
    }
    // Steady-clock nanoseconds, as the records carry them.
    std::vector<std::int64_t> creationTimes() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_creationTimes;
    }
    int flushes() const { return m_flushes; }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lines.clear();
        m_messages.clear();
        m_modules.clear();
        m_functions.clear();
        m_flags.clear();
        m_severities.clear();
        m_creationTimes.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_modules;
    std::vector<std::string> m_functions;
    std::vector<Logging::Record::Flags> m_flags;
    std::vector<Logging::Severity> m_severities;
    std::vector<std::int64_t> m_creationTimes;
    std::atomic<int> m_flushes{0};
};

} // namespace tessel_test
