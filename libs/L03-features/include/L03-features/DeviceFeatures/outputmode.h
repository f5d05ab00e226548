#pragma once

#include <L02-features-base/ioutputmode.h>

namespace DeviceFeatures {

// The output mode of one loudspeaker; both sides use the same numbers.
// Reads and writes accept only Normal to Mute; the loudspeaker's
// notifications are relayed as they come, whatever the number.
class OutputMode : public IOutputMode
{
    Q_OBJECT

public:
    OutputMode(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid);
    ~OutputMode() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<Mode> getOutputMode() override;
    // true once the loudspeaker accepted it; never false. A number outside
    // Normal..Mute is logged, not sent, and cancels the future.
    QFuture<bool> setOutputMode(Mode mode) override;
};

} // namespace DeviceFeatures
