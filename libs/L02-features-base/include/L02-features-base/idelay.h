/*
 * Interface of the loudspeaker's signal delay: a getter and a setter returning futures, with
 * change and setter-done signals, all in milliseconds.
 */
#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <QFuture>

namespace DeviceFeatures {

// The loudspeaker's signal delay in milliseconds, 0.0 to 10.0 in steps of
// 0.1.
class IDelay : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    // Only the interface's name; registerFeature<T>() registers a kind under T::GetNames().
    static QStringList GetNames() { return {QStringLiteral("IDelay")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<double> getMillisecondDelay() = 0;
    virtual QFuture<bool> setMillisecondDelay(double delay) = 0;

Q_SIGNALS:
    void millisecondDelayChanged(double delay);
    void millisecondDelaySetterDone(double delay);
};

} // namespace DeviceFeatures
