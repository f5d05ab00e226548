#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/ibiquadssettings.h>

#include <QVector>

namespace EmDeviceFeatures {

class EmSettings;

// The filter bank of an emulated loudspeaker: six working bands and a list
// of direct coefficient sets, a persisted copy of both that store and
// restore exchange with the working ones, and the profile flag. Bands and
// direct sets are independent; no coefficient is computed from a band.
//
// All of it is stored as one hashed, versioned JSON record.
class EmBiquadsSettings : public DeviceFeatures::IBiquadsSettings, public EmFeaturesBase
{
    Q_OBJECT

public:
    // Six bands, band1 at position 0; each defaults to its default band.
    struct Bands
    {
        BandParameter band1 = defaultBand(0);
        BandParameter band2 = defaultBand(1);
        BandParameter band3 = defaultBand(2);
        BandParameter band4 = defaultBand(3);
        BandParameter band5 = defaultBand(4);
        BandParameter band6 = defaultBand(5);

        static constexpr int Count = 6;

        // position must lie in 0..5.
        BandParameter& at(int position);
        const BandParameter& at(int position) const;

        static constexpr auto ssFields()
        {
            return StructIO::fields(
                StructIO::field("band1", &Bands::band1), StructIO::field("band2", &Bands::band2),
                StructIO::field("band3", &Bands::band3), StructIO::field("band4", &Bands::band4),
                StructIO::field("band5", &Bands::band5), StructIO::field("band6", &Bands::band6));
        }
    };

    struct StoredState
    {
        ProfileFlag flag = Advance;
        Bands bands;
        QVector<lumo_oca::BiquadDirect> directCoeffs = defaultDirectCoeffs();
        Bands bandsPersist;
        QVector<lumo_oca::BiquadDirect> directCoeffsPersist = defaultDirectCoeffs();
    };

    // A disabled peaking band at the position's default frequency and Q.
    static BandParameter defaultBand(int position);
    // Twenty sets of fixed coefficients, indexed 0 to 19.
    static QVector<lumo_oca::BiquadDirect> defaultDirectCoeffs();

    EmBiquadsSettings(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                      const std::shared_ptr<EmSettings>& settings);
    ~EmBiquadsSettings() override;

    static QStringList GetNames();
    QStringList names() const override;

    // A position outside 0..5, or outside the working list, is refused with
    // a canceled future.
    QFuture<BandParameter> getFilterMetaCoeffs(int position) override;
    QFuture<lumo_oca::BiquadDirect> getFilterDirectCoeffs(int position) override;
    QFuture<QVector<lumo_oca::BiquadDirect>> getAllFiltersDirectCoeffs() override;
    QFuture<bool> storeFiltersCoeffs() override;
    QFuture<bool> restoreFiltersCoeffs() override;
    QFuture<bool> resetFiltersCoeffs() override;
    QFuture<bool> applySentCoeffsToDSP(int band) override;
    QFuture<ProfileFlag> getFilterProfileFlag() override;
    QFuture<bool> setFilterProfileFlag(ProfileFlag flag) override;

    // Reports the six working bands as changed, in order.
    void notifyAllCoeffsChanged();

    void save();
    // Takes the stored record and reports the flag and the six bands as
    // changed. Nothing stored changes nothing; a damaged record is logged
    // and left as it is, the defaults standing. Run by the constructor.
    void load();

protected:
    // Applied at once. A band whose index lies outside 0..5 is refused with
    // a canceled future.
    QFuture<bool> setFilterMetaCoeffsImpl(const BandParameter& band) override;
    // Applied after a delay, and not stored until something else is. Each
    // set replaces the working set at the position its index names; a list
    // with an index outside the working list is refused whole with a
    // canceled future.
    QFuture<bool> setAllFiltersDirectCoeffsImpl(
        const QVector<lumo_oca::BiquadDirect>& sets) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
