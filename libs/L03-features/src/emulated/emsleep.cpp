/*
 * Emulates a sleep switch as an in-memory bool that starts false unless a value was saved for this
 * uid and feature. getSleepState answers with the current state, and Answers::read gets an
 * immediateAnswer coin flip. setSleepState queues the requested state. The write callback pops the
 * oldest state, applies it, finishes the promise, emits sleepStateSetterDone and saves it.
 */
#include <L03-features/emulated/emsleep.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"
#include "emstoredvalue_p.h"

#include <logging/log.h>

#include <QQueue>

LOG_MODULE("DF_EmSleep")

namespace EmDeviceFeatures {

class EmSleep::Private
{
public:
    bool value = false;
    QQueue<bool> pending;
};

EmSleep::EmSleep(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                 const std::shared_ptr<EmSettings>& settings)
    : ISleep(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    // Unlike the numeric features, this one checks only that a value is present before converting
    // it; it does not check that the value converts.
    const QVariant stored = EmFeaturesBase::settings()->load();
    // Whatever is stored reads as a state.
    if (StoredValue::isPresent(stored))
        d->value = stored.toBool();
}

EmSleep::~EmSleep() = default;

QStringList EmSleep::GetNames()
{
    return {QStringLiteral("ISleep"), QStringLiteral("EmSleep")};
}

QStringList EmSleep::names() const
{
    return GetNames();
}

QFuture<bool> EmSleep::getSleepState()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->value; });
}

QFuture<bool> EmSleep::setSleepState(bool sleepState)
{
    d->pending.enqueue(sleepState);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        // Each write callback consumes one queued state, in the order the setters were called.
        const bool applied = d->pending.dequeue();
        LOG_DEBUG << applied;
        d->value = applied;
        promise.finish(true);
        Q_EMIT sleepStateSetterDone(applied);
        EmFeaturesBase::settings()->save(applied);
    });
}

} // namespace EmDeviceFeatures
