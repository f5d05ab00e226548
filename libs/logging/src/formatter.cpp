#include <logging/formatter.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <stdexcept>

namespace Logging {
namespace Formatters {

namespace {

constexpr const char *SeverityNames[] = {"Verb", "Debug", "Info", "Warn", "Error", "Critical"};

const char *severityName(Severity severity) noexcept
{
    const auto index = static_cast<std::uint32_t>(severity);
    return index < std::size(SeverityNames) ? SeverityNames[index] : "";
}

// Builds one line in a local buffer, moving to the formatter's overflow
// vector only once the line outgrows it.
class LineBuilder
{
public:
    static constexpr std::size_t LocalCapacity = 79;

    explicit LineBuilder(std::vector<char> &overflow) : m_overflow(overflow) {}

    char *reserve(std::size_t n)
    {
        const std::size_t newSize = m_size + n;
        if (!m_onOverflow && newSize > LocalCapacity) {
            m_overflow.resize(newSize + 1);
            std::memcpy(m_overflow.data(), m_local, m_size);
            m_onOverflow = true;
        } else if (m_onOverflow) {
            m_overflow.resize(newSize + 1);
        }
        char *target = data() + m_size;
        std::memset(target, 0, n + 1);
        m_size = newSize;
        return target;
    }

    void append(const char *bytes, std::size_t n)
    {
        if (n)
            std::memcpy(reserve(n), bytes, n);
    }

    void append(const char *text) { append(text, std::strlen(text)); }

    __attribute__((format(printf, 2, 3))) void appendFormat(const char *format, ...)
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
        char *target = reserve(std::size_t(length));
        const int written = std::vsnprintf(target, std::size_t(length) + 1, format, args);
        va_end(args);
        if (written != length)
            throw std::runtime_error("snprintf did not format to the expected size");
    }

    std::vector<unsigned char> result() const
    {
        const auto *begin = reinterpret_cast<const unsigned char *>(data());
        return std::vector<unsigned char>(begin, begin + m_size);
    }

private:
    char *data() noexcept { return m_onOverflow ? m_overflow.data() : m_local; }
    const char *data() const noexcept { return m_onOverflow ? m_overflow.data() : m_local; }

    std::vector<char> &m_overflow;
    char m_local[LocalCapacity + 1] = {};
    std::size_t m_size = 0;
    bool m_onOverflow = false;
};

} // namespace

Default::Default() = default;
Default::~Default() = default;

std::vector<unsigned char> Default::format(const Record &record) const
{
    LineBuilder line(m_overflow);

    // Unsigned arithmetic keeps the difference defined for any two times; a
    // record made before the logger started shows a negative time.
    const auto difference = static_cast<std::uint64_t>(record.creationTime())
        - static_cast<std::uint64_t>(record.loggerStartTime());
    const bool negative = record.creationTime() < record.loggerStartTime();
    const std::uint64_t magnitude = negative ? 0 - difference : difference;
    const unsigned long long seconds = magnitude / 1000000000ULL;
    const auto milliseconds = static_cast<unsigned short>(magnitude / 1000000ULL - seconds * 1000ULL);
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
    return line.result();
}

} // namespace Formatters
} // namespace Logging
