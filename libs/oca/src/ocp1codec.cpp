/*
 * Provides the byte-level Writer and Reader that the Ocp1 encoders use. Writer appends into one
 * QByteArray, tracking size separately from capacity and doubling capacity when it grows; take()
 * hands the bytes out trimmed and resets the writer. Reader walks a raw byte range and never reads
 * beyond its end. A short read copies what is there, zero-fills or truncates the rest, and sets a
 * sticky read-past-end flag instead of failing. Helpers expose a device's unread bytes and set
 * QDataStream to big-endian single precision.
 */
#include <oca/ocp1codec.h>

#include <QBuffer>

#include <algorithm>

namespace Ocp1 {

Writer::Writer(int reserve)
{
    // data() of an empty array would allocate one: only a real buffer is asked.
    if (reserve > 0) {
        m_bytes = QByteArray(reserve, Qt::Uninitialized);
        m_data = m_bytes.data();
        m_capacity = reserve;
    }
}

QByteArray Writer::take()
{
    // When nothing was written, the storage is dropped and a null array is returned.
    if (m_size == 0) {
        m_bytes = QByteArray();
        m_data = nullptr;
        m_capacity = 0;
        return {};
    }
    // Unused capacity is trimmed away. For example, 64 bytes reserved and 40 written gives a
    // 40-byte array.
    if (m_size != m_capacity)
        m_bytes.resize(m_size); // shrinks in place
    QByteArray bytes = std::move(m_bytes);
    m_bytes = QByteArray();
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
    return bytes;
}

void Writer::expand(int count)
{
    // The buffer grows to the larger of what is needed and double the capacity. For example,
    // capacity 16 and size 10 with count 4 gives 32, while count 30 gives 40.
    m_bytes.resize(std::max(m_size + count, 2 * m_capacity));
    m_data = m_bytes.data();
    m_capacity = m_bytes.size();
}

QByteArray Reader::readBytes(qint64 count)
{
    if (count <= 0)
        return {};
    const qint64 available = std::min(count, bytesLeft());
    // This constructor copies the bytes, so the result does not depend on the reader's buffer.
    QByteArray bytes(m_position, int(available));
    m_position += available;
    if (available < count)
        m_readPastEnd = true;
    return bytes;
}

void Reader::readBytes(qint64 count, QByteArray& target)
{
    if (count <= 0) {
        target = QByteArray();
        return;
    }
    const qint64 available = std::min(count, bytesLeft());
    // resize() detaches a shared array and keeps the room of an unshared one.
    target.resize(int(available));
    if (available > 0)
        std::memcpy(target.data(), m_position, std::size_t(available));
    m_position += available;
    if (available < count)
        m_readPastEnd = true;
}

void Reader::readRaw(char* target, int count)
{
    if (count <= 0)
        return;
    const qint64 available = std::min<qint64>(count, bytesLeft());
    std::memcpy(target, m_position, std::size_t(available));
    // Missing bytes are zeroed, so a value read past the end is deterministic. For example, 4
    // bytes wanted with 1 available copies 1 byte and fills 3 zeros.
    std::memset(target + available, 0, std::size_t(count - available));
    m_position += available;
    if (available < count)
        m_readPastEnd = true;
}

void Reader::skip(qint64 count)
{
    if (count <= 0)
        return;
    const qint64 available = std::min(count, bytesLeft());
    m_position += available;
    if (available < count)
        m_readPastEnd = true;
}

Reader Reader::take(qint64 count)
{
    // The sub-reader is clamped to the data that is left, so a negative or oversized count never
    // flags read past end here.
    const qint64 available = std::clamp<qint64>(count, 0, bytesLeft());
    const Reader part(m_position, m_position + available);
    m_position += available;
    return part;
}

QByteArray pendingBytes(QIODevice* device)
{
    if (!device)
        return {};
    if (const auto* buffer = qobject_cast<const QBuffer*>(device)) {
        const QByteArray& data = buffer->data();
        const qint64 position = std::clamp<qint64>(buffer->pos(), 0, data.size());
        // fromRawData makes no copy, so the result stays valid only while the buffer's data is
        // unchanged.
        return QByteArray::fromRawData(data.constData() + position, int(data.size() - position));
    }
    // peek() leaves the bytes unread on the device.
    return device->peek(device->bytesAvailable());
}

void configureStream(QDataStream& stream)
{
    stream.setByteOrder(QDataStream::BigEndian);
    // SinglePrecision makes QDataStream write and read both float and double as 32-bit values.
    stream.setFloatingPointPrecision(QDataStream::SinglePrecision);
}

} // namespace Ocp1
