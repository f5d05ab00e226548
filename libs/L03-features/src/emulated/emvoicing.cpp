/*
 * Emulates the voicing feature with an Option held in memory, Pure by default or the saved value
 * for this uid and feature. Reads give Answers::read the current option and a random
 * immediateAnswer flag. setVoicing queues its option, and the write callback dequeues the oldest
 * one, applies it, finishes the promise, emits voicingSetterChanged and saves it as an int.
 */
#include <L03-features/emulated/emvoicing.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"
#include "emstoredvalue_p.h"

#include <logging/log.h>

#include <QQueue>

LOG_MODULE("DF_EmVoicingMode")

namespace EmDeviceFeatures {

class EmVoicing::Private
{
public:
    Option value = Pure;
    QQueue<Option> pending;
};

EmVoicing::EmVoicing(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                     const std::shared_ptr<EmSettings>& settings)
    : IVoicing(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    // A saved value that is no integer, or no saved value at all, keeps Pure; any integer is cast
    // to Option.
    if (const auto stored = StoredValue::toInt(EmFeaturesBase::settings()->load()))
        d->value = Option(*stored);
}

EmVoicing::~EmVoicing() = default;

QStringList EmVoicing::GetNames()
{
    return {QStringLiteral("IVoicing"), QStringLiteral("EmVoicing")};
}

QStringList EmVoicing::names() const
{
    return GetNames();
}

QFuture<DeviceFeatures::IVoicing::Option> EmVoicing::getVoicing()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->value; });
}

QFuture<bool> EmVoicing::setVoicing(Option option)
{
    d->pending.enqueue(option);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        // One queued option per callback: the callback must run once per setVoicing call so that
        // later calls still get their own option.
        const Option applied = d->pending.dequeue();
        LOG_DEBUG << "Applied voicing optional: " << applied;
        d->value = applied;
        promise.finish(true);
        Q_EMIT voicingSetterChanged(applied);
        EmFeaturesBase::settings()->save(int(applied));
    });
}

} // namespace EmDeviceFeatures
