#include "devicecontroller_p.h"

#include <L05-device-controller/advancemodesubcontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>

#include <L02-features-base/ideviceservices.h>

#include <futures/futureconverter.h>
#include <logging/log.h>

#include <algorithm>

LOG_MODULE("DeviceController")

namespace {

// Made known under their names before the first controller can be put in a
// QVariant.
[[maybe_unused]] const int registeredPtr =
    qRegisterMetaType<DeviceControllerPtr>("DeviceControllerPtr");
[[maybe_unused]] const int registeredWPtr =
    qRegisterMetaType<DeviceControllerWPtr>("DeviceControllerWPtr");

} // namespace

DeviceController::DeviceController(const DeviceControllerInfo& info,
                                   std::shared_ptr<TransportFeaturePool>& pool)
    : d(std::make_unique<Private>())
{
    d->info = info;
    d->pool = pool;
    d->name = info.canonicalName;

    const QJsonValue& config = d->info.config;
    d->modeController = std::make_shared<ModeController>(config, pool, d->info.uid);
    d->stateHandler =
        std::make_shared<StateHandler>(pool->getFeature<DeviceFeatures::IDeviceServices>());
    d->updater = std::make_shared<FwDeviceUpdater>(
        config, pool->getFeature<DeviceFeatures::IDeviceServices>());
    d->updater->setFwDate(d->info.fwDate);
    d->commonSettings = std::make_shared<DeviceCommonSettingsSubcontroller>(config, pool);
    d->settings = std::make_shared<DeviceSettingsSubcontroller>(config, pool);

    registerPendingSubcontroller(d->commonSettings.get(),
                                 QStringLiteral("DeviceCommonSettingsSubcontroller"));
    registerPendingSubcontroller(d->settings.get(), QStringLiteral("DeviceSettingsSubcontroller"));

    connect(d->commonSettings.get(), &DeviceCommonSettingsSubcontroller::factoryResetWasSuccessful,
            this, &DeviceController::onFactoryResetSuccessful);

    d->readers = {d->commonSettings.get(), d->settings.get()};
    d->readers += d->modeController->subcontrollers();
    for (SubcontrollerBase* reader : qAsConst(d->readers)) {
        connect(reader, &SubcontrollerBase::rereadFinished, this,
                &DeviceController::onRereadFinished);
    }
    d->rereadTimer.setSingleShot(true);
    // Never sooner than the pause.
    d->rereadTimer.setTimerType(Qt::PreciseTimer);
    connect(&d->rereadTimer, &QTimer::timeout, this, &DeviceController::readFailedAgain);
    // The loudspeaker restarts into its updater: nothing is read meanwhile.
    connect(d->updater.get(), &FwDeviceUpdater::stateChanged, this, [this](const QVariant& state) {
        if (state.value<FwDeviceUpdater::State>() == FwDeviceUpdater::UpdateInProgress)
            stopRereading();
    });

    d->commonSettings->setIp(d->info.address.toString());
    d->commonSettings->setCanonicalName(d->info.canonicalName);

    d->commonSettings->initialaizeProperty(true);
    d->settings->initialaizeProperty(true);
}

DeviceController::~DeviceController() = default;

ModeController* DeviceController::modeController() const
{
    return d->modeController.get();
}

DeviceCommonSettingsSubcontroller* DeviceController::commonSettings() const
{
    return d->commonSettings.get();
}

DeviceSettingsSubcontroller* DeviceController::settings() const
{
    return d->settings.get();
}

StateHandler* DeviceController::stateHandler() const
{
    return d->stateHandler.get();
}

FwDeviceUpdater* DeviceController::updater() const
{
    return d->updater.get();
}

const UidType& DeviceController::uid() const
{
    return d->info.uid;
}

const QString& DeviceController::codename() const
{
    return d->info.codename;
}

const std::optional<SomeLowDeviceId>& DeviceController::lowDeviceId() const
{
    return d->info.lowDeviceId;
}

void DeviceController::registerPendingSubcontroller(SubcontrollerBase* subcontroller,
                                                    const QString& name)
{
    ++d->pendingSubcontrollers;
    connect(subcontroller, &SubcontrollerBase::initializedChanged, this, [this, name](bool value) {
        --d->pendingSubcontrollers;
        if (value) {
            LOG_VERB << "Device " << d->name << ": " << name << " initialized successfully";
        } else {
            LOG_WARN << "Device " << d->name << ": " << name << " not initialized";
            ++d->failedSubcontrollers;
        }
        if (d->pendingSubcontrollers == 0) {
            d->stateHandler->setState(d->failedSubcontrollers == 0
                                          ? StateHandler::IsReady
                                          : StateHandler::InitializingError);
        }
    });
    connect(subcontroller, &SubcontrollerBase::readingErrorChanged, this, [this, name](bool) {
        LOG_WARN << "Device " << d->name << ": " << name << " reading error!";
        d->stateHandler->setState(StateHandler::InitializingError);
        scheduleReread();
    });
    connect(subcontroller, &SubcontrollerBase::sendingErrorChanged, this, [this, name](bool) {
        LOG_WARN << "Device " << d->name << ": " << name << " sending error!";
        d->stateHandler->setState(StateHandler::SendCommandError);
    });
}

bool DeviceController::subcontrollerIsReady(SubcontrollerBase* subcontroller) const
{
    return subcontroller->initialized() && !subcontroller->readingError() &&
        subcontroller->sendingErrorIds().isEmpty();
}

void DeviceController::initialAudioSystemSubcontroller()
{
    const auto hasError = [](const SubcontrollerBase& subcontroller) {
        return subcontroller.readingError() || !subcontroller.sendingErrorIds().isEmpty();
    };

    if (d->updater->needsFwUpdate().toBool()) {
        LOG_VERB << "Device " << d->name
                 << ": cannot initialize subcontrollers (device needs fw update)";
        return;
    }
    if (d->subcontrollersInitialized) {
        LOG_VERB << "Device " << d->name << ": cannot initialize subcontrollers multiple times";
        return;
    }
    if (!d->commonSettings->initialized() || !d->settings->initialized()) {
        LOG_VERB << "Device " << d->name
                 << ": cannot initialize subcontrollers prior to device settings";
        return;
    }
    if (hasError(*d->commonSettings)) {
        LOG_VERB << "Device " << d->name
                 << ": cannot initialize subcontrollers (error when initializing "
                    "DeviceCommonSettingsSubcontroller)";
        return;
    }
    if (hasError(*d->settings)) {
        LOG_VERB << "Device " << d->name
                 << ": cannot initialize subcontrollers (error when initializing "
                    "DeviceSettingsSubcontroller)";
        return;
    }

    LOG_VERB << "Device " << d->name << ": initializing subcontrollers...";
    d->subcontrollersInitialized = true;

    ModeController* modeController = d->modeController.get();
    connect(modeController, &ModeController::initialaizedSuccessful, this, [this](bool success) {
        if (success) {
            LOG_VERB << "Device " << d->name << ": ModeController initialized successfully";
            d->stateHandler->setState(StateHandler::IsReady);
        } else {
            LOG_WARN << "Device " << d->name << ": ModeController not initialized";
            d->stateHandler->setState(StateHandler::InitializingError);
        }
    });
    connect(modeController, &ModeController::readingErrorChanged, this, [this](bool) {
        LOG_WARN << "Device " << d->name << ": ModeController"
                 << " reading error!";
        d->stateHandler->setState(StateHandler::InitializingError);
        scheduleReread();
    });
    connect(modeController, &ModeController::sendingErrorChanged, this, [this](bool) {
        LOG_WARN << "Device " << d->name << ": ModeController"
                 << " sending error!";
        d->stateHandler->setState(StateHandler::SendCommandError);
    });
    d->stateHandler->setState(StateHandler::Initializing);
    modeController->initialSubcontrollers();
}

QJsonValue DeviceController::makeSnapshot()
{
    return d->modeController->pack();
}

QFuture<QStringList> DeviceController::applySnapshot(const QJsonValue& snapshot,
                                                     ModeController::DeviceMode mode)
{
    return QtTools::convertFuture(
        this, d->modeController->unpack(snapshot, mode), [this](const QStringList& errors) {
            if (errors.isEmpty())
                return errors;
            QStringList headed = errors;
            headed.prepend(QStringLiteral("Device ") + d->commonSettings->deviceName().toString());
            return headed;
        });
}

std::shared_ptr<DeviceController> DeviceController::lockFromQVariant(const QVariant& value)
{
    if (value.canConvert<DeviceControllerPtr>())
        return value.value<DeviceControllerPtr>();
    if (value.canConvert<DeviceControllerWPtr>())
        return value.value<DeviceControllerWPtr>().lock();
    return nullptr;
}

void DeviceController::setRereadPauses(const RereadPauses& pauses)
{
    d->rereadPauses = pauses;
    d->nextPause = pauses.first;
}

void DeviceController::stopRereading()
{
    d->rereadingStopped = true;
    d->rereadTimer.stop();
}

void DeviceController::scheduleReread()
{
    if (d->rereadingStopped || d->startingTry || d->rereadTimer.isActive() ||
        d->anyReader(&SubcontrollerBase::rereading) ||
        !d->anyReader(&SubcontrollerBase::hasFailedReads))
        return;
    d->rereadTimer.start(d->nextPause);
}

void DeviceController::readFailedAgain()
{
    ++d->rereadTries;
    LOG_INFO << "Device " << d->name << ": reading again what failed, try " << d->rereadTries
             << " after " << qint64(d->rereadTimer.interval()) << " ms";
    d->startingTry = true;
    for (SubcontrollerBase* reader : qAsConst(d->readers))
        reader->readFailedAgain();
    d->startingTry = false;
    // Every read may have ended already.
    onRereadFinished();
}

void DeviceController::onRereadFinished()
{
    if (d->startingTry || d->anyReader(&SubcontrollerBase::rereading))
        return;
    if (!d->anyReader(&SubcontrollerBase::hasFailedReads)) {
        d->rereadTries = 0;
        d->nextPause = d->rereadPauses.first;
        return;
    }
    d->nextPause = std::min(d->nextPause * 2, d->rereadPauses.longest);
    scheduleReread();
}

void DeviceController::onFactoryResetSuccessful()
{
    // A loudspeaker that needs a firmware update has no mode subcontrollers.
    ModeController* modeController = d->modeController.get();
    if (AdvanceModeSubcontroller* advance = modeController->advanceSubcontroller())
        advance->resetAllCoeffs();
    if (SoundIdModeSubcontroller* soundId = modeController->soundIdSubcontroller())
        soundId->scheduleProfile(SoundIdModeSubcontrollerData::ChannelProfile());
    modeController->resetNeedUpdateBiquadsFilag();
}
