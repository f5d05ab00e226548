/*
 * Builds device controllers. An emulated id gets a catalogue lookup and a controller at once. A
 * discovered loudspeaker gets a RealConstruction, a child QObject of the factory that holds the
 * controller's promise and is the context of every request and chain step. The model description
 * is read with retries and the serial number once; the two are merged, and the serial number
 * becomes the uid. Firmware update information is then read with retries, and the model together
 * with the firmware state picks the catalogue entry whose features are built. A failing step
 * throws, which cancels the construction; onFinished settles the promise and schedules the
 * construction's deletion.
 */
#include <L06-devices-container/devicesfactory.h>

#include <L06-devices-container/deviceinfocollection.h>

#include <L03-features/DeviceFeatures/deviceservices.h>

#include <L02-features-base/devicefeaturesfactorysingleton.h>
#include <L02-features-base/transportfeaturepool.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <common/loggedocacalls.h>

#include <futures/chain.h>
#include <futures/futuresmerge.h>
#include <futures/readyfuture.h>
#include <futures/retryingfuture.h>
#include <logging/log.h>

#include <QFutureInterface>
#include <QFutureWatcher>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>

LOG_MODULE("DevicesFactory")

// A failing step writes its record with the throwing mark: the chain turns
// the exception into a canceled construction and skips the later steps.
#define LOG_STEP_FAILED(statement)                          \
    statement << ::Logging::FlagsOn                         \
    {                                                       \
        ::Logging::Record::Flush | ::Logging::Record::Throw \
    }

namespace {

using FwUpdateInfo = DeviceFeatures::DeviceServices::FwUpdateInfo;
using ModelResponse = lumo_oca::LumoDevice::Result<oca::ModelDescription>;
using SerialResponse = lumo_oca::LumoDevice::Result<oca::DeviceSerialNumber>;
using Identification = std::tuple<std::optional<ModelResponse>, std::optional<SerialResponse>>;

// Creates the features in featuresList order, each bound to the wrapper and the uid. The pool is
// handed to the controller. Emulated devices pass an empty wrapper.
DeviceControllerPtr buildController(const DeviceControllerInfo& info,
                                    const std::shared_ptr<LumoWrapper>& wrapper)
{
    auto pool = std::make_shared<TransportFeaturePool>();
    DeviceFeaturesFactorySingleton* features = DeviceFeaturesFactorySingleton::instance();
    LOG_ASSERT(features) << "the feature factory is made before the device factory is used";
    for (const QString& name : info.featuresList) {
        LOG_VERB << "Constructing & adding feature " << name << "...";
        // A name without a creator gives no feature, which the pool ignores.
        pool->addFeature(features->createFeature(name, wrapper, info.uid));
    }
    LOG_DEBUG << "Device construction is done";
    return std::make_shared<DeviceController>(info, pool);
}

// Ends a step, and with it the construction, without a record of its own.
struct StepEnded : std::exception
{
    const char* what() const noexcept override { return "construction step ended"; }
};

// One construction of a discovered loudspeaker: the promise of its
// controller, and the context of its requests and steps. Its caller ends it
// by canceling the future; it then goes at once, and its requests with it,
// so that nothing of it is delivered or written above Debug any more.
class RealConstruction : public QObject
{
public:
    // reportStarted() runs before the future is handed out, so the caller sees it running. The
    // watcher turns a cancel by the caller into onCanceled.
    explicit RealConstruction(QObject* factory)
        : QObject(factory)
    {
        m_promise.reportStarted();
        connect(&m_watcher, &QFutureWatcherBase::canceled, this, &RealConstruction::onCanceled);
        m_watcher.setFuture(m_promise.future());
    }

    // Ended with the factory: canceled.
    ~RealConstruction() override { settle(std::nullopt); }

    // Each call gives a future on the same state; cancelConstruction finds the construction by
    // comparing these futures with ==.
    QFuture<DeviceControllerPtr> future() { return m_promise.future(); }

    // A step that finds its construction ended by the caller goes no further.
    void checkWanted() const
    {
        if (m_promise.isCanceled())
            throw StepEnded();
    }

    // deleteLater rather than delete, because the chain callback that calls this is still running
    // inside the construction's context.
    void finish(const std::optional<DeviceControllerPtr>& controller)
    {
        settle(controller);
        deleteLater();
    }

    // Settles the future canceled; the caller deletes the construction, and
    // with it what it waits for, at once.
    void end()
    {
        LOG_DEBUG << "Construction canceled";
        settle(std::nullopt);
    }

private:
    // The watcher's signal is being delivered to this object, so deletion waits for the event
    // loop.
    void onCanceled()
    {
        end();
        deleteLater();
    }

    // Disconnecting first keeps the reportCanceled below from coming back through the watcher into
    // onCanceled. The isFinished guard turns a second settle into a no-op, for example the
    // destructor's settle after finish or after end.
    void settle(const std::optional<DeviceControllerPtr>& controller)
    {
        m_watcher.disconnect(this);
        if (m_promise.isFinished())
            return;
        if (controller)
            m_promise.reportResult(*controller);
        else
            m_promise.reportCanceled();
        m_promise.reportFinished();
    }

    QFutureInterface<DeviceControllerPtr> m_promise;
    QFutureWatcher<DeviceControllerPtr> m_watcher;
};

const DeviceInfoCollection& catalogue()
{
    const DeviceInfoCollection* collection = DeviceInfoCollection::instance();
    LOG_ASSERT(collection) << "the catalogue is made before the first device is built";
    return *collection;
}

} // namespace

DevicesFactory::DevicesFactory()
{
    LOG_DEBUG;
}

DevicesFactory::~DevicesFactory()
{
    LOG_DEBUG;
}

std::chrono::milliseconds DevicesFactory::retryDelay() const
{
    return m_retryDelay;
}

void DevicesFactory::setRetryDelay(std::chrono::milliseconds delay)
{
    m_retryDelay = delay;
}

void DevicesFactory::cancelConstruction(const QFuture<DeviceControllerPtr>& construction)
{
    // A finished construction has already called finish() and is deleted, or about to be, so there
    // is nothing to cancel.
    if (construction.isFinished())
        return;
    // A linear search over the children; dynamic_cast skips any child that is not a construction.
    for (QObject* child : children()) {
        auto* const real = dynamic_cast<RealConstruction*>(child);
        if (real && real->future() == construction) {
            // end() settles the future first, so the destructor's settle returns early; deleting
            // the object then drops the retries and chains tied to it.
            real->end();
            // At once, so that no answer that is on its way reaches it.
            delete real;
            return;
        }
    }
}

QFuture<DeviceControllerPtr> DevicesFactory::constructEmulatedDevice(const LowEmulatedDeviceId& id)
{
    LOG_DEBUG;

    // An emulated device must appear in the catalogue as up to date.
    const std::optional<DeviceInfoCollection::SearchResult> found =
        catalogue().findDeviceInfo(id.canonicalName, id.modelId, DeviceInfoCollection::Emulated,
                                   DeviceInfoCollection::UpToDate);
    if (!found) {
        LOG_VERB << "No device info for this device ID " << id;
        return QtTools::createCanceledFuture<DeviceControllerPtr>();
    }
    if (found->isAmbiguous)
        LOG_ERROR << "Unexpected ambiguous device!";

    // The catalogue entry is completed with the id's own uid, name and address.
    DeviceControllerInfo info = found->info;
    info.uid = id.uid;
    info.canonicalName = id.canonicalName;
    info.address = id.ip;
    info.lowDeviceId = SomeLowDeviceId(id);
    return QtTools::createReadyFuture(buildController(info, {}));
}

QFuture<DeviceControllerPtr> DevicesFactory::constructRealDevice(
    const LowZeroConfDeviceId& id, std::function<void()> identificationFailed)
{
    LOG_DEBUG;

    const std::shared_ptr<LumoWrapper> wrapper = id.wrapper;
    // Without a wrapper nothing can be read. identificationFailed is not called, so the devices
    // list does not try again.
    if (!wrapper)
        return QtTools::createCanceledFuture<DeviceControllerPtr>();

    const std::optional<DeviceInfoCollection::SearchResult> known =
        catalogue().preliminarySearch(id.canonicalName, DeviceInfoCollection::Real);
    // A canonical name unknown to the catalogue is reported to the wrapper and ends the
    // construction without calling identificationFailed.
    if (!known) {
        Q_EMIT wrapper->deviceTypeDetected(false);
        return QtTools::createCanceledFuture<DeviceControllerPtr>();
    }
    if (known->isAmbiguous)
        LOG_WARN << "Unexpected ambiguous device!";

    // Set once the serial number has arrived; the identification requests
    // go out under the empty uid.
    const auto uid = std::make_shared<UidType>();
    wrapper->markValidated();
    wrapper->setAutoreconnect(true);

    // A child of the factory until the construction has ended.
    auto* const construction = new RealConstruction(this);
    const QFuture<DeviceControllerPtr> future = construction->future();
    // The delay is taken now, so a later setRetryDelay leaves this construction's retries
    // unchanged.
    const int delayMs = int(m_retryDelay.count());
    const LoggedOcaCalls::Context calls{uid->toStrippedString(), construction, wrapper.get()};

    // The model read is retried up to MaxAttempts times, waiting delayMs between attempts. An
    // error variant counts as a failed attempt, just like a missing response. The serial number is
    // read only once.
    const QFuture<ModelResponse> model = QtTools::createRetryingFuture(
        construction,
        [calls, wrapper] { return LOGGED_OCA_TRACKED_CALL(calls, getModelDescription); },
        LoggedOcaCalls::MaxAttempts, delayMs,
        [](const std::optional<ModelResponse>& response) {
            return response && std::holds_alternative<oca::ModelDescription>(*response);
        });
    const QFuture<SerialResponse> serial = LOGGED_OCA_TRACKED_CALL(calls, getDeviceSerialNumber);

    // Both reads live under the construction. CancelIfAnyCanceled lets a canceled part cancel the
    // merge, which the first step sees as an empty result.
    const QFuture<Identification> identification =
        QtTools::mergeFuturesAll(construction, QtTools::CancelIfAnyCanceled, model, serial);

    // Chosen once for the whole construction: Error normally, Debug while the loudspeaker is held
    // quiet.
    const Logging::Severity failure = LoggedOcaCalls::severityFor(calls, Logging::Error);
    // Said before the step fails, which ends the construction.
    const auto readFailed = [identificationFailed = std::move(identificationFailed)] {
        if (identificationFailed)
            identificationFailed();
    };

    const QFuture<DeviceControllerPtr> built =
        FutureTools::Chain<Identification>(identification, construction)
            .then([construction, wrapper, uid, delayMs, failure,
                   readFailed](const std::optional<Identification>& result) {
                // A construction canceled by its caller stops here, before any failure is
                // reported.
                construction->checkWanted();
                if (!result) {
                    readFailed();
                    LOG_STEP_FAILED(LOG_STATEMENT(failure))
                        << "Failed to get model description and serial number!";
                }
                if (!std::get<0>(*result)) {
                    readFailed();
                    LOG_STEP_FAILED(LOG_STATEMENT(failure)) << "Failed to get model description!";
                }
                const std::optional<SerialResponse>& serialResponse = std::get<1>(*result);
                if (!serialResponse) {
                    readFailed();
                    LOG_STEP_FAILED(LOG_STATEMENT(failure)) << "Failed to get serial number!";
                }
                // The call's own result line has reported the error.
                const auto* serialNumber = std::get_if<oca::DeviceSerialNumber>(&*serialResponse);
                if (!serialNumber) {
                    readFailed();
                    throw StepEnded();
                }
                *uid = UidType::fromString(serialNumber->serialNumber);

                const QString uidText = uid->toStrippedString();
                // Each read goes with the construction, and with its attempt.
                return QtTools::createRetryingFuture(
                    construction,
                    [wrapper, uidText, construction] {
                        return DeviceFeatures::DeviceServices::getFwUpdateInfo(wrapper, uidText,
                                                                               construction);
                    },
                    LoggedOcaCalls::MaxAttempts, delayMs,
                    [](const std::optional<FwUpdateInfo>& info) { return info.has_value(); });
            })
            .then([construction, id, uid, model, failure,
                   readFailed](const std::optional<FwUpdateInfo>& fwInfo) {
                construction->checkWanted();
                if (!fwInfo) {
                    readFailed();
                    LOG_STEP_FAILED(LOG_STATEMENT(failure)) << "Failed to FW update status!";
                }

                // The model read in the first step is the codename used in the lookup.
                const QString modelName = std::get<oca::ModelDescription>(model.result()).model;
                // The firmware state chooses between entries with the same codename: needsFwUpdate
                // true selects the Outdated one, which may list other features.
                const std::optional<DeviceInfoCollection::SearchResult> found =
                    catalogue().findDeviceInfo(
                        id.canonicalName, modelName, DeviceInfoCollection::Real,
                        fwInfo->needsFwUpdate ? DeviceInfoCollection::Outdated
                                              : DeviceInfoCollection::UpToDate);
                // The throwing record ends the construction here. readFailed is not called, so a
                // model the catalogue lacks is not tried again.
                if (!found)
                    LOG_STEP_FAILED(LOG_WARN)
                        << "No device info for this device name " << modelName;
                if (found->isAmbiguous)
                    LOG_ERROR << "Unexpected ambiguous device!";

                DeviceControllerInfo info = found->info;
                info.address = id.hostAddress;
                info.canonicalName = id.canonicalName;
                info.uid = *uid;
                info.fwDate = fwInfo->fwDate;
                info.lowDeviceId = SomeLowDeviceId(id);
                return buildController(info, id.wrapper);
            })
            .future();
    // Tied to the construction's context: if it is deleted first, this callback never runs and the
    // destructor settles the promise canceled. A canceled chain arrives here as nullopt, which
    // finish reports as canceled.
    FutureTools::onFinished(built, construction,
                            [construction](const std::optional<DeviceControllerPtr>& controller) {
                                construction->finish(controller);
                            });
    // Taken before the steps were chained, so it is the promise's future even if the chain has
    // settled it by now.
    return future;
}
