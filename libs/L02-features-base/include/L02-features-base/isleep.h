/*
 * Interface of the loudspeaker's sleep state: a getter, a setter whose future tells success, and
 * change and setter-done signals.
 */
#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <QFuture>

namespace DeviceFeatures {

// Whether the loudspeaker sleeps.
class ISleep : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    static QStringList GetNames() { return {QStringLiteral("ISleep")}; }
    QStringList names() const override { return GetNames(); }

    // The setter's future tells success, but this future's value is the state itself.
    virtual QFuture<bool> getSleepState() = 0;
    virtual QFuture<bool> setSleepState(bool sleepState) = 0;

Q_SIGNALS:
    void sleepStateChanged(bool sleepState);
    void sleepStateSetterDone(bool sleepState);
};

} // namespace DeviceFeatures
