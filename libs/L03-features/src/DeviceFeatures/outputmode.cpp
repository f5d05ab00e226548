/*
 * Presents the loudspeaker's output mode to the application, both sides numbering the modes 1 to 5
 * so a valid mode crosses unchanged. Reads let FEATURE_COMMAND pass the raw device value through,
 * then check its range and log a stray number at a severity from the call context. Writes check
 * the range first and answer an out-of-range mode with a canceled future instead of a device call.
 * The change notification is forwarded without a check.
 */
#include <L03-features/DeviceFeatures/outputmode.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <futures/readyfuture.h>

#include <optional>

LOG_MODULE("DF_OutputMode")

namespace DeviceFeatures {

namespace {

constexpr FeatureCommand::Texts getModeTexts{"Command: Get output mode",
                                             "Command: Get output mode. Reply got from oca lib",
                                             "OutputMode::getOutputMode"};
constexpr FeatureCommand::Texts setModeTexts{"Command: Set output mode",
                                             "Command: Set output mode. Reply got from oca lib",
                                             "OutputMode::setOutputMode"};

using Mode = IOutputMode::Mode;

// Normal (1) to Mute (5) on both sides; 0 wraps around to the top.
constexpr quint32 modeCount = 5;

// Subtracting 1 in unsigned arithmetic folds both ends into one test: mode 0 gives 4294967295 and
// is refused, mode 5 gives 4 and passes, mode 6 gives 5 and is refused.
std::optional<lumo_oca::OutputMode> toLoudspeaker(Mode mode)
{
    if (quint32(mode) - 1u >= modeCount)
        return std::nullopt;
    // No table is needed: the accepted number is sent as it is.
    return lumo_oca::OutputMode(quint16(mode));
}

std::optional<Mode> toApplication(lumo_oca::OutputMode mode)
{
    // The outer cast keeps the wrap inside 16 bits: mode 0 becomes 65535, well past modeCount.
    if (quint16(quint16(mode) - 1u) >= modeCount)
        return std::nullopt;
    return Mode(quint16(mode));
}

} // namespace

OutputMode::OutputMode(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IOutputMode(wrapper, uid)
{
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, outputModeChanged);
    connect(context.device, &lumo_oca::LumoDevice::outputModeChanged, this,
            [this](lumo_oca::OutputMode mode) {
                LOG_VERB << "Notification: output mode changed";
                // Unchecked: the users of the signal cope with any number.
                Q_EMIT outputModeChanged(Mode(quint16(mode)));
            });
}

OutputMode::~OutputMode() = default;

QStringList OutputMode::GetNames()
{
    return {QStringLiteral("IOutputMode"), QStringLiteral("OutputMode")};
}

QStringList OutputMode::names() const
{
    return GetNames();
}

QFuture<IOutputMode::Mode> OutputMode::getOutputMode()
{
    // The identity converter keeps the raw number so the range check below sees it.
    const QFuture<lumo_oca::OutputMode> reply = FEATURE_COMMAND(
        getModeTexts, [](lumo_oca::OutputMode mode) { return mode; },
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getOutputMode));
    // After the reply's own lines, so that a refused value reads as such.
    const Logging::Severity refusal =
        LoggedOcaCalls::severityFor(loggedOcaCallsContext(), Logging::Error);
    return QtTools::convertFuture(this, reply, [refusal](lumo_oca::OutputMode value) {
        const std::optional<Mode> mode = toApplication(value);
        if (!mode)
            LOG_STATEMENT(refusal) << "Received wrong value on getOutputMode...";
        return mode;
    });
}

QFuture<bool> OutputMode::setOutputMode(Mode mode)
{
    const std::optional<lumo_oca::OutputMode> value = toLoudspeaker(mode);
    if (!value) {
        // Such a number can come from stored settings or a relayed
        // notification: refused, not fatal.
        LOG_VERB << setModeTexts.command;
        LOG_CRITICAL << "... wrong sending value";
        // The device is never contacted for an out-of-range mode.
        return QtTools::createCanceledFuture<bool>();
    }
    const lumo_oca::OutputMode outputMode = *value;
    return FEATURE_COMMAND(
        setModeTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setOutputMode, outputMode));
}

} // namespace DeviceFeatures
