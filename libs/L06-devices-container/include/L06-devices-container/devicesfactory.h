#pragma once

#include <L05-device-controller/devicecontroller.h>

#include <L01-base-types/lowdeviceids.h>

#include <common/singleton.h>

#include <QFuture>
#include <QObject>

#include <chrono>
#include <functional>

// Builds the device controller of a loudspeaker the device detector found,
// or of an emulated one, with the features its catalogue entry lists.
//
// A discovered loudspeaker is asked for its model and serial number and
// whether its firmware needs an update before its catalogue entry is
// chosen; an emulated one is built at once from its id. The future ends
// with the controller, or canceled.
//
// Every construction in progress runs its steps through a child of this
// object.
class DevicesFactory : public QObject, public Singleton<DevicesFactory>
{
    Q_OBJECT

public:
    // Between two attempts of the model description and of the firmware
    // update information.
    static constexpr std::chrono::milliseconds defaultRetryDelay{1000};

    DevicesFactory();
    ~DevicesFactory() override;

    // identificationFailed, when given, is called when a read of the
    // loudspeaker's identification failed for good, just before the future
    // ends canceled: a new construction may get past such a failure, unlike
    // the others. It is not called once the caller has canceled the future.
    //
    // While the loudspeaker is kept quiet (lumo_oca::LumoDevice::holdQuiet()),
    // as for a construction made again and again, a failed read is logged at
    // Debug instead of Error.
    QFuture<DeviceControllerPtr> constructRealDevice(
        const LowZeroConfDeviceId& id, std::function<void()> identificationFailed = {});
    // Already finished or canceled when returned.
    QFuture<DeviceControllerPtr> constructEmulatedDevice(const LowEmulatedDeviceId& id);

    // Ends the construction of construction, a future constructRealDevice()
    // returned, at once: its future is canceled, what it waits for is
    // canceled, and nothing of it is delivered or written above Debug any
    // more. Canceling the future itself does so once the event loop runs.
    // Nothing happens to a construction that has ended.
    void cancelConstruction(const QFuture<DeviceControllerPtr>& construction);

    // Tests shorten it; constructions started before keep theirs.
    std::chrono::milliseconds retryDelay() const;
    void setRetryDelay(std::chrono::milliseconds delay);

private:
    std::chrono::milliseconds m_retryDelay = defaultRetryDelay;
};
