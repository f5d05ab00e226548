#include <L06-devices-container/deviceslist.h>

#include <L06-devices-container/devicesfactory.h>

#include <L01-base-types/devicedetector.h>
#include <L01-base-types/lumowrapper.h>

#include <futures/onfinished.h>
#include <logging/log.h>

#include <QList>

#include <algorithm>
#include <memory>
#include <optional>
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

    // An id reported connected whose controller is not listed yet: the
    // construction under way and, for a discovered loudspeaker, the tries
    // of its identification. A record goes when its id is reported gone or
    // again, and with it everything of its constructions: only a record
    // still held may list its id. Its constructions never overlap, since a
    // try starts once the one before has been handled.
    struct Pending
    {
        SomeLowDeviceId id;
        // Empty while a try waits for its pause.
        QFuture<DeviceControllerPtr> construction;
        // A child of the list, for discovered loudspeakers.
        RereadSchedule* schedule = nullptr;
        // The construction under way failed in a read.
        bool readFailed = false;
    };

    std::shared_ptr<Pending> pendingOf(const SomeLowDeviceId& id) const
    {
        const auto found = std::find_if(pending.cbegin(), pending.cend(),
                                        [&](const auto& each) { return each->id == id; });
        return found == pending.cend() ? nullptr : *found;
    }

    // Ends what id waits for: its construction is canceled, and no try
    // follows. The schedule may be the sender of the signal being handled.
    void dropPending(const std::shared_ptr<Pending>& ended)
    {
        if (DevicesFactory* factory = DevicesFactory::instance())
            factory->cancelConstruction(ended->construction);
        if (ended->schedule) {
            ended->schedule->stop();
            ended->schedule->deleteLater();
        }
        pending.erase(std::find(pending.begin(), pending.end(), ended));
    }

    const DeviceDetector& detector;
    // In the order their controllers were delivered; at most one per id.
    QList<std::shared_ptr<DeviceEntry>> entries;
    std::vector<std::shared_ptr<Pending>> pending;
    RereadSchedule::Pauses retryPauses;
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
    // Nothing is listed any more: what the constructions under way started
    // ends with them.
    while (!d->pending.empty())
        d->dropPending(d->pending.back());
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
    auto pending = std::make_shared<Private::Pending>();
    pending->id = id;
    d->pending.push_back(std::move(pending));
    construct(id);
}

void DevicesList::construct(const SomeLowDeviceId& id)
{
    DevicesFactory* factory = DevicesFactory::instance();
    LOG_ASSERT(factory) << "the device factory outlives the device list";
    const std::shared_ptr<Private::Pending> pending = d->pendingOf(id);
    LOG_ASSERT(pending) << "only a pending id is constructed";
    pending->readFailed = false;

    QFuture<DeviceControllerPtr> construction;
    if (const auto* discovered = std::get_if<LowZeroConfDeviceId>(&id)) {
        LOG_STATEMENT(pending->schedule ? pending->schedule->severity(Logging::Info)
                                        : Logging::Info)
            << "Start real device construction: " << id;
        if (!pending->schedule) {
            pending->schedule = new RereadSchedule(this);
            pending->schedule->setPauses(d->retryPauses);
            pending->schedule->setDevice(discovered->wrapper.get());
            connect(pending->schedule, &RereadSchedule::due, this, [this, id] { construct(id); });
        }
        // Told before the construction ends, possibly before it is returned.
        const std::weak_ptr<Private::Pending> weak = pending;
        construction = factory->constructRealDevice(*discovered, [weak] {
            if (const std::shared_ptr<Private::Pending> failed = weak.lock())
                failed->readFailed = true;
        });
    } else {
        construction = factory->constructEmulatedDevice(std::get<LowEmulatedDeviceId>(id));
    }
    pending->construction = construction;

    FutureTools::onFinished(
        construction, this,
        [this, id, weak = std::weak_ptr<Private::Pending>(pending)](
            const std::optional<DeviceControllerPtr>& controller) {
            const std::shared_ptr<Private::Pending> pending = weak.lock();
            // The id was reported gone or again since: what this
            // construction brings counts no more.
            if (!pending) {
                LOG_DEBUG << "Result of an ended construction dropped";
                return;
            }
            if (!controller) {
                LOG_VERB << "Device controller not created for device ID";
                // Not a loudspeaker the catalogue knows: nothing to try again.
                if (!pending->readFailed || !pending->schedule) {
                    d->dropPending(pending);
                    return;
                }
                pending->construction = {};
                if (pending->schedule->isTrying())
                    pending->schedule->tryFailed();
                pending->schedule->schedule();
                return;
            }
            if (pending->schedule) {
                if (const int tried = pending->schedule->tries())
                    LOG_INFO << "Device controller created for device ID at try " << tried;
            }
            d->dropPending(pending);
            d->entries.append(std::make_shared<DeviceEntry>(DeviceEntry{id, *controller}));
            LOG_VERB << "Device controller created for device ID";
            Q_EMIT deviceAdded(*controller);
        });
}

bool DevicesList::removeDevice(const SomeLowDeviceId& id)
{
    LOG_VERB;
    // A construction under way ends with the id: it lists nothing, and no
    // try follows.
    if (const std::shared_ptr<Private::Pending> pending = d->pendingOf(id)) {
        LOG_DEBUG << "Construction under way ended for device ID";
        d->dropPending(pending);
    }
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
