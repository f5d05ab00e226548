#include <L06-devices-container/deviceslist.h>

#include <L06-devices-container/devicesfactory.h>

#include <L01-base-types/devicedetector.h>
#include <L01-base-types/lumowrapper.h>

#include <futures/onfinished.h>
#include <logging/log.h>

#include <QList>
#include <QPointer>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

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

    // The tries of a device whose identification could not be read.
    struct Retry
    {
        SomeLowDeviceId id;
        // A child of the list.
        RereadSchedule* schedule = nullptr;
        // The construction under way failed in a read.
        bool readFailed = false;
    };

    // Its construction may be what its schedule's due() started.
    void dropRetry(int index)
    {
        RereadSchedule* schedule = retries.at(std::size_t(index))->schedule;
        schedule->stop();
        schedule->deleteLater();
        retries.erase(retries.begin() + index);
    }

    int retryOf(const SomeLowDeviceId& id) const
    {
        for (int i = 0; i < int(retries.size()); ++i) {
            if (retries.at(std::size_t(i))->id == id)
                return i;
        }
        return -1;
    }

    const DeviceDetector& detector;
    // In the order their controllers were delivered; a device whose
    // controller is still being built has no entry.
    QList<std::shared_ptr<DeviceEntry>> entries;
    std::vector<std::unique_ptr<Retry>> retries;
    RereadSchedule::Pauses retryPauses;
    // The factory whose reports of failed reads are followed.
    QPointer<DevicesFactory> watchedFactory;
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

void DevicesList::setRetryPauses(const RereadSchedule::Pauses& pauses)
{
    d->retryPauses = pauses;
}

void DevicesList::addDevice(const SomeLowDeviceId& id)
{
    LOG_VERB;
    if (removeDevice(id))
        LOG_VERB << "Device was previously present in DevicesList";
    construct(id);
}

void DevicesList::construct(const SomeLowDeviceId& id)
{
    DevicesFactory* factory = DevicesFactory::instance();
    LOG_ASSERT(factory) << "the device factory outlives the device list";
    if (d->watchedFactory != factory) {
        d->watchedFactory = factory;
        // Told before the construction ends.
        connect(factory, &DevicesFactory::identificationFailed, this,
                [this](const LowZeroConfDeviceId& failed) {
                    const int retry = d->retryOf(SomeLowDeviceId(failed));
                    if (retry >= 0)
                        d->retries.at(std::size_t(retry))->readFailed = true;
                });
    }

    const int retry = d->retryOf(id);
    const RereadSchedule* schedule =
        retry < 0 ? nullptr : d->retries.at(std::size_t(retry))->schedule;
    QFuture<DeviceControllerPtr> construction;
    if (const auto* discovered = std::get_if<LowZeroConfDeviceId>(&id)) {
        LOG_STATEMENT(schedule ? schedule->severity(Logging::Info) : Logging::Info)
            << "Start real device construction: " << id;
        if (retry < 0) {
            auto tries = std::make_unique<Private::Retry>();
            tries->id = id;
            tries->schedule = new RereadSchedule(this);
            tries->schedule->setPauses(d->retryPauses);
            tries->schedule->setDevice(discovered->wrapper.get());
            connect(tries->schedule, &RereadSchedule::due, this, [this, id] { construct(id); });
            d->retries.push_back(std::move(tries));
        }
        construction = factory->constructRealDevice(*discovered);
    } else {
        construction = factory->constructEmulatedDevice(std::get<LowEmulatedDeviceId>(id));
    }

    FutureTools::onFinished(
        construction, this, [this, id](const std::optional<DeviceControllerPtr>& controller) {
            const int retry = d->retryOf(id);
            if (!controller) {
                LOG_VERB << "Device controller not created for device ID";
                if (retry < 0)
                    return;
                Private::Retry& tries = *d->retries.at(std::size_t(retry));
                // Not a loudspeaker the catalogue knows: nothing to try
                // again. One reported gone has no tries left.
                if (!std::exchange(tries.readFailed, false)) {
                    d->dropRetry(retry);
                    return;
                }
                if (tries.schedule->isTrying())
                    tries.schedule->tryFailed();
                tries.schedule->schedule();
                return;
            }
            if (retry >= 0) {
                if (const int tried = d->retries.at(std::size_t(retry))->schedule->tries())
                    LOG_INFO << "Device controller created for device ID at try " << tried;
                d->dropRetry(retry);
            }
            d->entries.append(std::make_shared<DeviceEntry>(DeviceEntry{id, *controller}));
            LOG_VERB << "Device controller created for device ID";
            Q_EMIT deviceAdded(*controller);
        });
}

bool DevicesList::removeDevice(const SomeLowDeviceId& id)
{
    LOG_VERB;
    // A construction under way still delivers; none is tried again.
    const int retry = d->retryOf(id);
    if (retry >= 0)
        d->dropRetry(retry);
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
