/*
 * Emulates input selection in memory, with XLR as the starting value unless a value was saved
 * earlier for this uid and feature. getSelectedInput answers with the current Input, and
 * Answers::read also gets a random immediateAnswer flag. selectInput does not capture its
 * argument. Instead it queues it, and the write callback takes the oldest one, applies it,
 * finishes the promise, emits inputSetterDone and saves it as an int.
 */
#include <L03-features/emulated/eminputselection.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"
#include "emstoredvalue_p.h"

#include <logging/log.h>

#include <QQueue>

LOG_MODULE("DF_EmInputSelection")

namespace EmDeviceFeatures {

class EmInputSelection::Private
{
public:
    Input value = XLR;
    QQueue<Input> pending;
};

EmInputSelection::EmInputSelection(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                                   const std::shared_ptr<EmSettings>& settings)
    : IInputSelection(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    // The saved integer is cast to Input as it is. If nothing was saved, or the saved text is not
    // an integer, the value stays XLR.
    if (const auto stored = StoredValue::toInt(EmFeaturesBase::settings()->load()))
        d->value = Input(*stored);
}

EmInputSelection::~EmInputSelection() = default;

QStringList EmInputSelection::GetNames()
{
    return {QStringLiteral("IInputSelection"), QStringLiteral("EmInputSelection")};
}

QStringList EmInputSelection::names() const
{
    return GetNames();
}

QFuture<DeviceFeatures::IInputSelection::Input> EmInputSelection::getSelectedInput()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->value; });
}

QFuture<bool> EmInputSelection::selectInput(Input input)
{
    d->pending.enqueue(input);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        // Values are taken in first-in order, one per callback, so the queue stays balanced only
        // if each callback runs once.
        const Input applied = d->pending.dequeue();
        LOG_DEBUG << "Applied input: " << int(applied);
        d->value = applied;
        promise.finish(true);
        Q_EMIT inputSetterDone(applied);
        EmFeaturesBase::settings()->save(int(applied));
    });
}

} // namespace EmDeviceFeatures
