#pragma once

// The private data of DeviceServices and the steps of its two continuation
// chains, kept apart so that each step can be driven on its own.

#include <L03-features/DeviceFeatures/deviceservices.h>

#include <futures/chain.h>
#include <futures/promise.h>
#include <oca-dfu/dfuagent.h>
#include <oca-dfu/fieldupdate/fieldupdatestatus.h>

#include <QMetaObject>

#include <memory>
#include <optional>

class LumoWrapper;

namespace DeviceFeatures {

class DeviceServicesPrivate
{
public:
    explicit DeviceServicesPrivate(DeviceServices* q);

    static DeviceServicesPrivate* get(DeviceServices* feature) { return feature->d.get(); }

    void establishProgressConnection(quint64 count) { q->establishProgressConnection(count); }
    void onProgress(uint taskId, float taskProgress);

    DeviceServices* const q;
    // Of the running update.
    quint64 taskCount = 0;
    quint64 completedTasks = 0;
    // The task that last reported progress.
    std::optional<quint32> currentTaskId;
    IDeviceServices::FwUpdateState state = IDeviceServices::UpdatePending;
    double progress = 0.0;
    QMetaObject::Connection progressConnection;
};

namespace DeviceServicesSteps {

using FwUpdateInfo = DeviceServices::FwUpdateInfo;
using FieldUpdateStatus = oca_dfu_field_update::FieldUpdateStatus;
using TaskResponse = oca_dfu::DfuTaskResponse;

// The chain's last link as a future that also ends, canceled, when that
// link can no longer run: the chain failed, or its context object was
// destroyed while a step was still waiting.
template <typename T>
QFuture<T> guardedEnd(const FutureTools::Chain<T>& chain,
                      QtTools::Promise<T> promise = QtTools::Promise<T>())
{
    const QFuture<T> future = promise.future();
    chain.then([promise = std::move(promise)](const std::optional<T>& outcome) mutable {
        if (outcome)
            promise.finish(*outcome);
        else
            promise.cancel();
    });
    return future;
}

// Update information, first step: keeps the installed date and opens the
// package folder. Throws for a result without a version record.
struct OnFwDate
{
    std::shared_ptr<FwUpdateInfo> record;
    std::shared_ptr<LumoWrapper> wrapper;
    QString uidText;
    // Of the calls' result lines: they go with it (the wrapper when none).
    QObject* context = nullptr;

    QFuture<FieldUpdateStatus> operator()(const std::optional<TaskResponse>& answer) const;
};

// Second step: checks the package's product line and has its procedure
// list built.
struct OnFolderOpened
{
    std::shared_ptr<LumoWrapper> wrapper;
    QString uidText;
    // As OnFwDate's.
    QObject* context = nullptr;

    QFuture<FieldUpdateStatus> operator()(const std::optional<FieldUpdateStatus>& status) const;
};

// Third step: the procedure list's status as needsFwUpdate.
struct OnProcedureList
{
    std::shared_ptr<FwUpdateInfo> record;
    // Whose quiet decides the lines' severity.
    std::shared_ptr<LumoWrapper> wrapper;

    QFuture<FwUpdateInfo> operator()(const std::optional<FieldUpdateStatus>& status) const;
};

// The basic variant's continuation: the date alone.
struct OnBasicFwDate
{
    QtTools::Promise<FwUpdateInfo> promise;

    void operator()(const std::optional<TaskResponse>& answer);
};

// Update run, first step: starts the prepared procedure.
struct OnUpdateInfo
{
    DeviceServices* feature;
    std::shared_ptr<LumoWrapper> wrapper;

    QFuture<TaskResponse> operator()(const std::optional<FwUpdateInfo>& info) const;
};

// Update run, last step: the last task's result as the run's outcome.
struct OnDfuTaskResult
{
    DeviceServices* feature;
    std::shared_ptr<LumoWrapper> wrapper;

    QFuture<bool> operator()(const std::optional<TaskResponse>& answer) const;
};

// The information chain on the version read. It runs in an object of its
// own, a child of owner (the wrapper when none), which goes once the chain
// has ended; ending it earlier, by owner's destruction or by a cancel of
// the chain's future, cancels the future its step waits for and drops the
// later steps and result lines.
QFuture<FwUpdateInfo> informationChain(const QFuture<TaskResponse>& version,
                                       const std::shared_ptr<LumoWrapper>& wrapper,
                                       const QString& uidText, QObject* owner = nullptr);

// The update chain on the update information, the feature its context.
QFuture<bool> updateChain(const QFuture<FwUpdateInfo>& info, DeviceServices* feature,
                          const std::shared_ptr<LumoWrapper>& wrapper);

} // namespace DeviceServicesSteps

} // namespace DeviceFeatures
