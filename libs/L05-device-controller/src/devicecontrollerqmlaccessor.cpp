/*
 * Exposes one DeviceController to QML. registerTypes registers the accessor, the device state
 * type, and three enumerations as uncreatable QML types; each enumeration is registered under a
 * metatype name as well. The accessor keeps a strong pointer taken by locking the weak pointer
 * given to setController. While no controller is held, every getter returns an empty value or
 * null.
 */
#include <L05-device-controller/devicecontrollerqmlaccessor.h>

#include <L05-device-controller/backplatemodesubcontroller.h>

#include <QQmlEngine>

// The enumeration holders of QML. Each declares no enumeration of its own:
// the qualified declaration makes the class its related meta-object, whose
// enumerations QML shows under the holder's name.
namespace ModeControllerStatusNS {
Q_NAMESPACE
Q_ENUMS(ModeController::DeviceMode)
} // namespace ModeControllerStatusNS

namespace FwUpdaterStateNS {
Q_NAMESPACE
Q_ENUMS(FwDeviceUpdater::State)
} // namespace FwUpdaterStateNS

class DeviceControllerQMLAccessor::Private
{
public:
    std::shared_ptr<DeviceController> controller;
};

DeviceControllerQMLAccessor::DeviceControllerQMLAccessor()
    : d(std::make_unique<Private>())
{
}

DeviceControllerQMLAccessor::~DeviceControllerQMLAccessor() = default;

void DeviceControllerQMLAccessor::registerTypes(const char* uri)
{
    // The accessor is registered as version 1.0 under the given uri, like every type below.
    qmlRegisterType<DeviceControllerQMLAccessor>(uri, 1, 0, "DeviceControllerQMLAccessor");

    StateHandler::registerDeviceStateType(uri);

    qRegisterMetaType<ModeController::DeviceMode>("DeviceMode");
    qmlRegisterUncreatableMetaObject(ModeControllerStatusNS::staticMetaObject, uri, 1, 0,
                                     "DeviceMode",
                                     QStringLiteral("Used only to register DeviceMode enum"));

    qRegisterMetaType<BackplateModeSubcontrollerData::VoiceType>("VoiceType");
    qmlRegisterUncreatableMetaObject(BackplateModeSubcontrollerStatusNS::staticMetaObject, uri, 1,
                                     0, "VoiceType",
                                     QStringLiteral("Used only to register VoiceTye enum"));

    qRegisterMetaType<FwDeviceUpdater::State>("FwUpdaterState");
    qmlRegisterUncreatableMetaObject(FwUpdaterStateNS::staticMetaObject, uri, 1, 0,
                                     "FwUpdaterState",
                                     QStringLiteral("Used only to register FwUpdaterState enum"));
}

QVariant DeviceControllerQMLAccessor::controller() const
{
    // Returns the strong pointer, which setController does not take back; passing it there empties
    // the accessor.
    return QVariant::fromValue(d->controller);
}

void DeviceControllerQMLAccessor::setController(const QVariant& value)
{
    // Only the weak form is taken: no conversion into it is registered, so
    // a strong pointer or any other value empties the accessor.
    DeviceControllerWPtr weak;
    // An exact weak pointer is read directly. Any other value is converted on a copy, so the
    // caller's QVariant is left unchanged.
    if (value.userType() == qMetaTypeId<DeviceControllerWPtr>()) {
        weak = value.value<DeviceControllerWPtr>();
    } else {
        QVariant converted = value;
        if (converted.convert(qMetaTypeId<DeviceControllerWPtr>()))
            weak = converted.value<DeviceControllerWPtr>();
    }
    // A weak pointer whose controller is gone locks to null. controllerChanged is emitted even
    // when the held controller stays the same.
    d->controller = weak.lock();
    Q_EMIT controllerChanged();
}

bool DeviceControllerQMLAccessor::hasInstance() const
{
    return d->controller != nullptr;
}

UidType DeviceControllerQMLAccessor::uid() const
{
    // Without a controller, the uid is the one built from an empty string.
    return d->controller ? d->controller->uid() : UidType::fromString(QString());
}

QString DeviceControllerQMLAccessor::codename() const
{
    return d->controller ? d->controller->codename() : QString();
}

ModeController* DeviceControllerQMLAccessor::modeController() const
{
    return d->controller ? d->controller->modeController() : nullptr;
}

DeviceCommonSettingsSubcontroller* DeviceControllerQMLAccessor::commonSettings() const
{
    return d->controller ? d->controller->commonSettings() : nullptr;
}

StateHandler* DeviceControllerQMLAccessor::stateHandler() const
{
    return d->controller ? d->controller->stateHandler() : nullptr;
}

FwDeviceUpdater* DeviceControllerQMLAccessor::fwUpdater() const
{
    return d->controller ? d->controller->updater() : nullptr;
}

#include "devicecontrollerqmlaccessor.moc"
