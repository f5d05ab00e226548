/*
 * Builds and wires together the controllers of one loudspeaker: the constructor creates the mode
 * controller, state handler, firmware updater and two settings subcontrollers from the config and
 * the shared feature pool, then connects their signals. Initialisation is counted: each registered
 * settings subcontroller reports through initializedChanged, and when no report is pending the
 * state handler becomes IsReady or InitializingError. The mode controller is started only by
 * initialAudioSystemSubcontroller, once both settings subcontrollers are initialised without
 * errors and no firmware update is needed. Failed reads go through the RereadSchedule: an error
 * schedules a try, its due signal makes every reader read again, and each rereadFinished either
 * resets the schedule or counts a failed try and schedules the next.
 */
#include "devicecontroller_p.h"

#include <L05-device-controller/advancemodesubcontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>

#include <L02-features-base/ideviceservices.h>

#include <L01-base-types/lumowrapper.h>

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

    // Registering here, before initialisation is started at the end of the constructor, gives each
    // report a connected handler; only these two subcontrollers are counted, and the mode
    // controller is not.
    registerPendingSubcontroller(d->commonSettings.get(),
                                 QStringLiteral("DeviceCommonSettingsSubcontroller"));
    registerPendingSubcontroller(d->settings.get(), QStringLiteral("DeviceSettingsSubcontroller"));

    connect(d->commonSettings.get(), &DeviceCommonSettingsSubcontroller::factoryResetWasSuccessful,
            this, &DeviceController::onFactoryResetSuccessful);

    // The order here is the order in which readFailedAgain asks the readers to read again.
    d->readers = {d->commonSettings.get(), d->settings.get()};
    d->readers += d->modeController->subcontrollers();
    for (SubcontrollerBase* reader : qAsConst(d->readers)) {
        connect(reader, &SubcontrollerBase::rereadFinished, this,
                &DeviceController::onRereadFinished);
    }
    // The mode controller's own reread ends are handled alongside those of its subcontrollers.
    connect(d->modeController.get(), &ModeController::rereadFinished, this,
            &DeviceController::onRereadFinished);
    connect(&d->schedule, &RereadSchedule::due, this, &DeviceController::readFailedAgain);
    // Only a zero-conf low device id gives the schedule a device; any other id, or none, leaves
    // the schedule without one.
    if (d->info.lowDeviceId) {
        if (const auto* found = std::get_if<LowZeroConfDeviceId>(&*d->info.lowDeviceId))
            d->schedule.setDevice(found->wrapper.get());
    }
    // The loudspeaker restarts into its updater: nothing is read meanwhile.
    connect(d->updater.get(), &FwDeviceUpdater::stateChanged, this, [this](const QVariant& state) {
        if (state.value<FwDeviceUpdater::State>() == FwDeviceUpdater::UpdateInProgress)
            stopRereading();
    });

    // Set before the initialisation below, so it starts with the address and name already known.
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
    // Each registration adds one pending report, and each report removes one. Example: two
    // registered, the first reports true and the second false; pending goes 2, 1, 0 and failed
    // becomes 1, so the state is InitializingError.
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
    // A reading error marks the device as failing to initialise and asks for a reread, which
    // scheduleReread drops if a try is already waiting or running. The schedule picks the log
    // level.
    connect(subcontroller, &SubcontrollerBase::readingErrorChanged, this, [this, name](bool) {
        LOG_STATEMENT(d->schedule.severity(Logging::Warn))
            << "Device " << d->name << ": " << name << " reading error!";
        d->stateHandler->setState(StateHandler::InitializingError);
        scheduleReread();
    });
    // A sending error changes only the state; it schedules no reread.
    connect(subcontroller, &SubcontrollerBase::sendingErrorChanged, this, [this, name](bool) {
        LOG_WARN << "Device " << d->name << ": " << name << " sending error!";
        d->stateHandler->setState(StateHandler::SendCommandError);
    });
}

// A subcontroller counts as ready only when it is initialised, has no reading error and has no
// sending error ids.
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

    // The guards run in order, and any one of them ends the call. A device that needs a firmware
    // update never starts its mode subcontrollers.
    if (d->updater->needsFwUpdate().toBool()) {
        LOG_VERB << "Device " << d->name
                 << ": cannot initialize subcontrollers (device needs fw update)";
        return;
    }
    // The mode controller is started at most once, so its signals are never connected twice.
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
    // The flag is set before the connections and the start, so a call made while starting returns
    // at the guard above.
    d->subcontrollersInitialized = true;

    ModeController* modeController = d->modeController.get();
    // On success the device is ready; on failure it is in error and a reread is asked for, as with
    // a reading error.
    connect(modeController, &ModeController::initialaizedSuccessful, this, [this](bool success) {
        if (success) {
            LOG_VERB << "Device " << d->name << ": ModeController initialized successfully";
            d->stateHandler->setState(StateHandler::IsReady);
        } else {
            LOG_STATEMENT(d->schedule.severity(Logging::Warn))
                << "Device " << d->name << ": ModeController not initialized";
            d->stateHandler->setState(StateHandler::InitializingError);
            scheduleReread();
        }
    });
    connect(modeController, &ModeController::readingErrorChanged, this, [this](bool) {
        LOG_STATEMENT(d->schedule.severity(Logging::Warn))
            << "Device " << d->name << ": ModeController"
            << " reading error!";
        d->stateHandler->setState(StateHandler::InitializingError);
        scheduleReread();
    });
    connect(modeController, &ModeController::sendingErrorChanged, this, [this](bool) {
        LOG_WARN << "Device " << d->name << ": ModeController"
                 << " sending error!";
        d->stateHandler->setState(StateHandler::SendCommandError);
    });
    // Initializing is set before the start, so the success or failure report that follows
    // overwrites it.
    d->stateHandler->setState(StateHandler::Initializing);
    modeController->initialSubcontrollers();
}

QJsonValue DeviceController::makeSnapshot()
{
    return d->modeController->pack();
}

// An empty error list passes through unchanged; otherwise the device name heads it. Example: ["x"]
// becomes ["Device <name>", "x"].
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

// The strong form is tried first and the weak form is then locked, so a weak pointer to a
// destroyed controller gives null, as does any other value.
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
    d->schedule.setPauses(pauses);
}

// The schedule is stopped first, so no due try fires while the readers stop.
void DeviceController::stopRereading()
{
    d->schedule.stop();
    for (SubcontrollerBase* reader : qAsConst(d->readers))
        reader->stopRereading();
    d->modeController->stopRereading();
}

// A try is scheduled only when none is being started, none is waiting, no reader is still
// rereading and some read has failed. A reader that is still rereading leads to onRereadFinished,
// which makes the decision later.
void DeviceController::scheduleReread()
{
    if (d->startingTry || d->schedule.isWaiting() || d->rereading() || !d->hasFailedReads())
        return;
    d->schedule.schedule();
}

// startingTry holds off onRereadFinished and scheduleReread for any read that ends while the
// readers are being asked. The one call at the end then judges the whole try.
void DeviceController::readFailedAgain()
{
    LOG_STATEMENT(d->schedule.severity(Logging::Info))
        << "Device " << d->name << ": reading again what failed, try " << d->schedule.tries()
        << " after " << d->schedule.lastPause() << " ms";
    // The value is read once, so every reader in this try gets the same one.
    const bool quiet = d->schedule.quiet();
    d->startingTry = true;
    for (SubcontrollerBase* reader : qAsConst(d->readers))
        reader->readFailedAgain(quiet);
    d->modeController->readFailedAgain(quiet);
    d->startingTry = false;
    // Every read may have ended already.
    onRereadFinished();
}

// Reports that arrive while a try is starting, while any reader is still rereading, or outside a
// try are ignored. Once all reads have ended, the schedule is reset if nothing failed, or the try
// is counted as failed and another is scheduled.
void DeviceController::onRereadFinished()
{
    if (d->startingTry || d->rereading() || !d->schedule.isTrying())
        return;
    if (!d->hasFailedReads()) {
        LOG_INFO << "Device " << d->name << ": what failed was read at try " << d->schedule.tries();
        d->schedule.reset();
        return;
    }
    d->schedule.tryFailed();
    scheduleReread();
}

void DeviceController::onFactoryResetSuccessful()
{
    // A loudspeaker that needs a firmware update has no mode subcontrollers.
    ModeController* modeController = d->modeController.get();
    // After a factory reset, the Advance coefficients return to their defaults and Sound ID gets a
    // default-constructed profile before the biquad update flag is reset.
    if (AdvanceModeSubcontroller* advance = modeController->advanceSubcontroller())
        advance->resetAllCoeffs();
    if (SoundIdModeSubcontroller* soundId = modeController->soundIdSubcontroller())
        soundId->scheduleProfile(SoundIdModeSubcontrollerData::ChannelProfile());
    modeController->resetNeedUpdateBiquadsFilag();
}
