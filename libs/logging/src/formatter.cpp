#include <logging/formatter.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace Logging {
namespace Formatters {

namespace {

constexpr const char* SeverityNames[] = {"Verb", "Debug", "Info", "Warn", "Error", "Critical"};

const char* severityName(Severity severity) noexcept
{
    const auto index = static_cast<std::uint32_t>(severity);
    return index < std::size(SeverityNames) ? SeverityNames[index] : "";
}

// Builds the line straight into the vector that format() returns.
class LineBuilder
{
public:
    explicit LineBuilder(std::size_t expectedSize) { m_line.reserve(expectedSize); }

    void append(const char* bytes, std::size_t n) { m_line.insert(m_line.end(), bytes, bytes + n); }

    void append(const char* text) { append(text, std::strlen(text)); }

    __attribute__((format(printf, 2, 3))) void appendFormat(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        va_list measureArgs;
        va_copy(measureArgs, args);
        const int length = std::vsnprintf(nullptr, 0, format, measureArgs);
        va_end(measureArgs);
        if (length < 0) {
            va_end(args);
            const int error = errno;
            appendFormat("-- LOGGING: Failed to format \"%s\" (%s)", format, std::strerror(error));
            return;
        }
        // vsnprintf always ends with a zero byte; it is dropped afterwards.
        const std::size_t start = m_line.size();
        m_line.resize(start + std::size_t(length) + 1);
        const int written = std::vsnprintf(reinterpret_cast<char*>(m_line.data() + start),
                                           std::size_t(length) + 1, format, args);
        va_end(args);
        m_line.pop_back();
        if (written != length)
            throw std::runtime_error("snprintf did not format to the expected size");
    }

    std::vector<unsigned char> take() { return std::move(m_line); }

private:
    std::vector<unsigned char> m_line;
};

} // namespace

Default::Default() = default;
Default::~Default() = default;

std::vector<unsigned char> Default::format(const Record& record) const
{
    // Room for the header fields besides the message, so that most lines
    // take one allocation.
    LineBuilder line(128 + record.messageSize());

    // Unsigned arithmetic keeps the difference defined for any two times; a
    // record made before the logger started shows a negative time.
    const auto difference = static_cast<std::uint64_t>(record.creationTime()) -
        static_cast<std::uint64_t>(record.loggerStartTime());
    const bool negative = record.creationTime() < record.loggerStartTime();
    const std::uint64_t magnitude = negative ? 0 - difference : difference;
    const unsigned long long seconds = magnitude / 1000000000ULL;
    const auto milliseconds =
        static_cast<unsigned short>(magnitude / 1000000ULL - seconds * 1000ULL);
    if (negative) {
        char secondsText[24];
        std::snprintf(secondsText, sizeof secondsText, "-%llu", seconds);
        line.appendFormat("[%5s.%03hu] T#%-2d ", secondsText, milliseconds, record.threadId());
    } else {
        line.appendFormat("[%5llu.%03hu] T#%-2d ", seconds, milliseconds, record.threadId());
    }
    if (record.threadName())
        line.appendFormat("(%s) ", record.threadName());
    line.appendFormat("[%-8s] ", severityName(record.severity()));
    if (record.moduleName())
        line.appendFormat("[%-21s] ", record.moduleName());
    line.appendFormat("[::%s:%d] ", record.function() ? record.function() : "", record.line());
    line.append(" ", 1);
    line.append(record.message(), record.messageSize());
    if (record.flags() & (Record::Throw | Record::Abort)) {
        line.append(" (", 2);
        line.append(record.fileName() ? record.fileName() : "");
        line.append(")", 1);
    }
    return line.take();
}

} // namespace Formatters
} // namespace Logging
