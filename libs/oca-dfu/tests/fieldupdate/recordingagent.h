/*
 * Stands in for a DFU agent in field-update tests. Each queued operation appends a text describing
 * its arguments to calls and returns a started future that stays pending until the test settles
 * it. Task ids count upward from the constructor's first id, one per queued task, while model
 * reads keep their own list. A test drives the code under test and compares calls, or callsFrom a
 * recorded count, with expected texts. It then settles futures by position with answerTask or
 * answerModel, building responses with versionResult or stateResult.
 */
#pragma once

#include <oca-dfu/dfuagent.h>
#include <oca-dfu/fieldupdate/fieldupdatestatus.h>

#include <QFutureInterface>
#include <QStringList>

// An agent without a device that records what is queued on it, in a short
// text per call, and lets the test settle each task's future.
class RecordingAgent : public oca_dfu::DfuAgent
{
public:
    using DfuTaskHandle = oca_dfu::DfuTaskHandle;
    using ModelResponse = oca::Response<oca::ModelDescription, oca::RequestError>;

    explicit RecordingAgent(quint32 firstTaskId = 100)
        : DfuAgent(nullptr)
        , m_nextId(firstTaskId)
    {
    }

    // Every override appends here in call order, including startTasks and
    // getModelDescriptionFailsafe, so a task's index in tasks can differ from its index in calls.
    QStringList calls;
    QList<QFutureInterface<oca_dfu::DfuTaskResponse>> tasks;
    QList<QFutureInterface<ModelResponse>> modelReads;

    QFuture<ModelResponse> getModelDescriptionFailsafe() override
    {
        calls << QStringLiteral("getModelDescriptionFailsafe");
        QFutureInterface<ModelResponse> promise;
        promise.reportStarted();
        modelReads << promise;
        return promise.future();
    }

    DfuTaskHandle firmwareUpdate(const oca_dfu::DfuFile& file) override
    {
        // The version is padded to eight hex digits, e.g. 0x1020304 is recorded as "0x01020304".
        return queue(QStringLiteral("firmwareUpdate %1 0x%2")
                         .arg(oca_dfu_field_update::displayEnum(file.getSegment()))
                         .arg(file.getVersion(), 8, 16, QLatin1Char('0')));
    }
    DfuTaskHandle reboot(std::optional<std::chrono::milliseconds> delay) override
    {
        // An absent delay records plain "reboot", so a test can tell it apart from a zero delay,
        // which gives "reboot 0".
        return queue(delay ? QStringLiteral("reboot %1").arg(delay->count())
                           : QStringLiteral("reboot"));
    }
    DfuTaskHandle installBootloader() override
    {
        return queue(QStringLiteral("installBootloader"));
    }
    DfuTaskHandle eraseExternalFlash(std::chrono::milliseconds expected,
                                     std::chrono::milliseconds timeout) override
    {
        return queue(
            QStringLiteral("eraseExternalFlash %1 %2").arg(expected.count()).arg(timeout.count()));
    }
    DfuTaskHandle delay(std::chrono::milliseconds duration) override
    {
        return queue(QStringLiteral("delay %1").arg(duration.count()));
    }
    DfuTaskHandle waitForReconnect(std::chrono::milliseconds delay,
                                   std::chrono::milliseconds wait) override
    {
        return queue(QStringLiteral("waitForReconnect %1 %2").arg(delay.count()).arg(wait.count()));
    }
    DfuTaskHandle invalidateAppVersion() override
    {
        return queue(QStringLiteral("invalidateAppVersion"));
    }
    DfuTaskHandle revertToFactory() override { return queue(QStringLiteral("revertToFactory")); }
    DfuTaskHandle updateFactoryImage() override
    {
        return queue(QStringLiteral("updateFactoryImage"));
    }
    DfuTaskHandle getInstalledVersion(oca_dfu::DfuFlashSegment segment, bool external) override
    {
        return queue(QStringLiteral("getInstalledVersion %1 %2")
                         .arg(oca_dfu_field_update::displayEnum(segment))
                         .arg(external));
    }
    DfuTaskHandle exportInternalImages(std::chrono::milliseconds expected,
                                       std::chrono::milliseconds timeout) override
    {
        return queue(QStringLiteral("exportInternalImages %1 %2")
                         .arg(expected.count())
                         .arg(timeout.count()));
    }
    bool startTasks(bool propagateState) override
    {
        calls << QStringLiteral("startTasks %1").arg(propagateState);
        // Reports success without settling or starting any recorded future.
        return true;
    }

    // Settling the recorded futures.
    void answerModel(int index, const ModelResponse& response)
    {
        // index counts getModelDescriptionFailsafe calls from 0, in the order they were made.
        finish(modelReads[index], response);
    }
    void answerTask(int index, const oca_dfu::DfuTaskResponse& response)
    {
        // index is the task's position among queued tasks, which is also its handle id minus the
        // first task id.
        finish(tasks[index], response);
    }

    static oca_dfu::DfuTaskResponse versionResult(quint32 version)
    {
        oca_dfu::DfuTaskResult result;
        result.state = oca_dfu::DfuTaskResultState::Completed;
        // A Completed result carrying the version, with the second member left empty.
        result.version = oca_dfu::DfuVersionResult{version, {}};
        return result;
    }

    static oca_dfu::DfuTaskResponse stateResult(oca_dfu::DfuTaskResultState state)
    {
        oca_dfu::DfuTaskResult result;
        result.state = state;
        return result;
    }

    // The calls after the first n.
    QStringList callsFrom(int n) const { return calls.mid(n); }

private:
    DfuTaskHandle queue(const QString& call)
    {
        calls << call;
        QFutureInterface<oca_dfu::DfuTaskResponse> promise;
        promise.reportStarted();
        tasks << promise;
        // The current id is handed out and then incremented, so the first task gets firstTaskId
        // and each later task gets one more.
        return DfuTaskHandle{m_nextId++, promise.future()};
    }

    template <typename T>
    static void finish(QFutureInterface<T>& promise, const T& value)
    {
        // The result is reported before the future is finished, so a watcher that wakes on
        // completion already finds the value.
        promise.reportResult(value);
        promise.reportFinished();
    }

    quint32 m_nextId;
};
