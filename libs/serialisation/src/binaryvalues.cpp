/*
 * Converts strings, byte arrays, text and Qt value types to the binary form and back. Each save
 * returns a self-contained Buffer for the record layer to append, and each load reads from a
 * BufferReader and advances it. Variable-length data always takes one shape: a 64-bit length, then
 * that many bytes. writeBytes writes it, and readBytes reads it and returns a pointer into the
 * reader's buffer, so every load copies the bytes out at once. Composite values are written part
 * by part in a fixed order and read back in that same order, so a type's save and load must change
 * together.
 */
#include <serialisation/binaryvalues.h>

#include <serialisation/errors.h>

#include "timezoneid.h"

#include <QDataStream>
#include <QIODevice>

#include <cstdint>
#include <cstring>
#include <limits>

namespace StructIO {

namespace {

using Internal::readRaw;
using Internal::writeRaw;

// Day numbers outside this range load as a null date. A null date is saved as NullJulianDay, which
// lies below this range, so a null date loads back as null.
constexpr qint64 MinJulianDay = -784350574879LL;
constexpr qint64 MaxJulianDay = 784354017364LL;
constexpr qint64 NullJulianDay = std::numeric_limits<qint64>::min();

// Save writes Qt::TimeSpec as an integer, so these numbers must keep Qt's values for LocalTime,
// UTC, OffsetFromUTC and TimeZone.
enum StoredTimeSpec : qint32 { LocalTime = 0, Utc = 1, OffsetFromUtc = 2, TimeZone = 3 };

// The length goes first, so readBytes knows how much to take. An empty input writes only the
// 8-byte length, because Buffer::write ignores a count of zero.
void writeBytes(Buffer& buffer, const char* bytes, std::size_t count)
{
    writeRaw(buffer, static_cast<quint64>(count));
    buffer.write(bytes, count);
}

// Returns the stored bytes as a pointer into the reader's buffer.
const char* readBytes(BufferReader& reader, std::size_t& count)
{
    const auto stored = readRaw<quint64>(reader);
    // The length is trusted only once it has been checked against the window.
    reader.checkPosition(stored);
    // A length above the int range is refused even when that many bytes are present, because
    // callers turn the count into an int for QByteArray, QString and qstrnlen.
    if (stored > quint64(std::numeric_limits<int>::max()))
        Internal::throwTooLarge();
    count = std::size_t(stored);
    // The pointer is valid only while the underlying buffer is not written to, so callers copy
    // from it straight away.
    return reader.consume(count);
}

QByteArray readByteArray(BufferReader& reader)
{
    std::size_t count = 0;
    const char* bytes = readBytes(reader, count);
    return QByteArray(bytes, int(count));
}

void configure(QDataStream& stream)
{
    // Fixing the stream version and float precision keeps the stored bytes the same whatever
    // QDataStream defaults the running Qt would pick.
    stream.setVersion(QDataStream::Qt_5_13);
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
}

} // namespace

Buffer ssSaveImpl(const std::string& value)
{
    Buffer buffer;
    writeBytes(buffer, value.data(), value.size());
    return buffer;
}

void ssLoadImpl(BufferReader& reader, std::string& value)
{
    std::size_t count = 0;
    const char* bytes = readBytes(reader, count);
    value.assign(bytes, count);
}

Buffer ssSaveImpl(const QByteArray& value)
{
    Buffer buffer;
    writeBytes(buffer, value.constData(), std::size_t(value.size()));
    return buffer;
}

void ssLoadImpl(BufferReader& reader, QByteArray& value)
{
    value = readByteArray(reader);
}

Buffer ssSaveImpl(const QString& value)
{
    // Text is stored as its UTF-8 bytes in the byte-array form, with the same length prefix.
    return ssSaveImpl(value.toUtf8());
}

void ssLoadImpl(BufferReader& reader, QString& value)
{
    std::size_t count = 0;
    const char* bytes = readBytes(reader, count);
    // The text ends at the first NUL byte, as a C string would.
    value = QString::fromUtf8(bytes, int(qstrnlen(bytes, uint(count))));
}

// Eight bytes: x then y, each a 32-bit value, with no length or version of its own.
Buffer ssSaveImpl(const QPoint& value)
{
    Buffer buffer;
    writeRaw(buffer, static_cast<qint32>(value.x()));
    writeRaw(buffer, static_cast<qint32>(value.y()));
    return buffer;
}

void ssLoadImpl(BufferReader& reader, QPoint& value)
{
    value.setX(readRaw<qint32>(reader));
    value.setY(readRaw<qint32>(reader));
}

// A colour is its spec and the five 16-bit component words in the order
// QColor of Qt 5.15 keeps them, then two bytes stored as zeros.
static_assert(sizeof(QColor) == 16 && sizeof(QColor::Spec) == 4,
              "the stored colour form mirrors the layout of QColor in Qt 5.15");

Buffer ssSaveImpl(const QColor& value)
{
    char bytes[sizeof(QColor)];
    // Copies 4 bytes of spec plus five 2-byte words, 14 bytes in all. The last two of the 16
    // stored bytes are set to zero instead of copied.
    std::memcpy(bytes, static_cast<const void*>(&value),
                sizeof(QColor::Spec) + 5 * sizeof(quint16));
    bytes[14] = 0;
    bytes[15] = 0;
    Buffer buffer;
    buffer.write(bytes, sizeof(bytes));
    return buffer;
}

void ssLoadImpl(BufferReader& reader, QColor& value)
{
    // All 16 bytes are read before the spec is checked, so even a colour with an unknown spec
    // leaves the reader past the whole colour.
    const auto spec = readRaw<qint32>(reader);
    quint16 words[5];
    reader.read(words, sizeof(words));
    reader.consume(2);
    // A spec Qt does not know would be an invalid enumeration value.
    if (spec < QColor::Invalid || spec > QColor::ExtendedRgb) {
        value = QColor();
        return;
    }
    value = QColor(QColor::Spec(spec), words[0], words[1], words[2], words[3], words[4]);
}

Buffer ssSaveImpl(const QJsonValue& value)
{
    QByteArray bytes;
    {
        // The stream lives in its own scope so it is finished with bytes before the bytes are
        // length-prefixed and stored.
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        configure(stream);
        stream << value;
    }
    return ssSaveImpl(bytes);
}

void ssLoadImpl(BufferReader& reader, QJsonValue& value)
{
    const QByteArray bytes = readByteArray(reader);
    QDataStream stream(bytes);
    configure(stream);
    QJsonValue read;
    stream >> read;
    // A value the stream could not read whole is damaged data, not a value.
    if (stream.status() != QDataStream::Ok)
        Internal::throwIntegrity();
    value = read;
}

Buffer ssSaveImpl(const QTimeZone& value)
{
    // A zone is stored as its id bytes, in the byte-array form.
    return ssSaveImpl(value.id());
}

void ssLoadImpl(BufferReader& reader, QTimeZone& value)
{
    value = Internal::timeZoneFromId(readByteArray(reader));
}

Buffer ssSaveImpl(const QDate& value)
{
    Buffer buffer;
    writeRaw(buffer, static_cast<qint64>(value.isNull() ? NullJulianDay : value.toJulianDay()));
    return buffer;
}

void ssLoadImpl(BufferReader& reader, QDate& value)
{
    const auto day = readRaw<qint64>(reader);
    value = day >= MinJulianDay && day <= MaxJulianDay ? QDate::fromJulianDay(day) : QDate();
}

Buffer ssSaveImpl(const QTime& value)
{
    Buffer buffer;
    // An invalid time is stored as 0 milliseconds.
    writeRaw(buffer, static_cast<quint32>(value.isValid() ? value.msecsSinceStartOfDay() : 0));
    return buffer;
}

void ssLoadImpl(BufferReader& reader, QTime& value)
{
    value = QTime::fromMSecsSinceStartOfDay(static_cast<qint32>(readRaw<quint32>(reader)));
}

Buffer ssSaveImpl(const QDateTime& value)
{
    Buffer buffer;
    const Qt::TimeSpec spec = value.timeSpec();
    // Layout: the spec, then an offset only for OffsetFromUTC or a zone id only for TimeZone, then
    // the date and the time.
    writeRaw(buffer, static_cast<qint32>(spec));
    if (spec == Qt::OffsetFromUTC)
        writeRaw(buffer, static_cast<qint32>(value.offsetFromUtc()));
    else if (spec == Qt::TimeZone)
        buffer += ssSaveImpl(value.timeZone());
    buffer += ssSaveImpl(value.date());
    buffer += ssSaveImpl(value.time());
    return buffer;
}

void ssLoadImpl(BufferReader& reader, QDateTime& value)
{
    // Only the extra part that this spec calls for is read, as on save, so the date and time that
    // follow are found at the right place.
    const auto spec = readRaw<qint32>(reader);
    qint32 offset = 0;
    QTimeZone zone;
    if (spec == OffsetFromUtc)
        offset = readRaw<qint32>(reader);
    else if (spec == TimeZone)
        ssLoadImpl(reader, zone);
    QDate date;
    QTime time;
    ssLoadImpl(reader, date);
    ssLoadImpl(reader, time);

    switch (spec) {
    case LocalTime:
        value = QDateTime(date, time, Qt::LocalTime);
        break;
    case Utc:
        value = QDateTime(date, time, Qt::UTC);
        break;
    case OffsetFromUtc:
        value = QDateTime(date, time, Qt::OffsetFromUTC, offset);
        break;
    case TimeZone:
        value = QDateTime(date, time, zone);
        break;
    default:
        // An unknown spec: its date and time are consumed, the value kept.
        break;
    }
}

} // namespace StructIO
