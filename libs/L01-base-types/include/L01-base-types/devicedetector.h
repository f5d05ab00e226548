#pragma once

#include <L01-base-types/lowdeviceids.h>
#include <L01-base-types/lumowrapper.h>

#include <common/singleton.h>

#include <QList>
#include <QObject>

#include <memory>

namespace mdns_discover {
class MdnsDiscover;
}

// Turns multicast DNS announcements of "_oca._udp.local" into connected
// loudspeakers. The browser runs on a thread of its own; every newly
// announced service gets a LumoWrapper that keeps it connected, and the
// loudspeaker is reported connected() once its wrapper has connected and
// disconnected() when the connection drops or the service is withdrawn.
// Emulated loudspeakers enter and leave through inject and revoke.
//
// Names are compared ignoring case: the browser reports withdrawals in
// lower case.
class DeviceDetector : public QObject, public Singleton<DeviceDetector>
{
    Q_OBJECT

public:
    DeviceDetector();
    // For tests: browses with the given browser instead of one on the
    // network. It is set up and run as the default one is.
    explicit DeviceDetector(std::unique_ptr<mdns_discover::MdnsDiscover> browser);
    // Cuts the browser off before waiting for its thread, so that no
    // queued announcement reaches a detector being destroyed.
    ~DeviceDetector() override;

    // The present devices, in the order they became present.
    const QList<SomeLowDeviceId>& listAllDevices() const;

    void injectEmulatedDevice(const LowEmulatedDeviceId& id);
    // Removes the present device of id's canonical name, if any.
    void revokeEmulatedDevice(const LowEmulatedDeviceId& id);

Q_SIGNALS:
    void connected(const SomeLowDeviceId& id);
    void disconnected(const SomeLowDeviceId& id);

private Q_SLOTS:
    void onFadingChanged(std::weak_ptr<LumoWrapper> device);

private:
    class Private;
    const std::unique_ptr<Private> d;
};
