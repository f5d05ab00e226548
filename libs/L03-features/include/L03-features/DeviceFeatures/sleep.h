#pragma once

#include <L02-features-base/isleep.h>

namespace DeviceFeatures {

// Whether one loudspeaker sleeps (true) or operates normally.
class Sleep : public ISleep
{
    Q_OBJECT

public:
    Sleep(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~Sleep() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<bool> getSleepState() override;
    // true once the loudspeaker accepted it; never false.
    QFuture<bool> setSleepState(bool sleepState) override;
};

} // namespace DeviceFeatures
