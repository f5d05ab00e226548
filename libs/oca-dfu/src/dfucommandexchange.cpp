/*
 * Runs one DFU command at a time against the device: start() records the command, its resend
 * budget and masks, restarts the step timer and sends, and each reply comes back queued to
 * onReply(). Every send gets a number, and only the reply of the latest one counts; older ones are
 * dropped. onReply() ignores replies for a canceled task, resends on a Timeout while the
 * notification is still awaited, and otherwise emits replied(). After a resend, replyReason() and
 * notificationReason() clear the mask bits. reset() abandons the in-flight send and clears all
 * command state.
 */
#include "dfucommandexchange_p.h"

#include <oca-dfu/dfuagent.h>
#include <oca-dfu/ocadevicewithdfuimpl.h>

#include <futures/onfinished.h>
#include <futures/readyfuture.h>
#include <oca/enumkeys.h>

namespace oca_dfu {

DfuCommandExchange::DfuCommandExchange(OcaDeviceWithDfuImpl* device,
                                       std::chrono::milliseconds stepTimeout, QObject* parent)
    : QObject(parent)
    , m_device(device)
    , m_stepTimeout(stepTimeout)
{
    // Single-shot, so it fires once per restart; start() and resend() restart it before each send.
    m_stepTimer.setSingleShot(true);
    connect(&m_stepTimer, &QTimer::timeout, this, &DfuCommandExchange::stepTimedOut);
}

QFuture<DfuCommandExchange::Reply> DfuCommandExchange::send(
    const OcaMethod& method, const Ocp1::Parameters& parameters) const
{
    // Without a device the caller still gets a future, already finished with NotConnected.
    if (!m_device)
        return QtTools::createReadyFuture(
            Reply(std::in_place_index<1>, oca::RequestError::NotConnected));
    // The device itself never retries; resending is done only by resend(), against m_resendsLeft.
    return m_device->sendCommand<DfuResponse>(
        method, parameters,
        [](const Ocp1::Parameters& returned) {
            return Reply(std::in_place_index<0>, DfuResponse::decode(returned));
        },
        oca::OcaDeviceImpl::noRetries);
}

void DfuCommandExchange::start(const OcaMethod& method, const Ocp1::Parameters& parameters,
                               quint32 resends, DfuReason replyMask, DfuReason notificationMask,
                               const QFuture<void>& task)
{
    m_method = method;
    m_parameters = parameters;
    m_task = task;
    m_resendsLeft = resends;
    m_replyMask = replyMask;
    m_notificationMask = notificationMask;
    // A new command starts from scratch: no reply seen yet, notification awaited, nothing resent.
    m_returnedOk = false;
    m_awaitingNotification = true;
    m_notificationAssumed = false;
    m_lastSendWasResend = false;
    restartStepTimer();
    awaitReply(send(method, parameters));
}

bool DfuCommandExchange::resend()
{
    // With resends = 2, two calls resend and the third returns false.
    if (m_resendsLeft == 0)
        return false;
    qCDebug(dfuAgent) << "Re-send last command.";
    --m_resendsLeft;
    // Until awaitReply() numbers the new send, no reply may match.
    m_awaited = 0;
    m_lastSendWasResend = true;
    restartStepTimer();
    awaitReply(send(m_method, m_parameters));
    return true;
}

void DfuCommandExchange::reset()
{
    abandonInFlight();
    m_awaited = 0;
    m_method = OcaMethod{};
    m_parameters = Ocp1::Parameters{};
    m_task = QFuture<void>();
    m_resendsLeft = 0;
    m_returnedOk = false;
    m_awaitingNotification = false;
    m_lastSendWasResend = false;
    m_notificationAssumed = false;
}

DfuReason DfuCommandExchange::replyReason(DfuReason reason) const
{
    // A first send reports the reason unchanged; only after a resend are the reply mask bits
    // removed.
    if (!m_lastSendWasResend)
        return reason;
    qCDebug(dfuAgent).noquote()
        << QStringLiteral("Got return reason %1").arg(oca::enumKeys(reason));
    qCDebug(dfuAgent).noquote()
        << QStringLiteral("Removing %1 from reason").arg(oca::enumKeys(m_replyMask));
    return reason & ~m_replyMask;
}

DfuReason DfuCommandExchange::notificationReason(DfuReason reason) const
{
    return m_lastSendWasResend ? reason & ~m_notificationMask : reason;
}

void DfuCommandExchange::awaitReply(const QFuture<Reply>& future)
{
    // The send before, when a notification overtook its reply, counts no more.
    abandonInFlight();
    m_inFlight = future;
    // For example, after sends 1 and 2, m_awaited is 2, so a late reply numbered 1 is dropped in
    // onReply().
    const quint64 sendNumber = ++m_sends;
    m_awaited = sendNumber;
    // Queued: a reply is never handled inside the send that asked for it.
    FutureTools::onFinished(
        future, this,
        [this, sendNumber](const std::optional<Reply>& reply) { onReply(sendNumber, reply); },
        Qt::QueuedConnection);
}

void DfuCommandExchange::onReply(quint64 sendNumber, const std::optional<Reply>& reply)
{
    if (sendNumber != m_awaited) {
        qCDebug(dfuAgent) << "Old watcher finished";
        return;
    }
    m_awaited = 0;
    m_inFlight = QFuture<Reply>();
    // The task's end is its owner's: until the cancel reaches it, a reply
    // must neither move the task on nor send its command again.
    if (m_task.isCanceled()) {
        qCDebug(dfuAgent) << "Reply for a canceled task; ignored.";
        return;
    }
    // A future that ended without a result was abandoned with its session.
    const Reply outcome =
        reply.value_or(Reply(std::in_place_index<1>, oca::RequestError::ConnectionLost));
    const auto* error = std::get_if<oca::RequestError>(&outcome);
    if (error && *error == oca::RequestError::Timeout) {
        qCDebug(dfuAgent) << "Timeout";
        // Once the notification has come, the reply no longer matters.
        if (!m_awaitingNotification || resend())
            return;
    }
    Q_EMIT replied(outcome);
}

void DfuCommandExchange::abandonInFlight()
{
    // A finished future is not canceled; it is only released.
    if (!m_inFlight.isFinished())
        m_inFlight.cancel();
    m_inFlight = QFuture<Reply>();
}

} // namespace oca_dfu
