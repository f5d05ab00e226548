#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/idelay.h>

#include <chrono>

namespace EmDeviceFeatures {

class EmSettings;

// The delay of an emulated loudspeaker, 2.0 ms until one is written.
//
// During its start-up phase, which imitates a loudspeaker still busy after
// connecting, no read is answered at once and each takes 700 to 1499 ms.
class EmDelay : public DeviceFeatures::IDelay, public EmFeaturesBase
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds StartupPhase{10000};

    // A start-up phase of zero leaves it out.
    EmDelay(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
            const std::shared_ptr<EmSettings>& settings,
            std::chrono::milliseconds startupPhase = StartupPhase);
    ~EmDelay() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<double> getMillisecondDelay() override;
    QFuture<bool> setMillisecondDelay(double delay) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
