#pragma once

#include <L02-features-base/ibiquadssettings.h>

namespace DeviceFeatures {

// One loudspeaker's biquad filter bank: the six bands of the parametric
// equaliser, the profile flag, the bank's store, restore, reset and apply,
// and the twenty filters in normalised direct form. Nothing is cached:
// every read asks the loudspeaker, and a band or flag change reaches the
// change signals only through the loudspeaker's notification.
//
// A record whose checksum failed on the way in is no reading: an attempt
// answered with it is retried like a failed one.
class BiquadsSettings : public IBiquadsSettings
{
    Q_OBJECT

public:
    BiquadsSettings(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~BiquadsSettings() override;

    static QStringList GetNames();
    QStringList names() const override;

    // A disabled band, or one without a filter of its own, goes out as
    // Bypass, with its frequency, Q and gain.
    static lumo_oca::BiquadMeta toBiquadMeta(const BandParameter& band);
    // NaN fields take the band's defaults; a frequency outside the 32-bit
    // range is held at its nearer end.
    static BandParameter toBandParameter(const lumo_oca::BiquadMeta& biquad);

    // The index goes out as it is, negative ones as their 32-bit pattern.
    QFuture<BandParameter> getFilterMetaCoeffs(int index) override;
    QFuture<lumo_oca::BiquadDirect> getFilterDirectCoeffs(int index) override;
    // Filters 0..19 read at once; canceled when any of them failed.
    QFuture<QVector<lumo_oca::BiquadDirect>> getAllFiltersDirectCoeffs() override;
    QFuture<bool> storeFiltersCoeffs() override;
    QFuture<bool> restoreFiltersCoeffs() override;
    QFuture<bool> resetFiltersCoeffs() override;
    QFuture<bool> applySentCoeffsToDSP(int band) override;
    QFuture<ProfileFlag> getFilterProfileFlag() override;
    QFuture<bool> setFilterProfileFlag(ProfileFlag flag) override;

protected:
    QFuture<bool> setFilterMetaCoeffsImpl(const BandParameter& param) override;
    // Every element at once, in order, unchecked; an empty vector resets the
    // whole bank instead.
    QFuture<bool> setAllFiltersDirectCoeffsImpl(
        const QVector<lumo_oca::BiquadDirect>& coeffs) override;
};

} // namespace DeviceFeatures
