#include <logging/formatter.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Logging {

void IFormatter::formatInto(const Record& record, std::vector<unsigned char>& line) const
{
    line = format(record);
}

namespace Formatters {

namespace {

constexpr const char* SeverityNames[] = {"Verb", "Debug", "Info", "Warn", "Error", "Critical"};

const char* severityName(Severity severity) noexcept
{
    const auto index = static_cast<std::uint32_t>(severity);
    return index < std::size(SeverityNames) ? SeverityNames[index] : "";
}

// Writes the line's pieces as the printf conversions of the line format
// would ("%5llu", "%-8s", ...), straight into storage sized beforehand.
class LineWriter
{
public:
    explicit LineWriter(char* start) noexcept
        : m_start(start)
        , m_at(start)
    {
    }

    std::size_t size() const noexcept { return std::size_t(m_at - m_start); }

    void text(const char* bytes, std::size_t n) noexcept
    {
        if (n)
            std::memcpy(m_at, bytes, n);
        m_at += n;
    }

    template <std::size_t N>
    void literal(const char (&bytes)[N]) noexcept
    {
        text(bytes, N - 1);
    }

    void blanks(std::size_t n) noexcept
    {
        std::memset(m_at, ' ', n);
        m_at += n;
    }

    // "%-<width>s" and "%<width>s".
    void leftAligned(const char* bytes, std::size_t n, std::size_t width) noexcept
    {
        text(bytes, n);
        if (n < width)
            blanks(width - n);
    }
    void rightAligned(const char* bytes, std::size_t n, std::size_t width) noexcept
    {
        if (n < width)
            blanks(width - n);
        text(bytes, n);
    }

    // "%d", "%-2d", "%5llu" and so on.
    template <typename Integer>
    void number(Integer value, std::size_t width = 0, bool left = false) noexcept
    {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        const std::size_t n = std::size_t(end - digits);
        if (left)
            leftAligned(digits, n, width);
        else
            rightAligned(digits, n, width);
    }

    // "%03hu" for values below 1000.
    void threeDigits(unsigned value) noexcept
    {
        m_at[0] = char('0' + value / 100);
        m_at[1] = char('0' + value / 10 % 10);
        m_at[2] = char('0' + value % 10);
        m_at += 3;
    }

    // What printf leaves in place of a piece it cannot format: it gives up
    // on output longer than INT_MAX bytes.
    void failure(const char* format) noexcept
    {
        literal("-- LOGGING: Failed to format \"");
        text(format, std::strlen(format));
        literal("\" (");
        const char* error = std::strerror(EOVERFLOW);
        text(error, std::strlen(error));
        literal(")");
    }

private:
    char* m_start;
    char* m_at;
};

bool printable(std::size_t pieceLength) noexcept
{
    return pieceLength <= std::size_t(INT_MAX);
}

// Control characters in a message come from logged values (names and texts
// from the network or from files); written as they are, they would split
// the record or forge a line of their own.
bool isControl(unsigned char c) noexcept
{
    return c < 0x20 || c == 0x7f;
}

// Whether the bytes hold a control character, eight bytes at a time: most
// messages hold none, and finding that out must stay cheap. A byte below
// 0x20 and a byte 0x7F are told by the borrow they cause in a subtraction.
bool hasControl(const char* bytes, std::size_t n) noexcept
{
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highBits = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        const std::uint64_t below = (word - 0x20 * ones) & ~word;
        const std::uint64_t del = word ^ (0x7f * ones);
        if ((below | ((del - ones) & ~del)) & highBits)
            return true;
    }
    for (; i < n; ++i) {
        if (isControl(static_cast<unsigned char>(bytes[i])))
            return true;
    }
    return false;
}

// The message's length with its control characters escaped.
std::size_t escapedLength(const char* bytes, std::size_t n) noexcept
{
    if (!hasControl(bytes, n))
        return n;
    std::size_t length = n;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (isControl(c))
            length += c == '\n' || c == '\r' ? 1 : 3;
    }
    return length;
}

void writeEscaped(LineWriter& out, const char* bytes, std::size_t n) noexcept
{
    static constexpr char hexDigits[] = "0123456789ABCDEF";
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (!isControl(c))
            continue;
        out.text(bytes + plainStart, i - plainStart);
        plainStart = i + 1;
        if (c == '\n') {
            out.literal("\\n");
        } else if (c == '\r') {
            out.literal("\\r");
        } else {
            const char escape[] = {'\\', 'x', hexDigits[c >> 4], hexDigits[c & 0xf]};
            out.text(escape, sizeof escape);
        }
    }
    out.text(bytes + plainStart, n - plainStart);
}

} // namespace

Default::Default() = default;
Default::~Default() = default;

std::vector<unsigned char> Default::format(const Record& record) const
{
    std::vector<unsigned char> line;
    formatInto(record, line);
    return line;
}

void Default::formatInto(const Record& record, std::vector<unsigned char>& line) const
{
    const char* threadName = record.threadName();
    const char* moduleName = record.moduleName();
    const char* function = record.function() ? record.function() : "";
    const char* severity = severityName(record.severity());
    const bool withFile = record.flags() & (Record::Throw | Record::Abort);
    const char* fileName = withFile && record.fileName() ? record.fileName() : "";
    const std::size_t threadNameLength = threadName ? std::strlen(threadName) : 0;
    const std::size_t moduleLength = moduleName ? std::strlen(moduleName) : 0;
    const std::size_t functionLength = std::strlen(function);
    const std::size_t fileNameLength = std::strlen(fileName);
    const std::size_t messageLength = escapedLength(record.message(), record.messageSize());

    // Fixed text and numbers take less than 256 bytes.
    line.resize(256 + threadNameLength + moduleLength + functionLength + messageLength +
                fileNameLength);
    LineWriter out(reinterpret_cast<char*>(line.data()));

    // "[%5llu.%03hu] T#%-2d ". Unsigned arithmetic keeps the difference
    // defined for any two times; a record made before the logger started
    // shows a negative time.
    const auto difference = static_cast<std::uint64_t>(record.creationTime()) -
        static_cast<std::uint64_t>(record.loggerStartTime());
    const bool negative = record.creationTime() < record.loggerStartTime();
    const std::uint64_t magnitude = negative ? 0 - difference : difference;
    const std::uint64_t seconds = magnitude / 1000000000ULL;
    const auto milliseconds = static_cast<unsigned>(magnitude / 1000000ULL - seconds * 1000ULL);
    out.literal("[");
    if (negative) {
        char secondsText[24] = {'-'};
        const auto end = std::to_chars(secondsText + 1, secondsText + sizeof secondsText, seconds);
        out.rightAligned(secondsText, std::size_t(end.ptr - secondsText), 5);
    } else {
        out.number(seconds, 5);
    }
    out.literal(".");
    out.threeDigits(milliseconds);
    out.literal("] T#");
    out.number(record.threadId(), 2, true);
    out.literal(" ");

    // "(%s) "
    if (threadName) {
        if (printable(threadNameLength + 3)) {
            out.literal("(");
            out.text(threadName, threadNameLength);
            out.literal(") ");
        } else {
            out.failure("(%s) ");
        }
    }

    // "[%-8s] "
    out.literal("[");
    out.leftAligned(severity, std::strlen(severity), 8);
    out.literal("] ");

    // "[%-21s] "
    if (moduleName) {
        if (printable(std::max<std::size_t>(moduleLength, 21) + 3)) {
            out.literal("[");
            out.leftAligned(moduleName, moduleLength, 21);
            out.literal("] ");
        } else {
            out.failure("[%-21s] ");
        }
    }

    // "[::%s:%d] " and one more blank before the message.
    char lineText[16];
    const std::size_t lineLength = std::size_t(
        std::to_chars(lineText, lineText + sizeof lineText, record.line()).ptr - lineText);
    if (printable(functionLength + lineLength + 6)) {
        out.literal("[::");
        out.text(function, functionLength);
        out.literal(":");
        out.text(lineText, lineLength);
        out.literal("] ");
    } else {
        out.failure("[::%s:%d] ");
    }
    out.literal(" ");

    if (messageLength == record.messageSize())
        out.text(record.message(), record.messageSize());
    else
        writeEscaped(out, record.message(), record.messageSize());
    if (withFile) {
        out.literal(" (");
        out.text(fileName, fileNameLength);
        out.literal(")");
    }
    line.resize(out.size());
}

} // namespace Formatters
} // namespace Logging
