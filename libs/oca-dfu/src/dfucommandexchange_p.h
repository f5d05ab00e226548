#pragma once

#include <oca-dfu/dfuprotocol.h>

#include <oca/requesterror.h>

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <chrono>

namespace oca_dfu {

class OcaDeviceWithDfuImpl;

// The exchange of one command with the DFU object: it is sent, sent again
// while its reply times out and its notification is still due, and its
// reply is awaited, all under a step timer. Only the reply to the latest
// send of the current command counts, and only while the task it serves is
// wanted; the owner decides what a reply or an expired step means. A send
// whose reply no longer counts is abandoned, so that the session drops it
// at once.
class DfuCommandExchange : public QObject
{
    Q_OBJECT

public:
    using Reply = oca::Response<DfuResponse, oca::RequestError>;

    // device may be null (then every send fails NotConnected).
    DfuCommandExchange(OcaDeviceWithDfuImpl* device, std::chrono::milliseconds stepTimeout,
                       QObject* parent = nullptr);

    // One send outside the exchange, sent once: nothing awaits its reply.
    QFuture<Reply> send(const OcaMethod& method, const Ocp1::Parameters& parameters) const;
    // Makes the command the current one and sends it; the step timer starts
    // again. After a resend, replyMask is taken out of the reply's reason and
    // notificationMask out of the notification's: the loudspeaker reports
    // with them that the first send had arrived. Once its consumer cancels
    // task, the future of the task the command serves, no reply counts and
    // nothing is sent again.
    void start(const OcaMethod& method, const Ocp1::Parameters& parameters, quint32 resends,
               DfuReason replyMask, DfuReason notificationMask, const QFuture<void>& task);
    // Sends the current command again, unless no resend is left.
    bool resend();
    // Forgets the current command: no reply counts any more, and its send
    // still in flight is abandoned. The step timer runs on.
    void reset();

    // The current command's method; empty after reset().
    OcaMethod method() const { return m_method; }
    // The reason of a reply or notification without what a resend adds.
    DfuReason replyReason(DfuReason reason) const;
    DfuReason notificationReason(DfuReason reason) const;

    // Whether the current command was answered without error, and whether
    // its notification is still due or was assumed lost.
    bool returnedOk() const { return m_returnedOk; }
    void setReturnedOk() { m_returnedOk = true; }
    bool awaitingNotification() const { return m_awaitingNotification; }
    void setAwaitingNotification(bool awaiting) { m_awaitingNotification = awaiting; }
    bool notificationAssumed() const { return m_notificationAssumed; }
    void setNotificationAssumed() { m_notificationAssumed = true; }

    // The step timer; a new timeout applies from the next start.
    void setStepTimeout(std::chrono::milliseconds timeout) { m_stepTimeout = timeout; }
    void restartStepTimer() { m_stepTimer.start(m_stepTimeout); }
    void stopStepTimer() { m_stepTimer.stop(); }

Q_SIGNALS:
    // The reply to the latest send of the current command; a timed-out one
    // only when no resend is left. A receiver may destroy the exchange.
    void replied(const oca_dfu::DfuCommandExchange::Reply& reply);
    void stepTimedOut();

private:
    void awaitReply(const QFuture<Reply>& future);
    void onReply(quint64 sendNumber, const std::optional<Reply>& reply);
    // Cancels the awaited send: the session withdraws it if it has not left,
    // and neither resends nor waits for it any more.
    void abandonInFlight();

    OcaDeviceWithDfuImpl* const m_device;
    QTimer m_stepTimer;
    std::chrono::milliseconds m_stepTimeout;

    OcaMethod m_method;
    Ocp1::Parameters m_parameters;
    QFuture<void> m_task;
    QFuture<Reply> m_inFlight;
    quint32 m_resendsLeft = 0;
    DfuReason m_replyMask;
    DfuReason m_notificationMask;
    bool m_returnedOk = false;
    bool m_awaitingNotification = false;
    bool m_lastSendWasResend = false;
    bool m_notificationAssumed = false;
    // Numbers the sends; only the awaited one's reply counts (0: none).
    quint64 m_sends = 0;
    quint64 m_awaited = 0;
};

} // namespace oca_dfu
