#pragma once

// Log statements. A source file declares its module logger once, at file
// scope:
//
//     LOG_MODULE("DevicesList")
//
// and then writes statements such as
//
//     LOG_INFO << "Device added: " << name;
//     LOG_DEBUG;                          // header only: function and line
//     LOG_THROW << "Bad value " << v;     // written, then runtime_error_wide
//     LOG_FATAL << "Lost " << id;         // written, then the process stops
//     LOG_ASSERT(index >= 0) << "index " << index;
//
// Each statement builds one record on the stack and submits it to the
// file's module logger when the statement's last item has been streamed.

#include <logging/modulelogger.h>
#include <logging/record.h>
#include <logging/values.h>

namespace Logging {
namespace Internal {

// Submits the record that the statement's items were streamed into. The
// assignment binds after every <<, so the whole chain runs first.
class StatementSubmitter
{
public:
    explicit StatementSubmitter(ModuleLogger& logger) noexcept
        : m_logger(logger)
    {
    }
    void operator=(Record&& record) { m_logger.addRecord(std::move(record)); }

private:
    ModuleLogger& m_logger;
};

// Joins the next item with a separator of its own, used once.
struct SeparatorOnceFor
{
    std::string_view separator;
};

inline Record&& operator<<(Record&& record, SeparatorOnceFor once)
{
    record.flagsOn(Record::SeparatorOnce);
    record.setSeparator(once.separator);
    record.flagsOn(Record::Separators);
    return std::move(record);
}

} // namespace Internal
} // namespace Logging

#define LOG_MODULE(name)                                     \
    namespace {                                              \
    ::Logging::Internal::ModuleLogger tesselLogModule{name}; \
    }

#define LOG_RECORD(severity)                                  \
    ::Logging::Record::create((severity), __LINE__, __FILE__, \
                              ::Logging::Internal::fileNameOf(__FILE__), __func__)

#define LOG_STATEMENT(severity) \
    ::Logging::Internal::StatementSubmitter{tesselLogModule} = LOG_RECORD(severity)

#define LOG_VERB LOG_STATEMENT(::Logging::Verb)
#define LOG_DEBUG LOG_STATEMENT(::Logging::Debug)
#define LOG_INFO LOG_STATEMENT(::Logging::Info)
#define LOG_WARN LOG_STATEMENT(::Logging::Warn)
#define LOG_ERROR LOG_STATEMENT(::Logging::Error)
#define LOG_CRITICAL LOG_STATEMENT(::Logging::Critical)

#define LOG_THROW                                           \
    LOG_STATEMENT(::Logging::Error) << ::Logging::FlagsOn   \
    {                                                       \
        ::Logging::Record::Flush | ::Logging::Record::Throw \
    }

#define LOG_FATAL                                            \
    LOG_STATEMENT(::Logging::Critical) << ::Logging::FlagsOn \
    {                                                        \
        ::Logging::Record::Flush | ::Logging::Record::Abort  \
    }

#define LOG_ASSERT(condition)                                                              \
    if (condition) {                                                                       \
    } else                                                                                 \
        LOG_STATEMENT(::Logging::Critical)                                                 \
            << ::Logging::FlagsOn{::Logging::Record::Flush | ::Logging::Record::Abort}     \
            << "Assertion failed: " << #condition << ::Logging::Internal::SeparatorOnceFor \
        {                                                                                  \
            "; "                                                                           \
        }
