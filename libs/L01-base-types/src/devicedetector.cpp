/*
 * Keeps two lists of loudspeakers: devices, the present ones that have been reported connected,
 * and fadingDevices, discovered ones whose wrapper has no connection yet or has lost it. An
 * announcement whose name is in neither list creates a wrapper and parks its entry among the
 * fading. The wrapper's fadingChanged then moves the entry between the lists, with connected
 * emitted on entering devices and disconnected on leaving. A withdrawal drops the entry from
 * whichever list holds it, and a loudspeaker the factory rejects leaves devices without a signal.
 * The browser's signals are delivered queued from the discovery thread, so every list change runs
 * on the detector's thread.
 */
#include <L01-base-types/devicedetector.h>

#include <logging/log.h>
#include <mdns-discover/mdnsdiscover.h>

#include <QThread>

#include <algorithm>
#include <optional>

LOG_MODULE("DeviceDetector")

using namespace std::chrono_literals;

namespace {

// Both alternatives have canonicalName, so one generic lambda reads it; the result refers into id
// and lives only as long as id.
const QString& canonicalNameOf(const SomeLowDeviceId& id)
{
    return std::visit(
        [](const auto& alternative) -> const QString& { return alternative.canonicalName; }, id);
}

// Qt's case-insensitive comparison, so "Speaker-1" and "speaker-1" match.
bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// The index of the first entry that matches.
template <typename List, typename Predicate>
std::optional<int> indexOf(const List& list, Predicate matches)
{
    // An optional holding 0 still tests true, so callers can write "if (const auto index = ...)"
    // and the first entry is found like any other.
    const auto found = std::find_if(list.cbegin(), list.cend(), matches);
    if (found == list.cend())
        return std::nullopt;
    return int(std::distance(list.cbegin(), found));
}

} // namespace

// Holds the lists and the browser thread. q is the owning detector: it is the context and receiver
// of every wrapper connection, and it emits the signals.
class DeviceDetector::Private
{
public:
    explicit Private(DeviceDetector* q)
        : q(q)
    {
    }

    // Looks at both alternatives, so an emulated and a discovered entry of one name are found
    // alike; the first match wins.
    std::optional<int> getDeviceIndex(const QString& name) const
    {
        return indexOf(devices, [&](const SomeLowDeviceId& id) {
            return sameName(canonicalNameOf(id), name);
        });
    }

    std::optional<int> getFadingDeviceIndex(const QString& name) const
    {
        return indexOf(fadingDevices, [&](const LowZeroConfDeviceId& id) {
            return sameName(id.canonicalName, name);
        });
    }

    // Matches by shared-pointer identity, so emulated entries never match.
    std::optional<int> getDeviceIndex(const std::shared_ptr<LumoWrapper>& wrapper) const
    {
        return indexOf(devices, [&](const SomeLowDeviceId& id) {
            const auto* discovered = std::get_if<LowZeroConfDeviceId>(&id);
            return discovered && discovered->wrapper == wrapper;
        });
    }

    std::optional<int> getFadingDeviceIndex(const std::shared_ptr<LumoWrapper>& wrapper) const
    {
        return indexOf(fadingDevices,
                       [&](const LowZeroConfDeviceId& id) { return id.wrapper == wrapper; });
    }

    // Receivers of the signals may change the lists, so an entry is
    // emitted as a copy and removed by what it is, not where it was.
    void removeDevice(const SomeLowDeviceId& entry)
    {
        // An entry a receiver already removed leaves nothing to do; of several equal entries, only
        // the first goes.
        if (const auto index =
                indexOf(devices, [&](const SomeLowDeviceId& id) { return id == entry; }))
            devices.removeAt(*index);
    }

    void onServiceUpdate(const QString& serviceName, const QHostAddress& ip, ushort port);
    void onServiceRemoved(const QString& serviceName);
    void onDeviceTypeDetected(const std::weak_ptr<LumoWrapper>& device, bool isTessel);
    void addNewDevice(const QString& name, const QHostAddress& ip, ushort port);
    void forgetMovedDevice(int fadingIndex);

    DeviceDetector* const q;
    // Discovered loudspeakers that are not in devices, either waiting for a first connection or
    // reconnecting; the entry keeps its wrapper alive.
    QList<LowZeroConfDeviceId> fadingDevices;
    // In order of arrival; listAllDevices returns it by reference, so holders of that reference
    // see later changes.
    QList<SomeLowDeviceId> devices;
    QThread discoveryThread;
    // Not deleted by the detector: the thread's finished signal deletes it.
    mdns_discover::MdnsDiscover* mdnsDiscover = nullptr;
};

// A repeated announcement of a present device changes nothing, even with a new address. A fading
// one at the same address and port is left to its own reconnecting. Otherwise its old wrapper is
// retired and a new one made. Example: "spk" fading on port 65000 and announced on port 65001 goes
// through forgetMovedDevice, then addNewDevice.
void DeviceDetector::Private::onServiceUpdate(const QString& serviceName, const QHostAddress& ip,
                                              ushort port)
{
    const QString name = mdns_discover::getShortServiceName(serviceName);
    if (getDeviceIndex(name)) {
        LOG_VERB << "Update existing device: " << name;
        return;
    }
    if (const auto fadingIndex = getFadingDeviceIndex(name)) {
        const LowZeroConfDeviceId& known = fadingDevices.at(*fadingIndex);
        if (known.hostAddress == ip && known.port == port) {
            LOG_VERB << "Update existing device: " << name;
            return;
        }
        // Retrying the old address would never reach it again.
        forgetMovedDevice(*fadingIndex);
    }
    addNewDevice(name, ip, port);
}

// Its entry goes without a signal: it was reported disconnected when it
// began fading, or never reported connected.
void DeviceDetector::Private::forgetMovedDevice(int fadingIndex)
{
    // The copy holds the wrapper until the function returns.
    const LowZeroConfDeviceId moved = fadingDevices.takeAt(fadingIndex);
    if (!moved.wrapper)
        return;
    // Cuts every connection from the wrapper to the detector, so a late fadingChanged or
    // deviceTypeDetected reaches nothing here.
    QObject::disconnect(moved.wrapper.get(), nullptr, q, nullptr);
    // Stops its reconnecting; the wrapper itself goes when its last shared holder lets go.
    moved.wrapper->setAutoreconnect(false);
}

void DeviceDetector::Private::addNewDevice(const QString& name, const QHostAddress& ip, ushort port)
{
    LOG_VERB << "Found new device: " << name;
    // A new wrapper starts fading, so the entry waits in fadingDevices until the first Connected
    // state. At that point fadingChanged(false) makes onFadingChanged move it into devices.
    const std::shared_ptr<LumoWrapper> wrapper = LumoWrapper::create(ip, port);
    // The lambdas capture only a weak pointer, so the connections keep no wrapper alive.
    const std::weak_ptr<LumoWrapper> weak = wrapper;
    QObject::connect(wrapper.get(), &LumoWrapper::fadingChanged, q,
                     [this, weak] { q->onFadingChanged(weak); });
    QObject::connect(wrapper.get(), &LumoWrapper::deviceTypeDetected, q,
                     [this, weak](bool isTessel) { onDeviceTypeDetected(weak, isTessel); });
    // Validated before autoreconnect is switched on, because onFadingChanged ignores unvalidated
    // wrappers and switching autoreconnect on may start connecting at once.
    wrapper->markValidated();
    wrapper->setAutoreconnect(true);
    // From here on the entry is the detector's only lasting reference to the wrapper.
    fadingDevices.append({ip, port, name, wrapper});
}

void DeviceDetector::Private::onDeviceTypeDetected(const std::weak_ptr<LumoWrapper>& device,
                                                   bool isTessel)
{
    // Only a report of false acts. A fading entry is not looked at, so it stays where it is.
    if (isTessel)
        return;
    const std::shared_ptr<LumoWrapper> wrapper = device.lock();
    // The wrapper may already be gone by the time the signal is handled.
    if (!wrapper)
        return;
    // The device list has built no controller for it, so no signal.
    if (const auto index = getDeviceIndex(wrapper))
        devices.removeAt(*index);
}

// A present device is reported disconnected and then removed. A fading one is reported
// disconnected as well, even though it is not connected at that moment. An unknown name only logs
// a warning.
void DeviceDetector::Private::onServiceRemoved(const QString& serviceName)
{
    const QString name = mdns_discover::getShortServiceName(serviceName);
    if (const auto index = getDeviceIndex(name)) {
        LOG_VERB << "Device lost: " << name;
        const SomeLowDeviceId entry = devices.at(*index);
        Q_EMIT q->disconnected(entry);
        removeDevice(entry);
        return;
    }
    if (const auto index = getFadingDeviceIndex(name)) {
        LOG_VERB << "Fading device lost: " << name;
        const LowZeroConfDeviceId entry = fadingDevices.at(*index);
        Q_EMIT q->disconnected(SomeLowDeviceId(entry));
        // Looked up again by wrapper after the signal, because receivers may have changed the list
        // in the meantime.
        if (const auto still = getFadingDeviceIndex(entry.wrapper))
            fadingDevices.removeAt(*still);
        return;
    }
    LOG_WARN << "serviceRemoved: Device not found: " << name;
}

DeviceDetector::DeviceDetector()
    : DeviceDetector(std::make_unique<mdns_discover::MdnsDiscover>(
          QStringList{QStringLiteral("_oca._udp.local")}))
{
}

DeviceDetector::DeviceDetector(std::unique_ptr<mdns_discover::MdnsDiscover> browser)
    : d(std::make_unique<Private>(this))
{
    LOG_DEBUG;
    // Lets QHostAddress travel in queued signal arguments from the discovery thread.
    qRegisterMetaType<QHostAddress>("QHostAddress");

    // From here on the thread owns it: it goes when the thread finishes.
    d->mdnsDiscover = browser.release();
    mdns_discover::MdnsDiscover* const mdnsDiscover = d->mdnsDiscover;
    mdnsDiscover->setAutoRejoinMulticastGroupOnEachDiscoveryEnabled(true);
    mdnsDiscover->moveToThread(&d->discoveryThread);

    connect(&d->discoveryThread, &QThread::finished, mdnsDiscover, &QObject::deleteLater);
    // The browser emits on the discovery thread, and the detector as context makes the lambda run
    // queued on the detector's thread.
    connect(mdnsDiscover, &mdns_discover::MdnsDiscover::serviceUpdate, this,
            [this](const QString& serviceName, const QHostAddress& ip, ushort port) {
                d->onServiceUpdate(serviceName, ip, port);
            });
    connect(mdnsDiscover, &mdns_discover::MdnsDiscover::serviceRemoved, this,
            [this](const QString& serviceName) { d->onServiceRemoved(serviceName); });
    // With the browser as context, this runs on the discovery thread, so networking is set up and
    // discovery started there.
    connect(&d->discoveryThread, &QThread::started, mdnsDiscover, [mdnsDiscover] {
        // A program holding port 5353 for itself keeps every loudspeaker
        // away: the log is where a user finds out why.
        const auto [bound, text] = mdnsDiscover->initNetworking();
        if (!bound)
            LOG_WARN << "Multicast DNS browser: " << text;
        mdnsDiscover->startDiscovery(20000ms, 2);
    });
    // Started only after every connection is made, so the started lambda cannot be missed.
    d->discoveryThread.start(QThread::InheritPriority);
}

DeviceDetector::~DeviceDetector()
{
    LOG_DEBUG;
    QObject::disconnect(d->mdnsDiscover, nullptr, nullptr, nullptr);
    // Queued behind what the thread has still to do, such as taking over the
    // browser's timers, which would leak if it quit ahead of that.
    QThread* const thread = &d->discoveryThread;
    QMetaObject::invokeMethod(
        d->mdnsDiscover, [thread] { thread->quit(); }, Qt::QueuedConnection);
    // Blocks until the thread has run the queued quit and finished.
    d->discoveryThread.wait();
}

const QList<SomeLowDeviceId>& DeviceDetector::listAllDevices() const
{
    return d->devices;
}

// There is no duplicate check: injecting one name twice lists it twice, and each revoke removes
// the first.
void DeviceDetector::injectEmulatedDevice(const LowEmulatedDeviceId& id)
{
    LOG_DEBUG << "Injecting emulated device ID: " << id;
    d->devices.append(SomeLowDeviceId(id));
    Q_EMIT connected(SomeLowDeviceId(id));
}

// Matches by canonical name alone, whatever the alternative, so a discovered device of that name
// is removed as well; the other fields of id play no part.
void DeviceDetector::revokeEmulatedDevice(const LowEmulatedDeviceId& id)
{
    LOG_DEBUG << "Revoking device ID: " << id;
    const auto index = d->getDeviceIndex(id.canonicalName);
    if (!index)
        return;
    const SomeLowDeviceId entry = d->devices.at(*index);
    Q_EMIT disconnected(entry);
    d->removeDevice(entry);
}

// Ignores wrappers already gone and wrappers not validated. Becoming fading means the present
// entry is reported disconnected and parked among the fading with the same wrapper, so that
// reconnecting can bring it back. Ending fading means the entry moves to the end of devices before
// connected is emitted, so receivers find it in listAllDevices.
void DeviceDetector::onFadingChanged(std::weak_ptr<LumoWrapper> device)
{
    const std::shared_ptr<LumoWrapper> wrapper = device.lock();
    if (!wrapper || !wrapper->validated())
        return;
    LOG_VERB << "Fading changed, device: " << static_cast<const LumoWrapper*>(wrapper.get())
             << ", fading: " << (wrapper->fading() ? "true" : "false");

    if (wrapper->fading()) {
        const auto index = d->getDeviceIndex(wrapper);
        if (!index) {
            LOG_ERROR << "Found no index for device: "
                      << static_cast<const LumoWrapper*>(wrapper.get());
            return;
        }
        // Still listed while the receivers run.
        const SomeLowDeviceId entry = d->devices.at(*index);
        Q_EMIT disconnected(entry);
        d->removeDevice(entry);
        // The entry is the discovered alternative, since only those match a wrapper.
        d->fadingDevices.append(std::get<LowZeroConfDeviceId>(entry));
    } else {
        const auto index = d->getFadingDeviceIndex(wrapper);
        if (!index) {
            LOG_ERROR << "Found no fading index for device: "
                      << static_cast<const LumoWrapper*>(wrapper.get());
            return;
        }
        const SomeLowDeviceId entry(d->fadingDevices.takeAt(*index));
        d->devices.append(entry);
        Q_EMIT connected(entry);
    }
}
