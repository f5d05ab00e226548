/*
 * Presents the loudspeaker's sleep state as a bool: true only for Sleeping, false for any other
 * state. Reads, the change notification and writes all use this one mapping, so sleepStateChanged
 * and getSleepState agree on what they report. FEATURE_COMMAND wraps each logged, retried call
 * with its texts and converter.
 */
#include <L03-features/DeviceFeatures/sleep.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

LOG_MODULE("DF_Sleep")

namespace DeviceFeatures {

namespace {

constexpr FeatureCommand::Texts getSleepTexts{"Command: Get Sleep state",
                                              "Command: Get Sleep state. Reply got from oca lib",
                                              "Sleep::getSleepState"};
constexpr FeatureCommand::Texts setSleepTexts{"Command: Set SleepState",
                                              "Command: Set SleepState. Reply got from oca lib",
                                              "Sleep::setSleepState"};

// Only Sleeping means asleep: a number without a key reads as awake.
bool isSleeping(lumo_oca::SleepState state)
{
    return state == lumo_oca::SleepState::Sleeping;
}

} // namespace

Sleep::Sleep(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : ISleep(wrapper, uid)
{
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, sleepStateChanged);
    connect(context.device, &lumo_oca::LumoDevice::sleepStateChanged, this,
            [this](lumo_oca::SleepState state) {
                LOG_VERB << "Notification: SleepState changed";
                // The same mapping as getSleepState, so a notification and a read of one state
                // give the same bool.
                Q_EMIT sleepStateChanged(isSleeping(state));
            });
}

Sleep::~Sleep() = default;

QStringList Sleep::GetNames()
{
    return {QStringLiteral("ISleep"), QStringLiteral("Sleep")};
}

QStringList Sleep::names() const
{
    return GetNames();
}

QFuture<bool> Sleep::getSleepState()
{
    return FEATURE_COMMAND(getSleepTexts, isSleeping,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getSleepState));
}

QFuture<bool> Sleep::setSleepState(bool sleepState)
{
    // Writing false always sends NormalOperation, so a device in any other non-sleeping state is
    // moved to it; e.g. true sends Sleeping and a later read gives true.
    const lumo_oca::SleepState state =
        sleepState ? lumo_oca::SleepState::Sleeping : lumo_oca::SleepState::NormalOperation;
    return FEATURE_COMMAND(setSleepTexts, FeatureCommand::accepted,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setSleepState, state));
}

} // namespace DeviceFeatures
