#pragma once

#include <L05-device-controller/devicecontroller.h>

#include <L01-base-types/lowdeviceids.h>

#include <common/singleton.h>

#include <QFuture>
#include <QObject>

#include <chrono>

// Builds the device controller of a loudspeaker the device detector found,
// or of an emulated one, with the features its catalogue entry lists.
//
// A discovered loudspeaker is asked for its model and serial number and
// whether its firmware needs an update before its catalogue entry is
// chosen; an emulated one is built at once from its id. The future ends
// with the controller, or canceled; identificationFailed() tells a failed
// read, which a new construction may get past, from the rest.
//
// Every construction in progress runs its steps through this object.
class DevicesFactory : public QObject, public Singleton<DevicesFactory>
{
    Q_OBJECT

public:
    // Between two attempts of the model description and of the firmware
    // update information.
    static constexpr std::chrono::milliseconds defaultRetryDelay{1000};

    DevicesFactory();
    ~DevicesFactory() override;

    // While the loudspeaker is kept quiet (lumo_oca::LumoDevice::holdQuiet()),
    // as for a construction made again and again, a failed read is logged at
    // Debug instead of Error.
    QFuture<DeviceControllerPtr> constructRealDevice(const LowZeroConfDeviceId& id);
    // Already finished or canceled when returned.
    QFuture<DeviceControllerPtr> constructEmulatedDevice(const LowEmulatedDeviceId& id);

    // Tests shorten it; constructions started before keep theirs.
    std::chrono::milliseconds retryDelay() const;
    void setRetryDelay(std::chrono::milliseconds delay);

Q_SIGNALS:
    // A read of id's identification failed for good, just before its
    // construction ends canceled.
    void identificationFailed(const LowZeroConfDeviceId& id);

private:
    std::chrono::milliseconds m_retryDelay = defaultRetryDelay;
};
