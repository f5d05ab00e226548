/*
 * Emulates device services. Reset and reboot only log and confirm after the delay. The firmware
 * date is the date the object was built. A firmware update answers false after 400 ms, and the
 * update state and progress are constant.
 */
#include <L03-features/emulated/emdeviceservices.h>

#include "emanswers_p.h"

#include <logging/log.h>

LOG_MODULE("DF_FactoryReset")

namespace EmDeviceFeatures {

namespace {

constexpr int FwUpdateAnswerMs = 400;

} // namespace

class EmDeviceServices::Private
{
public:
    // Fixed when the object is built, so it stays the same however long the object lives.
    const QDate fwDate = QDate::currentDate();
};

EmDeviceServices::EmDeviceServices(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid,
                                   const std::shared_ptr<EmSettings>& settings)
    : IDeviceServices(wrapper, uid)
    , EmFeaturesBase(settings)
    , d(new Private)
{
}

EmDeviceServices::~EmDeviceServices() = default;

QStringList EmDeviceServices::GetNames()
{
    return {QStringLiteral("IDeviceServices"), QStringLiteral("EmDeviceServices")};
}

QStringList EmDeviceServices::names() const
{
    return GetNames();
}

QFuture<bool> EmDeviceServices::reset()
{
    LOG_VERB << "Command: Factory reset";
    return Answers::confirmed();
}

QFuture<bool> EmDeviceServices::reboot()
{
    LOG_VERB << "Command: reboot";
    return Answers::confirmed();
}

QFuture<QDate> EmDeviceServices::getFwDate()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->fwDate; });
}

QFuture<bool> EmDeviceServices::performFwUpdate()
{
    // The answer is false in each case, and no state changes.
    return QtTools::createTimedFuture(FwUpdateAnswerMs, false, this);
}

void EmDeviceServices::reconnectToDevice() {}

// Constant: no emulated update ever moves past pending.
DeviceFeatures::IDeviceServices::FwUpdateState EmDeviceServices::fwUpdateState() const
{
    return UpdatePending;
}

double EmDeviceServices::fwUpdateProgress() const
{
    return 0.0;
}

} // namespace EmDeviceFeatures
