#pragma once

#include <L01-base-types/uidtype.h>

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace EmDeviceFeatures {

class EmSettings;

// What every emulated feature shares: its stored value, and the choice
// whether a read is answered at once or after a delay.
//
// A mix-in, the second base of every emulated feature after its interface.
class EmFeaturesBase
{
public:
    // Uniform 64-bit numbers; the process-wide QRandomGenerator64 unless
    // replaced, so that tests can decide the answers' timing.
    using RandomSource = std::function<quint64()>;

    EmFeaturesBase();
    // An empty pointer makes a settings store of the feature's own.
    explicit EmFeaturesBase(const std::shared_ptr<EmSettings>& settings);
    // For a feature that keeps its value: the store then holds it under
    // featureName of the device uid.
    EmFeaturesBase(const std::shared_ptr<EmSettings>& settings, const UidType& uid,
                   const QString& featureName);
    EmFeaturesBase(const EmFeaturesBase&) = delete;
    EmFeaturesBase& operator=(const EmFeaturesBase&) = delete;

    const std::shared_ptr<EmSettings>& settings();
    std::shared_ptr<const EmSettings> settings() const;

    // True with an even chance: one draw below one half.
    bool immediateAnswer() const;
    // One draw as a number in [0, 1): its top 53 bits times 2^-53.
    double randomUnit() const;

    void setRandomSource(RandomSource source);

protected:
    // Destroyed only through the feature it is part of.
    ~EmFeaturesBase();

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace EmDeviceFeatures
