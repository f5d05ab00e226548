/*
 * Emulates the output-mode feature by keeping a Mode in memory, Normal unless a mode was saved for
 * this uid and feature. The getter passes the current mode and a random immediateAnswer flag to
 * Answers::read. The setter queues the requested mode, and its write callback pops the oldest
 * mode, applies it, finishes the promise with true, emits outputModeSetterDone and stores the mode
 * as an int.
 */
#include <L03-features/emulated/emoutputmode.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"
#include "emstoredvalue_p.h"

#include <logging/log.h>

#include <QQueue>

LOG_MODULE("DF_EmOutputMode")

namespace EmDeviceFeatures {

class EmOutputMode::Private
{
public:
    Mode value = Normal;
    QQueue<Mode> pending;
};

EmOutputMode::EmOutputMode(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                           const std::shared_ptr<EmSettings>& settings)
    : IOutputMode(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    // Only a saved value that converts to int replaces Normal; the integer becomes the Mode
    // unchecked.
    if (const auto stored = StoredValue::toInt(EmFeaturesBase::settings()->load()))
        d->value = Mode(*stored);
}

EmOutputMode::~EmOutputMode() = default;

QStringList EmOutputMode::GetNames()
{
    return {QStringLiteral("IOutputMode"), QStringLiteral("EmOutputMode")};
}

QStringList EmOutputMode::names() const
{
    return GetNames();
}

QFuture<DeviceFeatures::IOutputMode::Mode> EmOutputMode::getOutputMode()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->value; });
}

QFuture<bool> EmOutputMode::setOutputMode(Mode mode)
{
    d->pending.enqueue(mode);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        // One dequeue per callback: a callback that never runs leaves its mode queued ahead of
        // later ones.
        const Mode applied = d->pending.dequeue();
        LOG_DEBUG << "Applied output mode: " << applied;
        d->value = applied;
        promise.finish(true);
        Q_EMIT outputModeSetterDone(applied);
        EmFeaturesBase::settings()->save(int(applied));
    });
}

} // namespace EmDeviceFeatures
