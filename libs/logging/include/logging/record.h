#pragma once

#include <logging/buffer.h>

#include <QByteArray>
#include <QString>
#include <QStringRef>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace Logging {

enum Severity : std::int32_t {
    Verb = 0,
    Debug = 1,
    Info = 2,
    Warn = 3,
    Error = 4,
    Critical = 5,
};

// One log record: the source position, thread and time stamps of the log
// statement, the message built from its items, and the requests (flush,
// throw, abort) that the logger carries out after writing it.
class Record
{
public:
    using Flags = std::uint32_t;
    enum Flag : Flags {
        Flush = 0x1,
        NoWrite = 0x2,
        Throw = 0x4,
        Abort = 0x8,
        Separators = 0x10,
        NoSeparators = 0x20,
        SeparatorOnce = 0x40,
        Quotes = 0x80,
        NoQuotes = 0x100,
        QuoteAll = 0x200,
        SuspendSeparators = 0x400,
        QuotePending = 0x800,
        Handled = 0x1000,
        QuoteElements = 0x2000,
        RestoreSeparator = 0x4000,
    };

    struct RawData
    {
        const void* data = nullptr;
        std::uint64_t size = 0;
    };

    using MessageBuffer = Internal::Buffer<79>;
    using SeparatorBuffer = Internal::Buffer<8>;

    static Record create(Severity severity, int line, const char* file, const char* fileName,
                         const char* function);
    // A bare record carrying only the given flags, stored as they are.
    static Record create(Flags flags);

    Record(const Record& other);
    Record(Record&& other) noexcept;
    Record& operator=(const Record& other);
    Record& operator=(Record&& other) noexcept;
    ~Record();

    Severity severity() const noexcept { return m_severity; }
    void setSeverity(Severity severity) noexcept { m_severity = severity; }
    int line() const noexcept { return m_line; }
    const char* file() const noexcept { return m_file; }
    const char* fileName() const noexcept { return m_fileName; }
    const char* function() const noexcept { return m_function; }
    std::int32_t threadId() const noexcept { return m_threadId; }
    const char* threadName() const noexcept { return m_threadName; }
    const char* moduleName() const noexcept { return m_moduleName; }
    void setModuleName(const char* name) noexcept { m_moduleName = name; }

    // Steady-clock nanoseconds.
    std::int64_t loggerStartTime() const noexcept { return m_loggerStartTime; }
    void setLoggerStartTime(std::int64_t nanoseconds) noexcept { m_loggerStartTime = nanoseconds; }
    std::int64_t creationTime() const noexcept { return m_creationTime; }
    void setCreationTime(std::int64_t nanoseconds) noexcept { m_creationTime = nanoseconds; }
    // System-clock ticks (microseconds since the epoch).
    std::int64_t systemTime() const noexcept { return m_systemTime; }
    void setSystemTime(std::int64_t ticks) noexcept { m_systemTime = ticks; }

    const char* message() const noexcept { return m_message.data(); }
    std::size_t messageSize() const noexcept { return m_message.size(); }
    std::string_view messageView() const noexcept { return {m_message.data(), m_message.size()}; }
    const MessageBuffer& messageBuffer() const noexcept { return m_message; }

    Flags flags() const noexcept { return m_flags; }
    // Sets bits and applies the request bits (NoSeparators, NoQuotes,
    // SeparatorOnce) at once, so that setting bits can also switch off.
    void flagsOn(Flags flags);
    // A plain write, for putting back a flag word saved earlier.
    void setFlags(Flags flags) noexcept { m_flags = flags; }
    Flags savedFlags() const noexcept { return m_savedFlags; }

    std::string_view separator() const noexcept { return {m_separator.data(), m_separator.size()}; }
    void setSeparator(std::string_view separator);

    std::uint32_t skipCount() const noexcept { return m_skipCount; }
    // The next n separator points insert nothing.
    void skip(std::uint32_t n) noexcept { m_skipCount += n; }

    void appendSeparator();
    void beginQuote(bool literal);
    void endQuote();
    // Appends text right-aligned in a field of width bytes (0: no field).
    void appendMessage(const char* data, std::size_t length, std::size_t width = 0,
                       char fill = ' ');
    void appendMessage(std::string_view text) { appendMessage(text.data(), text.size()); }
    void appendMessage(const wchar_t* data, std::size_t length, std::size_t width = 0,
                       char fill = ' ');
    // One piece of text, never quoted.
    void appendRaw(const char* data, std::size_t length) { appendMessage(data, length); }

    void appendString(const char* utf8, std::size_t length, bool literal);
    // UTF-16 text, as QString::toUtf8 would give it.
    void appendString(const QChar* text, std::size_t length, bool literal);

private:
    Record() noexcept;

    Severity m_severity = Verb;
    std::int32_t m_line = 0;
    const char* m_file = nullptr;
    const char* m_fileName = nullptr;
    const char* m_function = nullptr;
    std::int32_t m_threadId = 0;
    const char* m_threadName = nullptr;
    const char* m_moduleName = nullptr;
    std::int64_t m_loggerStartTime = 0;
    std::int64_t m_creationTime = 0;
    std::int64_t m_systemTime = 0;
    MessageBuffer m_message;
    SeparatorBuffer m_separator;
    Flags m_flags = 0;
    std::uint32_t m_skipCount = 0;
    SeparatorBuffer m_savedSeparator;
    Flags m_savedFlags = 0;
};

// Switches flags on when streamed; request bits switch features off.
struct FlagsOn
{
    Record::Flags flags;
};
// Strings are no longer quoted for the rest of the record.
inline constexpr FlagsOn noQuotes{Record::NoQuotes};
// The record's separator (one blank by default) goes before every further item.
inline constexpr FlagsOn separators{Record::Separators};

// Bytes appended as one piece, never quoted.
struct Raw
{
    Raw(const char* data, std::size_t size) noexcept
        : text(data, size)
    {
    }
    explicit Raw(std::string_view view) noexcept
        : text(view)
    {
    }
    explicit Raw(const QByteArray& bytes) noexcept
        : text(bytes.constData(), std::size_t(bytes.size()))
    {
    }
    std::string_view text;
};

namespace Internal {

// Puts the record's flag word back when it goes out of scope, also when an
// exception leaves the formatter that changed it.
class FlagsGuard
{
public:
    explicit FlagsGuard(Record& record) noexcept
        : m_record(record)
        , m_flags(record.flags())
    {
    }
    ~FlagsGuard() { m_record.setFlags(m_flags); }
    FlagsGuard(const FlagsGuard&) = delete;
    FlagsGuard& operator=(const FlagsGuard&) = delete;

private:
    Record& m_record;
    Record::Flags m_flags;
};

// The file name part of a source path: after the last '/' or '\'.
const char* fileNameOf(const char* path) noexcept;

bool isSeparatorSymbol(char c) noexcept;

std::int64_t steadyNowNs() noexcept;
std::int64_t systemNowTicks() noexcept;
// The system-clock ticks at the moment of a steady-clock reading.
std::int64_t systemTicksAt(std::int64_t steadyNs) noexcept;

void appendInteger(Record& record, long long value);
void appendInteger(Record& record, unsigned long long value);

} // namespace Internal

Record&& operator<<(Record&& record, const char* text);
Record&& operator<<(Record&& record, const QString& text);
Record&& operator<<(Record&& record, const std::string& text);
Record&& operator<<(Record&& record, const QStringRef& text);
Record&& operator<<(Record&& record, bool value);
Record&& operator<<(Record&& record, double value);
Record&& operator<<(Record&& record, FlagsOn flags);
Record&& operator<<(Record&& record, Raw raw);

inline Record&& operator<<(Record&& record, float value)
{
    return std::move(record) << static_cast<double>(value);
}

template <typename T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
Record&& operator<<(Record&& record, T value)
{
    if constexpr (std::is_signed_v<T>)
        Internal::appendInteger(record, static_cast<long long>(value));
    else
        Internal::appendInteger(record, static_cast<unsigned long long>(value));
    return std::move(record);
}

} // namespace Logging
