/*
 * Maps the application's input selection to the loudspeaker's and back through two constant tables
 * indexed by enum number. Reads let FEATURE_COMMAND pass the raw device value through and log it,
 * then convert it; a number with no table entry becomes an empty optional and is logged at a
 * severity taken from the call context. Writes refuse an input with no entry locally, with a
 * canceled future and no device call. Notifications with no entry are logged as errors and not
 * re-emitted, so inputChanged only carries values of the application's enum.
 */
#include <L03-features/DeviceFeatures/inputselection.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <futures/readyfuture.h>

#include <array>
#include <optional>

LOG_MODULE("DF_InputSelection")

namespace DeviceFeatures {

namespace {

constexpr FeatureCommand::Texts getInputTexts{"Command: Get input",
                                              "Command: Get input. Reply got from oca lib",
                                              "InputSelection::getSelectedInput"};
constexpr FeatureCommand::Texts selectInputTexts{
    "Command: Set selected input", "Command: Set selected input. Reply got from oca lib",
    "InputSelection::selectInput"};

using Input = IInputSelection::Input;

// One correspondence, read both ways: the analogue inputs change places,
// the digital ones keep their numbers.
constexpr std::array<lumo_oca::Input, 5> loudspeakerInputs{
    lumo_oca::Input::AnalogueXLR, lumo_oca::Input::AnalogueRCA, lumo_oca::Input::AES3Left,
    lumo_oca::Input::AES3Right, lumo_oca::Input::AES3Sum};
// Each table is indexed by the other side's number: loudspeakerInputs by the application's Input,
// applicationInputs by the loudspeaker's, so the two must be changed together for a value read
// back to match the one set.
constexpr std::array<Input, 5> applicationInputs{Input::RCA, Input::XLR, Input::AES3Left,
                                                 Input::AES3Right, Input::AES3Sum};

// Negative numbers, taken as unsigned, fall outside as well.
std::optional<lumo_oca::Input> toLoudspeaker(Input input)
{
    // Only 0 to 4 index the table; 5 and above give no value.
    const auto index = quint32(input);
    if (index >= loudspeakerInputs.size())
        return std::nullopt;
    return loudspeakerInputs[index];
}

std::optional<Input> toApplication(lumo_oca::Input input)
{
    // As in toLoudspeaker, only 0 to 4 map; any higher number gives no value.
    const auto index = quint16(input);
    if (index >= applicationInputs.size())
        return std::nullopt;
    return applicationInputs[index];
}

} // namespace

InputSelection::InputSelection(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IInputSelection(wrapper, uid)
{
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, selectedInputChanged);
    connect(context.device, &lumo_oca::LumoDevice::selectedInputChanged, this,
            [this](lumo_oca::Input value) {
                LOG_VERB << "Notification: input selection changed";
                // A number the table lacks stops here with an error line, so listeners never see
                // it.
                const std::optional<Input> input = toApplication(value);
                if (!input) {
                    LOG_ERROR << "Unexpect value received!";
                    return;
                }
                Q_EMIT inputChanged(*input);
            });
}

InputSelection::~InputSelection() = default;

QStringList InputSelection::GetNames()
{
    return {QStringLiteral("IInputSelection"), QStringLiteral("InputSelection")};
}

QStringList InputSelection::names() const
{
    return GetNames();
}

QFuture<IInputSelection::Input> InputSelection::getSelectedInput()
{
    // The identity converter leaves the device's raw value in the future, so the mapping below
    // sees every reply, including unmapped ones.
    const QFuture<lumo_oca::Input> reply = FEATURE_COMMAND(
        getInputTexts, [](lumo_oca::Input input) { return input; },
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getSelectedInput));
    // After the reply's own lines, so that a refused value reads as such.
    const Logging::Severity refusal =
        LoggedOcaCalls::severityFor(loggedOcaCallsContext(), Logging::Error);
    // The conversion is tied to this object as its context; an empty optional marks a value with
    // no application counterpart.
    return QtTools::convertFuture(this, reply, [refusal](lumo_oca::Input value) {
        const std::optional<Input> input = toApplication(value);
        if (!input)
            LOG_STATEMENT(refusal) << "Received wrong value on getSelectedInput...";
        return input;
    });
}

QFuture<bool> InputSelection::selectInput(Input input)
{
    const std::optional<lumo_oca::Input> value = toLoudspeaker(input);
    if (!value) {
        // Such a number can come from stored settings: refused, not fatal.
        LOG_VERB << selectInputTexts.command;
        LOG_CRITICAL << "... wrong sending value";
        // The device is never contacted for such an input.
        return QtTools::createCanceledFuture<bool>();
    }
    const lumo_oca::Input selected = *value;
    return FEATURE_COMMAND(selectInputTexts, FeatureCommand::accepted,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), selectInput, selected));
}

} // namespace DeviceFeatures
