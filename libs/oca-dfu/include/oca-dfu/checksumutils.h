#pragma once

#include <QByteArray>

#include <tuple>

namespace oca_dfu {

// Fletcher sums as the loudspeaker computes them: plain wrap-around
// arithmetic (modulo 65536 and 256), not the textbook moduli 65535 and 255.
class ChecksumUtils
{
public:
    ChecksumUtils() = delete;

    // Bytes taken as little-endian 16-bit words; an odd trailing byte is
    // read as the word 0, so its value does not count.
    static quint32 calcFletcher32(const QByteArray& data);
    static quint16 calcFletcher16(const QByteArray& data);

    // Biquad records: (index, type, frequency, q, gain, checksum slot) and
    // (index, five coefficients, checksum slot). The fields but the checksum
    // slot are summed in little-endian order, floats in single precision.
    static quint32 calcFletcher32(
        const std::tuple<unsigned int, int, float, float, float, unsigned int>& record);
    static quint32 calcFletcher32(
        const std::tuple<unsigned int, float, float, float, float, float, unsigned int>& record);
};

} // namespace oca_dfu
