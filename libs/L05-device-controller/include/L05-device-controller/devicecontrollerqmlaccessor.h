#pragma once

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/modecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <L01-base-types/uidtype.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

// A loudspeaker's controller as QML binds to it: given the weak pointer
// that QML holds (DeviceControllerWPtr), it shows the controller's uid,
// code name and objects as properties, each null or empty while no
// controller is held.
//
// The controller is held strongly until the next write, also after its
// loudspeaker went offline.
class DeviceControllerQMLAccessor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant controller READ controller WRITE setController)
    Q_PROPERTY(bool hasInstance READ hasInstance NOTIFY controllerChanged)
    Q_PROPERTY(UidType uid READ uid NOTIFY controllerChanged)
    Q_PROPERTY(QString codename READ codename NOTIFY controllerChanged)
    Q_PROPERTY(ModeController* soundController READ modeController NOTIFY controllerChanged)
    Q_PROPERTY(DeviceCommonSettingsSubcontroller* commonSettings READ commonSettings NOTIFY
                   controllerChanged)
    Q_PROPERTY(StateHandler* stateHandler READ stateHandler NOTIFY controllerChanged)
    Q_PROPERTY(FwDeviceUpdater* fwUpdater READ fwUpdater NOTIFY controllerChanged)

public:
    DeviceControllerQMLAccessor();
    ~DeviceControllerQMLAccessor() override;

    // The QML type "DeviceControllerQMLAccessor" 1.0 and the enumeration
    // holders "DeviceState", "DeviceMode", "VoiceType" and "FwUpdaterState"
    // in module uri; the enumerations' meta-types get those short names.
    static void registerTypes(const char* uri);

    // A DeviceControllerPtr, empty without a controller.
    QVariant controller() const;
    // Holds the controller of a DeviceControllerWPtr that still lives;
    // anything else empties the accessor. controllerChanged() follows every
    // call.
    void setController(const QVariant& value);

    bool hasInstance() const;
    // Both halves zero without a controller.
    UidType uid() const;
    QString codename() const;
    ModeController* modeController() const;
    DeviceCommonSettingsSubcontroller* commonSettings() const;
    StateHandler* stateHandler() const;
    FwDeviceUpdater* fwUpdater() const;

Q_SIGNALS:
    void controllerChanged();

private:
    class Private;
    const std::unique_ptr<Private> d;
};
