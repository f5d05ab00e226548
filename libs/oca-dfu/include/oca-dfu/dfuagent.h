#pragma once

#include <oca-dfu/dfufile.h>
#include <oca-dfu/dfuprotocol.h>
#include <oca-dfu/dfutypes.h>

#include <oca/devicevalues.h>
#include <oca/requesterror.h>

#include <QDateTime>
#include <QFuture>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace oca_dfu {

class OcaDeviceWithDfuImpl;

// "lumo.dfuAgent": below warning level off unless enabled.
Q_DECLARE_LOGGING_CATEGORY(dfuAgent)

struct DfuVersionResult
{
    quint32 version = 0; // packed date-time version
    QDateTime dateTime;  // invalid when version is no date
};

// How a task ended, when its own command exchange did not fail.
struct DfuTaskResult
{
    DfuTaskResultState state = DfuTaskResultState::Completed;
    std::optional<DfuReason> reason;
    std::optional<QString> message;          // only "Invalid version number."
    std::optional<DfuVersionResult> version; // only for a completed version read
};

// A task's result, or the request error its command exchange failed with.
using DfuTaskResponse = oca::Response<DfuTaskResult, oca::RequestError>;

struct DfuTaskHandle
{
    quint32 taskId = 0;
    QFuture<DfuTaskResponse> future;
};

// The one place through which a loudspeaker's firmware is changed or
// inspected: a queue of tasks run strictly one at a time, each a short
// conversation with the DFU object that advances on its notifications,
// guarded by a step timeout.
//
// Every queued task ends exactly once and its future always finishes. A
// task that ends other than Completed ends every task behind it at once.
// Replies, timeouts and notifications act only on the started head task;
// anything that arrives for a command no longer current is ignored.
//
// A consumer that cancels a task's future ends that task Cancelled, and
// every task behind it, which may build on it; the tasks ahead go on. A
// canceled head goes as cancelAllTasks() ends the queue: its session is
// abandoned, and its command is neither resent nor waited for. The future
// stays canceled; a cancel after the task ended changes nothing. Canceling
// the future of getModelDescriptionFailsafe() ends its reads alike.
class DfuAgent : public QObject
{
    Q_OBJECT

public:
    using DfuAction = oca_dfu::DfuAction;
    using DfuActions = oca_dfu::DfuActions;

    // The fixed timings of the conversation, gathered so tests can shorten them.
    struct Timings
    {
        std::chrono::milliseconds stepTimeout{20000};  // per step
        std::chrono::milliseconds packetTimeout{4000}; // per step while packets flow
        std::chrono::milliseconds tick{250};           // of the timed tasks
        quint32 commandResends = 20;                   // after a reply timed out
        quint32 crcResends = 100;                      // of a packet, between two requests
        int modelDescriptionRetries = 20;              // after a timed-out read
    };

    // The task kinds; durations in ms.
    struct DfuReboot
    {
        std::optional<std::chrono::milliseconds> delay; // empty: at once
    };
    struct DfuTimedAction
    {
        qint64 remaining = 0;
        qint64 elapsed = 0;
        float progressStart = 0.03f;
        float progressEnd = 0.97f;
        qint64 timeout = 0;
    };
    struct DfuEraseExtFlash : DfuTimedAction
    {};
    struct DfuInstallUpdate
    {
        DfuFlashSegment segment = DfuFlashSegment::App;
        quint32 version = 0;
        QByteArray data; // the image as sent
        quint32 packetCount = 0;
        bool sending = false;
        quint32 crcRetries = 0;
        quint32 nextPacket = 0;
    };
    struct DfuInstallBootloader
    {};
    struct DfuDelay
    {
        qint64 remaining = 0;
        qint64 elapsed = 0;
    };
    struct DfuReconnect
    {
        qint64 remaining = 0;
        qint64 untilReconnect = 0;
        qint64 elapsed = 0;
        bool reconnecting = false;
    };
    struct DfuInvalidateAppVersion
    {};
    struct DfuRevertToFactory
    {};
    struct DfuUpdateFactoryImage
    {};
    struct DfuGetSegmentVersion
    {
        DfuFlashSegment segment = DfuFlashSegment::App;
        bool external = false;
        std::optional<quint32> version = 0;
    };
    struct DfuExportInternalImages : DfuTimedAction
    {};

    // The index is the task kind; the order is fixed.
    using DfuTask =
        std::variant<DfuReboot, DfuEraseExtFlash, DfuInstallUpdate, DfuInstallBootloader, DfuDelay,
                     DfuReconnect, DfuInvalidateAppVersion, DfuRevertToFactory,
                     DfuUpdateFactoryImage, DfuGetSegmentVersion, DfuExportInternalImages>;

    // "Sending App image", "Waiting", ...
    static QString getActionDescription(const DfuTask& task);

    // device may be null (then every command fails NotConnected); it must
    // outlive the agent.
    DfuAgent(OcaDeviceWithDfuImpl* device, QObject* parent = nullptr,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
    // Ends every queued task Cancelled.
    ~DfuAgent() override;

    Timings timings() const;
    // Applies from the next step on.
    void setTimings(const Timings& timings);

    // The model description, read again after each timeout, up to
    // modelDescriptionRetries more times. Canceling the future abandons the
    // read in flight and reads no more.
    virtual QFuture<oca::Response<oca::ModelDescription, oca::RequestError>>
    getModelDescriptionFailsafe();

    // Queueing: each call queues one task behind the others and starts nothing.
    // An odd image is padded with one 0xFF byte.
    virtual DfuTaskHandle firmwareUpdate(const DfuFile& file);
    virtual DfuTaskHandle reboot(std::optional<std::chrono::milliseconds> delay);
    virtual DfuTaskHandle installBootloader();
    // Progress runs from 0.03 to 0.97 over expected; the step timeout is timeout.
    virtual DfuTaskHandle eraseExternalFlash(std::chrono::milliseconds expected,
                                             std::chrono::milliseconds timeout);
    virtual DfuTaskHandle delay(std::chrono::milliseconds duration);
    // Disconnects at once, reconnects after delay and waits at most delay +
    // wait in all for the loudspeaker to be back.
    virtual DfuTaskHandle waitForReconnect(std::chrono::milliseconds delay,
                                           std::chrono::milliseconds wait);
    virtual DfuTaskHandle invalidateAppVersion();
    virtual DfuTaskHandle revertToFactory();
    virtual DfuTaskHandle updateFactoryImage();
    virtual DfuTaskHandle getInstalledVersion(DfuFlashSegment segment, bool external);
    virtual DfuTaskHandle exportInternalImages(std::chrono::milliseconds expected,
                                               std::chrono::milliseconds timeout);

    // Starts the queue: true when a task was started, a start now waits for
    // the DFU object's subscription, or a task already runs; false when the
    // queue is empty or a start is already pending. With propagateState a
    // failing task passes its own end state to the tasks behind it, else
    // they end Cancelled.
    virtual bool startTasks(bool propagateState);
    // Ends every queued task Cancelled.
    virtual void cancelAllTasks();
    // Told by the client before it tears its connection down.
    virtual void disconnectedFromDevice();
    // Whether the head is a started reconnect wait.
    virtual bool isWaitingForReconnect() const;
    // The time left of a started delay or reconnect wait at the head.
    virtual std::optional<std::chrono::milliseconds> remainingTime() const;

public Q_SLOTS:
    void onSubscriptionsDone();
    void onDfuNotificationReceived(ushort property, oca_dfu::DfuReason reason, uint val, uint aux);
    void onNewDeviceAddress();

Q_SIGNALS:
    void progressChanged(uint taskId, float progress, QString actionDescription);

private Q_SLOTS:
    void onDelayTimer();
    void onTimeout();

private:
    class Private;
    const std::unique_ptr<Private> d;
};

} // namespace oca_dfu
