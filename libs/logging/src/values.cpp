/*
 * Adds stream operators that render values into a log record's message. Raw byte buffers become a
 * hex dump, JSON values become indented text inside a {Json; ...} wrapper, and whole-second
 * durations use a compact clock style; string lists, directories and points are also covered.
 * While one value is written, the helpers change the record's separator or flags through
 * SeparatorGuard or FlagsGuard. Enumeration values without a known key are shown as out-of-range
 * and lift the record to at least Warn.
 */
#include <logging/values.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPoint>

#include <cinttypes>
#include <cstdio>

namespace Logging {

namespace Internal {

namespace {

// Empties the record's separator for the life of the guard.
class SeparatorGuard
{
public:
    explicit SeparatorGuard(Record& record)
        : m_record(record)
        , m_saved(record.separator())
    {
        m_record.setSeparator({});
    }
    ~SeparatorGuard() { m_record.setSeparator(m_saved); }
    // Copying is deleted so the saved separator is put back exactly once, by the one guard that
    // emptied it.
    SeparatorGuard(const SeparatorGuard&) = delete;
    SeparatorGuard& operator=(const SeparatorGuard&) = delete;

private:
    Record& m_record;
    std::string m_saved;
};

QString jsonText(const QJsonDocument& document)
{
    // toJson yields UTF-8 bytes, hence fromUtf8.
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

} // namespace

std::size_t formatPointer(char* text, std::size_t size, const void* pointer) noexcept
{
    const int length =
        std::snprintf(text, size, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    // snprintf reports the length it wanted, so a cut-off result is capped at size - 1, the
    // characters actually stored; an error gives 0.
    return length > 0 ? std::min(std::size_t(length), size - 1) : 0;
}

void logJsonData(Record& record, const QString& type, const QString& content)
{
    FlagsGuard guard(record);
    record.appendMessage("{Json; ");
    record.flagsOn(Record::SuspendSeparators);
    const QByteArray typeText = type.toUtf8();
    record.appendMessage(typeText.constData(), std::size_t(typeText.size()));
    record.appendMessage("; Content = \"");
    const QByteArray contentText = content.toUtf8();
    record.appendMessage(contentText.constData(), std::size_t(contentText.size()));
    record.appendMessage("\"}");
}

void logEnumeration(Record& record, const char* enumName, const char* key, long long signedValue,
                    unsigned long long unsignedValue, bool isSigned)
{
    // A null enumName appends nothing; an unknown value reads as Color(7, out-of-range).
    record.appendMessage(enumName ? std::string_view(enumName) : std::string_view());
    record.appendMessage("(");
    if (isSigned)
        appendInteger(record, signedValue);
    else
        appendInteger(record, unsignedValue);
    record.appendMessage(", ");
    record.appendMessage(key ? std::string_view(key) : std::string_view("out-of-range"));
    record.appendMessage(")");
    // An unknown value only raises a lower severity to Warn and never lowers a higher one.
    if (!key && record.severity() < Warn)
        record.setSeverity(Warn);
}

void logObjectPointer(Record& record, const char* typeName, const void* pointer)
{
    // 32 bytes hold 0x and the hex digits of a 64-bit address with room to spare.
    char text[32];
    const std::size_t length = formatPointer(text, sizeof text, pointer);
    record.skip(4);
    record.appendMessage("(");
    record.appendMessage(typeName);
    record.appendMessage("*)");
    record.appendMessage(text, length);
}

} // namespace Internal

Record&& operator<<(Record&& record, const Record::RawData& data)
{
    Internal::SeparatorGuard guard(record);
    char pointer[32];
    Internal::formatPointer(pointer, sizeof pointer, data.data);
    char header[128];
    // An empty buffer gets a closed header with no data part, such as {Buffer; Size: 0, Ptr = 0x0.
    // No data}.
    if (data.size == 0) {
        const int length =
            std::snprintf(header, sizeof header, "{Buffer; Size: 0, Ptr = %s. No data}", pointer);
        record.appendMessage(header, std::size_t(std::max(length, 0)));
        return std::move(record);
    }
    const int length =
        std::snprintf(header, sizeof header, "{Buffer; Size: %" PRIu64 ", Ptr = %s, Data = 0x",
                      data.size, pointer);
    record.appendMessage(header, std::size_t(std::max(length, 0)));

    static constexpr char Digits[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data.data);
    char chunk[65];
    // Bytes go out 32 at a time, two hex digits each, so the 64 characters fit chunk; bytes AB 01
    // give AB01, and a 70-byte buffer takes passes of 32, 32 and 6.
    for (std::uint64_t offset = 0; offset < data.size; offset += 32) {
        const std::uint64_t count = std::min<std::uint64_t>(32, data.size - offset);
        for (std::uint64_t i = 0; i < count; ++i) {
            chunk[2 * i] = Digits[bytes[offset + i] >> 4];
            chunk[2 * i + 1] = Digits[bytes[offset + i] & 0xF];
        }
        record.appendMessage(chunk, std::size_t(2 * count));
    }
    record.appendMessage("}");
    return std::move(record);
}

Record&& operator<<(Record&& record, const QJsonObject& object)
{
    Internal::logJsonData(record, QStringLiteral("Object"),
                          Internal::jsonText(QJsonDocument(object)));
    return std::move(record);
}

Record&& operator<<(Record&& record, const QJsonArray& array)
{
    Internal::logJsonData(record, QStringLiteral("Array"),
                          Internal::jsonText(QJsonDocument(array)));
    return std::move(record);
}

Record&& operator<<(Record&& record, const QJsonValue& value)
{
    // Objects and arrays reuse their own operators.
    if (value.isObject())
        return std::move(record) << value.toObject();
    if (value.isArray())
        return std::move(record) << value.toArray();
    // A QJsonDocument holds only an object or an array, so a scalar is wrapped under an empty key
    // in order to be printed.
    QJsonObject wrapper;
    wrapper.insert(QString(), value);
    Internal::logJsonData(record, QStringLiteral("Value"),
                          Internal::jsonText(QJsonDocument(wrapper)));
    return std::move(record);
}

Record&& operator<<(Record&& record, const QJsonDocument& document)
{
    Internal::logJsonData(record, QStringLiteral("JsonDocument"), Internal::jsonText(document));
    return std::move(record);
}

Record&& operator<<(Record&& record, const QStringList& list)
{
    Internal::logContainer(record, std::size_t(list.size()), list.cbegin(), list.cend());
    return std::move(record);
}

Record&& operator<<(Record&& record, std::chrono::seconds duration)
{
    record.appendMessage("std::chrono::duration(");
    Internal::FlagsGuard guard(record);
    record.flagsOn(Record::NoSeparators);
    const long long s = duration.count();
    const auto twoDigits = [&record](long long value) {
        char text[4];
        const int length = std::snprintf(text, sizeof text, "%lld", value);
        record.appendMessage(text, std::size_t(length), 2, '0');
    };
    // A day or more gives days and hours: 90000 s prints as 1d 1h, and a whole number of days
    // leaves out the hours, so 86400 s prints as 1d.
    if (s >= 86400) {
        const long long days = s / 86400;
        const long long hours = s / 3600 - days * 24;
        Internal::appendInteger(record, days);
        record.appendMessage("d");
        if (hours > 0) {
            record.appendMessage(" ");
            Internal::appendInteger(record, hours);
            record.appendMessage("h");
        }
    } else if (s >= 3600) {
        // Under a day gives h:mm:ss, with minutes and seconds padded through twoDigits: 3725 s
        // prints as 1:02:05.
        const long long hours = s / 3600;
        const long long minutes = (s - hours * 3600) / 60;
        Internal::appendInteger(record, hours);
        record.appendMessage(":");
        twoDigits(minutes);
        record.appendMessage(":");
        twoDigits(s % 60);
    } else if (s >= 60) {
        // Under an hour gives m:ss: 75 s prints as 1:15.
        Internal::appendInteger(record, s / 60);
        record.appendMessage(":");
        twoDigits(s % 60);
    } else if (s >= 1) {
        // Under a minute gives the whole seconds followed by a zero fraction and sec.
        Internal::appendInteger(record, s);
        record.appendMessage(".");
        record.appendMessage("0", 1, 3, '0');
        record.appendMessage(" sec");
    } else {
        // s * 1000 without the overflow: the digits of s followed by "000".
        Internal::appendInteger(record, s);
        // Zero and negative values reach this branch: 0 stays 0, and -5 s becomes -5000 ms.
        if (s != 0)
            record.appendMessage("000");
        record.appendMessage(".");
        record.appendMessage("0", 1, 3, '0');
        record.appendMessage(" ms");
    }
    record.appendMessage(")");
    return std::move(record);
}

Record&& operator<<(Record&& record, const QDir& dir)
{
    Internal::FlagsGuard guard(record);
    record.appendMessage("QDir(");
    // NoQuotes makes the path appear bare inside QDir(...).
    record.flagsOn(Record::SuspendSeparators | Record::NoQuotes);
    std::move(record) << dir.path();
    record.appendMessage(")");
    return std::move(record);
}

Record&& operator<<(Record&& record, const QPoint& point)
{
    Internal::FlagsGuard guard(record);
    record.appendMessage("QPoint(");
    record.flagsOn(Record::SuspendSeparators);
    // Coordinates are widened to long long for appendInteger.
    Internal::appendInteger(record, static_cast<long long>(point.x()));
    record.appendMessage(", ");
    Internal::appendInteger(record, static_cast<long long>(point.y()));
    record.appendMessage(")");
    return std::move(record);
}

} // namespace Logging
