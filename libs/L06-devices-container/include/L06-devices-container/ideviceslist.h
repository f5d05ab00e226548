#pragma once

#include <L05-device-controller/devicecontroller.h>

#include <L01-base-types/uidtype.h>

#include <QList>
#include <QObject>

// The device controllers that exist now, as the rest of the program reads
// them: announced when they come and go, looked up by uid.
class IDevicesList : public QObject
{
    Q_OBJECT

public:
    ~IDevicesList() override;

    virtual QList<DeviceControllerPtr> devices() const = 0;
    virtual DeviceControllerPtr getDeviceCtrl(const UidType& uid) = 0;
    virtual bool hasDevice(const UidType& uid) const = 0;

Q_SIGNALS:
    void deviceAdded(DeviceControllerPtr dev);
    void deviceRemoved(DeviceControllerPtr dev);
};
