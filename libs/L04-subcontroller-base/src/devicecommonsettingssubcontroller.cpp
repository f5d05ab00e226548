/*
 * Exposes a device's name, serial number, model name, identify state, IP and canonical name as
 * QVariant properties. It forwards name changes, identification, factory reset and reboot to the
 * device features in the transport pool. Values reach the private fields in three ways:
 * IDeviceInfo change signals, the fetches started by initialaizeProperty, and sends the
 * loudspeaker confirms through whenSent. The device-backed getters return an empty QVariant when
 * the pool lacked IDeviceInfo at construction, while ip and canonicalName are set from outside and
 * always returned. A confirmed identify raises triggerIdentifyState, and a single-shot timer
 * lowers it again after identifyTimeout.
 */
#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>

#include <L02-features-base/ideviceinfo.h>
#include <L02-features-base/ideviceservices.h>

#include <futures/onfinished.h>
#include <logging/log.h>

#include <QQmlEngine>
#include <QTimer>

LOG_MODULE("DeviceCommonSettingsSubcontroller")

using DeviceFeatures::IDeviceInfo;
using DeviceFeatures::IDeviceServices;

namespace {

// Sending ids.
constexpr int DeviceNameId = 0;
// Ids passed to whenSent; the base keeps send ordering and sending errors per id, so writes of
// different properties never supersede each other.
constexpr int IdentifyId = 1;

} // namespace

class DeviceCommonSettingsSubcontroller::Private
{
public:
    QString deviceName;
    QString canonicalName;
    QString serialNumber;
    QString ip;
    QString modelName;
    bool triggerIdentifyState = false;
    // Single-shot and restarted by each confirmed identify, so a second identify within the
    // interval extends the raised state instead of ending it early.
    QTimer identifyTimer;
};

DeviceCommonSettingsSubcontroller::DeviceCommonSettingsSubcontroller(
    const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool)
    : SubcontrollerBase(config, pool)
    , d(new Private)
{
    d->identifyTimer.setSingleShot(true);
    d->identifyTimer.setInterval(std::chrono::milliseconds(5000));
    // Decided here from the first name IDeviceInfo lists; when false, no device signal is
    // connected and the device-backed getters return an empty QVariant.
    featuresAvailable = pool && pool->hasFeature(IDeviceInfo::GetNames().constFirst());
    if (!featuresAvailable)
        return;

    if (const auto info = feature<IDeviceInfo>()) {
        connect(info.get(), &IDeviceInfo::deviceNameChanged, this,
                &DeviceCommonSettingsSubcontroller::setDeviceName_internal);
        connect(info.get(), &IDeviceInfo::serialNumberChanged, this,
                &DeviceCommonSettingsSubcontroller::setSerialNumber_internal);
        connect(info.get(), &IDeviceInfo::modelNameChanged, this,
                &DeviceCommonSettingsSubcontroller::setModelName_internal);
        connect(info.get(), &IDeviceInfo::reverseIdentifyChanged, this,
                &DeviceCommonSettingsSubcontroller::setTriggerIdentifyState_internal);
    }
    // On timeout it emits only if the state is still raised, so a state the device already lowered
    // produces no second signal.
    connect(&d->identifyTimer, &QTimer::timeout, this, [this]() {
        if (!d->triggerIdentifyState)
            return;
        d->triggerIdentifyState = false;
        Q_EMIT triggerIdentifyStateChanged();
    });
}

DeviceCommonSettingsSubcontroller::~DeviceCommonSettingsSubcontroller() = default;

void DeviceCommonSettingsSubcontroller::registerTypes(const char* uri)
{
    // QML can use the type's properties but cannot create it; the string is the error given if it
    // tries.
    qmlRegisterUncreatableType<DeviceCommonSettingsSubcontroller>(
        uri, 1, 0, "DeviceCommonSettingsSubcontroller",
        QStringLiteral("Reached through its device controller"));
}

QVariant DeviceCommonSettingsSubcontroller::deviceName() const
{
    return featuresAvailable ? QVariant(d->deviceName) : QVariant();
}

QVariant DeviceCommonSettingsSubcontroller::serialNumber() const
{
    return featuresAvailable ? QVariant(d->serialNumber) : QVariant();
}

QVariant DeviceCommonSettingsSubcontroller::ip() const
{
    return QVariant(d->ip);
}

QVariant DeviceCommonSettingsSubcontroller::canonicalName() const
{
    return QVariant(d->canonicalName);
}

QVariant DeviceCommonSettingsSubcontroller::modelName() const
{
    return featuresAvailable ? QVariant(d->modelName) : QVariant();
}

QVariant DeviceCommonSettingsSubcontroller::triggerIdentifyState() const
{
    return featuresAvailable ? QVariant(d->triggerIdentifyState) : QVariant();
}

void DeviceCommonSettingsSubcontroller::setDeviceName(const QVariant& value)
{
    if (!featuresAvailable)
        return;
    const QString name = value.toString();
    const auto info = feature<IDeviceInfo>();
    if (!info)
        return;
    // Nothing is stored until the loudspeaker confirms. The confirmed callback stores the sent
    // name. A refusal only re-emits deviceNameChanged, so bindings fall back to the stored name. A
    // send with no outcome reads the name back from the device. Example: "A" is sent, then "B". If
    // "B" is confirmed first, a late confirmation of "A" does not overwrite it.
    whenSent(
        info->setDeviceName(name), DeviceNameId, tesselLogModule, "Failed to change device name",
        [this, name]() { setDeviceName_internal(name); }, [this]() { Q_EMIT deviceNameChanged(); },
        readBack<IDeviceInfo, QString>(
            DeviceNameId, &IDeviceInfo::getDeviceName,
            [this](const QString& read) { setDeviceName_internal(read); }));
}

void DeviceCommonSettingsSubcontroller::setTriggerIdentifyState(const QVariant& value)
{
    const bool newTriggerIdentifyState = value.toBool();
    if (!featuresAvailable || newTriggerIdentifyState == d->triggerIdentifyState)
        return;
    LOG_INFO << "Call identify";
    // Every writer passes a bool; anything else is reported and ignored.
    if (!value.canConvert<bool>()) {
        LOG_CRITICAL << Logging::FlagsOn{Logging::Record::Flush}
                     << "Assertion failed: newTriggerIdentifyState.canConvert<bool>()";
        return;
    }
    const auto info = feature<IDeviceInfo>();
    if (!info)
        return;
    // The command always starts identification; the state asked for only
    // decides whether it is sent.
    whenSent(info->triggerIdentify(), IdentifyId, tesselLogModule, "Failed to triggered identify",
             [this]() {
                 // Raised on confirmation only; the timer restarts even when the state was already
                 // raised.
                 if (!d->triggerIdentifyState) {
                     d->triggerIdentifyState = true;
                     Q_EMIT triggerIdentifyStateChanged();
                 }
                 d->identifyTimer.start();
             },
             {});
}

void DeviceCommonSettingsSubcontroller::setIp(const QString& ip)
{
    if (d->ip == ip)
        return;
    d->ip = ip;
    Q_EMIT ipChanged();
}

void DeviceCommonSettingsSubcontroller::setCanonicalName(const QString& canonicalName)
{
    if (d->canonicalName == canonicalName)
        return;
    d->canonicalName = canonicalName;
    Q_EMIT canonicalNameChanged();
}

void DeviceCommonSettingsSubcontroller::setSerialNumber(const QString& serialNumber)
{
    const TransportFeaturePool* pool = features();
    // Only a pool exposing the feature named EmDeviceInfo accepts the value, which is stored
    // locally and not sent to the device.
    if (!pool || !pool->hasFeature(QStringLiteral("EmDeviceInfo"))) {
        LOG_WARN << "You can set serial number only for emulated devices";
        return;
    }
    d->serialNumber = serialNumber;
    Q_EMIT serialNumberChanged();
}

void DeviceCommonSettingsSubcontroller::setModelName(const QString& modelName)
{
    const TransportFeaturePool* pool = features();
    if (!pool || !pool->hasFeature(QStringLiteral("EmDeviceInfo"))) {
        LOG_WARN << "You can set model name only for emulated devices";
        return;
    }
    d->modelName = modelName;
    Q_EMIT modelNameChanged();
}

// The identify timeout lives only in the timer's interval, 5000 ms unless set.
std::chrono::milliseconds DeviceCommonSettingsSubcontroller::identifyTimeout() const
{
    return d->identifyTimer.intervalAsDuration();
}

void DeviceCommonSettingsSubcontroller::setIdentifyTimeout(std::chrono::milliseconds timeout)
{
    d->identifyTimer.setInterval(timeout);
}

QFuture<bool> DeviceCommonSettingsSubcontroller::factoryReset()
{
    LOG_DEBUG;
    const auto services = feature<IDeviceServices>();
    if (!services)
        return QtTools::createCanceledFuture<bool>();
    const QFuture<bool> reset = services->reset();
    // Listeners learn of success only through factoryResetWasSuccessful. Both false and a future
    // with no result, such as a canceled one, are logged as failure. The caller gets the same
    // future to wait on.
    FutureTools::onFinished(reset, this, [this](const std::optional<bool>& done) {
        if (done.value_or(false))
            Q_EMIT factoryResetWasSuccessful();
        else
            LOG_ERROR << "Reset to default was not successful";
    });
    return reset;
}

QFuture<bool> DeviceCommonSettingsSubcontroller::deviceReboot()
{
    const auto services = feature<IDeviceServices>();
    // Without IDeviceServices in the pool, both reset and reboot return an already-canceled
    // future.
    return services ? services->reboot() : QtTools::createCanceledFuture<bool>();
}

// Nothing of this subcontroller is saved or restored: pack gives an empty value and unpack
// finishes at once with no entries.
QJsonValue DeviceCommonSettingsSubcontroller::pack()
{
    return QJsonValue();
}

QFuture<QStringList> DeviceCommonSettingsSubcontroller::unpack(const QJsonValue&)
{
    return QtTools::createReadyFuture(QStringList());
}

void DeviceCommonSettingsSubcontroller::applyLastSettings(const QJsonValue&) {}

void DeviceCommonSettingsSubcontroller::initialaizeProperty(bool fetch)
{
    // The base pauses initialization while these fetches start. With fetch false none start, so
    // initialization can complete as soon as the pause ends. Each result is stored through an
    // _internal setter, which emits only on change.
    initializeProperties([this, fetch]() {
        if (!fetch || !featuresAvailable)
            return;
        fetchProperty<IDeviceInfo, QString>(
            &IDeviceInfo::getDeviceName,
            {tesselLogModule, "Fetching device name...", "Device name fetched",
             "Device name fetch failed!"},
            [this](const QString& name) { setDeviceName_internal(name); });
        fetchProperty<IDeviceInfo, QString>(
            &IDeviceInfo::getSerialNumber,
            {tesselLogModule, "Fetching serial number...", "Serial number fetched",
             "Serial number fetch failed!"},
            [this](const QString& serial) { setSerialNumber_internal(serial); });
        fetchProperty<IDeviceInfo, QString>(
            &IDeviceInfo::getModelName,
            {tesselLogModule, "Device model name value...", "Device model name fetched",
             "Device model name failed!"},
            [this](const QString& model) { setModelName_internal(model); });
    });
}

// The _internal setters serve device signals, fetches and confirmed sends alike. They never send
// anything, so a device report is not echoed back to the device.
void DeviceCommonSettingsSubcontroller::setDeviceName_internal(const QString& deviceName)
{
    if (d->deviceName == deviceName)
        return;
    d->deviceName = deviceName;
    Q_EMIT deviceNameChanged();
}

void DeviceCommonSettingsSubcontroller::setSerialNumber_internal(const QString& serialNumber)
{
    if (d->serialNumber == serialNumber)
        return;
    d->serialNumber = serialNumber;
    Q_EMIT serialNumberChanged();
}

void DeviceCommonSettingsSubcontroller::setModelName_internal(const QString& modelName)
{
    if (d->modelName == modelName)
        return;
    d->modelName = modelName;
    Q_EMIT modelNameChanged();
}

// Driven by reverseIdentifyChanged. It does not start identifyTimer, so a state the device raises
// stays until the device lowers it or an already running timer fires.
void DeviceCommonSettingsSubcontroller::setTriggerIdentifyState_internal(bool state)
{
    if (d->triggerIdentifyState == state)
        return;
    d->triggerIdentifyState = state;
    Q_EMIT triggerIdentifyStateChanged();
}
