#pragma once

#include <oca/ocp1codec.h>

#include <QByteArray>
#include <QDataStream>
#include <QMetaType>
#include <QString>

#include <array>

// The OCA value types that appear inside OCP.1 parameters, with their
// big-endian wire encodings, written and read through Ocp1::Writer and
// Ocp1::Reader, and through a configured QDataStream with the same bytes.
// Every reader is bounded by the bytes left: a length field that claims more
// than the data holds reads what is there and leaves the reader (or stream)
// in its read-past-end state.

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

Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaMethodID& id);
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaMethodID& id);
Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaMethod& method);
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaMethod& method);
Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaEventID& id);
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaEventID& id);
Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaEvent& event);
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaEvent& event);
Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaPropertyID& id);
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaPropertyID& id);
Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaBlob& blob);
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaBlob& blob);
Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaString& string);
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaString& string);
Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaModelDescription& description);
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaModelDescription& description);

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

// Bytes still unread in the stream's device.
qint64 bytesLeft(const QDataStream& stream);

// Reads up to count raw bytes, never more than the stream still holds;
// reaching short leaves the stream in its read-past-end state.
QByteArray readBounded(QDataStream& stream, qint64 count);

} // namespace Ocp1

template <int Size>
Ocp1::Writer& operator<<(Ocp1::Writer& writer, const OcaFixedBlob<Size>& blob)
{
    writer.writeRaw(reinterpret_cast<const char*>(blob.value.data()), Size);
    return writer;
}

template <int Size>
Ocp1::Reader& operator>>(Ocp1::Reader& reader, OcaFixedBlob<Size>& blob)
{
    reader.readRaw(reinterpret_cast<char*>(blob.value.data()), Size);
    return reader;
}

template <int Size>
QDataStream& operator<<(QDataStream& stream, const OcaFixedBlob<Size>& blob)
{
    return Ocp1::writeThroughCodec(stream, blob);
}

template <int Size>
QDataStream& operator>>(QDataStream& stream, OcaFixedBlob<Size>& blob)
{
    return Ocp1::readThroughCodec(stream, blob);
}

namespace Ocp1 {
template <int Size>
struct HasCodec<OcaFixedBlob<Size>> : std::true_type
{
};
} // namespace Ocp1

Q_DECLARE_METATYPE(OcaMethodID)
Q_DECLARE_METATYPE(OcaMethod)
Q_DECLARE_METATYPE(OcaEventID)
Q_DECLARE_METATYPE(OcaEvent)
Q_DECLARE_METATYPE(OcaPropertyID)
Q_DECLARE_METATYPE(OcaBlob)
Q_DECLARE_METATYPE(OcaString)
Q_DECLARE_METATYPE(OcaModelDescription)

OCP1_DECLARE_CODEC(OcaMethodID)
OCP1_DECLARE_CODEC(OcaMethod)
OCP1_DECLARE_CODEC(OcaEventID)
OCP1_DECLARE_CODEC(OcaEvent)
OCP1_DECLARE_CODEC(OcaPropertyID)
OCP1_DECLARE_CODEC(OcaBlob)
OCP1_DECLARE_CODEC(OcaString)
OCP1_DECLARE_CODEC(OcaModelDescription)
