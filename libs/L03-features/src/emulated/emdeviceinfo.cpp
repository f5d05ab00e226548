/*
 * Emulates device identity. The device name can be written by callers, is saved to the feature's
 * settings and is loaded at construction. MAC, serial number and model name change only through
 * the emulator's own setters. Reads go through Answers::read, and name writes are queued and
 * applied in call order after the delay.
 */
#include <L03-features/emulated/emdeviceinfo.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"
#include "emstoredvalue_p.h"

#include <logging/log.h>

#include <QQueue>

LOG_MODULE("DF_EmDeviceInfo")

namespace EmDeviceFeatures {

class EmDeviceInfo::Private
{
public:
    // Only deviceName is loaded and saved; the other three start empty and live only in memory.
    QString deviceName;
    QString mac;
    QString serialNumber;
    QString modelName;
    QQueue<QString> pendingNames;
};

EmDeviceInfo::EmDeviceInfo(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                           const std::shared_ptr<EmSettings>& settings)
    : IDeviceInfo(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    const QVariant stored = EmFeaturesBase::settings()->load();
    // With nothing stored, the name stays empty.
    if (StoredValue::isPresent(stored))
        d->deviceName = stored.toString();
}

EmDeviceInfo::~EmDeviceInfo() = default;

QStringList EmDeviceInfo::GetNames()
{
    return {QStringLiteral("IDeviceInfo"), QStringLiteral("EmDeviceInfo")};
}

QStringList EmDeviceInfo::names() const
{
    return GetNames();
}

QFuture<bool> EmDeviceInfo::setDeviceName(const QString& name)
{
    d->pendingNames.enqueue(name);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        const QString applied = d->pendingNames.dequeue();
        LOG_DEBUG << "Applied device name: " << applied;
        d->deviceName = applied;
        promise.finish(true);
        Q_EMIT deviceNameSetterDone(applied);
        EmFeaturesBase::settings()->save(applied);
    });
}

QFuture<QString> EmDeviceInfo::getDeviceName()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->deviceName; });
}

QFuture<QString> EmDeviceInfo::getMac()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->mac; });
}

QFuture<QString> EmDeviceInfo::getSerialNumber()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->serialNumber; });
}

QFuture<QString> EmDeviceInfo::getModelName()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->modelName; });
}

// Only logs and confirms after the delay.
QFuture<bool> EmDeviceInfo::triggerIdentify()
{
    LOG_VERB << "Command: Trigger identify";
    return Answers::confirmed();
}

// Unlike setDeviceName, this changes the name at once, emits deviceNameChanged instead of
// deviceNameSetterDone, and does not save.
void EmDeviceInfo::setEmDeviceName(const QString& name)
{
    if (name == d->deviceName)
        return;
    d->deviceName = name;
    Q_EMIT deviceNameChanged(name);
}

// Each of these setters emits only when the value differs, so setting the same value again is
// silent.
void EmDeviceInfo::setMac(const QString& mac)
{
    if (mac == d->mac)
        return;
    d->mac = mac;
    Q_EMIT macChanged(mac);
}

void EmDeviceInfo::setSerialNumber(const QString& serialNumber)
{
    if (serialNumber == d->serialNumber)
        return;
    d->serialNumber = serialNumber;
    Q_EMIT serialNumberChanged(serialNumber);
}

void EmDeviceInfo::setModelName(const QString& model)
{
    if (model == d->modelName)
        return;
    d->modelName = model;
    Q_EMIT modelNameChanged(model);
}

} // namespace EmDeviceFeatures
