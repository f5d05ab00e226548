#pragma once

#include "dfucommandexchange_p.h"

#include <oca-dfu/dfuagent.h>

#include <futures/promise.h>
#include <oca/responsepromise.h>

#include <QTimer>

#include <deque>
#include <memory>

namespace oca_dfu {

class DfuAgent::Private
{
public:
    // A queued task and where it stands.
    struct Task
    {
        QtTools::Promise<DfuTaskResponse> promise;
        quint32 id = 0;
        DfuTask action;
        bool started = false;
        // Cleared by the action tasks, which end on the action's notification.
        bool completesOnFinalise = true;
        // False while the loudspeaker holds a session this task opened.
        bool sessionFinalised = true;
    };

    // One series of model description reads (getModelDescriptionFailsafe()).
    struct ModelDescriptionSeries
    {
        oca::ResponsePromise<oca::ModelDescription, oca::RequestError> promise;
        QFuture<oca::Response<oca::ModelDescription, oca::RequestError>> read; // in flight
        int attemptsLeft = 0;
    };

    Private(DfuAgent* q, OcaDeviceWithDfuImpl* device, std::chrono::milliseconds timeout);

    DfuTaskHandle queue(DfuTask action);
    Task* head() { return tasks.empty() ? nullptr : &tasks.front(); }
    const Task* head() const { return tasks.empty() ? nullptr : &tasks.front(); }
    // A cancel reaches the agent through an event; until then nothing may
    // act for the task.
    static bool isCanceled(const Task& task) { return task.promise.future().isCanceled(); }
    // The head when it has been started and is still wanted: only it may be
    // moved on.
    Task* runningHead()
    {
        Task* task = head();
        return task && task->started && !isCanceled(*task) ? task : nullptr;
    }
    bool isHead(quint32 id) const { return head() && head()->id == id; }

    // Ends the task its consumer canceled, with every task behind it.
    void endCanceled(quint32 id);
    void startNextTask();
    void terminateTask(DfuTaskResultState state, std::optional<DfuReason> reason);
    void terminateTask(oca::RequestError error);
    void cancelAllTasks(DfuTaskResultState state);
    // Emits; false when the agent is gone, or the task is no longer the head
    // or was canceled meanwhile.
    bool emitProgress(quint32 id, float progress);
    void timedStep(quint32 id, bool completeWhenDone);

    // What the exchange's reply, an expired step and a notification do to
    // the running task.
    void onReply(const DfuCommandExchange::Reply& reply);
    void onTimeout();
    void assumeLostNotification();
    void onNotification(ushort property, DfuReason reason, uint val);
    bool belongsToLastCommand(ushort property) const;

    // The command builders.
    void sendCommand(const OcaMethod& method, const Ocp1::Parameters& parameters,
                     DfuReason replyMask, DfuReason notificationMask);
    void dfuInitialiseUpdateSession(quint32 segmentMask);
    void dfuBeginSegmentUpdate(const DfuInstallUpdate& task);
    void dfuSegmentDataBlob(const DfuInstallUpdate& task, quint32 packet);
    void dfuEndSegmentUpdate(const DfuInstallUpdate& task);
    void dfuFinaliseUpdateSession(DfuActions actions, quint32 parameter);
    void dfuGetSegmentVersion(DfuFlashSegment segment, bool external);
    // Abandons an open session; nobody waits for the outcome.
    void sendAbort();

    void handleInstallNotification(quint32 id, ushort property, DfuReason reason, uint val,
                                   bool failed);
    // An action that runs longer than a step waits ownTimeout for its end,
    // in timed steps.
    void handleActionInitialised(
        DfuAction action, bool failed, DfuReason reason,
        std::optional<std::chrono::milliseconds> ownTimeout = std::nullopt);
    void readModelDescription(const std::shared_ptr<ModelDescriptionSeries>& series);

    DfuAgent* const q;
    OcaDeviceWithDfuImpl* const device;
    std::deque<Task> tasks;
    DfuCommandExchange exchange;
    QTimer delayTimer;
    Timings timings;
    quint32 taskCounter = 0;
    QString actionDescription;
    bool propagateState = false;
    bool startPending = false;
    bool subscribed = false;
};

} // namespace oca_dfu
