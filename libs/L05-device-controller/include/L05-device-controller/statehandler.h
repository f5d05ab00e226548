#pragma once

#include <L02-features-base/ideviceservices.h>

#include <QFuture>
#include <QObject>
#include <QString>

#include <memory>

// One loudspeaker's state as the panels show it: whether it is still being
// initialised, ready, or held up by an error. The device controller sets it
// from what its subcontrollers report.
class StateHandler : public QObject
{
    Q_OBJECT
    Q_PROPERTY(DeviceState state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString textMessage READ textMessage NOTIFY textMessageChanged)

public:
    enum DeviceState {
        NotInitialized = 0,
        Initializing = 1,
        IsReady = 2,
        ConnectingError = 3,
        InitializingError = 4,
        SendCommandError = 5,
    };
    Q_ENUM(DeviceState)

    // Starts as Initializing. services: the loudspeaker's, for reboot and
    // factory reset.
    explicit StateHandler(const std::shared_ptr<DeviceFeatures::IDeviceServices>& services);
    ~StateHandler() override;

    // The QML type "StateHandler" 1.0 in module uri; QML cannot create it.
    static void registerTypes(const char* uri);
    // The QML enumeration holder "DeviceState" 1.0 in module uri, with the
    // values of DeviceState; QML cannot create it. Safe to call more than
    // once.
    static void registerDeviceStateType(const char* uri);

    DeviceState state() const;
    // What the state means to the user.
    QString textMessage() const;

    // A new state is stored and announced through stateChanged(), then
    // textMessageChanged(); the current one changes nothing.
    void setState(DeviceState state);

    // The loudspeaker's answer, passed on; canceled without the services.
    Q_INVOKABLE QFuture<bool> reboot();
    // Factory reset, likewise.
    Q_INVOKABLE QFuture<bool> resetToDefault();

Q_SIGNALS:
    void stateChanged();
    void textMessageChanged();

private:
    class Private;
    const std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(StateHandler::DeviceState)
