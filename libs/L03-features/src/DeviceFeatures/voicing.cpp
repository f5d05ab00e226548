#include <L03-features/DeviceFeatures/voicing.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <futures/onfinished.h>
#include <futures/readyfuture.h>

#include <QList>

#include <array>
#include <optional>
#include <utility>

LOG_MODULE("DF_Voicing")

namespace DeviceFeatures {

namespace {

constexpr FeatureCommand::Texts getVoicingTexts{
    "Command: Get voicing", "Command: Get voicing. Reply got from oca lib", "Voicing::getVoicing"};
// The command line carries the option and is written apart.
constexpr FeatureCommand::Texts setVoicingTexts{
    nullptr, "Command: Set voicing. Reply got from oca lib", "Voicing::setVoicing"};

using Option = IVoicing::Option;

// Every conversion between the two enumerations goes through this table;
// SIZE and any other number have no pair.
constexpr std::array<std::pair<Option, lumo_oca::Voicing>, 3> voicingOptions{{
    {Option::Pure, lumo_oca::Voicing::Pure},
    {Option::Zel, lumo_oca::Voicing::ZEL},
    {Option::Ext, lumo_oca::Voicing::Ext},
}};

std::optional<lumo_oca::Voicing> toLoudspeaker(Option option)
{
    for (const auto& [application, loudspeaker] : voicingOptions) {
        if (application == option)
            return loudspeaker;
    }
    return std::nullopt;
}

std::optional<Option> toOption(lumo_oca::Voicing voicing)
{
    for (const auto& [application, loudspeaker] : voicingOptions) {
        if (loudspeaker == voicing)
            return application;
    }
    return std::nullopt;
}

} // namespace

class Voicing::Private
{
public:
    // A notification arrived while writes were pending and was held back.
    bool delayedNotification = false;
    std::optional<Option> lastEmittedOption;
    // The option of the latest write or, before any write, of the first read.
    std::optional<Option> targetOption;
    // One entry per write whose future has not finished; only whether it is
    // empty matters.
    QList<Option> writeQueue;
};

Voicing::Voicing(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IVoicing(wrapper, uid)
    , d(std::make_unique<Private>())
{
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, voicingChanged);
    connect(context.device, &lumo_oca::LumoDevice::voicingChanged, this,
            [this](lumo_oca::Voicing value) {
                LOG_VERB << "Notification: voicing changed to " << value;
                if (!d->writeQueue.isEmpty()) {
                    LOG_DEBUG << "Notification ignored because write queue isn't empty yet";
                    d->delayedNotification = true;
                    return;
                }

                const std::optional<Option> option = toOption(value);
                if (d->targetOption) {
                    if (option != d->targetOption) {
                        LOG_INFO << "Voicing has been changed to " << option;
                        LOG_INFO << "Returning to " << *d->targetOption;
                        // The write sets the target again and holds back
                        // notifications until it has finished.
                        setVoicing(*std::exchange(d->targetOption, std::nullopt));
                        return;
                    }
                } else if (!option) {
                    LOG_ERROR << "Unexpected Voicing value! " << value;
                    return;
                }

                if (d->lastEmittedOption != option) {
                    d->lastEmittedOption = option;
                    Q_EMIT voicingChanged(*option);
                }
            });
}

Voicing::~Voicing() = default;

QStringList Voicing::GetNames()
{
    return {QStringLiteral("IVoicing"), QStringLiteral("Voicing")};
}

QStringList Voicing::names() const
{
    return GetNames();
}

QFuture<IVoicing::Option> Voicing::getVoicing()
{
    const QFuture<lumo_oca::Voicing> reply = FEATURE_COMMAND(
        getVoicingTexts,
        [](lumo_oca::Voicing voicing) { return FeatureCommand::showResult(voicing); },
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getVoicing));
    // After the reply's own lines, so that a refused value reads as such.
    // The feature is the context: this goes with it.
    const Logging::Severity refusal =
        LoggedOcaCalls::severityFor(loggedOcaCallsContext(), Logging::Error);
    return QtTools::convertFuture(this, reply, [this, refusal](lumo_oca::Voicing value) {
        const std::optional<Option> option = toOption(value);
        if (!option) {
            LOG_STATEMENT(refusal) << "Received wrong value on getVoicing...";
            return option;
        }
        if (!d->targetOption)
            d->targetOption = option;
        return option;
    });
}

QFuture<bool> Voicing::setVoicing(Option option)
{
    LOG_VERB << "Command: Set voicing to " << option;
    const std::optional<lumo_oca::Voicing> value = toLoudspeaker(option);
    if (!value) {
        LOG_ERROR << "... wrong sending value";
        return QtTools::createCanceledFuture<bool>();
    }

    const lumo_oca::Voicing voicing = *value;
    // From a lambda, as every feature command makes its calls.
    const QFuture<oca::Response<std::monostate, oca::RequestError>> call = [&] {
        return LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setVoicing, voicing);
    }();
    const QFuture<bool> future = QtTools::convertFuture(
        this, call, [](const oca::Response<std::monostate, oca::RequestError>& response) {
            auto accepted = FeatureCommand::accepted;
            return FeatureCommand::convertReply(tesselLogModule, LOGGED_OCA_CALL_SITE,
                                                setVoicingTexts, response, accepted);
        });

    d->writeQueue.append(option);
    d->targetOption = option;
    // Whatever the outcome; never once the feature is gone.
    FutureTools::onFinished(future, this, [this](const std::optional<bool>&) {
        d->writeQueue.removeFirst();
        if (d->writeQueue.isEmpty())
            onEmptyQueue();
    });
    return future;
}

void Voicing::onEmptyQueue()
{
    LOG_DEBUG;
    if (!d->delayedNotification)
        return;
    d->delayedNotification = false;
    if (!d->targetOption || d->lastEmittedOption == d->targetOption)
        return;

    d->lastEmittedOption = d->targetOption;
    LOG_DEBUG << "Emitting delayed voicingChanged(" << *d->targetOption << ")";
    Q_EMIT voicingChanged(*d->targetOption);
}

} // namespace DeviceFeatures
