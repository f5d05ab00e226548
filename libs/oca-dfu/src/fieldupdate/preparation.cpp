#include <oca-dfu/fieldupdate/fieldupdate.h>

#include <oca-dfu/dfuagent.h>

#include <futures/onfinished.h>
#include <futures/promise.h>

#include <QPointer>

namespace oca_dfu_field_update {

namespace {

using ModelResponse = oca::Response<oca::ModelDescription, oca::RequestError>;

QString communicationError(oca::RequestError requestError)
{
    return QStringLiteral("Communication error: %1").arg(displayEnum(requestError));
}

} // namespace

// One preparation run, shared by its pending steps. The steps run later, when
// the FieldUpdate or the agent may be gone: both are held weakly, and a step
// that finds either gone does nothing. When the last step is dropped
// unfinished, the promise leaves the run's future canceled. A run whose
// consumer cancels its future cancels the reads it made and ends.
class FieldUpdate::Preparation : public std::enable_shared_from_this<Preparation>
{
public:
    Preparation(FieldUpdate* update, std::weak_ptr<char> alive, oca_dfu::DfuAgent* agent)
        : m_update(update)
        , m_alive(std::move(alive))
        , m_agent(agent)
    {
    }

    QFuture<FieldUpdateStatus> future() const { return m_promise.future(); }

    // Each step waits with the agent as its context, so that a future the
    // agent never finishes cannot keep the run alive for ever.
    static void start(const std::shared_ptr<Preparation>& run)
    {
        run->m_modelRead = run->m_agent->getModelDescriptionFailsafe();
        // Held weakly: the steps alone keep the run.
        const std::weak_ptr<Preparation> weak = run;
        FutureTools::onCanceled(run->future(), run->m_agent.data(), [weak] {
            if (const std::shared_ptr<Preparation> canceled = weak.lock())
                canceled->abandon();
        });
        FutureTools::onFinished(
            run->m_modelRead, run->m_agent.data(),
            [run](const std::optional<ModelResponse>& response) {
                run->onModelDescription(response);
            },
            Qt::QueuedConnection);
    }

private:
    bool ownersAlive() const { return !m_alive.expired() && m_agent; }
    bool finished() const { return m_promise.future().isFinished(); }
    // Canceled by its consumer; a step may come before the cancel's report.
    bool canceled() const { return m_promise.future().isCanceled(); }

    // Cancels the reads still under way, so that the agent sends nothing
    // more for them (a canceled read takes the tasks behind it along). A run
    // that finished before has nothing left to end.
    void abandon()
    {
        if (finished())
            return;
        if (!m_modelRead.isFinished())
            m_modelRead.cancel();
        for (QFuture<oca_dfu::DfuTaskResponse>& read : m_versionReads) {
            if (!read.isFinished())
                read.cancel();
        }
        m_promise.cancel();
    }

    // Whether a step goes on with its outcome: not once an owner is gone,
    // nor once the run was canceled, which it then ends.
    bool goesOn(bool hasOutcome)
    {
        if (!ownersAlive())
            return false;
        if (canceled()) {
            abandon();
            return false;
        }
        return hasOutcome;
    }

    void finish(const FieldUpdateStatus& status)
    {
        // The first status stands.
        if (!finished())
            m_promise.finish(status);
    }

    void onModelDescription(const std::optional<ModelResponse>& outcome)
    {
        if (!goesOn(outcome.has_value()))
            return;
        const ModelResponse& response = *outcome;
        if (const auto* requestError = std::get_if<oca::RequestError>(&response)) {
            finish(
                error(FieldUpdateResponse::CommunicationError, communicationError(*requestError)));
            return;
        }

        const oca::ModelDescription& description = std::get<oca::ModelDescription>(response);
        m_update->hwData.deviceModel = description.model;
        m_update->hwData.deviceHwVersion = parseHwVersion(description.version);

        std::optional<oca_dfu::DfuFlashSegment> lastRead;
        for (auto it = m_update->assets.begin(); it != m_update->assets.end(); ++it) {
            SegmentData& entry = it.value();
            entry.versionRead.reset();
            entry.installedVersion.reset();
            if (!entry.file && !entry.minVersion && !entry.maxVersion)
                continue;
            entry.versionRead = m_agent->getInstalledVersion(it.key(), false);
            m_versionReads.append(entry.versionRead->future);
            lastRead = it.key();
        }
        if (!lastRead) {
            checkAndBuild();
            return;
        }

        const std::shared_ptr<Preparation> run = shared_from_this();
        for (auto it = m_update->assets.cbegin(); it != m_update->assets.cend(); ++it) {
            if (!it.value().versionRead)
                continue;
            const oca_dfu::DfuFlashSegment segment = it.key();
            const bool last = segment == *lastRead;
            FutureTools::onFinished(
                it.value().versionRead->future, m_agent.data(),
                [run, segment, last](const std::optional<oca_dfu::DfuTaskResponse>& read) {
                    run->onVersionRead(segment, last, read);
                },
                Qt::QueuedConnection);
        }
        // Reads behind a failed one end Cancelled rather than taking on its
        // failure.
        m_agent->startTasks(false);
    }

    void onVersionRead(oca_dfu::DfuFlashSegment segment, bool last,
                       const std::optional<oca_dfu::DfuTaskResponse>& read)
    {
        if (!goesOn(read.has_value()))
            return;
        const oca_dfu::DfuTaskResponse& response = *read;
        if (const auto* requestError = std::get_if<oca::RequestError>(&response)) {
            if (!finished())
                finish(error(FieldUpdateResponse::CommunicationError,
                             communicationError(*requestError)));
            return;
        }
        const oca_dfu::DfuTaskResult& result = std::get<oca_dfu::DfuTaskResult>(response);
        if (!result.version) {
            if (!finished()) {
                finish(error(
                    FieldUpdateResponse::CommunicationError,
                    QStringLiteral("Communication error: Could not read version from device.")));
            }
            return;
        }
        m_update->assets[segment].installedVersion = result.version->version;
        if (last)
            checkAndBuild();
    }

    void checkAndBuild()
    {
        FieldUpdateStatus status = m_update->eligibilityCheck();
        if (status.response == FieldUpdateResponse::Ok)
            status = m_update->buildProcedureList();
        finish(status);
    }

    FieldUpdate* const m_update;
    const std::weak_ptr<char> m_alive;
    const QPointer<oca_dfu::DfuAgent> m_agent;
    QtTools::Promise<FieldUpdateStatus> m_promise;
    QFuture<ModelResponse> m_modelRead;
    // In queue order.
    QList<QFuture<oca_dfu::DfuTaskResponse>> m_versionReads;
};

FieldUpdate::Identity::Identity()
    : m_token(std::make_shared<char>())
{
}

FieldUpdate::Identity::Identity(const Identity&)
    : Identity()
{
}

FieldUpdate::Identity& FieldUpdate::Identity::operator=(const Identity&)
{
    return *this;
}

QFuture<FieldUpdateStatus> FieldUpdate::createProcedureList(oca_dfu::DfuAgent* deviceAgent)
{
    agent = deviceAgent;
    if (!agent) {
        QtTools::Promise<FieldUpdateStatus> promise;
        promise.finish(error(FieldUpdateResponse::NoDevice, QStringLiteral("No device.")));
        return promise.future();
    }

    const auto run = std::make_shared<Preparation>(this, m_identity.token(), agent);
    const QFuture<FieldUpdateStatus> result = run->future();
    Preparation::start(run);
    return result;
}

std::variant<FieldUpdate::UpdateTasks, FieldUpdateStatus> FieldUpdate::performUpdate()
{
    if (procedureList.isEmpty())
        return error(FieldUpdateResponse::NothingToDo, QStringLiteral("Nothing to do."));
    if (!agent)
        return error(FieldUpdateResponse::NoDevice, QStringLiteral("No device."));

    const oca_dfu::DfuTaskHandle& first = procedureList.first();
    const oca_dfu::DfuTaskHandle& last = procedureList.last();
    const UpdateTasks tasks{first.taskId, last.taskId, last.taskId - first.taskId + 1, last.future};
    // With the state passed on, the last task's future fails whenever any
    // task of the procedure fails.
    agent->startTasks(true);
    return tasks;
}

} // namespace oca_dfu_field_update
