#pragma once

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/devicesettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <QTimer>
#include <QVector>

class DeviceController::Private
{
public:
    // The mode controller has started its subcontrollers.
    bool subcontrollersInitialized = false;
    // The device in the log.
    QString name;
    DeviceControllerInfo info;
    std::shared_ptr<ModeController> modeController;
    std::shared_ptr<DeviceCommonSettingsSubcontroller> commonSettings;
    std::shared_ptr<DeviceSettingsSubcontroller> settings;
    std::shared_ptr<StateHandler> stateHandler;
    std::shared_ptr<FwDeviceUpdater> updater;
    // Whose failed reads are made again: both settings subcontrollers and
    // the mode controller's.
    QVector<SubcontrollerBase*> readers;
    DeviceController::RereadPauses rereadPauses;
    std::chrono::milliseconds nextPause = rereadPauses.first;
    // Tries since the reads last all succeeded.
    int rereadTries = 0;
    // The readers are being told to read again.
    bool startingTry = false;
    bool rereadingStopped = false;
    QTimer rereadTimer;
    // Declared last, so released first: the subcontrollers hold it only
    // weakly.
    std::shared_ptr<TransportFeaturePool> pool;
    // Registered subcontrollers that have not reported their initialisation.
    quint32 pendingSubcontrollers = 0;
    // Reports of a failed initialisation.
    quint32 failedSubcontrollers = 0;

    bool anyReader(bool (SubcontrollerBase::*test)() const) const
    {
        for (const SubcontrollerBase* reader : readers) {
            if ((reader->*test)())
                return true;
        }
        return false;
    }
};
