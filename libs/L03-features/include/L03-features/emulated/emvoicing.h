#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/ivoicing.h>

namespace EmDeviceFeatures {

class EmSettings;

// The voicing of an emulated loudspeaker, Pure until one is written.
// Any number is taken and answered as it is.
class EmVoicing : public DeviceFeatures::IVoicing, public EmFeaturesBase
{
    Q_OBJECT

public:
    EmVoicing(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
              const std::shared_ptr<EmSettings>& settings);
    ~EmVoicing() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<Option> getVoicing() override;
    QFuture<bool> setVoicing(Option option) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
