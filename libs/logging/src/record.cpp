/*
 * A Record builds one log message. create stamps it with severity, source location, thread id and
 * name, a steady time and a wall-clock time, and the operator<< overloads append values. Each
 * appended piece goes through appendSeparator. beginQuote and endQuote raise m_skipCount so that
 * the separator lands outside the quotes. SeparatorOnce saves the flags and the separator text,
 * and RestoreSeparator brings them back after the next separator is written. The other functions
 * keep per-thread identity, strip paths, convert between the two clocks and encode UTF-16 as
 * UTF-8.
 */
#include <logging/record.h>
#include <logging/threadtools.h>

#include "utf.h"

#include <langinfo.h>

#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>

namespace Logging {

namespace Internal {

namespace {

// Each thread has its own slot, reached through threadSlot().
struct ThreadSlot
{
    // It is assigned on the thread's first call to currentThreadId.
    std::int32_t id = 0;
    bool hasId = false;
    // The pointer is stored as given. The text is not copied.
    const char* name = nullptr;
};

ThreadSlot& threadSlot() noexcept
{
    thread_local ThreadSlot slot;
    return slot;
}

std::atomic<std::int32_t>& nextThreadId() noexcept
{
    // Ids are handed out from 0 in the order that threads first ask for one.
    static std::atomic<std::int32_t> counter{0};
    return counter;
}

} // namespace

std::int32_t ThreadTools::currentThreadId() noexcept
{
    ThreadSlot& slot = threadSlot();
    if (!slot.hasId) {
        // fetch_add gives threads that race here distinct ids.
        slot.id = nextThreadId().fetch_add(1);
        slot.hasId = true;
    }
    return slot.id;
}

const char* ThreadTools::currentThreadName() noexcept
{
    return threadSlot().name;
}

void ThreadTools::setCurrentThreadName(const char* name) noexcept
{
    threadSlot().name = name;
}

// Returns the slot's pointer itself, so a caller can read it or replace it.
const char*& ThreadTools::accessThreadName() noexcept
{
    return threadSlot().name;
}

const char* fileNameOf(const char* path) noexcept
{
    // A null path gives null back.
    if (!path)
        return path;
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        // Both kinds of slash count. For "src/a\b.cpp" the name is "b.cpp", and a path that ends
        // in a slash gives the empty string.
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

bool isSeparatorSymbol(char c) noexcept
{
    // The table is built once. Space and the listed ASCII punctuation ranges count as separators,
    // while letters, digits and control characters do not.
    static const std::array<bool, 256> table = [] {
        std::array<bool, 256> t{};
        t[' '] = true;
        for (int ch = 0x21; ch <= 0x2F; ++ch)
            t[std::size_t(ch)] = true;
        for (int ch = 0x3B; ch <= 0x40; ++ch)
            t[std::size_t(ch)] = true;
        for (int ch = 0x5B; ch <= 0x60; ++ch)
            t[std::size_t(ch)] = true;
        for (int ch = 0x7B; ch <= 0x7E; ++ch)
            t[std::size_t(ch)] = true;
        return t;
    }();
    // The cast maps negative chars to indexes 128 to 255, all of which are false.
    return table[static_cast<unsigned char>(c)];
}

std::int64_t steadyNowNs() noexcept
{
    // Nanoseconds since the steady clock's epoch.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t systemNowTicks() noexcept
{
    // Microseconds since the system clock's epoch. These are the ticks used by systemTicksAt.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t systemTicksAt(std::int64_t steadyNs) noexcept
{
    // The offset between the two clocks, taken again once a second of
    // steady time has passed, so that a wall-clock step shows within that
    // second.
    static std::atomic<bool> calibrated{false};
    static std::atomic<std::int64_t> calibratedAt{0};
    static std::atomic<std::int64_t> offset{0};
    constexpr std::int64_t Recalibration = 1000000000;
    const std::int64_t at = calibratedAt.load(std::memory_order_relaxed);
    // The offset is taken again on first use, when the time is earlier than the last calibration,
    // or one second after it. With the last calibration at 5e9 ns, 5.4e9 reuses the offset and
    // 6.0e9 takes it again.
    if (!calibrated.load(std::memory_order_acquire) || steadyNs < at ||
        steadyNs - at >= Recalibration) {
        const std::int64_t system = systemNowTicks();
        // The system time is paired with a fresh steady reading rather than with steadyNs, which
        // may lie in the past.
        offset.store(system - steadyNowNs() / 1000, std::memory_order_relaxed);
        calibratedAt.store(steadyNs, std::memory_order_relaxed);
        calibrated.store(true, std::memory_order_release);
    }
    // steadyNs / 1000 turns nanoseconds into the microseconds of the offset.
    return steadyNs / 1000 + offset.load(std::memory_order_relaxed);
}

namespace {

bool isHighSurrogate(char16_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}

bool isLowSurrogate(char16_t c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Returned by utf8Length, it can never be a real byte count.
constexpr std::size_t NotEncodable = std::numeric_limits<std::size_t>::max();

// The length of text in UTF-8, or NotEncodable when it holds a lone
// surrogate, for which QString::toUtf8 has its own replacement.
std::size_t utf8Length(const char16_t* text, std::size_t length) noexcept
{
    // "é", "€" and a surrogate pair count 2, 3 and 4 bytes, so together they need 9.
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (isHighSurrogate(c)) {
            // A high surrogate at the end, or one not followed by a low surrogate, cannot be
            // encoded.
            if (i + 1 == length || !isLowSurrogate(text[i + 1]))
                return NotEncodable;
            bytes += 4;
            // The low half of the pair is consumed here.
            ++i;
        } else if (isLowSurrogate(c)) {
            // A low surrogate that comes first is lone.
            return NotEncodable;
        } else {
            bytes += 3;
        }
    }
    return bytes;
}

// Writes text, checked by utf8Length, as UTF-8.
void encodeUtf8(const char16_t* text, std::size_t length, char* target) noexcept
{
    auto* out = reinterpret_cast<unsigned char*>(target);
    for (std::size_t i = 0; i < length; ++i) {
        const char32_t c = text[i];
        if (c < 0x80) {
            *out++ = static_cast<unsigned char>(c);
        } else if (c < 0x800) {
            *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        } else if (isHighSurrogate(char16_t(c))) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600. utf8Length already
            // checked that text[++i] exists.
            const char32_t code = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
            *out++ = static_cast<unsigned char>(0xF0 | (code >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((code >> 12) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | ((code >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (code & 0x3F));
        } else {
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
}

// printf's %f writes the locale's decimal point.
bool decimalPointIsDot() noexcept
{
    // Reads the radix character of the current locale.
    const char* point = nl_langinfo(RADIXCHAR);
    return point && point[0] == '.' && point[1] == '\0';
}

} // namespace

void appendInteger(Record& record, long long value)
{
    char text[24];
    // 24 bytes hold any 64-bit value, which needs at most 20 digits and a sign.
    const auto result = std::to_chars(text, text + sizeof text, value);
    record.appendMessage(text, std::size_t(result.ptr - text));
}

void appendInteger(Record& record, unsigned long long value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    record.appendMessage(text, std::size_t(result.ptr - text));
}

} // namespace Internal

Record::Record() noexcept
{
    // By default, values are separated by a single space.
    m_separator.append(" ", 1);
}

Record Record::create(Severity severity, int line, const char* file, const char* fileName,
                      const char* function)
{
    Record record;
    // A record starts with only Quotes set.
    record.m_flags = Quotes;
    record.m_severity = severity;
    record.m_line = line;
    record.m_file = file;
    record.m_fileName = fileName;
    record.m_function = function;
    record.m_threadId = Internal::ThreadTools::currentThreadId();
    record.m_threadName = Internal::ThreadTools::currentThreadName();
    // One clock read: the wall-clock time follows from the steady time.
    record.m_creationTime = Internal::steadyNowNs();
    // The wall-clock time is derived from the steady time rather than read again.
    record.m_systemTime = Internal::systemTicksAt(record.m_creationTime);
    return record;
}

Record Record::create(Flags flags)
{
    Record record;
    // A record made this way has no source, thread or time. The logger uses it for a flush.
    record.m_flags = flags;
    return record;
}

Record::Record(const Record& other) = default;
Record::Record(Record&& other) noexcept = default;
Record& Record::operator=(const Record& other) = default;
Record& Record::operator=(Record&& other) noexcept = default;
Record::~Record() = default;

void Record::flagsOn(Flags flags)
{
    // A No* flag is a request: it clears the feature together with itself, so NoQuotes with Quotes
    // set leaves neither bit set.
    m_flags |= flags;
    const auto applyRequests = [this] {
        if (m_flags & NoSeparators)
            m_flags &= ~Flags(NoSeparators | Separators);
        if (m_flags & NoQuotes)
            m_flags &= ~Flags(NoQuotes | Quotes);
    };
    applyRequests();
    if (m_flags & SeparatorOnce) {
        m_flags &= ~Flags(SeparatorOnce);
        // The flags and the separator as they stand now are saved. RestoreSeparator makes the next
        // written separator bring them back.
        m_savedFlags = m_flags;
        m_savedSeparator = m_separator;
        m_flags |= RestoreSeparator;
        applyRequests();
    }
}

void Record::setSeparator(std::string_view separator)
{
    SeparatorBuffer replacement;
    replacement.append(separator.data(), separator.size());
    m_separator = std::move(replacement);
}

void Record::appendSeparator()
{
    // Each pending skip swallows one call. The quote functions add skips to keep the separator
    // outside the quotes.
    if (m_skipCount > 0) {
        --m_skipCount;
        return;
    }
    // A piece appended to an empty message gets no separator in front of it.
    if (!(m_flags & Separators) || (m_flags & SuspendSeparators) || m_separator.isEmpty() ||
        m_message.isEmpty()) {
        return;
    }
    m_message.append(m_separator.data(), m_separator.size());
    if (m_flags & RestoreSeparator) {
        m_flags &= ~Flags(RestoreSeparator);
        m_separator = m_savedSeparator;
        // Only the Separators bit is taken from the saved flags. The other flags set since then
        // stay.
        m_flags = (m_flags & ~Flags(Separators)) | (m_savedFlags & Separators);
        flagsOn(0);
    }
}

void Record::beginQuote(bool literal)
{
    // A literal (const char*) is quoted only under QuoteAll or QuoteElements. Other strings are
    // also quoted under Quotes.
    const bool quote = (m_flags & (QuoteAll | QuoteElements)) || (!literal && (m_flags & Quotes));
    if (!quote)
        return;
    flagsOn(QuotePending);
    // The separator goes before the opening quote. The skip makes appendMessage add none between
    // the quote and the text, so "b" after a gives a "b".
    appendSeparator();
    m_message.append("\"", 1);
    ++m_skipCount;
}

void Record::endQuote()
{
    if (!(m_flags & QuotePending))
        return;
    m_flags &= ~Flags(QuotePending);
    // The skip is consumed by the appendSeparator call just below, so no separator lands before
    // the closing quote.
    ++m_skipCount;
    appendSeparator();
    m_message.append("\"", 1);
}

void Record::appendMessage(const char* data, std::size_t length, std::size_t width, char fill)
{
    appendSeparator();
    // The fill goes in front. Width 5 with length 2 gives 3 fill characters and then the text.
    const std::size_t padding = length < width ? width - length : 0;
    // The returned pointer is where the padding and length bytes go, and they are filled below.
    char* target = m_message.append(nullptr, padding + length);
    std::memset(target, fill, padding);
    // With length 0, data may be null, so memcpy is not called.
    if (length)
        std::memcpy(target + padding, data, length);
}

void Record::appendMessage(const wchar_t* data, std::size_t length, std::size_t width, char fill)
{
    // Wide text is converted to UTF-8 first, so width and fill count UTF-8 bytes.
    const std::string utf8 = Internal::wideToUtf8(data, length);
    appendMessage(utf8.data(), utf8.size(), width, fill);
}

void Record::appendString(const char* utf8, std::size_t length, bool literal)
{
    beginQuote(literal);
    appendMessage(utf8, length);
    endQuote();
}

void Record::appendString(const QChar* text, std::size_t length, bool literal)
{
    const auto* utf16 = reinterpret_cast<const char16_t*>(text);
    const std::size_t bytes = Internal::utf8Length(utf16, length);
    // A lone surrogate falls back to QString::toUtf8 and its replacement for that surrogate.
    if (bytes == Internal::NotEncodable) {
        const QByteArray utf8 = QString::fromRawData(text, int(length)).toUtf8();
        appendString(utf8.constData(), std::size_t(utf8.size()), literal);
        return;
    }
    // Encoded straight into the message: no temporary UTF-8 copy.
    beginQuote(literal);
    // No appendMessage call follows, so the separator or a pending skip is handled here.
    appendSeparator();
    Internal::encodeUtf8(utf16, length, m_message.appendUninitialized(bytes));
    endQuote();
}

Record&& operator<<(Record&& record, const char* text)
{
    // A null pointer appends empty text. Literals are passed with literal true.
    record.appendString(text, text ? std::strlen(text) : 0, true);
    return std::move(record);
}

Record&& operator<<(Record&& record, const QString& text)
{
    // A QString is not literal, so Quotes alone is enough to quote it.
    record.appendString(text.unicode(), std::size_t(text.size()), false);
    return std::move(record);
}

Record&& operator<<(Record&& record, const std::string& text)
{
    record.appendString(text.data(), text.size(), false);
    return std::move(record);
}

Record&& operator<<(Record&& record, const QStringRef& text)
{
    record.appendString(text.unicode(), std::size_t(text.size()), false);
    return std::move(record);
}

Record&& operator<<(Record&& record, bool value)
{
    // Booleans are written as bare words and are never quoted.
    record.appendMessage(value ? std::string_view("true") : std::string_view("false"));
    return std::move(record);
}

Record&& operator<<(Record&& record, double value)
{
    // Even the largest double in fixed notation, about 309 digits plus ".000000", fits.
    char text[1024];
    if (Internal::decimalPointIsDot()) {
        // The same digits as "%f", without printf's parsing and locking.
        const auto result =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 6);
        record.appendMessage(text, std::size_t(result.ptr - text));
        return std::move(record);
    }
    const int length = std::snprintf(text, sizeof text, "%f", value);
    // A negative result is an error, and nothing is appended. Output that was cut short is clamped
    // to the buffer without its terminating NUL.
    if (length > 0)
        record.appendMessage(text, std::min(std::size_t(length), sizeof text - 1));
    return std::move(record);
}

Record&& operator<<(Record&& record, FlagsOn flags)
{
    record.flagsOn(flags.flags);
    return std::move(record);
}

Record&& operator<<(Record&& record, Raw raw)
{
    record.appendRaw(raw.text.data(), raw.text.size());
    return std::move(record);
}

} // namespace Logging
