#pragma once

#include <L02-features-base/ideviceservices.h>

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

    // Starts as Initializing.
    explicit StateHandler(const std::shared_ptr<DeviceFeatures::IDeviceServices>& services);
    ~StateHandler() override;

    // The QML enumeration holder "DeviceState" 1.0 in module uri, with the
    // values of DeviceState; QML cannot create it. Safe to call more than
    // once.
    static void registerTypes(const char* uri);

    DeviceState state() const;
    // Empty for now.
    QString textMessage() const;

    // A new state is stored and announced through stateChanged(), then
    // textMessageChanged(); the current one changes nothing.
    void setState(DeviceState state);

Q_SIGNALS:
    void stateChanged();
    void textMessageChanged();

private:
    class Private;
    const std::unique_ptr<Private> d;
};

Q_DECLARE_METATYPE(StateHandler::DeviceState)
