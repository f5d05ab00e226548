#pragma once

#include <L02-features-base/iinputgain.h>

namespace DeviceFeatures {

// The input gain of one loudspeaker in dB. The loudspeaker counts in half
// decibels from -60 dB to +12 dB: a write is rounded to a half decibel and
// kept within that range, so every gain read back is such a step.
class InputGain : public IInputGain
{
    Q_OBJECT

public:
    InputGain(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~InputGain() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<double> getGain() override;
    // true once the loudspeaker accepted the rounded gain; never false. Not
    // a number sends 0 dB.
    QFuture<bool> setGain(double gain) override;
};

} // namespace DeviceFeatures
