// Band records of any index, type and float bits through the conversions
// between the equaliser's bands and the loudspeaker's biquads: a band sent
// and read back, and a biquad as received. No undefined behaviour, and what
// is read back is a band of one of the six types without NaN.

#include <L03-features/DeviceFeatures/biquadssettings.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using DeviceFeatures::BiquadsSettings;
using IBiquadsSettingsData::BandParameter;

class Input
{
public:
    Input(const uint8_t* data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    template <typename T>
    T take()
    {
        T value{};
        unsigned char bytes[sizeof(T)] = {};
        for (unsigned char& byte : bytes)
            byte = m_position < m_size ? m_data[m_position++] : 0;
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_position = 0;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void checkRead(const BandParameter& band)
{
    check(band.type >= IBiquadsSettingsData::LowShelf && band.type <= IBiquadsSettingsData::Other);
    check(!std::isnan(band.g));
    check(!std::isnan(band.q));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input input(data, size);

    BandParameter band;
    band.index = input.take<qint32>();
    band.enabled = (input.take<quint8>() & 1) != 0;
    band.type = static_cast<IBiquadsSettingsData::FilterTypes>(input.take<qint32>());
    band.f = input.take<quint32>();
    band.g = input.take<float>();
    band.q = input.take<float>();

    const lumo_oca::BiquadMeta sent = BiquadsSettings::toBiquadMeta(band);
    const BandParameter readBack = BiquadsSettings::toBandParameter(sent);
    checkRead(readBack);
    check(readBack.index == band.index);
    // Only the five filter types of an enabled band reach the loudspeaker.
    const bool filtered = band.enabled && band.type >= IBiquadsSettingsData::LowShelf &&
        band.type < IBiquadsSettingsData::Other;
    check(readBack.enabled == filtered);
    if (filtered)
        check(readBack.type == band.type);

    lumo_oca::BiquadMeta received;
    received.index = input.take<quint32>();
    received.type = static_cast<lumo_oca::BiquadType>(input.take<qint32>());
    received.frequency = input.take<float>();
    received.q = input.take<float>();
    received.gain = input.take<float>();
    checkRead(BiquadsSettings::toBandParameter(received));

    BandParameter::defaultF(band.index);
    check(BandParameter::defaultQ(band.type) > 0.0f);
    return 0;
}
