/*
 * Reads and writes the loudspeaker's signal delay in milliseconds, where the device's duration
 * count is in tenths of a millisecond. The getter and setter each pass a logged call, log texts
 * and a converter to FEATURE_COMMAND. The constructor re-emits the device's delay notification in
 * milliseconds through the same conversion.
 */
#include <L03-features/DeviceFeatures/delay.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <cmath>
#include <limits>

LOG_MODULE("DF_Delay")

namespace DeviceFeatures {

namespace {

constexpr FeatureCommand::Texts getDelayTexts{"Command: Get delay",
                                              "Command: Get delay. Reply got from oca lib",
                                              "Delay::getMillisecondDelay"};
constexpr FeatureCommand::Texts setDelayTexts{"Command: Set delay",
                                              "Command: Set delay level. Reply got from oca lib",
                                              "Delay::setMillisecondsDelay"};

double toMilliseconds(const lumo_oca::SignalDelay& delay)
{
    // A count of 25 gives 2.5 ms. The division is done in double, so the tenths are kept.
    return double(delay.duration().count()) / 10.0;
}

// Truncated toward zero, not rounded: 0.29 ms is 2 steps. A tenfold
// outside the 32-bit range saturates and NaN gives 0; the delay itself
// then keeps the count within its range.
lumo_oca::SignalDelay toSignalDelay(double milliseconds)
{
    // For example, 1.25 ms gives 12.5 steps, which is stored as 12 and reads back as 1.2 ms.
    const double steps = milliseconds * 10.0;
    qint32 count = 0;
    // The limits are checked in double before the cast, because converting an out-of-range double
    // to qint32 is undefined.
    if (std::isnan(steps))
        count = 0;
    else if (steps >= double(std::numeric_limits<qint32>::max()))
        count = std::numeric_limits<qint32>::max();
    else if (steps <= double(std::numeric_limits<qint32>::min()))
        count = std::numeric_limits<qint32>::min();
    else
        count = qint32(steps);
    return lumo_oca::SignalDelay(lumo_oca::SignalDelay::Duration(count));
}

} // namespace

Delay::Delay(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IDelay(wrapper, uid)
{
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, signalDelayChanged);
    // Logged first, then converted exactly as the getter's reply is.
    connect(context.device, &lumo_oca::LumoDevice::signalDelayChanged, this,
            [this](lumo_oca::SignalDelay delay) {
                LOG_VERB << "Notification: delay changed";
                Q_EMIT millisecondDelayChanged(toMilliseconds(delay));
            });
}

Delay::~Delay() = default;

QStringList Delay::GetNames()
{
    return {QStringLiteral("IDelay"), QStringLiteral("Delay")};
}

QStringList Delay::names() const
{
    return GetNames();
}

QFuture<double> Delay::getMillisecondDelay()
{
    return FEATURE_COMMAND(getDelayTexts, toMilliseconds,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getSignalDelay));
}

QFuture<bool> Delay::setMillisecondDelay(double delay)
{
    // Converted once before the call, so the logged argument is the truncated count that is
    // actually sent.
    const lumo_oca::SignalDelay signalDelay = toSignalDelay(delay);
    return FEATURE_COMMAND(
        setDelayTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setSignalDelay, signalDelay));
}

} // namespace DeviceFeatures
