#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <lumo-oca/lumotypes.h>
#include <serialisation/structio.h>

#include <QFuture>
#include <QMetaType>
#include <QVector>

namespace IBiquadsSettingsData {

// A band's filter type. Other stands for every filter type of the
// loudspeaker without a value of its own (band pass, notch, all pass,
// bypass and the rest).
enum FilterTypes : qint32 {
    LowShelf = 0,
    Peak = 1,
    HighShelf = 2,
    HighPass = 3,
    LowPass = 4,
    Other = 5,
};

// One band of the parametric equaliser as the application works with it.
// Stored as JSON under the field names.
struct BandParameter
{
    // 0..5, also the loudspeaker's biquad index.
    qint32 index = 0;
    // A disabled band goes to the loudspeaker as a bypassed filter.
    bool enabled = false;
    FilterTypes type = LowShelf;
    // Hz.
    quint32 f = 0;
    // dB.
    float g = 0.0f;
    float q = 0.0f;

    // Where a band has no frequency: octaves from 50 Hz, band 0, to 1600 Hz,
    // band 5. An index outside 0..5 takes the nearer end.
    static quint32 defaultF(int index)
    {
        constexpr quint32 frequencies[] = {50, 100, 200, 400, 800, 1600};
        return frequencies[index < 0 ? 0 : (index > 5 ? 5 : index)];
    }

    // Where a band has no Q: 1 for the shelves and the pass filters, 4 for
    // the others, values outside the types included.
    static float defaultQ(FilterTypes type)
    {
        switch (type) {
        case LowShelf:
        case HighShelf:
        case HighPass:
        case LowPass:
            return 1.0f;
        case Peak:
        case Other:
            break;
        }
        return 4.0f;
    }

    static constexpr auto ssFields()
    {
        return StructIO::fields(
            StructIO::field("index", &BandParameter::index),
            StructIO::field("enabled", &BandParameter::enabled),
            StructIO::field("type", &BandParameter::type), StructIO::field("f", &BandParameter::f),
            StructIO::field("g", &BandParameter::g), StructIO::field("q", &BandParameter::q));
    }
};

} // namespace IBiquadsSettingsData

Q_DECLARE_METATYPE(IBiquadsSettingsData::BandParameter)

namespace DeviceFeatures {

// The loudspeaker's six-band biquad filter bank and the flag saying which
// filter set it holds.
class IBiquadsSettings : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    using BandParameter = IBiquadsSettingsData::BandParameter;

    // The user's parametric bands, or a room-calibration profile.
    enum ProfileFlag : qint32 {
        Advance = 1,
        SoundID = 2,
    };
    Q_ENUM(ProfileFlag)

    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    static QStringList GetNames() { return {QStringLiteral("IBiquadsSettings")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<BandParameter> getFilterMetaCoeffs(int index) = 0;
    virtual QFuture<lumo_oca::BiquadDirect> getFilterDirectCoeffs(int index) = 0;
    // In band order.
    virtual QFuture<QVector<lumo_oca::BiquadDirect>> getAllFiltersDirectCoeffs() = 0;
    // The loudspeaker saves, restores or resets its filter set.
    virtual QFuture<bool> storeFiltersCoeffs() = 0;
    virtual QFuture<bool> restoreFiltersCoeffs() = 0;
    virtual QFuture<bool> resetFiltersCoeffs() = 0;
    // The loudspeaker applies what was sent before; band is passed on as it
    // is (the band after one band, 0 after a whole set).
    virtual QFuture<bool> applySentCoeffsToDSP(int band) = 0;
    virtual QFuture<ProfileFlag> getFilterProfileFlag() = 0;
    virtual QFuture<bool> setFilterProfileFlag(ProfileFlag flag) = 0;

    // The band written is param.index.
    QFuture<bool> setFilterMetaCoeffs(const BandParameter& param)
    {
        return setFilterMetaCoeffsImpl(param);
    }
    // Band by band.
    QFuture<bool> setAllFiltersDirectCoeffs(const QVector<lumo_oca::BiquadDirect>& coeffs)
    {
        return setAllFiltersDirectCoeffsImpl(coeffs);
    }

protected:
    virtual QFuture<bool> setFilterMetaCoeffsImpl(const BandParameter& param) = 0;
    virtual QFuture<bool> setAllFiltersDirectCoeffsImpl(
        const QVector<lumo_oca::BiquadDirect>& coeffs) = 0;

Q_SIGNALS:
    void filterMetaCoeffsChanged(const IBiquadsSettingsData::BandParameter& param);
    void filterMetaCoeffsSetterDone(const IBiquadsSettingsData::BandParameter& param);
    void filterProfileFlagChanged(DeviceFeatures::IBiquadsSettings::ProfileFlag flag);
};

} // namespace DeviceFeatures
