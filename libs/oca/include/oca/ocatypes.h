#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>
#include <QString>

#include <array>

// The OCA value types that appear inside OCP.1 parameters, with their
// big-endian wire encodings. Every reader is bounded by the bytes left in
// the stream: a length field that claims more than the data holds reads what
// is there and leaves the stream in its read-past-end state.

using OcaUint8 = quint8;
using OcaUint16 = quint16;
using OcaUint32 = quint32;
using OcaONo = quint32;
using OcaStatus = quint8;

struct OcaMethodID
{
    OcaUint16 defLevel = 0;
    OcaUint16 methodIndex = 0;
};

struct OcaMethod
{
    OcaONo oNo = 0;
    OcaMethodID methodId;
};

struct OcaEventID
{
    OcaUint16 defLevel = 0;
    OcaUint16 eventIndex = 0;
};

struct OcaEvent
{
    OcaONo emitterONo = 0;
    OcaEventID eventId;
};

struct OcaPropertyID
{
    OcaUint16 defLevel = 0;
    OcaUint16 propertyIndex = 0;
};

// Up to 65,535 bytes behind a 16-bit length; longer values are cut when written.
struct OcaBlob
{
    QByteArray value;
};

// Exactly Size bytes with no length field.
template <int Size>
struct OcaFixedBlob
{
    std::array<quint8, Size> value{};
};

// A text whose wire length counts Unicode code points (not UTF-16 units),
// followed by its UTF-8 bytes. Texts over 65,535 code points are cut when
// written, on a code point boundary, so count and bytes always agree.
struct OcaString
{
    OcaString() = default;
    // Implicit: any QString can be written where the wire wants an OcaString.
    OcaString(const QString& text)
        : value(text)
    {
    }

    QString value;
};

struct OcaModelDescription
{
    OcaString manufacturer;
    OcaString name;
    OcaString version;
};

bool operator==(const OcaMethodID& a, const OcaMethodID& b);
bool operator!=(const OcaMethodID& a, const OcaMethodID& b);
bool operator==(const OcaMethod& a, const OcaMethod& b);
bool operator!=(const OcaMethod& a, const OcaMethod& b);
bool operator==(const OcaEventID& a, const OcaEventID& b);
bool operator!=(const OcaEventID& a, const OcaEventID& b);
bool operator==(const OcaEvent& a, const OcaEvent& b);
bool operator==(const OcaPropertyID& a, const OcaPropertyID& b);
bool operator!=(const OcaPropertyID& a, const OcaPropertyID& b);
bool operator==(const OcaBlob& a, const OcaBlob& b);
bool operator==(const OcaString& a, const OcaString& b);
bool operator!=(const OcaString& a, const OcaString& b);
bool operator==(const OcaModelDescription& a, const OcaModelDescription& b);

QDataStream& operator<<(QDataStream& stream, const OcaMethodID& id);
QDataStream& operator>>(QDataStream& stream, OcaMethodID& id);
QDataStream& operator<<(QDataStream& stream, const OcaMethod& method);
QDataStream& operator>>(QDataStream& stream, OcaMethod& method);
QDataStream& operator<<(QDataStream& stream, const OcaEventID& id);
QDataStream& operator>>(QDataStream& stream, OcaEventID& id);
QDataStream& operator<<(QDataStream& stream, const OcaEvent& event);
QDataStream& operator>>(QDataStream& stream, OcaEvent& event);
QDataStream& operator<<(QDataStream& stream, const OcaPropertyID& id);
QDataStream& operator>>(QDataStream& stream, OcaPropertyID& id);
QDataStream& operator<<(QDataStream& stream, const OcaBlob& blob);
QDataStream& operator>>(QDataStream& stream, OcaBlob& blob);
QDataStream& operator<<(QDataStream& stream, const OcaString& string);
QDataStream& operator>>(QDataStream& stream, OcaString& string);
QDataStream& operator<<(QDataStream& stream, const OcaModelDescription& description);
QDataStream& operator>>(QDataStream& stream, OcaModelDescription& description);

namespace Ocp1 {

// Big-endian with single-precision floats, as every OCP.1 encoder and
// decoder needs it.
void configureStream(QDataStream& stream);

// Bytes still unread in the stream's device.
qint64 bytesLeft(const QDataStream& stream);

// Reads up to count raw bytes, never more than the stream still holds;
// reaching short leaves the stream in its read-past-end state.
QByteArray readBounded(QDataStream& stream, qint64 count);

} // namespace Ocp1

template <int Size>
QDataStream& operator<<(QDataStream& stream, const OcaFixedBlob<Size>& blob)
{
    stream.writeRawData(reinterpret_cast<const char*>(blob.value.data()), Size);
    return stream;
}

template <int Size>
QDataStream& operator>>(QDataStream& stream, OcaFixedBlob<Size>& blob)
{
    blob.value.fill(0);
    const QByteArray bytes = Ocp1::readBounded(stream, Size);
    std::copy(bytes.cbegin(), bytes.cend(), blob.value.begin());
    return stream;
}

Q_DECLARE_METATYPE(OcaMethodID)
Q_DECLARE_METATYPE(OcaMethod)
Q_DECLARE_METATYPE(OcaEventID)
Q_DECLARE_METATYPE(OcaEvent)
Q_DECLARE_METATYPE(OcaPropertyID)
Q_DECLARE_METATYPE(OcaBlob)
Q_DECLARE_METATYPE(OcaString)
Q_DECLARE_METATYPE(OcaModelDescription)
