/*
 * Runs queued firmware-update tasks against the loudspeaker's DFU object, one at a time, always
 * from the head of a deque. Each queued task gets an id and a future, and cancelling the future
 * ends that task and every task behind it. startTasks() first subscribes to the DFU object.
 * startNextTask() then dispatches by task kind: install and device actions open an update session,
 * delays and reconnect waits tick on delayTimer, and version reads send one read. Command replies
 * arrive through the exchange's replied() signal into onReply(). Status notifications enter
 * onNotification(), which advances a per-task chain of commands. terminateTask() finishes the
 * head's promise, sends an abort while a session is open, and then either starts the next task or
 * cancels the rest.
 */
#include "dfuagent_p.h"
#include "hex8_p.h"

#include <oca-dfu/checksumutils.h>
#include <oca-dfu/ocadevicewithdfuimpl.h>

#include <futures/onfinished.h>
#include <oca/enumkeys.h>

#include <QPointer>

#include <algorithm>
#include <iterator>

using namespace std::chrono_literals;

namespace oca_dfu {

// Log lines go straight to qCDebug, which formats nothing while the category
// is off: several are written per packet.
Q_LOGGING_CATEGORY(dfuAgent, "lumo.dfuAgent", QtWarningMsg)

namespace {

namespace dfu = object_model::dfu;

using Reply = DfuCommandExchange::Reply;
using ModelDescriptionResult = oca::Response<oca::ModelDescription, oca::RequestError>;

template <typename... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

quint32 bits(DfuReason reason)
{
    return quint32(DfuReason::Int(reason));
}

// Any bit besides the completion mark is a failure.
bool isFailure(DfuReason reason)
{
    // Progress bits count as failure here too: for example, DfuCmdComplete | DfuReadyForData gives
    // true. Handlers therefore test the progress bits before they look at this result.
    return (bits(reason) & ~quint32(DfuCmdComplete)) != 0;
}

} // namespace

// The given timeout serves both as the exchange's own timeout and as the step timeout that
// startNextTask() restores for each task.
DfuAgent::Private::Private(DfuAgent* q, OcaDeviceWithDfuImpl* device,
                           std::chrono::milliseconds timeout)
    : q(q)
    , device(device)
    , exchange(device, timeout)
{
    timings.stepTimeout = timeout;
}

// Only queues the task; nothing is sent until startTasks(). Ids count up from taskCounter, and a
// later cancel of the returned future reaches endCanceled() with this id.
DfuTaskHandle DfuAgent::Private::queue(DfuTask action)
{
    Task task;
    task.id = taskCounter++;
    task.action = std::move(action);
    const DfuTaskHandle handle{task.id, task.promise.future()};
    tasks.push_back(std::move(task));
    const quint32 id = handle.taskId;
    // Captures the id rather than a pointer or iterator, because the task may have moved or ended
    // by the time the cancel arrives.
    FutureTools::onCanceled(handle.future, q, [this, id] { endCanceled(id); });
    return handle;
}

void DfuAgent::Private::endCanceled(quint32 id)
{
    const auto canceled =
        std::find_if(tasks.begin(), tasks.end(), [id](const Task& task) { return task.id == id; });
    // Ended already: a cancel changes nothing any more.
    if (canceled == tasks.end())
        return;
    qCDebug(dfuAgent) << "Task" << id << "canceled by its consumer.";
    // The head, started or not: it goes as if every task were canceled, its
    // session abandoned and its command forgotten.
    if (canceled == tasks.begin()) {
        cancelAllTasks(DfuTaskResultState::Cancelled);
        return;
    }
    // Those behind may build on it, as a procedure's steps do; those ahead
    // go on.
    std::deque<Task> taken(std::make_move_iterator(canceled), std::make_move_iterator(tasks.end()));
    tasks.erase(canceled, tasks.end());
    for (Task& task : taken)
        task.promise.finish(DfuTaskResponse(
            std::in_place_index<0>, DfuTaskResult{DfuTaskResultState::Cancelled, {}, {}, {}}));
}

// Returns false when a progress slot deleted the agent, removed this task from the head, or
// cancelled it. Callers then stop at once. The QPointer notices deletion during the emit, and the
// description is copied first because a slot may clear actionDescription.
bool DfuAgent::Private::emitProgress(quint32 id, float progress)
{
    const QPointer<DfuAgent> alive(q);
    const QString description = actionDescription;
    Q_EMIT q->progressChanged(id, progress, description);
    return alive && isHead(id) && !isCanceled(tasks.front());
}

void DfuAgent::Private::startNextTask()
{
    // A head that is already marked started is not started a second time; it ends as Cancelled
    // instead.
    if (const Task* next = head(); next && next->started) {
        terminateTask(DfuTaskResultState::Cancelled, std::nullopt);
        return;
    }
    // Canceled while it waited, before its cancel was reported.
    if (const Task* next = head(); next && isCanceled(*next)) {
        cancelAllTasks(DfuTaskResultState::Cancelled);
        return;
    }
    // Whatever the previous task left in flight no longer concerns anyone.
    exchange.reset();
    if (tasks.empty()) {
        exchange.stopStepTimer();
        return;
    }

    Task& task = tasks.front();
    const quint32 id = task.id;
    actionDescription = getActionDescription(task.action);
    // Restores the step timeout, because installs switch it to packetTimeout and erase or export
    // actions switch it to their own timeout.
    exchange.setStepTimeout(timings.stepTimeout);
    task.started = true;
    // The 0.0 report may cancel the task or delete the agent; nothing is sent in that case.
    if (!emitProgress(id, 0.0f))
        return;

    const DfuTask& action = tasks.front().action;
    // Installs open a session with their segment's mask. Delays tick until done, reconnect waits
    // tick and then disconnect, version reads send their read, and every other action opens a
    // session with mask 0.
    if (const auto* install = std::get_if<DfuInstallUpdate>(&action)) {
        dfuInitialiseUpdateSession(dfu::segmentMask(install->segment));
    } else if (std::holds_alternative<DfuDelay>(action)) {
        timedStep(id, true);
    } else if (std::holds_alternative<DfuReconnect>(action)) {
        timedStep(id, false);
        // started is already set, so the disconnect reaching disconnectedFromDevice() sees
        // isWaitingForReconnect() and keeps the queue. The isHead() check covers a progress slot
        // that ended the task during timedStep().
        if (device && isHead(id))
            device->disconnectFromDevice();
    } else if (const auto* version = std::get_if<DfuGetSegmentVersion>(&action)) {
        dfuGetSegmentVersion(version->segment, version->external);
    } else {
        dfuInitialiseUpdateSession(0);
    }
}

// Ends the head with a result state. On Completed it reports 1.0 first and, for a version read,
// adds the version and its date. It sends an abort while the session is not finalised, then starts
// the next task on success or cancels the rest otherwise.
void DfuAgent::Private::terminateTask(DfuTaskResultState state, std::optional<DfuReason> reason)
{
    if (tasks.empty())
        return;
    qCDebug(dfuAgent).noquote() << QStringLiteral("Terminate task. %1, %2")
                                       .arg(oca::enumKey(state),
                                            oca::enumKeys(reason.value_or(DfuReason())));
    exchange.stopStepTimer();
    delayTimer.stop();

    DfuTaskResult result{state, reason, std::nullopt, std::nullopt};
    if (state == DfuTaskResultState::Completed) {
        // When the 1.0 report cancelled the task or deleted the agent, that path finishes it; this
        // call stops here.
        if (!emitProgress(tasks.front().id, 1.0f))
            return;
        const auto* read = std::get_if<DfuGetSegmentVersion>(&tasks.front().action);
        if (read && read->version) {
            result.version =
                DfuVersionResult{*read->version, DfuFile::versionToDateTime(*read->version)};
            // A version whose date does not decode still completes, but carries this message.
            if (!result.version->dateTime.isValid())
                result.message = QStringLiteral("Invalid version number.");
        }
    }

    // Pops the task before finishing its promise, so consumer callbacks already see the next task
    // at the head.
    Task task = std::move(tasks.front());
    tasks.pop_front();
    if (!task.sessionFinalised)
        sendAbort();
    task.promise.finish(DfuTaskResponse(std::in_place_index<0>, result));
    actionDescription.clear();

    if (state == DfuTaskResultState::Completed)
        startNextTask();
    else
        cancelAllTasks(state);
}

// A failed request finishes the head through the error alternative, not a DfuTaskResult. The rest
// end as TimedOut for NotConnected and as Error otherwise; no abort is sent here.
void DfuAgent::Private::terminateTask(oca::RequestError error)
{
    if (tasks.empty())
        return;
    exchange.stopStepTimer();
    delayTimer.stop();
    Task task = std::move(tasks.front());
    tasks.pop_front();
    task.promise.finish(DfuTaskResponse(std::in_place_index<1>, error));
    cancelAllTasks(error == oca::RequestError::NotConnected ? DfuTaskResultState::TimedOut
                                                            : DfuTaskResultState::Error);
}

void DfuAgent::Private::cancelAllTasks(DfuTaskResultState state)
{
    // Without propagateState, every remaining task ends as Cancelled whatever the cause.
    const DfuTaskResultState given = propagateState ? state : DfuTaskResultState::Cancelled;
    // Clears a start waiting for subscriptions, so a later allSubscriptionsDone() starts nothing.
    startPending = false;
    exchange.stopStepTimer();
    delayTimer.stop();
    // No reply or notification may act on whatever is queued next.
    exchange.reset();
    if (!tasks.empty() && !tasks.front().sessionFinalised)
        sendAbort();
    std::deque<Task> taken;
    // Swaps the queue out before finishing promises, so tasks queued from those callbacks land in
    // the new, empty deque and are not cancelled here.
    taken.swap(tasks);
    for (Task& task : taken)
        task.promise.finish(
            DfuTaskResponse(std::in_place_index<0>, DfuTaskResult{given, {}, {}, {}}));
    actionDescription.clear();
}

// Advances a delay, reconnect wait, erase or export by one tick and maps elapsed time onto the
// action's progress range. With tick 100, remaining 250 and elapsed 0, successive calls report 0,
// 0.4, 0.8 and 1.0 while waiting 100, 100 and 50 ms; the fourth call has tick 0 and completes if
// completeWhenDone is set.
void DfuAgent::Private::timedStep(quint32 id, bool completeWhenDone)
{
    Task* task = head();
    if (!task || task->id != id)
        return;
    qint64* remaining = nullptr;
    qint64* elapsed = nullptr;
    float progressStart = 0.0f;
    float progressEnd = 1.0f;
    const auto timedAction = [&](DfuTimedAction& action) {
        remaining = &action.remaining;
        elapsed = &action.elapsed;
        progressStart = action.progressStart;
        progressEnd = action.progressEnd;
    };
    std::visit(Overloaded{[&](DfuDelay& delay) {
                              remaining = &delay.remaining;
                              elapsed = &delay.elapsed;
                          },
                          [&](DfuReconnect& reconnect) {
                              remaining = &reconnect.remaining;
                              elapsed = &reconnect.elapsed;
                          },
                          [&](DfuEraseExtFlash& action) { timedAction(action); },
                          [&](DfuExportInternalImages& action) { timedAction(action); },
                          [](auto&) {}},
               task->action);
    if (!remaining)
        return;

    // Each tick re-arms the step timeout, so it counts from the last tick. Once remaining is used
    // up, nothing re-arms it and a missing notification times out.
    exchange.restartStepTimer();
    // A task of no length has nothing to divide: it is at its end.
    const qint64 total = *elapsed + *remaining;
    const float progress = total > 0
        ? progressStart + (progressEnd - progressStart) * float(*elapsed) / float(total)
        : progressEnd;
    // A negative remaining counts as nothing left.
    const qint64 tick = *remaining < 0 ? 0 : std::min<qint64>(*remaining, timings.tick.count());
    *remaining -= tick;
    *elapsed += tick;
    // The delay timer is single-shot, so with tick 0 no further onDelayTimer() call comes.
    if (tick >= 1)
        delayTimer.start(std::chrono::milliseconds(tick));

    if (!emitProgress(id, progress))
        return;
    // Reconnect waits and timed actions end on their own event instead, or on the step timeout.
    if (tick < 1 && completeWhenDone)
        terminateTask(DfuTaskResultState::Completed, std::nullopt);
}

// Handles the reply to the head's command. Request errors end the task through the error path. A
// zero reason means the command was accepted and the task waits for the notification.
void DfuAgent::Private::onReply(const Reply& reply)
{
    if (tasks.empty()) {
        qCDebug(dfuAgent) << "Command returned but queue is empty.";
        return;
    }
    Task* task = runningHead();
    if (!task) {
        qCDebug(dfuAgent) << "Command returned but no task runs.";
        return;
    }

    if (const auto* error = std::get_if<oca::RequestError>(&reply)) {
        terminateTask(*error);
        return;
    }

    const DfuResponse& response = std::get<DfuResponse>(reply);
    // Marks the reply as OK, which lets onTimeout() assume a lost notification instead of timing
    // out.
    exchange.setReturnedOk();
    DfuReason reason = exchange.replyReason(response.reason);

    // For an install, any reason that the exchange leaves ends the task, except a CRC error while
    // sending packets. That case resends the packet named in the reply's value, up to
    // timings.crcResends times in a row; each accepted packet resets the count.
    if (auto* install = std::get_if<DfuInstallUpdate>(&task->action); install && reason) {
        if ((reason & DfuCrcError) && install->sending &&
            install->crcRetries < timings.crcResends) {
            ++install->crcRetries;
            dfuSegmentDataBlob(*install, response.value);
            return;
        }
        terminateTask(DfuTaskResultState::Error, reason);
        return;
    }
    // A version read gets its value in the reply itself, so completion needs no notification.
    if (auto* read = std::get_if<DfuGetSegmentVersion>(&task->action);
        read && reason == DfuCmdComplete) {
        read->version = response.value;
        terminateTask(DfuTaskResultState::Completed, DfuReason(DfuCmdComplete));
        return;
    }
    if (reason) {
        qCDebug(dfuAgent).noquote()
            << QStringLiteral("Got return reason %1").arg(oca::enumKeys(reason));
        terminateTask(DfuTaskResultState::Error, reason);
        return;
    }
    qCDebug(dfuAgent) << "Return status OK";
}

// A timeout after an OK reply is taken as a lost notification once; if the assumption has already
// been made, the next timeout ends the task as TimedOut.
void DfuAgent::Private::onTimeout()
{
    if (!runningHead())
        return;
    if (exchange.returnedOk() && !exchange.notificationAssumed()) {
        qCDebug(dfuAgent) << "Timout: Notification missing but command returned ok. Assuming the "
                             "notification got lost.";
        assumeLostNotification();
        return;
    }
    qCInfo(dfuAgent).noquote() << QStringLiteral("DfuTask timeout occurred.");
    terminateTask(DfuTaskResultState::TimedOut, std::nullopt);
}

// Feeds onNotification() the completion that the last command would have produced, so the task's
// chain goes on. For data, with packetCount 3 and nextPacket 2, it assumes ReadyForMoreData for
// packet 2; the next loss sees 3 >= 3 and assumes AllDataReceived.
void DfuAgent::Private::assumeLostNotification()
{
    exchange.setNotificationAssumed();
    Task* task = runningHead();
    if (!task)
        return;
    const auto* install = std::get_if<DfuInstallUpdate>(&task->action);
    const OcaMethod lastMethod = exchange.method();
    if (lastMethod == dfu::InitialiseUpdateSession::method) {
        onNotification(quint16(dfu::Status::InitialiseStatusChanged), DfuCmdComplete, 0);
    } else if (lastMethod == dfu::FinaliseUpdateSession::method) {
        // Actions that handleActionInitialised() switched to end on their action notification get
        // that notification assumed; installs and reboots get the finalise notification.
        const dfu::Status status = task->completesOnFinalise ? dfu::Status::FinaliseStatusChanged
                                                             : dfu::Status::ActionStatusChanged;
        onNotification(quint16(status), DfuCmdComplete, 0);
    } else if (lastMethod == dfu::BeginSegmentUpdate::method) {
        onNotification(quint16(dfu::Status::StartStatusChanged), DfuCmdComplete | DfuReadyForData,
                       0);
    } else if (lastMethod == dfu::AddSegmentData::method && install) {
        if (install->nextPacket >= install->packetCount)
            onNotification(quint16(dfu::Status::DataStatusChanged),
                           DfuCmdComplete | DfuAllDataReceived, 0);
        else
            onNotification(quint16(dfu::Status::DataStatusChanged),
                           DfuCmdComplete | DfuReadyForMoreData, install->nextPacket);
    } else if (lastMethod == dfu::EndSegmentUpdate::method) {
        onNotification(quint16(dfu::Status::EndStatusChanged), DfuCmdComplete | DfuSegUpdateDone,
                       0);
    } else {
        // Nothing can be assumed (a version read answered without its value,
        // or a packet outside an upload): waiting longer would never end.
        terminateTask(DfuTaskResultState::TimedOut, std::nullopt);
    }
}

// Pairs each status property with the method that produces it, so only the notification of the
// command now in flight is accepted.
bool DfuAgent::Private::belongsToLastCommand(ushort property) const
{
    const OcaMethod lastMethod = exchange.method();
    switch (dfu::Status(property)) {
    case dfu::Status::InitialiseStatusChanged:
        return lastMethod == dfu::InitialiseUpdateSession::method;
    case dfu::Status::StartStatusChanged:
        return lastMethod == dfu::BeginSegmentUpdate::method;
    case dfu::Status::DataStatusChanged:
        return lastMethod == dfu::AddSegmentData::method;
    case dfu::Status::EndStatusChanged:
        return lastMethod == dfu::EndSegmentUpdate::method;
    case dfu::Status::ActionStatusChanged:
    case dfu::Status::FinaliseStatusChanged:
        return lastMethod == dfu::FinaliseUpdateSession::method;
    default:
        return true; // not acted on
    }
}

// Notifications without DfuCmdComplete only clear the awaiting flag. Action and finalise
// notifications are settled here for every task kind, and the rest go to the handler for the
// head's kind.
void DfuAgent::Private::onNotification(ushort property, DfuReason reason, uint val)
{
    qCDebug(dfuAgent).noquote() << QStringLiteral("onDfuNotificationReceived: %1; Queue size= %2")
                                       .arg(dfu::statusName(property))
                                       .arg(tasks.size());
    Task* task = runningHead();
    if (!task)
        return;
    // A late notification of an earlier command (or of an abandoned session)
    // would move the task on a second time.
    if (!belongsToLastCommand(property)) {
        qCDebug(dfuAgent) << "Notification is not for the last command sent; ignored.";
        return;
    }
    exchange.setAwaitingNotification(false);
    reason = exchange.notificationReason(reason);
    qCDebug(dfuAgent).noquote()
        << QStringLiteral("Reason = %1 0x%2").arg(oca::enumKeys(reason), hex8(bits(reason)));
    if (!(reason & DfuCmdComplete))
        return;
    const bool failed = isFailure(reason);
    const quint32 id = task->id;

    if (property == quint16(dfu::Status::ActionStatusChanged)) {
        if (!task->completesOnFinalise) {
            terminateTask(failed ? DfuTaskResultState::Error : DfuTaskResultState::Completed,
                          reason);
            return;
        }
        // A task that completes on finalise keeps waiting. Its handler below ignores this
        // property: only install handles non-initialise properties, and its switch drops this one.
        exchange.setAwaitingNotification(true);
    } else if (property == quint16(dfu::Status::FinaliseStatusChanged)) {
        // A confirmed finalise closes the session, so ending the task no longer sends an abort.
        task->sessionFinalised = true;
        if (failed)
            terminateTask(DfuTaskResultState::Error, reason);
        else if (task->completesOnFinalise)
            terminateTask(DfuTaskResultState::Completed, reason);
        else
            exchange.setAwaitingNotification(true); // the action's own notification is still due
        return;
    }

    const bool initialised = property == quint16(dfu::Status::InitialiseStatusChanged);
    std::visit(Overloaded{
                   [&](DfuReboot& reboot) {
                       qCDebug(dfuAgent) << "Task: DfuReboot";
                       // Only the session's initialisation moves a reboot on. With a delay it asks
                       // for a delayed reboot with the delay in milliseconds; completion then
                       // comes from the finalise notification or from the connection loss that
                       // disconnectedFromDevice() accepts.
                       if (!initialised)
                           return;
                       if (failed)
                           terminateTask(DfuTaskResultState::Error, reason);
                       else if (reboot.delay)
                           dfuFinaliseUpdateSession(DfuAction::DelayedReboot,
                                                    quint32(reboot.delay->count()));
                       else
                           dfuFinaliseUpdateSession(DfuAction::Reboot, 0);
                   },
                   [&](DfuEraseExtFlash& erase) {
                       qCDebug(dfuAgent) << "Task: DfuEraseExtFlash";
                       if (initialised)
                           handleActionInitialised(DfuAction::EraseExternalFlash, failed, reason,
                                                   std::chrono::milliseconds(erase.timeout));
                   },
                   [&](DfuExportInternalImages& exporting) {
                       qCDebug(dfuAgent) << "Task: DfuExportInternalImages";
                       if (initialised)
                           handleActionInitialised(DfuAction::ExportInternalImages, failed, reason,
                                                   std::chrono::milliseconds(exporting.timeout));
                   },
                   [&](DfuInstallBootloader&) {
                       qCDebug(dfuAgent) << "Task: DfuInstallBootloader";
                       if (initialised)
                           handleActionInitialised(DfuAction::InstallBootloader, failed, reason);
                   },
                   [&](DfuInvalidateAppVersion&) {
                       qCDebug(dfuAgent) << "Task: DfuInvalidateAppVersion";
                       if (initialised)
                           handleActionInitialised(DfuAction::InvalidateAppVersion, failed, reason);
                   },
                   [&](DfuRevertToFactory&) {
                       qCDebug(dfuAgent) << "Task: DfuRevertToFactory";
                       if (initialised)
                           handleActionInitialised(DfuAction::RevertToFactory, failed, reason);
                   },
                   [&](DfuUpdateFactoryImage&) {
                       qCDebug(dfuAgent) << "Task: DfuUpdateFactoryImage";
                       if (initialised)
                           handleActionInitialised(DfuAction::UpdateFactoryImage, failed, reason);
                   },
                   [&](DfuInstallUpdate&) {
                       qCDebug(dfuAgent) << "Task: DfuInstallUpdate";
                       handleInstallNotification(id, property, reason, val, failed);
                   },
                   [](auto&) {}, // delays, reconnect waits and version reads take no notification
               },
               task->action);
}

// After a successful initialise, the action is sent as a finalise. The task is switched to end on
// ActionStatusChanged rather than on FinaliseStatusChanged. Erase and export also set their own
// step timeout and start their progress ticks.
void DfuAgent::Private::handleActionInitialised(DfuAction action, bool failed, DfuReason reason,
                                                std::optional<std::chrono::milliseconds> ownTimeout)
{
    if (failed) {
        terminateTask(DfuTaskResultState::Error, reason);
        return;
    }
    Task& task = tasks.front();
    task.completesOnFinalise = false;
    const quint32 id = task.id;
    dfuFinaliseUpdateSession(action, 0);
    if (ownTimeout) {
        exchange.setStepTimeout(*ownTimeout);
        timedStep(id, false);
    }
}

// Drives an install through its chain: initialise, begin, packets on request, end, then a finalise
// with no action. Packets use packetTimeout, and the step timeout returns once all data is
// received.
void DfuAgent::Private::handleInstallNotification(quint32 id, ushort property, DfuReason reason,
                                                  uint val, bool failed)
{
    auto& install = std::get<DfuInstallUpdate>(tasks.front().action);
    switch (dfu::Status(property)) {
    case dfu::Status::InitialiseStatusChanged:
        if (failed)
            terminateTask(DfuTaskResultState::Error, reason);
        else
            dfuBeginSegmentUpdate(install);
        return;
    case dfu::Status::StartStatusChanged:
        if (reason & DfuReadyForData) {
            install.crcRetries = 0;
            install.nextPacket = 1;
            install.sending = true;
            exchange.setStepTimeout(timings.packetTimeout);
            // The device names the first packet it wants in val; nextPacket is kept one past the
            // packet sent, for assumeLostNotification().
            dfuSegmentDataBlob(install, val);
        } else if (failed) {
            terminateTask(DfuTaskResultState::Error, reason);
        }
        return;
    case dfu::Status::DataStatusChanged:
        if (reason & DfuReadyForMoreData) {
            install.crcRetries = 0;
            install.nextPacket = val + 1;
            exchange.setStepTimeout(timings.packetTimeout);
            // An empty image has no fraction to report: it is all sent.
            const float progress =
                install.packetCount > 0 ? float(val) / float(install.packetCount) : 1.0f;
            if (!emitProgress(id, progress))
                return;
            dfuSegmentDataBlob(std::get<DfuInstallUpdate>(tasks.front().action), val);
        } else if (reason & DfuAllDataReceived) {
            install.sending = false;
            exchange.setStepTimeout(timings.stepTimeout);
            if (!emitProgress(id, 1.0f))
                return;
            dfuEndSegmentUpdate(std::get<DfuInstallUpdate>(tasks.front().action));
        } else if (failed) {
            terminateTask(DfuTaskResultState::Error, reason);
        }
        return;
    case dfu::Status::EndStatusChanged:
        // The finalise carries no action; its FinaliseStatusChanged completes the task.
        if (reason & DfuSegUpdateDone)
            dfuFinaliseUpdateSession(DfuAction::None, 0);
        else if (failed)
            terminateTask(DfuTaskResultState::Error, reason);
        return;
    default:
        return;
    }
}

// Every command goes through the exchange with the head's future and timings.commandResends. The
// masks select which reply and notification bits reach the handlers.
void DfuAgent::Private::sendCommand(const OcaMethod& method, const Ocp1::Parameters& parameters,
                                    DfuReason replyMask, DfuReason notificationMask)
{
    exchange.start(method, parameters, timings.commandResends, replyMask, notificationMask,
                   QFuture<void>(tasks.front().promise.future()));
}

void DfuAgent::Private::dfuInitialiseUpdateSession(quint32 segmentMask)
{
    qCDebug(dfuAgent) << "Sending InitialiseUpdateSession.";
    // Marks the session open, so any end before FinaliseStatusChanged sends an abort.
    tasks.front().sessionFinalised = false;
    using Method = dfu::InitialiseUpdateSession;
    sendCommand(Method::method,
                oca::encodeParameters(Method::Parameters{segmentMask, dfu::deviceTypeCode}),
                DfuReason(), DfuAlreadyInProgress | DfuInternalError);
}

void DfuAgent::Private::dfuBeginSegmentUpdate(const DfuInstallUpdate& task)
{
    // Uses the size already padded by firmwareUpdate(), matching the packetCount it stored.
    const quint32 packets = DfuPacket::packetCount(task.data.size());
    qCDebug(dfuAgent).noquote()
        << QStringLiteral("Sending BeginSegment. data size = %1; packets = %2; version = 0x%3")
               .arg(task.data.size())
               .arg(packets)
               .arg(hex8(task.version));
    using Method = dfu::BeginSegmentUpdate;
    sendCommand(Method::method,
                oca::encodeParameters(Method::Parameters{packets, quint32(task.data.size()),
                                                         task.version, task.segment}),
                DfuCmdComplete | DfuSegmentMismatch | DfuAlreadyInProgress, DfuAlreadyInProgress);
}

void DfuAgent::Private::dfuSegmentDataBlob(const DfuInstallUpdate& task, quint32 packet)
{
    // Cuts the packet with this index from the image; the logged start position is packet ×
    // DfuPacket::packetSize.
    const DfuPacket data = DfuPacket::fromImage(task.data, packet);
    qCDebug(dfuAgent).noquote()
        << QStringLiteral("Sending AddSegmentData. data size = %1; startPos = %2; segment = %3")
               .arg(data.length)
               .arg(quint64(packet) * DfuPacket::packetSize)
               .arg(packet);
    using Method = dfu::AddSegmentData;
    sendCommand(Method::method, oca::encodeParameters(dfu::segmentData(packet, data, task.segment)),
                DfuCmdComplete | DfuSequenceError, DfuReason());
}

void DfuAgent::Private::dfuEndSegmentUpdate(const DfuInstallUpdate& task)
{
    // Checksums the whole padded image in one pass, as Fletcher-32 over 16-bit little-endian
    // words.
    const quint32 checksum = ChecksumUtils::calcFletcher32(task.data);
    qCDebug(dfuAgent).noquote()
        << QStringLiteral("Sending EndSegmentUpdate. chkSum = 0x%1").arg(hex8(checksum));
    using Method = dfu::EndSegmentUpdate;
    sendCommand(Method::method,
                oca::encodeParameters(Method::Parameters{checksum, 0, task.segment}),
                DfuCmdComplete | DfuSegmentMismatch, DfuReason());
}

void DfuAgent::Private::dfuFinaliseUpdateSession(DfuActions actions, quint32 parameter)
{
    qCDebug(dfuAgent) << "Sending FinaliseUpdateSession.";
    using Method = dfu::FinaliseUpdateSession;
    sendCommand(Method::method, oca::encodeParameters(Method::Parameters{actions, parameter}),
                DfuCmdComplete | DfuNoSession | DfuAlreadyInProgress, DfuNoSession);
}

void DfuAgent::Private::dfuGetSegmentVersion(DfuFlashSegment segment, bool external)
{
    qCDebug(dfuAgent).noquote() << QStringLiteral(
                                       "Sending GetSegmentVersion. segment = %1, external = %2")
                                       .arg(int(segment))
                                       .arg(external ? 1 : 0);
    // Both reads take the same parameters.
    static_assert(std::is_same_v<dfu::GetSegmentVersion::Parameters,
                                 dfu::GetExternalSegmentVersion::Parameters>);
    // external only chooses the method; the segment parameter is the same for both reads.
    const OcaMethod method =
        external ? dfu::GetExternalSegmentVersion::method : dfu::GetSegmentVersion::method;
    sendCommand(method, oca::encodeParameters(dfu::GetSegmentVersion::Parameters{segment}),
                DfuReason(), DfuReason());
}

void DfuAgent::Private::sendAbort()
{
    // Outside the exchange: its reply and notification must never move a
    // task on, and no step timer waits for it.
    qCDebug(dfuAgent) << "Sending FinaliseUpdateSession.";
    using Method = dfu::FinaliseUpdateSession;
    exchange.send(Method::method, oca::encodeParameters(Method::Parameters{DfuAction::Abort, 0}));
}

// Reads the model description and retries only on Timeout while attemptsLeft lasts, so
// modelDescriptionRetries 2 allows up to three reads. A read that finished with no value counts as
// ConnectionLost. Each callback holds the series, keeping it alive across retries.
void DfuAgent::Private::readModelDescription(const std::shared_ptr<ModelDescriptionSeries>& series)
{
    if (!device) {
        series->promise.finish(
            ModelDescriptionResult(std::in_place_index<1>, oca::RequestError::NotConnected));
        return;
    }
    series->read = device->getModelDescription();
    FutureTools::onFinished(
        series->read, q, [this, series](const std::optional<ModelDescriptionResult>& outcome) {
            // Canceled before the cancel was reported: no read follows.
            if (series->promise.future().isCanceled()) {
                series->promise.cancel();
                return;
            }
            const ModelDescriptionResult result = outcome.value_or(
                ModelDescriptionResult(std::in_place_index<1>, oca::RequestError::ConnectionLost));
            const auto* error = std::get_if<oca::RequestError>(&result);
            if (error && *error == oca::RequestError::Timeout && series->attemptsLeft > 0) {
                --series->attemptsLeft;
                readModelDescription(series);
                return;
            }
            series->promise.finish(result);
        });
}

DfuAgent::DfuAgent(OcaDeviceWithDfuImpl* device, QObject* parent, std::chrono::milliseconds timeout)
    : QObject(parent)
    , d(std::make_unique<Private>(this, device, timeout))
{
    // Single-shot: timedStep() arms the timer again for each tick.
    d->delayTimer.setSingleShot(true);
    connect(&d->exchange, &DfuCommandExchange::stepTimedOut, this, &DfuAgent::onTimeout);
    connect(&d->exchange, &DfuCommandExchange::replied, this,
            [this](const DfuCommandExchange::Reply& reply) { d->onReply(reply); });
    connect(&d->delayTimer, &QTimer::timeout, this, &DfuAgent::onDelayTimer);
    // Without a device, no subscription or address events arrive, and model-description reads fail
    // at once with NotConnected.
    if (device) {
        oca::OcaDeviceImpl* const client = device;
        connect(client, &oca::OcaDeviceImpl::allSubscriptionsDone, this,
                &DfuAgent::onSubscriptionsDone);
        connect(client, &oca::OcaDeviceImpl::deviceAddressChanged, this,
                &DfuAgent::onNewDeviceAddress);
    }
}

DfuAgent::~DfuAgent()
{
    // Finishes every pending promise as Cancelled and sends an abort if a session is still open.
    d->cancelAllTasks(DfuTaskResultState::Cancelled);
}

DfuAgent::Timings DfuAgent::timings() const
{
    return d->timings;
}

void DfuAgent::setTimings(const Timings& timings)
{
    d->timings = timings;
}

QString DfuAgent::getActionDescription(const DfuTask& task)
{
    return std::visit(
        Overloaded{
            [](const DfuReboot&) { return QStringLiteral("Rebooting"); },
            [](const DfuEraseExtFlash&) { return QStringLiteral("Erasing external flash"); },
            [](const DfuInstallUpdate& install) {
                return QStringLiteral("Sending %1 image").arg(oca::enumKey(install.segment));
            },
            [](const DfuInstallBootloader&) { return QStringLiteral("Installing Bootloader"); },
            [](const DfuDelay&) { return QStringLiteral("Waiting"); },
            [](const DfuReconnect&) { return QStringLiteral("Reconnecting"); },
            [](const DfuInvalidateAppVersion&) { return QStringLiteral("Invalidating App"); },
            [](const DfuRevertToFactory&) {
                return QStringLiteral("Triggering revert to factory");
            },
            [](const DfuUpdateFactoryImage&) { return QStringLiteral("Updating factory image"); },
            [](const DfuGetSegmentVersion& read) {
                return QStringLiteral("Reading %1 version").arg(oca::enumKey(read.segment));
            },
            [](const DfuExportInternalImages&) {
                return QStringLiteral("Exporting internal images");
            },
        },
        task);
}

QFuture<oca::Response<oca::ModelDescription, oca::RequestError>> DfuAgent::
    getModelDescriptionFailsafe()
{
    const auto series = std::make_shared<Private::ModelDescriptionSeries>();
    series->attemptsLeft = d->timings.modelDescriptionRetries;
    const auto future = series->promise.future();
    // A canceled series ends with the read in flight, which the session
    // abandons; the series is held weakly, so that it ends when its reads go.
    const std::weak_ptr<Private::ModelDescriptionSeries> weak = series;
    FutureTools::onCanceled(future, this, [weak] {
        const auto running = weak.lock();
        if (running && !running->read.isFinished())
            running->read.cancel();
    });
    d->readModelDescription(series);
    return future;
}

DfuTaskHandle DfuAgent::firmwareUpdate(const DfuFile& file)
{
    DfuInstallUpdate install;
    install.segment = file.getSegment();
    install.version = file.getVersion();
    install.data = file.getData();
    // The loudspeaker takes whole 16-bit words.
    if (install.data.size() % 2 != 0)
        install.data.append(char(0xFF));
    install.packetCount = DfuPacket::packetCount(install.data.size());
    return d->queue(std::move(install));
}

DfuTaskHandle DfuAgent::reboot(std::optional<std::chrono::milliseconds> delay)
{
    return d->queue(DfuReboot{delay});
}

DfuTaskHandle DfuAgent::installBootloader()
{
    return d->queue(DfuInstallBootloader{});
}

DfuTaskHandle DfuAgent::eraseExternalFlash(std::chrono::milliseconds expected,
                                           std::chrono::milliseconds timeout)
{
    // expected paces the progress ticks after the session opens; timeout becomes the step timeout
    // from then on.
    DfuEraseExtFlash erase;
    erase.remaining = expected.count();
    erase.timeout = timeout.count();
    return d->queue(erase);
}

DfuTaskHandle DfuAgent::delay(std::chrono::milliseconds duration)
{
    return d->queue(DfuDelay{duration.count(), 0});
}

DfuTaskHandle DfuAgent::waitForReconnect(std::chrono::milliseconds delay,
                                         std::chrono::milliseconds wait)
{
    // Holds the whole time left (delay plus wait) and, separately, the delay before a reconnect is
    // tried.
    return d->queue(DfuReconnect{(delay + wait).count(), delay.count(), 0, false});
}

DfuTaskHandle DfuAgent::invalidateAppVersion()
{
    return d->queue(DfuInvalidateAppVersion{});
}

DfuTaskHandle DfuAgent::revertToFactory()
{
    return d->queue(DfuRevertToFactory{});
}

DfuTaskHandle DfuAgent::updateFactoryImage()
{
    return d->queue(DfuUpdateFactoryImage{});
}

DfuTaskHandle DfuAgent::getInstalledVersion(DfuFlashSegment segment, bool external)
{
    return d->queue(DfuGetSegmentVersion{segment, external, 0});
}

DfuTaskHandle DfuAgent::exportInternalImages(std::chrono::milliseconds expected,
                                             std::chrono::milliseconds timeout)
{
    DfuExportInternalImages exporting;
    exporting.remaining = expected.count();
    exporting.timeout = timeout.count();
    return d->queue(exporting);
}

// Returns false when nothing is queued or a start is already waiting for subscriptions. The first
// call subscribes to the DFU object and, while the device is not connected or subscriptions are
// pending, defers the start to onSubscriptionsDone(). A head that is already running is left as it
// is.
bool DfuAgent::startTasks(bool propagateState)
{
    if (d->tasks.empty() || d->startPending)
        return false;
    // Stored here so that every later failure of this round follows it in cancelAllTasks().
    d->propagateState = propagateState;
    if (!d->subscribed) {
        d->subscribed = true;
        if (d->device) {
            const bool connected = d->device->state() == oca::DeviceState::Connected;
            d->device->addSubscription(object_model::dfu::objectNumber, std::nullopt);
            // When the object was subscribed already no allSubscriptionsDone()
            // follows: waiting for one would never end.
            if (!connected || d->device->hasPendingSubscriptions()) {
                d->startPending = true;
                return true;
            }
        }
    }
    if (!d->tasks.front().started)
        d->startNextTask();
    return true;
}

void DfuAgent::cancelAllTasks()
{
    d->cancelAllTasks(DfuTaskResultState::Cancelled);
}

void DfuAgent::disconnectedFromDevice()
{
    qCDebug(dfuAgent) << "Disconnected from device";
    const Private::Task* task = d->runningHead();
    // A lone reboot whose finalise was sent but not yet confirmed counts as done when the
    // connection drops.
    if (d->tasks.size() == 1 && task && std::holds_alternative<DfuReboot>(task->action) &&
        !task->sessionFinalised &&
        d->exchange.method() == object_model::dfu::FinaliseUpdateSession::method) {
        qCDebug(dfuAgent)
            << "Connection lost after reboot. Assuming this means the device is rebooting.";
        d->terminateTask(DfuTaskResultState::Completed, DfuReason(DfuStatusOK));
        return;
    }
    // A device already in the Disconnected state, or a running reconnect wait, keeps the queue.
    if (d->device && d->device->state() != oca::DeviceState::Disconnected &&
        !isWaitingForReconnect())
        cancelAllTasks();
}

bool DfuAgent::isWaitingForReconnect() const
{
    const Private::Task* task = d->head();
    return task && task->started && std::holds_alternative<DfuReconnect>(task->action);
}

std::optional<std::chrono::milliseconds> DfuAgent::remainingTime() const
{
    // Only a started delay or reconnect wait reports time; a negative remainder shows as zero.
    const Private::Task* task = d->head();
    if (!task || !task->started)
        return std::nullopt;
    if (const auto* delay = std::get_if<DfuDelay>(&task->action))
        return std::chrono::milliseconds(std::max<qint64>(delay->remaining, 0));
    if (const auto* reconnect = std::get_if<DfuReconnect>(&task->action))
        return std::chrono::milliseconds(std::max<qint64>(reconnect->remaining, 0));
    return std::nullopt;
}

void DfuAgent::onSubscriptionsDone()
{
    if (!d->subscribed)
        return;
    // A start deferred by startTasks() resumes now that the subscription is in place.
    if (d->startPending) {
        d->startPending = false;
        startTasks(d->propagateState);
        return;
    }
    // The loudspeaker is back after a disconnection, unless this is the late
    // end of a round that began before the reconnect wait disconnected.
    const Private::Task* task = d->runningHead();
    if (task && std::holds_alternative<DfuReconnect>(task->action) && d->device &&
        d->device->state() == oca::DeviceState::Connected)
        d->terminateTask(DfuTaskResultState::Completed, std::nullopt);
}

void DfuAgent::onDfuNotificationReceived(ushort property, DfuReason reason, uint val, uint aux)
{
    Q_UNUSED(aux)
    d->onNotification(property, reason, val);
}

void DfuAgent::onNewDeviceAddress()
{
    const Private::Task* task = d->runningHead();
    const auto* reconnect = task ? std::get_if<DfuReconnect>(&task->action) : nullptr;
    // A new address during a reconnect wait restarts the connection with the time still left.
    if (reconnect && reconnect->reconnecting && reconnect->remaining >= 0 && d->device)
        d->device->reconnect(std::chrono::milliseconds(reconnect->remaining));
}

// Handles one tick for delays, reconnect waits and timed actions. A reconnect wait counts
// untilReconnect down and starts reconnecting once it falls below tick + 1. With tick 100 and 250
// ms to wait, the third tick (at 50) starts it.
void DfuAgent::onDelayTimer()
{
    Private::Task* task = d->runningHead();
    if (!task)
        return;
    const quint32 id = task->id;
    if (std::holds_alternative<DfuDelay>(task->action)) {
        d->timedStep(id, true);
    } else if (auto* reconnect = std::get_if<DfuReconnect>(&task->action)) {
        if (!reconnect->reconnecting) {
            const qint64 tick = d->timings.tick.count();
            const qint64 before = reconnect->untilReconnect;
            reconnect->untilReconnect -= tick;
            if (before < tick + 1) {
                reconnect->reconnecting = true;
                const std::chrono::milliseconds connectTimeout(reconnect->remaining);
                const QPointer<DfuAgent> alive(this);
                // reconnect() may run slots that end or replace the task, so the task is looked up
                // again afterwards.
                if (d->device)
                    d->device->reconnect(connectTimeout);
                if (!alive || !d->isHead(id))
                    return;
                reconnect = std::get_if<DfuReconnect>(&d->tasks.front().action);
            }
        }
        // A reconnect wait whose time has run out ends as TimedOut; a successful connection ends
        // it earlier, through onSubscriptionsDone().
        if (reconnect->remaining < 1)
            d->terminateTask(DfuTaskResultState::TimedOut, std::nullopt);
        else
            d->timedStep(id, false);
    } else if (std::holds_alternative<DfuEraseExtFlash>(task->action) ||
               std::holds_alternative<DfuExportInternalImages>(task->action)) {
        d->timedStep(id, false);
    }
}

void DfuAgent::onTimeout()
{
    d->onTimeout();
}

} // namespace oca_dfu
