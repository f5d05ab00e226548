/*
 * Interface of the loudspeaker's input gain: a getter and a setter returning futures, with change
 * and setter-done signals.
 */
#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <QFuture>

namespace DeviceFeatures {

// The loudspeaker's input gain in dB.
class IInputGain : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    static QStringList GetNames() { return {QStringLiteral("IInputGain")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<double> getGain() = 0;
    virtual QFuture<bool> setGain(double gain) = 0;

Q_SIGNALS:
    // Both signals carry the gain in dB.
    void gainChanged(double input);
    void gainSetterDone(double input);
};

} // namespace DeviceFeatures
