/*
 * Mirrors the device's sleep state as a QVariant property for a pool that offers ISleep. Changes
 * are sent through the base class's whenSent, and device reports arrive through sleepStateChanged.
 * The stored flag changes only on a device report, a fetch result or a confirmed send. The getter
 * returns an empty QVariant when the feature is absent.
 */
#include <L04-subcontroller-base/devicesettingssubcontroller.h>

#include <L02-features-base/isleep.h>

#include <logging/log.h>

LOG_MODULE("DeviceSettingsSubcontroller")

namespace {

// Sending id of the sleep state.
constexpr int SleepStateId = 0;

} // namespace

class DeviceSettingsSubcontroller::Private
{
public:
    bool sleepState = false;
};

DeviceSettingsSubcontroller::DeviceSettingsSubcontroller(
    const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool)
    : SubcontrollerBase(config, pool)
    , d(new Private)
{
    // Checked once here; without ISleep, every setSleepState returns a ready false future and no
    // signal is connected.
    featuresAvailable = pool && pool->hasFeature(DeviceFeatures::ISleep::GetNames().constFirst());
    if (!featuresAvailable)
        return;
    if (const auto sleep = feature<DeviceFeatures::ISleep>()) {
        connect(sleep.get(), &DeviceFeatures::ISleep::sleepStateChanged, this,
                &DeviceSettingsSubcontroller::setSleepState_internal);
    }
}

DeviceSettingsSubcontroller::~DeviceSettingsSubcontroller() = default;

QVariant DeviceSettingsSubcontroller::sleepState() const
{
    return featuresAvailable ? QVariant(d->sleepState) : QVariant();
}

QFuture<bool> DeviceSettingsSubcontroller::setSleepState(const QVariant& value)
{
    if (!featuresAvailable)
        return QtTools::createReadyFuture(false);
    const bool sleepState = value.toBool();
    const auto sleep = feature<DeviceFeatures::ISleep>();
    if (!sleep)
        return QtTools::createReadyFuture(false);

    // The caller receives the raw send future, while the stored state follows whenSent's rules. A
    // refused send re-emits sleepStateChanged so bindings reread the old value. A send without an
    // answer reads the state back from the device.
    const QFuture<bool> sent = sleep->setSleepState(sleepState);
    whenSent(
        sent, SleepStateId, tesselLogModule, "Failed to change sleep state",
        [this, sleepState]() { setSleepState_internal(sleepState); },
        [this]() { Q_EMIT sleepStateChanged(); },
        readBack<DeviceFeatures::ISleep, bool>(
            SleepStateId, &DeviceFeatures::ISleep::getSleepState,
            [this](const bool& read) { setSleepState_internal(read); }));
    return sent;
}

void DeviceSettingsSubcontroller::setSleepState_internal(bool value)
{
    if (d->sleepState == value)
        return;
    d->sleepState = value;
    Q_EMIT sleepStateChanged();
}

// No sleep setting is saved or restored.
QJsonValue DeviceSettingsSubcontroller::pack()
{
    return QJsonValue();
}

QFuture<QStringList> DeviceSettingsSubcontroller::unpack(const QJsonValue&)
{
    return QtTools::createReadyFuture(QStringList());
}

void DeviceSettingsSubcontroller::applyLastSettings(const QJsonValue&) {}

void DeviceSettingsSubcontroller::initialaizeProperty(bool fetch)
{
    initializeProperties([this, fetch]() {
        if (!fetch || !featuresAvailable)
            return;
        // The loudspeaker is told its own state back; what it confirms is
        // shown.
        fetchProperty<DeviceFeatures::ISleep, bool>(
            &DeviceFeatures::ISleep::getSleepState,
            {tesselLogModule, "Sleep state value...", "Sleep state fetched",
             "Sleep state fetch failed!"},
            [this](const bool& value) { setSleepState(QVariant(value)); });
    });
}
