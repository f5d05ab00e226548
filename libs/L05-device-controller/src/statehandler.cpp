#include <L05-device-controller/statehandler.h>

#include <QQmlEngine>

namespace StateHandlerStatusNS {
Q_NAMESPACE
// Declared only so that the holder's meta-object lists StateHandler as its
// related meta-object, whose enumerations QML then shows under the holder.
Q_ENUMS(StateHandler::DeviceState)
} // namespace StateHandlerStatusNS

class StateHandler::Private
{
public:
    explicit Private(const std::shared_ptr<DeviceFeatures::IDeviceServices>& services)
        : services(services)
    {
    }

    // The source of the texts to come.
    const std::shared_ptr<DeviceFeatures::IDeviceServices> services;
    DeviceState state = Initializing;
};

StateHandler::StateHandler(const std::shared_ptr<DeviceFeatures::IDeviceServices>& services)
    : d(std::make_unique<Private>(services))
{
    qRegisterMetaType<StateHandler::DeviceState>();
}

StateHandler::~StateHandler() = default;

void StateHandler::registerTypes(const char* uri)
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
    return QString();
}

void StateHandler::setState(DeviceState state)
{
    if (d->state == state)
        return;
    d->state = state;
    Q_EMIT stateChanged();
    Q_EMIT textMessageChanged();
}

#include "statehandler.moc"
