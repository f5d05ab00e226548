#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QtEndian>

#include <cstring>
#include <type_traits>

// The big-endian encoder and decoder under every OCP.1 message and value.
// Writer fills one growing buffer through a raw pointer; Reader walks a span
// of bytes it does not own. Both follow the rules of a big-endian QDataStream
// with single-precision floats, byte for byte: a value that does not fit in
// what is left reads as zero, consumes the rest and leaves the reader in its
// read-past-end state.

namespace Ocp1 {

class Writer
{
public:
    // reserve: the bytes expected; more are taken as needed.
    explicit Writer(int reserve = 64);

    int size() const { return m_size; }
    const char* constData() const { return m_data; }

    // The bytes written; the writer is empty afterwards.
    QByteArray take();

    // Room for count bytes at the end, to be filled and then claimed by advance().
    char* space(int count)
    {
        if (Q_UNLIKELY(count > m_capacity - m_size))
            expand(count);
        return m_data + m_size;
    }
    void advance(int count) { m_size += count; }

    template <typename T>
    void writeInteger(T value)
    {
        static_assert(std::is_integral_v<T>, "integers only");
        qToBigEndian(value, space(int(sizeof(T))));
        advance(int(sizeof(T)));
    }

    void writeRaw(const char* bytes, int count)
    {
        if (count <= 0)
            return;
        std::memcpy(space(count), bytes, std::size_t(count));
        advance(count);
    }
    void writeRaw(const QByteArray& bytes) { writeRaw(bytes.constData(), bytes.size()); }

    // Overwrites a value already written at offset.
    void patchUint32(int offset, quint32 value) { qToBigEndian(value, m_data + offset); }

private:
    void expand(int count);

    QByteArray m_bytes; // sized to its capacity; m_size bytes are written
    char* m_data = nullptr;
    int m_size = 0;
    // m_bytes.size(), held here so that each write checks a plain number.
    int m_capacity = 0;
};

class Reader
{
public:
    Reader() = default;
    Reader(const char* begin, const char* end)
        : m_position(begin)
        , m_end(end)
    {
    }
    // The array must outlive the reader.
    explicit Reader(const QByteArray& bytes)
        : Reader(bytes.constData(), bytes.constData() + bytes.size())
    {
    }

    qint64 bytesLeft() const { return m_end - m_position; }
    bool atEnd() const { return m_position >= m_end; }
    bool hasReadPastEnd() const { return m_readPastEnd; }
    void setReadPastEnd() { m_readPastEnd = true; }
    const char* position() const { return m_position; }

    template <typename T>
    T readInteger()
    {
        static_assert(std::is_integral_v<T>, "integers only");
        if (Q_UNLIKELY(bytesLeft() < qint64(sizeof(T)))) {
            exhaust();
            return 0;
        }
        const T value = qFromBigEndian<T>(m_position);
        m_position += sizeof(T);
        return value;
    }

    // Up to count bytes, never more than are left; reaching short sets the
    // read-past-end state. A count of zero or less reads nothing.
    QByteArray readBytes(qint64 count);
    // The same into target, in target's own storage when no other array
    // shares it, so that a buffer read into again takes no new allocation.
    void readBytes(qint64 count, QByteArray& target);
    // Copies count bytes into target; bytes that are not there read as zero.
    void readRaw(char* target, int count);
    // Passes over count bytes, as readBytes() would read them.
    void skip(qint64 count);

    // A reader of the next count bytes (fewer when fewer are left), which
    // this one passes over.
    Reader take(qint64 count);

private:
    void exhaust()
    {
        m_position = m_end;
        m_readPastEnd = true;
    }

    const char* m_position = nullptr;
    const char* m_end = nullptr;
    bool m_readPastEnd = false;
};

// Which types have Writer and Reader operators; every other type is written
// and read through its QDataStream operators.
template <typename T, typename = void>
struct HasCodec : std::false_type
{
};

template <typename T>
constexpr bool hasCodec = std::is_arithmetic_v<T> || HasCodec<T>::value;

// Arithmetic values as a configured QDataStream writes them: bool as one
// byte, floating-point values as single precision.
template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
Writer& operator<<(Writer& writer, T value)
{
    if constexpr (std::is_same_v<T, bool>) {
        writer.writeInteger(qint8(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        const float single = float(value);
        quint32 bits = 0;
        std::memcpy(&bits, &single, sizeof bits);
        writer.writeInteger(bits);
    } else {
        writer.writeInteger(value);
    }
    return writer;
}

template <typename T, std::enable_if_t<std::is_arithmetic_v<T>, int> = 0>
Reader& operator>>(Reader& reader, T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        value = reader.readInteger<qint8>() != 0;
    } else if constexpr (std::is_floating_point_v<T>) {
        const quint32 bits = reader.readInteger<quint32>();
        float single = 0;
        std::memcpy(&single, &bits, sizeof single);
        value = T(single);
    } else {
        value = reader.readInteger<T>();
    }
    return reader;
}

// The QDataStream stream settings every OCP.1 encoder and decoder uses.
void configureStream(QDataStream& stream);

// Writes a value of any type: through its Writer operator where it has one,
// else through its QDataStream operator.
template <typename T>
void writeValue(Writer& writer, const T& value)
{
    if constexpr (hasCodec<T>) {
        writer << value;
    } else {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        configureStream(stream);
        stream << value;
        writer.writeRaw(bytes);
    }
}

// Reads a value of any type, the counterpart of writeValue().
template <typename T>
void readValue(Reader& reader, T& value)
{
    if constexpr (hasCodec<T>) {
        reader >> value;
    } else {
        const QByteArray bytes =
            QByteArray::fromRawData(reader.position(), int(reader.bytesLeft()));
        QDataStream stream(bytes);
        configureStream(stream);
        stream >> value;
        reader.skip(bytes.size() - stream.device()->bytesAvailable());
        if (stream.status() == QDataStream::ReadPastEnd)
            reader.setReadPastEnd();
    }
}

// The bytes a device still holds; a QBuffer's are not copied, so the result
// lives only as long as the buffer's data is left alone.
QByteArray pendingBytes(QIODevice* device);

// The QDataStream operators of the types with a codec, built on it: the
// value is encoded into the stream, or decoded from the bytes the stream's
// device still holds, with the same read-past-end state.
template <typename T>
QDataStream& writeThroughCodec(QDataStream& stream, const T& value)
{
    Writer writer;
    writer << value;
    stream.writeRawData(writer.constData(), writer.size());
    return stream;
}

template <typename T>
QDataStream& readThroughCodec(QDataStream& stream, T& value)
{
    QIODevice* const device = stream.device();
    const QByteArray bytes = pendingBytes(device);
    Reader reader(bytes);
    reader >> value;
    if (device)
        device->skip(reader.position() - bytes.constData());
    if (reader.hasReadPastEnd())
        stream.setStatus(QDataStream::ReadPastEnd);
    return stream;
}

} // namespace Ocp1

// Declares that T has Writer and Reader operators.
#define OCP1_DECLARE_CODEC(T)           \
    namespace Ocp1 {                    \
    template <>                         \
    struct HasCodec<T> : std::true_type \
    {                                   \
    };                                  \
    }
