/*
 * Presents the loudspeaker's input gain to the application as a double in decibels, while the
 * device's calls and its notification carry lumo_oca::InputGain. Reads and writes go through
 * FEATURE_COMMAND around a logged, retried call, which takes the converter or
 * FeatureCommand::accepted for the reply. The device's change notification is relayed as
 * gainChanged after the same conversion as a read, so a listener and getGain report a value the
 * same way.
 */
#include <L03-features/DeviceFeatures/inputgain.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <algorithm>
#include <limits>

LOG_MODULE("DF_LevelControl")

namespace DeviceFeatures {

namespace {

constexpr FeatureCommand::Texts getGainTexts{"Command: Get input level",
                                             "Command: Get input level. Reply got from oca lib",
                                             "InputGain::getGain"};
constexpr FeatureCommand::Texts setGainTexts{"Command: Set input level",
                                             "Command: Set input level. Reply got from oca lib",
                                             "InputGain::setGain"};

// The gain passes through float on its way to double, so a read never carries more than single
// precision.
double toDecibels(const lumo_oca::InputGain& gain)
{
    return double(static_cast<float>(gain));
}

// Narrowed to single precision first; a finite gain beyond the float range
// saturates instead of overflowing the conversion. NaN stays NaN.
lumo_oca::InputGain toInputGain(double decibels)
{
    constexpr double largest = std::numeric_limits<float>::max();
    return lumo_oca::InputGain(float(std::clamp(decibels, -largest, largest)));
}

} // namespace

InputGain::InputGain(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IInputGain(wrapper, uid)
{
    // One context serves both the logging connection and the relay, so both listen to the same
    // device object.
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, inputGainChanged);
    connect(context.device, &lumo_oca::LumoDevice::inputGainChanged, this,
            [this](lumo_oca::InputGain gain) {
                LOG_VERB << "Notification: input gain changed";
                Q_EMIT gainChanged(toDecibels(gain));
            });
}

InputGain::~InputGain() = default;

QStringList InputGain::GetNames()
{
    return {QStringLiteral("IInputGain"), QStringLiteral("InputGain")};
}

QStringList InputGain::names() const
{
    return GetNames();
}

QFuture<double> InputGain::getGain()
{
    return FEATURE_COMMAND(getGainTexts, toDecibels,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getInputGain));
}

QFuture<bool> InputGain::setGain(double gain)
{
    // Converted before the call, so what goes out is the clamped float: 1e40 is sent as the float
    // maximum, about 3.4e38.
    const lumo_oca::InputGain inputGain = toInputGain(gain);
    return FEATURE_COMMAND(
        setGainTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setInputGain, inputGain));
}

} // namespace DeviceFeatures
