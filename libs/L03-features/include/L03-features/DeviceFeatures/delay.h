#pragma once

#include <L02-features-base/idelay.h>

namespace DeviceFeatures {

// The signal delay of one loudspeaker, read and written in milliseconds.
// The loudspeaker counts in steps of 0.1 ms within 0..100; a write is
// truncated to a step and kept within that range.
class Delay : public IDelay
{
    Q_OBJECT

public:
    Delay(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~Delay() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<double> getMillisecondDelay() override;
    // true once the loudspeaker accepted it; never false.
    QFuture<bool> setMillisecondDelay(double delay) override;
};

} // namespace DeviceFeatures
