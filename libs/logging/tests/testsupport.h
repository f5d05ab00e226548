#pragma once

#include <logging/logger.h>
#include <logging/record.h>
#include <logging/sinks.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace LoggingTest {

// Keeps every line it is given; safe to read from the test thread while a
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
        m_flags.push_back(record.flags());
        m_severities.push_back(record.severity());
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
    int flushes() const { return m_flushes; }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_modules;
    std::vector<Logging::Record::Flags> m_flags;
    std::vector<Logging::Severity> m_severities;
    std::atomic<int> m_flushes{0};
};

// A record with a fixed source position, as a log statement makes it.
inline Logging::Record makeRecord(Logging::Severity severity = Logging::Info, int line = 10,
                                  const char* function = "f")
{
    return Logging::Record::create(severity, line, "/src/dir/file.cpp", "file.cpp", function);
}

inline std::string text(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

inline std::vector<unsigned char> bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

} // namespace LoggingTest
