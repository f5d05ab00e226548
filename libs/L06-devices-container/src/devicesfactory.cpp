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

QFuture<DeviceControllerPtr> DevicesFactory::constructEmulatedDevice(const LowEmulatedDeviceId& id)
{
    LOG_DEBUG;

    const std::optional<DeviceInfoCollection::SearchResult> found =
        catalogue().findDeviceInfo(id.canonicalName, id.modelId, DeviceInfoCollection::Emulated,
                                   DeviceInfoCollection::UpToDate);
    if (!found) {
        LOG_VERB << "No device info for this device ID " << id;
        return QtTools::createCanceledFuture<DeviceControllerPtr>();
    }
    if (found->isAmbiguous)
        LOG_ERROR << "Unexpected ambiguous device!";

    DeviceControllerInfo info = found->info;
    info.uid = id.uid;
    info.canonicalName = id.canonicalName;
    info.address = id.ip;
    info.lowDeviceId = SomeLowDeviceId(id);
    return QtTools::createReadyFuture(buildController(info, {}));
}

QFuture<DeviceControllerPtr> DevicesFactory::constructRealDevice(const LowZeroConfDeviceId& id)
{
    LOG_DEBUG;

    const std::shared_ptr<LumoWrapper> wrapper = id.wrapper;
    if (!wrapper)
        return QtTools::createCanceledFuture<DeviceControllerPtr>();

    const std::optional<DeviceInfoCollection::SearchResult> known =
        catalogue().preliminarySearch(id.canonicalName, DeviceInfoCollection::Real);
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

    const int delayMs = int(m_retryDelay.count());
    const LoggedOcaCalls::Context calls{uid->toStrippedString(), this, wrapper.get()};

    const QFuture<ModelResponse> model = QtTools::createRetryingFuture(
        this, [calls, wrapper] { return LOGGED_OCA_TRACKED_CALL(calls, getModelDescription); },
        LoggedOcaCalls::MaxAttempts, delayMs,
        [](const std::optional<ModelResponse>& response) {
            return response && std::holds_alternative<oca::ModelDescription>(*response);
        });
    const QFuture<SerialResponse> serial = LOGGED_OCA_TRACKED_CALL(calls, getDeviceSerialNumber);

    const QFuture<Identification> identification =
        QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, model, serial);

    const Logging::Severity failure = LoggedOcaCalls::severityFor(calls, Logging::Error);
    // Said before the step fails, which ends the construction.
    const auto readFailed = [this, id] { Q_EMIT identificationFailed(id); };

    return FutureTools::Chain<Identification>(identification, this)
        .then([this, wrapper, uid, delayMs, failure,
               readFailed](const std::optional<Identification>& result) {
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
            // An error response was reported by the call's own result line; the
            // read fails as the others, without a line of its own.
            if (!std::holds_alternative<oca::DeviceSerialNumber>(*serialResponse))
                readFailed();
            const oca::DeviceSerialNumber& serialNumber =
                std::get<oca::DeviceSerialNumber>(*serialResponse);
            *uid = UidType::fromString(serialNumber.serialNumber);

            const QString uidText = uid->toStrippedString();
            return QtTools::createRetryingFuture(
                this,
                [wrapper, uidText] {
                    return DeviceFeatures::DeviceServices::getFwUpdateInfo(wrapper, uidText);
                },
                LoggedOcaCalls::MaxAttempts, delayMs,
                [](const std::optional<FwUpdateInfo>& info) { return info.has_value(); });
        })
        .then([id, uid, model, failure, readFailed](const std::optional<FwUpdateInfo>& fwInfo) {
            if (!fwInfo) {
                readFailed();
                LOG_STEP_FAILED(LOG_STATEMENT(failure)) << "Failed to FW update status!";
            }

            const QString modelName = std::get<oca::ModelDescription>(model.result()).model;
            const std::optional<DeviceInfoCollection::SearchResult> found =
                catalogue().findDeviceInfo(id.canonicalName, modelName, DeviceInfoCollection::Real,
                                           fwInfo->needsFwUpdate ? DeviceInfoCollection::Outdated
                                                                 : DeviceInfoCollection::UpToDate);
            if (!found)
                LOG_STEP_FAILED(LOG_WARN) << "No device info for this device name " << modelName;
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
}
