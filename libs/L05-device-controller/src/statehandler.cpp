/*
 * Keeps the loudspeaker's current DeviceState and tells QML about each change with a state signal
 * and a text-message signal. It also passes reboot and reset-to-default requests on to the shared
 * device services. The state lives in the Private object, starts at Initializing and changes only
 * through setState. textMessage derives its text from the state on every read. The two static
 * register functions make the object and its DeviceState enum known to QML under the given URI.
 */
#include <L05-device-controller/statehandler.h>

#include <futures/readyfuture.h>

#include <QQmlEngine>
#include <QStringList>

#include <algorithm>

namespace StateHandlerStatusNS {
Q_NAMESPACE
// Declared only so that the holder's meta-object lists StateHandler as its
// related meta-object, whose enumerations QML then shows under the holder.
Q_ENUMS(StateHandler::DeviceState)
} // namespace StateHandlerStatusNS

namespace {

// One per state from Initializing on; NotInitialized shares the first.
const QStringList messages{
    QStringLiteral("The device initializes and prepares for work."),
    QStringLiteral("The device is ready to use"),
    QStringLiteral("The application could not connect to the device."),
    QStringLiteral("The application failed to read the device settings during initialization."),
    QStringLiteral("The application failed to update the value on the device."),
    QStringLiteral("Connection with the device is lost"),
};

} // namespace

class StateHandler::Private
{
public:
    explicit Private(const std::shared_ptr<DeviceFeatures::IDeviceServices>& services)
        : services(services)
    {
    }

    const std::shared_ptr<DeviceFeatures::IDeviceServices> services;
    DeviceState state = Initializing;
};

StateHandler::StateHandler(const std::shared_ptr<DeviceFeatures::IDeviceServices>& services)
    : d(std::make_unique<Private>(services))
{
    // Registers the enum with the meta-type system, so DeviceState values can travel in QVariant
    // and through queued signal connections.
    qRegisterMetaType<StateHandler::DeviceState>();
}

StateHandler::~StateHandler() = default;

void StateHandler::registerTypes(const char* uri)
{
    qmlRegisterUncreatableType<StateHandler>(
        uri, 1, 0, "StateHandler",
        QStringLiteral("StateHandler is made by the loudspeaker's device controller"));
}

void StateHandler::registerDeviceStateType(const char* uri)
{
    qRegisterMetaType<StateHandler::DeviceState>("DeviceState");
    qmlRegisterUncreatableMetaObject(StateHandlerStatusNS::staticMetaObject, uri, 1, 0,
                                     "DeviceState",
                                     QStringLiteral("Used only to register DeviceState enum"));
}

StateHandler::DeviceState StateHandler::state() const
{
    return d->state;
}

QString StateHandler::textMessage() const
{
    // The index is the state's number minus one, clamped at zero. Values 0 and 1 both read entry
    // 0, and value 2 reads entry 1. A value past the sixth entry gets a default-constructed
    // QString from value().
    const int position = std::max(int(d->state) - 1, 0);
    return messages.value(position);
}

void StateHandler::setState(DeviceState state)
{
    if (d->state == state)
        return;
    d->state = state;
    Q_EMIT stateChanged();
    Q_EMIT textMessageChanged();
}

QFuture<bool> StateHandler::reboot()
{
    // Without services the caller gets an already canceled future.
    if (!d->services)
        return QtTools::createCanceledFuture<bool>();
    return d->services->reboot();
}

QFuture<bool> StateHandler::resetToDefault()
{
    if (!d->services)
        return QtTools::createCanceledFuture<bool>();
    return d->services->reset();
}

#include "statehandler.moc"
