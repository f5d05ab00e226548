/*
 * Emulates a delay in milliseconds. It defaults to 2.0, takes a stored value at construction when
 * one converts to a number, and saves each applied write. Writes queue and apply in call order
 * after the delay. During an optional start-up phase, reads answer later, after 700 to 1499 ms.
 */
#include <L03-features/emulated/emdelay.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"
#include "emdelay_p.h"
#include "emstoredvalue_p.h"

#include <logging/log.h>

#include <QQueue>

LOG_MODULE("DF_EmDelay")

namespace EmDeviceFeatures {

class EmDelay::Private
{
public:
    double delay = 2.0;
    QQueue<double> pending;
    bool startingUp = true;
};

EmDelay::EmDelay(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                 const std::shared_ptr<EmSettings>& settings,
                 std::chrono::milliseconds startupPhase)
    : IDelay(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    if (const auto stored = StoredValue::toDouble(EmFeaturesBase::settings()->load()))
        d->delay = *stored;

    // A zero or negative startupPhase skips the phase; otherwise a one-shot timer owned by this
    // object ends it.
    d->startingUp = startupPhase.count() > 0;
    if (d->startingUp)
        Answers::later(this, int(startupPhase.count()), [this] { d->startingUp = false; });
}

EmDelay::~EmDelay() = default;

QStringList EmDelay::GetNames()
{
    return {QStringLiteral("IDelay"), QStringLiteral("EmDelay")};
}

QStringList EmDelay::names() const
{
    return GetNames();
}

QFuture<double> EmDelay::getMillisecondDelay()
{
    const auto current = [this] { return d->delay; };
    // During start-up a read is never immediate, whatever immediateAnswer() returns; a draw of 0.5
    // gives 700 + 400 = 1100 ms.
    if (d->startingUp)
        return Answers::read(this, false, startupAnswerDelayMs(randomUnit()), current);
    return Answers::read(this, immediateAnswer(), current);
}

QFuture<bool> EmDelay::setMillisecondDelay(double delay)
{
    d->pending.enqueue(delay);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        const double applied = d->pending.dequeue();
        LOG_DEBUG << "Applied delay: " << applied;
        d->delay = applied;
        promise.finish(true);
        Q_EMIT millisecondDelaySetterDone(applied);
        EmFeaturesBase::settings()->save(applied);
    });
}

} // namespace EmDeviceFeatures
