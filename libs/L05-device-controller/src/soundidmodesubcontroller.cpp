/*
 * Keeps the SoundID mode's single ChannelProfile (names, biquad coefficients, gain and delay) and
 * sends it to the loudspeaker. applyProfileImpl() runs a chain: set the profile flag to SoundID,
 * write all direct coefficients, have the cross-mode subcontroller apply them to the DSP, then, if
 * there are filters, write gain and then delay and record both in the cross-mode subcontroller.
 * setNewProfile() adopts a profile only after the whole chain is accepted and records the sending
 * state under ProfileId. unpack() and applyLastSettings() load a profile from JSON; unpack() sends
 * it only while the properties are enabled. ModeController turns propertiesEnabled off and on
 * around mode switches.
 */
#include <L05-device-controller/soundidmodesubcontroller.h>

#include <L02-features-base/ibiquadssettings.h>
#include <L02-features-base/idelay.h>
#include <L02-features-base/iinputgain.h>

#include <futures/chain.h>
#include <futures/futureconverter.h>
#include <futures/onfinished.h>
#include <futures/readyfuture.h>
#include <logging/log.h>
#include <serialisation/structio.h>

#include <exception>
#include <optional>

LOG_MODULE("SoundIdModeSubcontroller")

using DeviceFeatures::IBiquadsSettings;
using DeviceFeatures::IDelay;
using DeviceFeatures::IInputGain;

namespace {

// The sending state of the profile is kept under this property id.
constexpr int ProfileId = 0;

const char* const InconsistentRecordText =
    "SoundIdModeSubcontroller: inconsistency of the QJsonValue with the current data structure";

// A canceled step (empty) and a step answered false are both treated as refused.
bool accepted(const std::optional<bool>& written)
{
    return written && *written;
}

} // namespace

class SoundIdModeSubcontroller::Private
{
public:
    explicit Private(const UidType& uid)
        : uid(uid)
    {
    }

    ChannelProfile currentProfile;
    bool propertiesEnabled = false;
    const UidType uid;
};

SoundIdModeSubcontroller::SoundIdModeSubcontroller(
    const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
    const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool, const UidType& uid)
    : SubcontrollerBase(config, pool)
    , CrossModeFuncContainer(crossModeFunctions)
    , d(new Private(uid))
{
    // Only the biquads feature is checked here; gain and delay are looked up when used, and a
    // missing one cancels the chain at that step.
    featuresAvailable = pool && pool->hasFeature(IBiquadsSettings::GetNames().constFirst());
}

SoundIdModeSubcontroller::~SoundIdModeSubcontroller() = default;

QVariant SoundIdModeSubcontroller::profileName() const
{
    return featuresAvailable ? QVariant(d->currentProfile.profileName) : QVariant();
}

QVariant SoundIdModeSubcontroller::isChannel() const
{
    // A profile counts as a channel exactly when it has a non-empty channel name.
    return featuresAvailable ? QVariant(!d->currentProfile.channelName.isEmpty()) : QVariant();
}

QVariant SoundIdModeSubcontroller::channelName() const
{
    return featuresAvailable ? QVariant(d->currentProfile.channelName) : QVariant();
}

bool SoundIdModeSubcontroller::propertiesEnabled() const
{
    return d->propertiesEnabled;
}

void SoundIdModeSubcontroller::enableProperties()
{
    d->propertiesEnabled = true;
}

void SoundIdModeSubcontroller::disableProperties()
{
    d->propertiesEnabled = false;
}

void SoundIdModeSubcontroller::scheduleProfile(const ChannelProfile& profile)
{
    // The profile is stored and announced but not sent.
    d->currentProfile = profile;
    emitProfileChanged();
}

QFuture<bool> SoundIdModeSubcontroller::setNewProfile(const ChannelProfile& profile)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();

    const QFuture<bool> applied = applyProfileImpl(profile);
    FutureTools::onFinished(applied, this, [this, profile](const std::optional<bool>& outcome) {
        // The profile is adopted only if every step of the chain was accepted; otherwise the
        // previous one stays.
        if (accepted(outcome)) {
            d->currentProfile = profile;
            setSendingSuccessful(ProfileId);
        } else {
            LOG_ERROR << "Failed to apply biquads direct coeffs";
            setSendingError(ProfileId);
        }
        // Also after a failure, so that a view bound to the names reads the
        // unchanged ones again.
        emitProfileChanged();
    });
    return applied;
}

QFuture<bool> SoundIdModeSubcontroller::applyCurrentProfile()
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    // Used by ModeController during a switch; unlike setNewProfile(), it does not change the
    // sending state.
    return applyProfileImpl(d->currentProfile);
}

QFuture<bool> SoundIdModeSubcontroller::applyProfileImpl(const ChannelProfile& profile)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    // Gone with the pool, or never of its interface: nothing can be sent.
    const std::shared_ptr<IBiquadsSettings> biquads = feature<IBiquadsSettings>();
    if (!biquads)
        return QtTools::createCanceledFuture<bool>();

    // Every write waits for the one before; a refused one ends the sequence
    // without undoing what the loudspeaker already accepted.
    const QFuture<bool> flagSet = biquads->setFilterProfileFlag(IBiquadsSettings::SoundID);
    QFuture<bool> coefficientsSent =
        FutureTools::Chain<bool>(flagSet, this)
            .then([biquads, coefficients = profile.biquads](const std::optional<bool>& written) {
                if (!accepted(written)) {
                    LOG_ERROR << "Failed to set filter profile flag";
                    return QtTools::createCanceledFuture<bool>();
                }
                // An empty list resets the loudspeaker's SoundID filters.
                return biquads->setAllFiltersDirectCoeffs(coefficients);
            })
            .future();
    // The DSP apply receives the coefficients' future and so follows it.
    const QFuture<bool> dspApplied =
        crossModeFunctions()->applySentCoeffsToDSP(coefficientsSent, 0);
    // Without filters there is no channel: gain and delay stay as they are.
    if (profile.biquads.isEmpty())
        return dspApplied;

    // Only the numbers are captured, so the later steps do not depend on the profile object.
    const double gain = profile.gain;
    const double delay = profile.delay;
    return FutureTools::Chain<bool>(dspApplied, this)
        .then([this, gain](const std::optional<bool>& applied) {
            if (!accepted(applied))
                return QtTools::createCanceledFuture<bool>();
            const std::shared_ptr<IInputGain> inputGain = feature<IInputGain>();
            if (!inputGain)
                return QtTools::createCanceledFuture<bool>();
            return inputGain->setGain(gain);
        })
        .then([this, gain, delay](const std::optional<bool>& gainSet) {
            if (!accepted(gainSet))
                return QtTools::createCanceledFuture<bool>();
            // The cross-mode values are updated only after the loudspeaker has accepted each one.
            crossModeFunctions()->setGain_internal(gain);
            const std::shared_ptr<IDelay> signalDelay = feature<IDelay>();
            if (!signalDelay)
                return QtTools::createCanceledFuture<bool>();
            return signalDelay->setMillisecondDelay(delay);
        })
        .then([this, delay](const std::optional<bool>& delaySet) {
            if (!accepted(delaySet))
                return QtTools::createCanceledFuture<bool>();
            crossModeFunctions()->setDelay_internal(delay);
            // Set only at the end of a fully accepted chain.
            crossModeFunctions()->setNeedUpdateBiquads(true);
            return QtTools::createReadyFuture(true);
        })
        .future();
}

QJsonValue SoundIdModeSubcontroller::pack()
{
    if (!featuresAvailable)
        return QJsonValue();
    return StructIO::ssJsonSave(d->currentProfile, true);
}

QFuture<QStringList> SoundIdModeSubcontroller::unpack(const QJsonValue& json)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<QStringList>();

    ChannelProfile stored;
    try {
        StructIO::ssJsonLoad(json, stored, true);
    } catch (const std::exception&) {
        LOG_ERROR << InconsistentRecordText;
        // A record that does not parse is answered with a ready list holding the error text, not
        // with a canceled future.
        return QtTools::createReadyFuture(QStringList{QString::fromLatin1(InconsistentRecordText)});
    }

    // While a mode switch has the properties disabled, the profile is only stored, to be sent
    // later by applyCurrentProfile().
    if (!d->propertiesEnabled) {
        d->currentProfile = stored;
        emitProfileChanged();
        return QtTools::createReadyFuture(QStringList());
    }
    // A refused or canceled send becomes a single error text.
    return QtTools::convertFuture(this, setNewProfile(stored), [](bool applied) {
        return applied ? QStringList()
                       : QStringList{QStringLiteral("SoundID profile hasn't been set")};
    });
}

void SoundIdModeSubcontroller::applyLastSettings(const QJsonValue& json)
{
    if (!featuresAvailable)
        return;

    ChannelProfile stored;
    try {
        // A failed load is only logged: stored still replaces the current profile.
        StructIO::ssJsonLoad(json, stored, true);
    } catch (const std::exception&) {
        LOG_ERROR << InconsistentRecordText;
    }
    d->currentProfile = stored;
    emitProfileChanged();
}

void SoundIdModeSubcontroller::initialaizeProperty(bool fetch)
{
    // Without the filter bank there is nothing to be ready for.
    if (!featuresAvailable)
        return;
    // With fetch false, the work does nothing: propertiesEnabled keeps its value and nothing is
    // read.
    initializeProperties([this, fetch]() {
        if (!fetch)
            return;
        d->propertiesEnabled = true;
        // Only the outcome counts: the coefficients read are not kept.
        fetchProperty<IBiquadsSettings, QVector<lumo_oca::BiquadDirect>>(
            &IBiquadsSettings::getAllFiltersDirectCoeffs,
            {tesselLogModule, "Fetching biquads directional coeffs...",
             "Biquads directional coeffs fetched", "Biquads directional coeffs fetch failed!"},
            [](const QVector<lumo_oca::BiquadDirect>&) {});
    });
}

void SoundIdModeSubcontroller::emitProfileChanged()
{
    // All three are emitted together, because any change of the profile may change all three
    // values.
    Q_EMIT profileNameChanged();
    Q_EMIT channelNameChanged();
    Q_EMIT isChannelChanged();
}
