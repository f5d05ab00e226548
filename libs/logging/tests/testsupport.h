#pragma once

#include <logging/logger.h>
#include <logging/record.h>
#include <logging/sinks.h>

#include <tessel_test/memorysink.h>

#include <string>
#include <vector>

namespace LoggingTest {

using tessel_test::MemorySink;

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
