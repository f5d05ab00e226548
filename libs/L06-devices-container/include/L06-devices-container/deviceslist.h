#pragma once

#include <L06-devices-container/ideviceslist.h>

#include <L04-subcontroller-base/rereadschedule.h>

#include <L01-base-types/lowdeviceids.h>

#include <common/singleton.h>

#include <memory>

class DeviceDetector;

// The owner of the device controllers: for every loudspeaker the device
// detector reports connected it has the device factory build a controller,
// keeps and announces it; for every one reported disconnected it drops the
// controller and announces that.
//
// The list follows what the detector said last of each id: it holds at
// most one controller per id, and only the latest construction of an id may
// list it. A loudspeaker reported gone ends its construction under way; one
// reported again loses its old controller, or its construction under way,
// before the new one is built.
//
// A controller dropped stops making its failed reads again, whoever still
// holds it. A construction that failed in reading the loudspeaker's
// identification is made again after a growing pause (RereadSchedule), for
// as long as the detector lists the loudspeaker.
class DevicesList : public IDevicesList, public Singleton<DevicesList>
{
    Q_OBJECT

public:
    // Takes over the devices the detector lists already; detector must
    // outlive the list.
    explicit DevicesList(const DeviceDetector& detector);
    // Announces nothing; constructions still pending end, with all they
    // started. The controllers stop making their failed reads again.
    ~DevicesList() override;

    QList<DeviceControllerPtr> devices() const override;
    // Empty when no controller has this uid.
    DeviceControllerPtr getDeviceCtrl(const UidType& uid) override;
    // -1 when no controller has this uid.
    int getDeviceIndex(const UidType& uid);
    bool hasDevice(const UidType& uid) const override;

    // Tests shorten the pauses between the constructions of one
    // loudspeaker; for the pauses that start afterwards.
    void setRetryPauses(const RereadSchedule::Pauses& pauses);

public Q_SLOTS:
    void addDevice(const SomeLowDeviceId& id);
    // true when an entry of id was removed.
    bool removeDevice(const SomeLowDeviceId& id);

private:
    void construct(const SomeLowDeviceId& id);

    class Private;
    const std::unique_ptr<Private> d;
};
