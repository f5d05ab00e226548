#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/ioutputmode.h>

namespace EmDeviceFeatures {

class EmSettings;

// The output mode of an emulated loudspeaker, Normal until one is written.
// Any number is taken and answered as it is.
class EmOutputMode : public DeviceFeatures::IOutputMode, public EmFeaturesBase
{
    Q_OBJECT

public:
    EmOutputMode(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                 const std::shared_ptr<EmSettings>& settings);
    ~EmOutputMode() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<Mode> getOutputMode() override;
    QFuture<bool> setOutputMode(Mode mode) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
