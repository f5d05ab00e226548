#pragma once

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/devicesettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <QVector>

#include <algorithm>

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
    // the mode controller's, besides the mode controller's own.
    QVector<SubcontrollerBase*> readers;
    RereadSchedule schedule;
    // The readers are being told to read again.
    bool startingTry = false;
    // Declared last, so released first: the subcontrollers hold it only
    // weakly.
    std::shared_ptr<TransportFeaturePool> pool;
    // Registered subcontrollers that have not reported their initialisation.
    quint32 pendingSubcontrollers = 0;
    // Reports of a failed initialisation.
    quint32 failedSubcontrollers = 0;

    bool hasFailedReads() const
    {
        return modeController->hasFailedReads() ||
            std::any_of(readers.cbegin(), readers.cend(),
                        [](const SubcontrollerBase* reader) { return reader->hasFailedReads(); });
    }

    bool rereading() const
    {
        return modeController->rereading() ||
            std::any_of(readers.cbegin(), readers.cend(),
                        [](const SubcontrollerBase* reader) { return reader->rereading(); });
    }
};
