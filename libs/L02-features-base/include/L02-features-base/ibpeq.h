/*
 * Interface of the four back-panel tone bands: for each band a getter whose future gives the
 * level, a setter whose future gives success, and a pair of change and setter-done signals, all
 * using the even levels above.
 */
#pragma once

#include <L02-features-base/idevicefeatureontransport.h>

#include <QFuture>

namespace DeviceFeatures {

// The four back-panel tone bands. Levels are even numbers, twice the
// loudspeaker's step: bass -4..2, desk -4..0, presence and treble -2..2.
class IBPEQ : public IDeviceFeatureOnTransport
{
    Q_OBJECT

public:
    using IDeviceFeatureOnTransport::IDeviceFeatureOnTransport;

    // TransportFeaturePool::getFeature<IBPEQ>() looks a feature up by the first name listed here.
    static QStringList GetNames() { return {QStringLiteral("IBPEQ")}; }
    QStringList names() const override { return GetNames(); }

    virtual QFuture<int> getBass() = 0;
    virtual QFuture<bool> setBass(int level) = 0;
    virtual QFuture<int> getDesk() = 0;
    virtual QFuture<bool> setDesk(int level) = 0;
    virtual QFuture<int> getPresence() = 0;
    virtual QFuture<bool> setPresence(int level) = 0;
    virtual QFuture<int> getTreble() = 0;
    virtual QFuture<bool> setTreble(int level) = 0;

Q_SIGNALS:
    void bassChanged(int level);
    void deskChanged(int level);
    void presenceChanged(int level);
    void trebleChanged(int level);
    void bassSetterDone(int level);
    void deskSetterDone(int level);
    void presenceSetterDone(int level);
    void trebleSetterDone(int level);
};

} // namespace DeviceFeatures
