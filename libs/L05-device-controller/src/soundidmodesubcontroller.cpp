#include <L05-device-controller/soundidmodesubcontroller.h>

#include <L02-features-base/ibiquadssettings.h>

#include <futures/readyfuture.h>
#include <logging/log.h>

LOG_MODULE("SoundIdModeSubcontroller")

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
    featuresAvailable =
        pool && pool->hasFeature(DeviceFeatures::IBiquadsSettings::GetNames().constFirst());
}

SoundIdModeSubcontroller::~SoundIdModeSubcontroller() = default;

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
    d->currentProfile = profile;
}

QFuture<bool> SoundIdModeSubcontroller::applyCurrentProfile()
{
    return QtTools::createCanceledFuture<bool>();
}

QJsonValue SoundIdModeSubcontroller::pack()
{
    return QJsonValue();
}

QFuture<QStringList> SoundIdModeSubcontroller::unpack(const QJsonValue&)
{
    return QtTools::createReadyFuture(QStringList());
}

void SoundIdModeSubcontroller::applyLastSettings(const QJsonValue&) {}

void SoundIdModeSubcontroller::initialaizeProperty(bool fetch)
{
    initializeProperties([this, fetch]() {
        if (!fetch || !featuresAvailable)
            return;
        d->propertiesEnabled = true;
        // Only the outcome counts: the coefficients read are not kept.
        fetchProperty<DeviceFeatures::IBiquadsSettings, QVector<lumo_oca::BiquadDirect>>(
            &DeviceFeatures::IBiquadsSettings::getAllFiltersDirectCoeffs,
            {tesselLogModule, "Fetching biquads directional coeffs...",
             "Biquads directional coeffs fetched", "Biquads directional coeffs fetch failed!"},
            [](const QVector<lumo_oca::BiquadDirect>&) {});
    });
}
