#pragma once

#include <logging/record.h>

#include <string>

namespace base_types_test {

// A record to stream a value into, and the text the value wrote.
inline Logging::Record newRecord()
{
    return Logging::Record::create(Logging::Info, 1, "/src/file.cpp", "file.cpp", "f");
}

inline std::string message(Logging::Record&& record)
{
    return std::string(record.messageView());
}

} // namespace base_types_test
