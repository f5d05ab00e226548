/*
 * Runs the loudspeaker's service operations: factory reset, reboot, firmware date reads and the
 * firmware field update. Reboot, date reads and the update information each clear the device's
 * task queue, queue a task and start the queue before waiting on that task's future. The update
 * information comes from a chain of steps (date, open folder, procedure list) driven by an
 * InformationRun that can cancel the step in flight. performFwUpdateImpl feeds that information
 * into a second chain, which starts the update, tracks its progress through DeviceServicesPrivate
 * and settles the update state.
 */
#include <L03-features/DeviceFeatures/deviceservices.h>

#include "deviceservices_p.h"

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/uidtype.h>
#include <L01-base-types/valuetexts.h>

#include <futures/futureconverter.h>
#include <futures/onfinished.h>
#include <futures/readyfuture.h>

#include <QDir>
#include <QFutureWatcher>

#include <cmath>
#include <functional>
#include <utility>
#include <variant>

LOG_MODULE("DF_DeviceServices")

// At global scope: the resource initialiser cannot be named from within a
// namespace.
static int registerFieldUpdatePackage()
{
    Q_INIT_RESOURCE(fwManifest);
    return 1;
}

namespace {

// The package is registered before its folder is made.
const int fieldUpdatePackageRegistered = registerFieldUpdatePackage();
// The field-update package inside the registered resources; OnFwDate asks the loudspeaker to open
// it.
const QDir fieldUpdateFolder(QStringLiteral(":/fwManifest/KVS-M4-Release2-20241031-field-update"));

constexpr FeatureCommand::Texts resetTexts{"Command: Factory reset",
                                           "Command: Factory reset. Reply got from oca lib",
                                           "DeviceServices::reset"};

// The loudspeaker calls of the information chain carry the uid given to it;
// their result lines go with context (the wrapper when none).
LoggedOcaCalls::Context callContext(const std::shared_ptr<LumoWrapper>& wrapper,
                                    const QString& uidText, QObject* context = nullptr)
{
    return {uidText, context ? context : wrapper.get(), wrapper.get()};
}

// One read of the update information, a child of its owner. Its steps and
// their calls' result lines run in a scope of their own, so that a cancel of
// the read's future drops them at once, before anything that is already on
// its way reaches them. Ended early, it cancels the future its step waits
// for: the loudspeaker is asked nothing more for it.
class InformationRun : public QObject
{
public:
    // The run is owned by owner, and the scope is the run's child, so deleting either the owner or
    // the run also removes the steps' scope.
    InformationRun(QObject* owner,
                   const QFuture<DeviceFeatures::DeviceServices::FwUpdateInfo>& result)
        : QObject(owner)
        , m_scope(new QObject(this))
    {
        // Cancelling the read's future ends the run at once. A normal finish only schedules
        // deletion.
        connect(&m_result, &QFutureWatcherBase::canceled, this, &InformationRun::end);
        connect(&m_result, &QFutureWatcherBase::finished, this, &QObject::deleteLater);
        m_result.setFuture(result);
    }

    // With its owner: the read ends there.
    ~InformationRun() override { cancelAwaited(); }

    QObject* scope() const { return m_scope; }

    // The future the running step waits for.
    template <typename T>
    void await(QFuture<T> future)
    {
        // Replaces any earlier step's canceller, so only the latest awaited future is cancelled. A
        // future that has already finished is left alone.
        m_cancelAwaited = [future]() mutable {
            if (!future.isFinished())
                future.cancel();
        };
    }

private:
    void end()
    {
        cancelAwaited();
        // Not the sender: the watcher whose signal this is stays to the end.
        delete m_scope;
        m_scope = nullptr;
        deleteLater();
    }

    void cancelAwaited()
    {
        // std::exchange empties the canceller before it runs, so it runs at most once even if both
        // end and the destructor reach here.
        if (m_cancelAwaited)
            std::exchange(m_cancelAwaited, nullptr)();
    }

    QObject* m_scope;
    QFutureWatcher<DeviceFeatures::DeviceServices::FwUpdateInfo> m_result;
    std::function<void()> m_cancelAwaited;
};

// A step of the information chain whose future the run waits for.
template <typename Step>
struct Awaited
{
    InformationRun* run;
    Step step;

    template <typename T>
    auto operator()(const std::optional<T>& outcome) const
    {
        // The step runs first, and its future is registered with the run before being handed on,
        // so a cancel from then on reaches this step's call.
        auto next = step(outcome);
        run->await(next);
        return next;
    }
};

template <typename Step>
Awaited<Step> awaited(InformationRun* run, Step step)
{
    return {run, std::move(step)};
}

// The information chain's own lines: Debug while the loudspeaker is kept
// quiet, as when its identification is read again and again.
Logging::Severity chainSeverity(const std::shared_ptr<LumoWrapper>& wrapper, Logging::Severity loud)
{
    return LoggedOcaCalls::severityFor(callContext(wrapper, QString()), loud);
}

} // namespace

namespace DeviceFeatures {

using namespace DeviceServicesSteps;

DeviceServicesPrivate::DeviceServicesPrivate(DeviceServices* q)
    : q(q)
{
}

// A change of task id marks the previous task as complete. For example, with 4 tasks, 1 done and
// the current one at 0.5, progress is 0.25 + 0.125 = 0.375.
void DeviceServicesPrivate::onProgress(uint taskId, float taskProgress)
{
    LOG_INFO << "progress: taskId=" << taskId << ", taskProgress=" << taskProgress;
    // The first report only records the current id; nothing is counted as complete yet.
    if (!currentTaskId) {
        currentTaskId = taskId;
    } else if (*currentTaskId != taskId) {
        ++completedTasks;
        currentTaskId = taskId;
    }
    const double overall =
        double(completedTasks) / double(taskCount) + double(taskProgress / float(taskCount));
    q->setFwUpdateProgress(overall);
}

DeviceServices::DeviceServices(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IDeviceServices(wrapper, uid)
    , d(std::make_unique<DeviceServicesPrivate>(this))
{
    Q_UNUSED(fieldUpdatePackageRegistered);
}

DeviceServices::~DeviceServices()
{
    // The progress lambda uses d, and its connection would otherwise last until the QObject base
    // is destroyed, after d is already gone.
    QObject::disconnect(d->progressConnection);
}

QStringList DeviceServices::GetNames()
{
    return {QStringLiteral("IDeviceServices"), QStringLiteral("DeviceServices")};
}

QStringList DeviceServices::names() const
{
    return GetNames();
}

QFuture<bool> DeviceServices::reset()
{
    return FEATURE_COMMAND(
        resetTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), resetToFactoryDefaults));
}

// Clears the task queue, queues the reboot task, and only then starts the queue. All of this
// happens before the task's future is converted.
QFuture<bool> DeviceServices::reboot()
{
    LOG_VERB << "Command: reboot";
    LOG_WARN << "Rebooting via DFU. This can brake DFU operations queue";
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_SYNCHRONOUS_CALL(context, dfuCancelAllTasks);
    const QFuture<TaskResponse> task = LoggedOcaCalls::trackedCall(
        tesselLogModule, LOGGED_OCA_CALL_SITE, context, "dfuReboot",
        [](lumo_oca::LumoDevice& device) { return device.dfuReboot(std::nullopt); });
    LOGGED_OCA_SYNCHRONOUS_CALL(context, dfuStartTasks);

    return QtTools::convertFuture(
        this, task, [](const TaskResponse& response) -> std::optional<bool> {
            LOG_VERB << "Command: reboot. Reply got from oca lib";
            const ErrorDescription description =
                getErrorDescription("DeviceServices::reboot", response);
            if (description.isError()) {
                LOG_ERROR << "... error returned: " << description.errorText();
                return std::nullopt;
            }
            LOG_VERB << "... going to return result";
            // Succeeds only when the task's state is Completed. An error reply gives no value at
            // all.
            return std::get<oca_dfu::DfuTaskResult>(response).state ==
                oca_dfu::DfuTaskResultState::Completed;
        });
}

// Same queue order as reboot, with the application segment's installed version as the task.
QFuture<QDate> DeviceServices::getFwDate()
{
    LOG_VERB << "Command: Get firmware version";
    LOG_WARN << "Requesting FW version via DFU. This can brake DFU operations queue!";
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_SYNCHRONOUS_CALL(context, dfuCancelAllTasks);
    const QFuture<TaskResponse> task =
        LOGGED_OCA_TRACKED_CALL(context, dfuGetInstalledVersion, oca_dfu::DfuFlashSegment::App);
    LOGGED_OCA_SYNCHRONOUS_CALL(context, dfuStartTasks);

    return QtTools::convertFuture(
        this, task, [](const TaskResponse& response) -> std::optional<QDate> {
            LOG_VERB << "Command: Get firmware version. Reply got from oca lib";
            const ErrorDescription description =
                getErrorDescription("DeviceServices::getFwDate", response);
            if (description.isError()) {
                LOG_ERROR << "... error returned: " << description.errorText();
                return std::nullopt;
            }
            LOG_VERB << "Checking availability firmware version";
            // The state is not looked at: a version read is a version read.
            const oca_dfu::DfuTaskResult& result = std::get<oca_dfu::DfuTaskResult>(response);
            if (!result.version) {
                LOG_ERROR << "... error returned";
                return std::nullopt;
            }
            // Only the date part of the version's timestamp is kept.
            const QDate date = result.version->dateTime.date();
            LOG_VERB << "... going to return result: " << date.toString(Qt::TextDate);
            return date;
        });
}

QFuture<bool> DeviceServices::performFwUpdate()
{
    return performFwUpdateImpl();
}

void DeviceServices::reconnectToDevice()
{
    // The current link is closed first, then the transport is asked to connect again.
    LOGGED_OCA_SYNCHRONOUS_CALL(loggedOcaCallsContext(), disconnectFromDevice);
    transport().connectToDevice();
}

IDeviceServices::FwUpdateState DeviceServices::fwUpdateState() const
{
    return d->state;
}

double DeviceServices::fwUpdateProgress() const
{
    return d->progress;
}

void DeviceServices::setFwUpdateState(FwUpdateState state)
{
    // Repeated states are ignored, so the signal fires once per change.
    if (d->state == state)
        return;
    d->state = state;
    Q_EMIT fwUpdateStateChanged(state);
}

void DeviceServices::setFwUpdateProgress(double progress)
{
    // A change smaller than 1e-6 counts as none and emits nothing.
    if (std::abs(progress - d->progress) < 1e-6)
        return;
    d->progress = progress;
    Q_EMIT fwUpdateProgressChanged(progress);
}

QFuture<DeviceServices::FwUpdateInfo> DeviceServices::getFwUpdateInfo(
    const std::shared_ptr<LumoWrapper>& wrapper, const QString& uidText, QObject* owner)
{
    // Delegates to the full read, so the result includes needsFwUpdate.
    return getFullFwUpdateInfo(wrapper, uidText, owner);
}

QFuture<DeviceServices::FwUpdateInfo> DeviceServices::getFullFwUpdateInfo(
    const std::shared_ptr<LumoWrapper>& wrapper, const QString& uidText, QObject* owner)
{
    // With no wrapper, a canceled future is returned at once and nothing is logged.
    if (!wrapper)
        return QtTools::createCanceledFuture<FwUpdateInfo>();

    LOG_STATEMENT(chainSeverity(wrapper, Logging::Warn))
        << "Retrieving fw update info via DFU. This can brake DFU operations queue";
    // Clears the queue, queues the version read, then starts the queue. If starting fails, a
    // canceled future is returned instead of the chain.
    wrapper->dfuCancelAllTasks();
    LOG_STATEMENT(chainSeverity(wrapper, Logging::Info)) << "retrieving fw date";
    const QFuture<TaskResponse> version =
        wrapper->dfuGetInstalledVersion(oca_dfu::DfuFlashSegment::App);
    if (!wrapper->dfuStartTasks())
        return QtTools::createCanceledFuture<FwUpdateInfo>();
    // owner may be null; informationChain then makes the wrapper the run's owner.
    return informationChain(version, wrapper, uidText, owner);
}

QFuture<DeviceServices::FwUpdateInfo> DeviceServices::getBasicFwUpdateInfo(
    const std::shared_ptr<LumoWrapper>& wrapper, const QString& uidText)
{
    if (!wrapper)
        return QtTools::createCanceledFuture<FwUpdateInfo>();

    // The future is taken before the promise moves into OnBasicFwDate, which settles it when the
    // version read finishes.
    QtTools::Promise<FwUpdateInfo> promise;
    const QFuture<FwUpdateInfo> future = promise.future();
    const LoggedOcaCalls::Context context = callContext(wrapper, uidText);
    LOG_WARN << "Retrieving fw update info via DFU. This can brake DFU operations queue";
    LOGGED_OCA_SYNCHRONOUS_CALL(context, dfuCancelAllTasks);
    LOG_INFO << "retrieving fw date";
    const QFuture<TaskResponse> version =
        LOGGED_OCA_TRACKED_CALL(context, dfuGetInstalledVersion, oca_dfu::DfuFlashSegment::App);
    if (!LOGGED_OCA_SYNCHRONOUS_CALL(context, dfuStartTasks))
        return QtTools::createCanceledFuture<FwUpdateInfo>();
    // This variant skips the folder and procedure-list steps.
    FutureTools::onFinished(version, wrapper.get(), OnBasicFwDate{std::move(promise)});
    return future;
}

QFuture<bool> DeviceServices::performFwUpdateImpl()
{
    LOG_DEBUG;
    // A call made while an update is in progress returns false at once and leaves the running
    // update alone.
    if (fwUpdateState() == UpdateInProgress)
        return QtTools::createReadyFuture(false);
    // Set before anything else, so any later call is refused from here on. The update chain's
    // steps set success or failure.
    setFwUpdateState(UpdateInProgress);

    const std::shared_ptr<LumoWrapper> wrapper = transportPtr();
    if (!wrapper) {
        // Without a loudspeaker there is no information: the run fails as
        // every run without it does, instead of staying in progress for ever.
        return updateChain(QtTools::createCanceledFuture<FwUpdateInfo>(), this, wrapper);
    }

    // Progress is reset to 0 only once a wrapper is known.
    setFwUpdateProgress(0.0);
    LOG_WARN << "performUpdate(): clearing dfu queue";
    wrapper->dfuCancelAllTasks();
    // The information read goes with the feature, as the run does.
    return updateChain(getFullFwUpdateInfo(wrapper, uid().toStrippedString(), this), this, wrapper);
}

void DeviceServices::establishProgressConnection(quint64 taskCount)
{
    // Any earlier connection is dropped and its counters reset before the new count is stored, so
    // progress restarts from 0.
    QObject::disconnect(d->progressConnection);
    d->currentTaskId.reset();
    d->taskCount = taskCount;
    d->completedTasks = 0;
    setFwUpdateProgress(0.0);
    d->progressConnection = connect(&transport(), &lumo_oca::LumoDevice::dfuProgressChanged, this,
                                    [this](uint taskId, float taskProgress, const QString&) {
                                        d->onProgress(taskId, taskProgress);
                                    });
}

namespace DeviceServicesSteps {

QFuture<FieldUpdateStatus> OnFwDate::operator()(const std::optional<TaskResponse>& answer) const
{
    const char* const source = "DeviceServices::getFullFwUpdateInfo";
    const ErrorDescription description = getErrorDescription(source, answer);
    if (description.isError()) {
        LOG_STATEMENT(chainSeverity(wrapper, Logging::Error))
            << "Failed to retrieve fw date, error: " << description.errorText();
        return QtTools::createCanceledFuture<FieldUpdateStatus>();
    }
    // A result without a version record throws, which fails the chain.
    const oca_dfu::DfuVersionResult& version =
        std::get<oca_dfu::DfuTaskResult>(*answer).version.value();
    // The date goes into the record shared with OnProcedureList, which returns it.
    record->fwDate = version.dateTime.date();

    LOG_STATEMENT(chainSeverity(wrapper, Logging::Info)) << "opening field update folder";
    // The folder open is an untracked call, unlike the version and procedure-list calls. Its
    // result lines go with context, the run's scope.
    return LOGGED_OCA_UNTRACKED_CALL(callContext(wrapper, uidText, context), fieldUpdateOpenFolder,
                                     fieldUpdateFolder);
}

QFuture<FieldUpdateStatus> OnFolderOpened::operator()(
    const std::optional<FieldUpdateStatus>& status) const
{
    if (!status) {
        LOG_STATEMENT(chainSeverity(wrapper, Logging::Error))
            << "failed to open field update folder";
        return QtTools::createCanceledFuture<FieldUpdateStatus>();
    }
    if (status->response != oca_dfu_field_update::FieldUpdateResponse::Ok) {
        if (status->message)
            LOG_STATEMENT(chainSeverity(wrapper, Logging::Error))
                << "Could not open field update folder: " << *status->message;
        else
            LOG_STATEMENT(chainSeverity(wrapper, Logging::Error))
                << "Could not open field update folder";
        return QtTools::createCanceledFuture<FieldUpdateStatus>();
    }

    const LoggedOcaCalls::Context calls = callContext(wrapper, uidText, context);
    // A missing answer counts as false, which ends the chain canceled.
    const std::optional<bool> lumoUpdate =
        LOGGED_OCA_SYNCHRONOUS_CALL(calls, fieldUpdateIsLumoUpdate);
    const bool isLumoUpdate = lumoUpdate.value_or(false);
    LOG_STATEMENT(chainSeverity(wrapper, Logging::Info))
        << "FieldUpdateResponse::Ok, fieldUpateIsLumoUpdate() = " << isLumoUpdate;
    // When this is not an update for this loudspeaker, the chain ends canceled without an error
    // line.
    if (!isLumoUpdate)
        return QtTools::createCanceledFuture<FieldUpdateStatus>();

    LOG_STATEMENT(chainSeverity(wrapper, Logging::Info)) << "creating procedure list";
    return LOGGED_OCA_TRACKED_CALL(calls, fieldUpdateCreateProcedureList);
}

QFuture<FwUpdateInfo> OnProcedureList::operator()(
    const std::optional<FieldUpdateStatus>& status) const
{
    using oca_dfu_field_update::FieldUpdateResponse;
    if (!status) {
        LOG_STATEMENT(chainSeverity(wrapper, Logging::Error)) << "Failed to read procedure list";
        return QtTools::createCanceledFuture<FwUpdateInfo>();
    }
    switch (status->response) {
    case FieldUpdateResponse::Ok:
        LOG_STATEMENT(chainSeverity(wrapper, Logging::Info))
            << "Recieved some procedure list, device needs fw update";
        record->needsFwUpdate = true;
        // A copy of the shared record, carrying the date from OnFwDate, becomes the chain's
        // result.
        return QtTools::createReadyFuture(*record);
    case FieldUpdateResponse::NothingToDo:
        LOG_STATEMENT(chainSeverity(wrapper, Logging::Info))
            << "FieldUpdateResponse::NothingToDo, no need for fw update";
        record->needsFwUpdate = false;
        return QtTools::createReadyFuture(*record);
    // Any other response ends the chain canceled, after logging its message if there is one.
    default:
        break;
    }
    if (status->message)
        LOG_STATEMENT(chainSeverity(wrapper, Logging::Error))
            << "Unexpected response: " << *status->message;
    else
        LOG_STATEMENT(chainSeverity(wrapper, Logging::Error)) << "Unexpected response";
    return QtTools::createCanceledFuture<FwUpdateInfo>();
}

void OnBasicFwDate::operator()(const std::optional<TaskResponse>& answer)
{
    const ErrorDescription description =
        getErrorDescription("DeviceServices::getBasicFwUpdateInfo", answer);
    if (description.isError()) {
        // The promise goes unfulfilled with this step: its future ends
        // canceled.
        LOG_ERROR << "Failed to retrieve fw date, error: " << description.errorText();
        return;
    }
    const oca_dfu::DfuTaskResult& result = std::get<oca_dfu::DfuTaskResult>(*answer);
    if (!result.version) {
        // Nothing catches a throw here: end canceled, as the full variant.
        promise.cancel();
        return;
    }
    // needsFwUpdate is false because this variant never reads the procedure list.
    promise.finish(FwUpdateInfo{result.version->dateTime.date(), false});
}

QFuture<TaskResponse> OnUpdateInfo::operator()(const std::optional<FwUpdateInfo>& info) const
{
    if (!info) {
        LOG_ERROR << "Failed to retrieve fw update info";
        return QtTools::createCanceledFuture<TaskResponse>();
    }
    // Information saying no update is needed also ends the chain canceled.
    if (!info->needsFwUpdate) {
        LOG_ERROR << "Update launched for device that does not need it";
        return QtTools::createCanceledFuture<TaskResponse>();
    }

    // Anything other than started tasks counts as a failure.
    auto started = wrapper->fieldUpdatePerformUpdate();
    auto* const tasks = std::get_if<oca_dfu_field_update::FieldUpdateTasks>(&started);
    if (!tasks) {
        LOG_ERROR << "fieldUpdatePerformUpdate() failed";
        return QtTools::createCanceledFuture<TaskResponse>();
    }
    // Progress tracking is set up for the reported task count before the last task's future is
    // returned, so early progress reports are counted too.
    DeviceServicesPrivate::get(feature)->establishProgressConnection(tasks->taskCount);
    // The next step waits on the last task only, and that task's result decides the whole update.
    return tasks->lastTaskFuture;
}

QFuture<bool> OnDfuTaskResult::operator()(const std::optional<TaskResponse>& answer) const
{
    // There are four outcomes. No answer gives a canceled future; an error reply or a state other
    // than Completed gives a ready false; Completed gives a ready true. Each outcome sets the
    // update state to match.
    DeviceServicesPrivate* const d = DeviceServicesPrivate::get(feature);
    QFuture<bool> result;
    if (!answer) {
        LOG_ERROR << "Failed to retrieve fw update last future";
        feature->setFwUpdateState(IDeviceServices::UpdateFailed);
        result = QtTools::createCanceledFuture<bool>();
    } else if (const ErrorDescription description =
                   getErrorDescription("DeviceServices::performFwUpdateImpl", *answer);
               description.isError()) {
        LOG_ERROR << "Fw update DFU task returned error: " << description.errorText();
        feature->setFwUpdateState(IDeviceServices::UpdateFailed);
        result = QtTools::createReadyFuture(false);
    } else if (std::get<oca_dfu::DfuTaskResult>(*answer).state ==
               oca_dfu::DfuTaskResultState::Completed) {
        feature->setFwUpdateState(IDeviceServices::UpdateSuccess);
        result = QtTools::createReadyFuture(true);
    } else {
        LOG_ERROR << "Fw update DFU task return result other than Completed, fw update failed";
        feature->setFwUpdateState(IDeviceServices::UpdateFailed);
        result = QtTools::createReadyFuture(false);
    }
    // Progress tracking ends with the update, whatever the outcome.
    QObject::disconnect(d->progressConnection);
    return result;
}

QFuture<FwUpdateInfo> informationChain(const QFuture<TaskResponse>& version,
                                       const std::shared_ptr<LumoWrapper>& wrapper,
                                       const QString& uidText, QObject* owner)
{
    // Shared by OnFwDate, which fills in the date, and OnProcedureList, which fills in
    // needsFwUpdate and returns a copy.
    const auto record = std::make_shared<FwUpdateInfo>();
    QtTools::Promise<FwUpdateInfo> promise;
    // The run lives under owner, or under the wrapper when there is none. Watching the promise's
    // future lets it end on cancel or finish.
    auto* const run = new InformationRun(owner ? owner : wrapper.get(), promise.future());
    // The version read is the first future awaited, so a cancel before any step has run still
    // stops that read.
    run->await(version);
    QObject* const scope = run->scope();
    // The steps run in the run's scope, so deleting that scope on cancel drops them.
    const FutureTools::Chain<TaskResponse> chain(version, scope, Qt::AutoConnection);
    // OnProcedureList is not wrapped in awaited because it only returns ready or canceled futures,
    // with nothing left to cancel.
    return guardedEnd(chain.then(awaited(run, OnFwDate{record, wrapper, uidText, scope}))
                          .then(awaited(run, OnFolderOpened{wrapper, uidText, scope}))
                          .then(OnProcedureList{record, wrapper}),
                      std::move(promise));
}

QFuture<bool> updateChain(const QFuture<FwUpdateInfo>& info, DeviceServices* feature,
                          const std::shared_ptr<LumoWrapper>& wrapper)
{
    // The update steps run with the feature as their context.
    const FutureTools::Chain<FwUpdateInfo> chain(info, feature, Qt::AutoConnection);
    return guardedEnd(
        chain.then(OnUpdateInfo{feature, wrapper}).then(OnDfuTaskResult{feature, wrapper}));
}

} // namespace DeviceServicesSteps

} // namespace DeviceFeatures
