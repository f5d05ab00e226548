#include <oca/ocatypes.h>

#include <QIODevice>

#include <limits>

namespace {

constexpr int maxLength = std::numeric_limits<quint16>::max();

// Number of UTF-8 bytes of the character that starts with lead. A byte that
// cannot start a character stands alone and decodes as a replacement.
int utf8CharacterLength(quint8 lead)
{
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

// One character from its lead byte and the bytes that follow it. Anything
// that is not a well-formed, shortest-form scalar value decodes as U+FFFD,
// so k characters on the wire never become more than k characters here.
char32_t decodeUtf8Character(quint8 lead, const QByteArray& rest)
{
    constexpr char32_t replacement = 0xFFFD;
    const int length = utf8CharacterLength(lead);
    if (length == 1)
        return lead < 0x80 ? char32_t(lead) : replacement;
    if (rest.size() != length - 1)
        return replacement;
    char32_t codePoint = lead & (0x7F >> length);
    for (const char byte : rest) {
        if ((quint8(byte) & 0xC0) != 0x80)
            return replacement;
        codePoint = (codePoint << 6) | (quint8(byte) & 0x3F);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < shortest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return replacement;
    return codePoint;
}

} // namespace

namespace Ocp1 {

void configureStream(QDataStream& stream)
{
    stream.setByteOrder(QDataStream::BigEndian);
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

qint64 bytesLeft(const QDataStream& stream)
{
    const QIODevice* device = stream.device();
    return device ? device->bytesAvailable() : 0;
}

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

QDataStream& operator<<(QDataStream& stream, const OcaMethodID& id)
{
    return stream << id.defLevel << id.methodIndex;
}

QDataStream& operator>>(QDataStream& stream, OcaMethodID& id)
{
    return stream >> id.defLevel >> id.methodIndex;
}

QDataStream& operator<<(QDataStream& stream, const OcaMethod& method)
{
    return stream << method.oNo << method.methodId;
}

QDataStream& operator>>(QDataStream& stream, OcaMethod& method)
{
    return stream >> method.oNo >> method.methodId;
}

QDataStream& operator<<(QDataStream& stream, const OcaEventID& id)
{
    return stream << id.defLevel << id.eventIndex;
}

QDataStream& operator>>(QDataStream& stream, OcaEventID& id)
{
    return stream >> id.defLevel >> id.eventIndex;
}

QDataStream& operator<<(QDataStream& stream, const OcaEvent& event)
{
    return stream << event.emitterONo << event.eventId;
}

QDataStream& operator>>(QDataStream& stream, OcaEvent& event)
{
    return stream >> event.emitterONo >> event.eventId;
}

QDataStream& operator<<(QDataStream& stream, const OcaPropertyID& id)
{
    return stream << id.defLevel << id.propertyIndex;
}

QDataStream& operator>>(QDataStream& stream, OcaPropertyID& id)
{
    return stream >> id.defLevel >> id.propertyIndex;
}

QDataStream& operator<<(QDataStream& stream, const OcaBlob& blob)
{
    const int length = std::min(blob.value.size(), maxLength);
    stream << quint16(length);
    stream.writeRawData(blob.value.constData(), length);
    return stream;
}

QDataStream& operator>>(QDataStream& stream, OcaBlob& blob)
{
    quint16 length = 0;
    stream >> length;
    blob.value = Ocp1::readBounded(stream, length);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const OcaString& string)
{
    const QString& text = string.value;
    int codePoints = 0;
    int end = 0; // UTF-16 units of the characters that are written
    while (end < text.size() && codePoints < maxLength) {
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
            text.at(end + 1).isLowSurrogate();
        end += pair ? 2 : 1;
        ++codePoints;
    }
    const QByteArray utf8 = (end == text.size() ? text : text.left(end)).toUtf8();
    stream << quint16(codePoints);
    stream.writeRawData(utf8.constData(), utf8.size());
    return stream;
}

QDataStream& operator>>(QDataStream& stream, OcaString& string)
{
    quint16 count = 0;
    stream >> count;
    QString text;
    bool nulSeen = false;
    for (int i = 0; i < count; ++i) {
        if (stream.atEnd()) {
            stream.setStatus(QDataStream::ReadPastEnd);
            break;
        }
        quint8 lead = 0;
        stream >> lead;
        const QByteArray rest = Ocp1::readBounded(stream, utf8CharacterLength(lead) - 1);
        const char32_t codePoint = decodeUtf8Character(lead, rest);
        if (codePoint == 0)
            nulSeen = true;
        // Characters after a NUL are consumed but not kept.
        if (nulSeen)
            continue;
        if (QChar::requiresSurrogates(codePoint)) {
            text.append(QChar(QChar::highSurrogate(codePoint)));
            text.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            text.append(QChar(char16_t(codePoint)));
        }
    }
    string.value = text;
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const OcaModelDescription& description)
{
    return stream << description.manufacturer << description.name << description.version;
}

QDataStream& operator>>(QDataStream& stream, OcaModelDescription& description)
{
    return stream >> description.manufacturer >> description.name >> description.version;
}
