#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/iinputgain.h>

namespace EmDeviceFeatures {

class EmSettings;

// The input gain of an emulated loudspeaker in dB, -20.0 until one is written.
class EmInputGain : public DeviceFeatures::IInputGain, public EmFeaturesBase
{
    Q_OBJECT

public:
    EmInputGain(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                const std::shared_ptr<EmSettings>& settings);
    ~EmInputGain() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<double> getGain() override;
    QFuture<bool> setGain(double gain) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
