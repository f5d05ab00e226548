/*
 * Emulates an input-gain feature without a device. The gain lives in memory, starting at -20 or at
 * the value saved for this uid and feature. A read hands Answers::read the current value and a
 * coin flip from immediateAnswer. A set queues its value in pending and gives Answers::write a
 * callback that applies the oldest queued value, finishes the promise, emits gainSetterDone and
 * then saves.
 */
#include <L03-features/emulated/eminputgain.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"
#include "emstoredvalue_p.h"

#include <logging/log.h>

#include <QQueue>

LOG_MODULE("DF_EmLevelControler")

namespace EmDeviceFeatures {

class EmInputGain::Private
{
public:
    double value = -20.0;
    QQueue<double> pending;
};

EmInputGain::EmInputGain(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                         const std::shared_ptr<EmSettings>& settings)
    : IInputGain(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    // A missing saved value, or one that does not convert to a number, keeps the default of -20.
    if (const auto stored = StoredValue::toDouble(EmFeaturesBase::settings()->load()))
        d->value = *stored;
}

EmInputGain::~EmInputGain() = default;

QStringList EmInputGain::GetNames()
{
    return {QStringLiteral("IInputGain"), QStringLiteral("EmInputGain")};
}

QStringList EmInputGain::names() const
{
    return GetNames();
}

QFuture<double> EmInputGain::getGain()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->value; });
}

QFuture<bool> EmInputGain::setGain(double gain)
{
    d->pending.enqueue(gain);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        // Each callback dequeues one value, so it has to run exactly once per setGain call to keep
        // pending matched to the calls.
        const double applied = d->pending.dequeue();
        LOG_DEBUG << "Applied level: " << applied;
        d->value = applied;
        promise.finish(true);
        Q_EMIT gainSetterDone(applied);
        EmFeaturesBase::settings()->save(applied);
    });
}

} // namespace EmDeviceFeatures
