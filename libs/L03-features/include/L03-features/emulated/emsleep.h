/*
 * Declares the sleep feature of the emulated device. It implements the sleep interface over the
 * emulated feature base, is built from a wrapper, a uid and shared settings, and keeps its state
 * behind a constant owning pointer to a private object.
 */
#pragma once

#include <L03-features/emulated/emfeaturesbase.h>

#include <L02-features-base/isleep.h>

namespace EmDeviceFeatures {

class EmSettings;

// The sleep state of an emulated loudspeaker, awake until written.
class EmSleep : public DeviceFeatures::ISleep, public EmFeaturesBase
{
    Q_OBJECT

public:
    EmSleep(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
            const std::shared_ptr<EmSettings>& settings);
    ~EmSleep() override;

    static QStringList GetNames();
    QStringList names() const override;

    QFuture<bool> getSleepState() override;
    QFuture<bool> setSleepState(bool sleepState) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
