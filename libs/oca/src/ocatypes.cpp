/*
 * Encodes and decodes the basic OCA value types through the Ocp1 Writer and Reader. Identifiers
 * and events are written as their fields in order, and a model description is written as three
 * strings. Blobs and strings carry a 16-bit length prefix. For a blob the prefix counts bytes, and
 * for a string it counts characters, not bytes. Writing truncates both at 65535 and emits UTF-8.
 * Reading decodes UTF-8 one character per count: malformed sequences become U+FFFD, everything
 * after a NUL is dropped, and short data sets the reader's read-past-end flag instead of failing.
 * The equality operators compare field by field, and a macro gives each type QDataStream operators
 * that route through the same codec.
 */
#include <oca/ocatypes.h>

#include <QIODevice>

#include <limits>

namespace {

// 65535 is the largest count a quint16 prefix can carry, so longer blobs and strings are cut to it
// on write.
constexpr int maxLength = std::numeric_limits<quint16>::max();

// Number of UTF-8 bytes of the character that starts with lead. A byte that
// cannot start a character stands alone and decodes as a replacement.
int utf8CharacterLength(quint8 lead)
{
    // For example, 0x41 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4. A continuation byte
    // (0x80–0xBF) or 0xF8–0xFF falls through to 1.
    if ((lead & 0x80) == 0x00)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 1;
}

// One character from its lead byte and the length - 1 bytes that follow it
// (fewer when the data ended). Anything that is not a well-formed,
// shortest-form scalar value decodes as U+FFFD, so k characters on the wire
// never become more than k characters here.
char32_t decodeUtf8Character(quint8 lead, const char* rest, int restSize)
{
    constexpr char32_t replacement = 0xFFFD;
    const int length = utf8CharacterLength(lead);
    // A one-byte length is either plain ASCII or a byte that cannot lead a character, such as a
    // stray 0x80, which becomes U+FFFD.
    if (length == 1)
        return lead < 0x80 ? char32_t(lead) : replacement;
    // When the data ended before the character was complete, it decodes as a replacement; the
    // bytes that were there are still consumed by the caller.
    if (restSize != length - 1)
        return replacement;
    // The mask keeps the lead byte's payload bits: 0x1F for length 2, 0x0F for 3, and 0x07 for 4.
    char32_t codePoint = lead & (0x7F >> length);
    for (int i = 0; i < restSize; ++i) {
        const quint8 byte = quint8(rest[i]);
        // A byte that is not a continuation makes the whole character a replacement. The caller
        // has already skipped it, so that byte is not reread as a new lead.
        if ((byte & 0xC0) != 0x80)
            return replacement;
        // For example, C3 A9 decodes as 0xC3 & 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9, giving
        // U+00E9.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    // These are the smallest code points each length may encode. The overlong C0 80 decodes to 0,
    // which is below 0x80, so it becomes U+FFFD instead of a NUL.
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < shortest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return replacement;
    return codePoint;
}

} // namespace

namespace Ocp1 {

qint64 bytesLeft(const QDataStream& stream)
{
    const QIODevice* device = stream.device();
    // A stream without a device counts as having nothing left.
    return device ? device->bytesAvailable() : 0;
}

// Reads up to count bytes and returns what was there. When fewer arrive, the stream is marked
// ReadPastEnd. For example, count 10 with 4 bytes available returns 4 bytes and sets that status.
// A failed raw read, which returns -1, yields an empty array.
QByteArray readBounded(QDataStream& stream, qint64 count)
{
    if (count <= 0)
        return {};
    const qint64 available = bytesLeft(stream);
    const qint64 wanted = std::min(count, available);
    QByteArray bytes(int(wanted), Qt::Uninitialized);
    const int read = wanted > 0 ? stream.readRawData(bytes.data(), int(wanted)) : 0;
    bytes.resize(std::max(read, 0));
    if (bytes.size() < count)
        stream.setStatus(QDataStream::ReadPastEnd);
    return bytes;
}

} // namespace Ocp1

bool operator==(const OcaMethodID& a, const OcaMethodID& b)
{
    return a.defLevel == b.defLevel && a.methodIndex == b.methodIndex;
}

bool operator!=(const OcaMethodID& a, const OcaMethodID& b)
{
    return !(a == b);
}

bool operator==(const OcaMethod& a, const OcaMethod& b)
{
    return a.oNo == b.oNo && a.methodId == b.methodId;
}

bool operator!=(const OcaMethod& a, const OcaMethod& b)
{
    return !(a == b);
}

bool operator==(const OcaEventID& a, const OcaEventID& b)
{
    return a.defLevel == b.defLevel && a.eventIndex == b.eventIndex;
}

bool operator!=(const OcaEventID& a, const OcaEventID& b)
{
    return !(a == b);
}

bool operator==(const OcaEvent& a, const OcaEvent& b)
{
    return a.emitterONo == b.emitterONo && a.eventId == b.eventId;
}

bool operator==(const OcaPropertyID& a, const OcaPropertyID& b)
{
    return a.defLevel == b.defLevel && a.propertyIndex == b.propertyIndex;
}

bool operator!=(const OcaPropertyID& a, const OcaPropertyID& b)
{
    return !(a == b);
}

bool operator==(const OcaBlob& a, const OcaBlob& b)
{
    // Blobs compare only their bytes.
    return a.value == b.value;
}

bool operator==(const OcaString& a, const OcaString& b)
{
    return a.value == b.value;
}

bool operator!=(const OcaString& a, const OcaString& b)
{
    return !(a == b);
}

bool operator==(const OcaModelDescription& a, const OcaModelDescription& b)
{
    return a.manufacturer == b.manufacturer && a.name == b.name && a.version == b.version;
}

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaMethodID& id)
{
    return writer << id.defLevel << id.methodIndex;
}

Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaMethodID& id)
{
    return reader >> id.defLevel >> id.methodIndex;
}

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaMethod& method)
{
    return writer << method.oNo << method.methodId;
}

Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaMethod& method)
{
    return reader >> method.oNo >> method.methodId;
}

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaEventID& id)
{
    return writer << id.defLevel << id.eventIndex;
}

Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaEventID& id)
{
    return reader >> id.defLevel >> id.eventIndex;
}

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaEvent& event)
{
    return writer << event.emitterONo << event.eventId;
}

Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaEvent& event)
{
    return reader >> event.emitterONo >> event.eventId;
}

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaPropertyID& id)
{
    return writer << id.defLevel << id.propertyIndex;
}

Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaPropertyID& id)
{
    return reader >> id.defLevel >> id.propertyIndex;
}

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaBlob& blob)
{
    // The prefix always matches the bytes written. For example, a 70000-byte blob is written with
    // prefix 65535 followed by its first 65535 bytes.
    const int length = std::min(blob.value.size(), maxLength);
    writer << quint16(length);
    writer.writeRaw(blob.value.constData(), length);
    return writer;
}

Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaBlob& blob)
{
    // With short data, readBytes returns the bytes that are present and flags read past end.
    blob.value = reader.readBytes(reader.readInteger<quint16>());
    return reader;
}

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaString& string)
{
    const QString& text = string.value;
    // A valid surrogate pair counts as one character, and an unpaired surrogate also counts as
    // one. The loop stops at 65535 characters, and end marks how many UTF-16 units those
    // characters span.
    int codePoints = 0;
    int end = 0; // UTF-16 units of the characters that are written
    bool surrogates = false;
    while (end < text.size() && codePoints < maxLength) {
        const QChar unit = text.at(end);
        surrogates = surrogates || unit.isSurrogate();
        const bool pair =
            unit.isHighSurrogate() && end + 1 < text.size() && text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
        ++codePoints;
    }
    writer << quint16(codePoints);
    if (surrogates) {
        // Qt's own encoder decides what an unpaired surrogate becomes.
        writer.writeRaw((end == text.size() ? text : text.left(end)).toUtf8());
        return writer;
    }
    // No surrogates: every unit is one character of one to three bytes.
    const QChar* units = text.constData();
    // Three bytes per unit is the worst case, so space is reserved for that and then advanced by
    // what was actually written. For example, "é" reserves 3 bytes and advances 2 (C3 A9).
    char* out = writer.space(3 * end);
    char* const begin = out;
    for (int i = 0; i < end; ++i) {
        const char16_t unit = units[i].unicode();
        // These branches are the one-, two- and three-byte UTF-8 forms. For example, U+20AC gives
        // 0xE2, 0x80 | 0x02 = 0x82, and 0x80 | 0x2C = 0xAC.
        if (unit < 0x80) {
            *out++ = char(unit);
        } else if (unit < 0x800) {
            *out++ = char(0xC0 | (unit >> 6));
            *out++ = char(0x80 | (unit & 0x3F));
        } else {
            *out++ = char(0xE0 | (unit >> 12));
            *out++ = char(0x80 | ((unit >> 6) & 0x3F));
            *out++ = char(0x80 | (unit & 0x3F));
        }
    }
    writer.advance(int(out - begin));
    return writer;
}

Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaString& string)
{
    // The count is in characters, not bytes.
    const int count = reader.readInteger<quint16>();
    // Each character takes at least one byte and gives at most two units.
    const qint64 most = std::min<qint64>(count, reader.bytesLeft());
    // A count of 0 gives a null string. A positive count with no data left also gives a null
    // string, but flags read past end.
    if (most == 0) {
        if (count > 0)
            reader.setReadPastEnd();
        string.value = QString();
        return reader;
    }
    QString text(int(2 * most), Qt::Uninitialized);
    QChar* const begin = text.data();
    QChar* out = begin;
    // Names are mostly ASCII: a leading run of one-byte characters is
    // copied straight; the loop below decodes from the first other byte.
    const auto* const ascii = reinterpret_cast<const quint8*>(reader.position());
    int i = 0;
    // The run stops at a NUL as well as at the first non-ASCII byte, so that the loop below is the
    // one that sets nulSeen.
    while (i < most && ascii[i] != 0 && ascii[i] < 0x80) {
        out[i] = QChar(char16_t(ascii[i]));
        ++i;
    }
    reader.skip(i);
    out += i;
    bool nulSeen = false;
    // The loop continues from where the fast path stopped, consuming exactly one character per
    // count so that the reader ends where the string ends.
    for (; i < count; ++i) {
        if (reader.atEnd()) {
            reader.setReadPastEnd();
            break;
        }
        const quint8 lead = reader.readInteger<quint8>();
        const char* const rest = reader.position();
        const qint64 restWanted = utf8CharacterLength(lead) - 1;
        // skip() moves past at most the bytes that are left and flags read past end when it falls
        // short. The distance actually moved tells the decoder how many continuation bytes exist,
        // so a truncated E2 82 at the end decodes as U+FFFD.
        reader.skip(restWanted);
        const char32_t codePoint = decodeUtf8Character(lead, rest, int(reader.position() - rest));
        // Only a real 0x00 byte yields 0, because an overlong encoding of NUL already came back as
        // U+FFFD.
        if (codePoint == 0)
            nulSeen = true;
        // Characters after a NUL are consumed but not kept.
        if (nulSeen)
            continue;
        // Characters above U+FFFF take two units. This is why the buffer holds 2 * most units.
        if (QChar::requiresSurrogates(codePoint)) {
            *out++ = QChar(QChar::highSurrogate(codePoint));
            *out++ = QChar(QChar::lowSurrogate(codePoint));
        } else {
            *out++ = QChar(char16_t(codePoint));
        }
    }
    // If nothing was kept, for example when the string starts with a NUL, a null QString is
    // returned rather than an empty allocated one. Otherwise the buffer is shrunk to the units
    // written.
    if (out == begin) {
        string.value = QString();
    } else {
        text.resize(int(out - begin));
        string.value = std::move(text);
    }
    return reader;
}

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaModelDescription& description)
{
    return writer << description.manufacturer << description.name << description.version;
}

Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaModelDescription& description)
{
    return reader >> description.manufacturer >> description.name >> description.version;
}

// Each type gets QDataStream operators that delegate to the Ocp1 codec, so both paths share one
// wire format.
#define OCA_STREAM_THROUGH_CODEC(T)                              \
    QDataStream& operator<<(QDataStream& stream, const T& value) \
    {                                                            \
        return Ocp1::writeThroughCodec(stream, value);           \
    }                                                            \
    QDataStream& operator>>(QDataStream& stream, T& value)       \
    {                                                            \
        return Ocp1::readThroughCodec(stream, value);            \
    }

OCA_STREAM_THROUGH_CODEC(OcaMethodID)
OCA_STREAM_THROUGH_CODEC(OcaMethod)
OCA_STREAM_THROUGH_CODEC(OcaEventID)
OCA_STREAM_THROUGH_CODEC(OcaEvent)
OCA_STREAM_THROUGH_CODEC(OcaPropertyID)
OCA_STREAM_THROUGH_CODEC(OcaBlob)
OCA_STREAM_THROUGH_CODEC(OcaString)
OCA_STREAM_THROUGH_CODEC(OcaModelDescription)
