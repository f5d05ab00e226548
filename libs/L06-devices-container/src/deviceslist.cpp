#include <L06-devices-container/deviceslist.h>

#include <L06-devices-container/devicesfactory.h>

#include <L01-base-types/devicedetector.h>

#include <futures/onfinished.h>
#include <logging/log.h>

#include <QList>

#include <memory>
#include <optional>

LOG_MODULE("DevicesList")

namespace {

struct DeviceEntry
{
    SomeLowDeviceId id;
    // Never empty.
    DeviceControllerPtr controller;
};

} // namespace

IDevicesList::~IDevicesList() = default;

class DevicesList::Private
{
public:
    explicit Private(const DeviceDetector& detector)
        : detector(detector)
    {
    }

    int indexOf(const UidType& uid) const
    {
        for (int i = 0; i < entries.size(); ++i) {
            if (entries.at(i)->controller->uid() == uid)
                return i;
        }
        return -1;
    }

    const DeviceDetector& detector;
    // In the order their controllers were delivered; a device whose
    // controller is still being built has no entry.
    QList<std::shared_ptr<DeviceEntry>> entries;
};

DevicesList::DevicesList(const DeviceDetector& detector)
    : d(std::make_unique<Private>(detector))
{
    LOG_DEBUG;
    connect(&detector, &DeviceDetector::connected, this, &DevicesList::addDevice);
    connect(&detector, &DeviceDetector::disconnected, this, &DevicesList::removeDevice);

    LOG_DEBUG << "Iterate thru devices, request device controllers...";
    // A copy: a construction that finishes at once may make the detector
    // drop a device from its list.
    const QList<SomeLowDeviceId> present = detector.listAllDevices();
    for (const SomeLowDeviceId& id : present)
        addDevice(id);
    LOG_VERB << "DevicesList construction done";
}

DevicesList::~DevicesList()
{
    LOG_DEBUG;
    // Whoever still holds a controller, its loudspeaker is no longer listed.
    for (const std::shared_ptr<DeviceEntry>& entry : qAsConst(d->entries))
        entry->controller->stopRereading();
}

QList<DeviceControllerPtr> DevicesList::devices() const
{
    LOG_DEBUG;
    QList<DeviceControllerPtr> controllers;
    controllers.reserve(d->entries.size());
    for (const std::shared_ptr<DeviceEntry>& entry : d->entries)
        controllers.append(entry->controller);
    return controllers;
}

DeviceControllerPtr DevicesList::getDeviceCtrl(const UidType& uid)
{
    LOG_DEBUG << "Requested device controller by uid " << uid.toString();
    const int index = getDeviceIndex(uid);
    return index < 0 ? DeviceControllerPtr() : d->entries.at(index)->controller;
}

int DevicesList::getDeviceIndex(const UidType& uid)
{
    return d->indexOf(uid);
}

bool DevicesList::hasDevice(const UidType& uid) const
{
    return d->indexOf(uid) >= 0;
}

void DevicesList::addDevice(const SomeLowDeviceId& id)
{
    LOG_VERB;
    if (removeDevice(id))
        LOG_VERB << "Device was previously present in DevicesList";

    DevicesFactory* factory = DevicesFactory::instance();
    LOG_ASSERT(factory) << "the device factory outlives the device list";

    QFuture<DeviceControllerPtr> construction;
    if (const auto* discovered = std::get_if<LowZeroConfDeviceId>(&id)) {
        LOG_INFO << "Start real device construction: " << id;
        construction = factory->constructRealDevice(*discovered);
    } else {
        construction = factory->constructEmulatedDevice(std::get<LowEmulatedDeviceId>(id));
    }

    FutureTools::onFinished(
        construction, this, [this, id](const std::optional<DeviceControllerPtr>& controller) {
            if (!controller) {
                LOG_VERB << "Device controller not created for device ID";
                return;
            }
            d->entries.append(std::make_shared<DeviceEntry>(DeviceEntry{id, *controller}));
            LOG_VERB << "Device controller created for device ID";
            Q_EMIT deviceAdded(*controller);
        });
}

bool DevicesList::removeDevice(const SomeLowDeviceId& id)
{
    LOG_VERB;
    for (int i = 0; i < d->entries.size(); ++i) {
        if (!(d->entries.at(i)->id == id))
            continue;
        LOG_VERB << "Removing device controller from DevicesList by ID";
        // Keeps the controller alive for the receivers of deviceRemoved.
        const std::shared_ptr<DeviceEntry> removed = d->entries.takeAt(i);
        // Others may hold it longer: it reads nothing more.
        removed->controller->stopRereading();
        Q_EMIT deviceRemoved(removed->controller);
        return true;
    }
    LOG_VERB << "Device won't be removed from DevicesList by ID (not found)";
    return false;
}
