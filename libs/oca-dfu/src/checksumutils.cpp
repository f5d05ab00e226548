/*
 * Computes Fletcher checksums over byte arrays and over fixed numeric records. Record overloads
 * serialise their fields little-endian into an exact-size buffer and then run the same 16-bit-word
 * Fletcher-32 as the byte-array overload. Because the sums are cut to 16 or 8 bits, they are taken
 * modulo 2^16 or 2^8 rather than modulo 65535 or 255.
 */
#include <oca-dfu/checksumutils.h>

#include <QtEndian>

#include <array>
#include <cstring>

namespace oca_dfu {

namespace {

// Sums are kept in 32 bits and cut at the end: reduction modulo 2^16 and
// 2^8 commutes with the additions, which keeps the loops free of masking.
quint32 fletcher32(const uchar* bytes, qsizetype size)
{
    quint32 sum1 = 0;
    quint32 sum2 = 0;
    // Rounds the size down to an even count, so with an odd size the last byte never enters sum1.
    const qsizetype wordBytes = size & ~qsizetype(1);
    for (qsizetype i = 0; i < wordBytes; i += 2) {
        // Words are read low byte first: bytes 0x01, 0x02 add 0x0201.
        sum1 += quint32(bytes[i]) | (quint32(bytes[i + 1]) << 8);
        sum2 += sum1;
    }
    // An odd size still adds sum1 to sum2 once more, as a zero word would. For example, bytes
    // {0x01, 0x02, 0x03} give sum1 0x0201 and sum2 0x0402, so the result is 0x04020201.
    if (size & 1)
        sum2 += sum1;
    return ((sum2 & 0xFFFFu) << 16) | (sum1 & 0xFFFFu);
}

// Fills a fixed buffer of N bytes in write order. It checks no bounds while writing, so callers
// must write exactly N bytes, which fletcher32() asserts.
template <std::size_t N>
class LittleEndianWriter
{
public:
    void writeUInt32(quint32 value)
    {
        qToLittleEndian(value, m_bytes.data() + m_pos);
        m_pos += sizeof(value);
    }
    void writeInt32(qint32 value) { writeUInt32(quint32(value)); }
    void writeFloat(float value)
    {
        // Copies the float's bit pattern unchanged, so the checksum covers the exact stored bits
        // rather than a converted value.
        quint32 bits;
        static_assert(sizeof(bits) == sizeof(value));
        std::memcpy(&bits, &value, sizeof(bits));
        writeUInt32(bits);
    }

    quint32 fletcher32() const
    {
        Q_ASSERT(m_pos == N);
        return oca_dfu::fletcher32(m_bytes.data(), qsizetype(N));
    }

private:
    std::array<uchar, N> m_bytes{};
    std::size_t m_pos = 0;
};

} // namespace

quint32 ChecksumUtils::calcFletcher32(const QByteArray& data)
{
    return fletcher32(reinterpret_cast<const uchar*>(data.constData()), data.size());
}

quint16 ChecksumUtils::calcFletcher16(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
    const qsizetype size = data.size();
    quint32 sum1 = 0;
    quint32 sum2 = 0;
    for (qsizetype i = 0; i < size; ++i) {
        sum1 += bytes[i];
        sum2 += sum1;
    }
    // Single bytes this time, cut to 8 bits each: bytes {1, 2} give sum1 3 and sum2 4, so the
    // result is 0x0403.
    return quint16(((sum2 & 0xFFu) << 8) | (sum1 & 0xFFu));
}

quint32 ChecksumUtils::calcFletcher32(
    const std::tuple<unsigned int, int, float, float, float, unsigned int>& record)
{
    // Writes fields 0 to 4 in tuple order, filling the 20 bytes.
    LittleEndianWriter<20> writer;
    writer.writeUInt32(std::get<0>(record));
    writer.writeInt32(std::get<1>(record));
    writer.writeFloat(std::get<2>(record));
    writer.writeFloat(std::get<3>(record));
    writer.writeFloat(std::get<4>(record));
    return writer.fletcher32();
}

quint32 ChecksumUtils::calcFletcher32(
    const std::tuple<unsigned int, float, float, float, float, float, unsigned int>& record)
{
    // Writes fields 0 to 5 in tuple order, filling the 24 bytes.
    LittleEndianWriter<24> writer;
    writer.writeUInt32(std::get<0>(record));
    writer.writeFloat(std::get<1>(record));
    writer.writeFloat(std::get<2>(record));
    writer.writeFloat(std::get<3>(record));
    writer.writeFloat(std::get<4>(record));
    writer.writeFloat(std::get<5>(record));
    return writer.fletcher32();
}

} // namespace oca_dfu
