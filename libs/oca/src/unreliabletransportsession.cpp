/*
 * Adds timeouts, retries and superseding on top of an OcaSession for commands that need a
 * response. Each such command gets a pending entry, keyed by the handle of its latest
 * transmission, and a single-shot timer. A response for that handle removes the entry and is
 * re-emitted under the first handle, which callers keep across retries. A timeout resends with a
 * new handle while retries remain, otherwise it emits commandTimedOut. Commands sent without a
 * required response pass straight through and are never tracked.
 */
#include <oca/unreliabletransportsession.h>

#include <oca/ocasession.h>

#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <map>
#include <vector>

class UnreliableTransportSession::Private
{
public:
    explicit Private(OcaSession* session)
        : session(session)
    {
    }

    OcaSession* const session;
    std::chrono::milliseconds commandTimeout = defaultCommandTimeout;
    // Keyed by the handle of the latest transmission.
    std::map<OcaUint32, PendingResponse> pending;
};

UnreliableTransportSession::UnreliableTransportSession(OcaSession* session, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(session))
{
    Q_ASSERT(session);
    Ocp1::registerMetaTypes();
    // The session becomes a child of this object and is destroyed with it.
    session->setParent(this);
    connect(session, &OcaSession::failedToConnect, this,
            &UnreliableTransportSession::failedToConnect);
    connect(session, &OcaSession::connected, this, &UnreliableTransportSession::connected);
    connect(session, &OcaSession::disconnected, this, &UnreliableTransportSession::disconnected);
    connect(session, &OcaSession::notificationReceived, this,
            &UnreliableTransportSession::notificationReceived);
    connect(session, &OcaSession::responseReceived, this,
            &UnreliableTransportSession::onResponseReceived);
}

UnreliableTransportSession::~UnreliableTransportSession() = default;

OcaSession* UnreliableTransportSession::session() const
{
    return d->session;
}

std::chrono::milliseconds UnreliableTransportSession::commandTimeout() const
{
    return d->commandTimeout;
}

void UnreliableTransportSession::setCommandTimeout(std::chrono::milliseconds timeout)
{
    d->commandTimeout = timeout;
}

OcaUint32 UnreliableTransportSession::sendCommand(const OcaCommand& command)
{
    // Independent with no retries: a tracked command times out after a single wait.
    return sendCommandWithRetries(command, Independent, 0);
}

OcaUint32 UnreliableTransportSession::sendCommandWithRetries(const OcaCommand& command,
                                                             RetryPolicy policy, int retries)
{
    const OcaUint32 handle = d->session->sendCommand(command);
    if (command.response == OcaCommand::ResponseRequired)
        registerPendingResponse(handle, PendingResponse{command, policy, retries, handle});
    return handle;
}

void UnreliableTransportSession::cancelCommand(OcaUint32 firstHandle)
{
    // Linear search, since pending is keyed by the latest handle and a caller only knows the
    // first.
    const auto entry =
        std::find_if(d->pending.begin(), d->pending.end(),
                     [firstHandle](const auto& p) { return p.second.firstHandle == firstHandle; });
    if (entry == d->pending.end())
        return;
    const OcaUint32 latestHandle = entry->first;
    const OcaCommand command = entry->second.command;
    d->pending.erase(entry);
    // The entry's timer keeps running and finds nothing when it fires.
    d->session->withdrawCommand(latestHandle, command);
}

int UnreliableTransportSession::pendingCount() const
{
    return int(d->pending.size());
}

void UnreliableTransportSession::start()
{
    d->session->start();
}

void UnreliableTransportSession::stop()
{
    d->session->stop();
}

void UnreliableTransportSession::registerPendingResponse(OcaUint32 handle,
                                                         const PendingResponse& pendingResponse)
{
    // The command has already been sent; if a slot for a superseded command destroyed this object,
    // nothing is registered.
    if (pendingResponse.retryPolicy == Supersede &&
        !forgetPendingResponsesForMethod(pendingResponse.command.method()))
        return;

    d->pending[handle] = pendingResponse;
    // Not cancelled by a response: it then finds nothing to do. Owned by
    // this object, so destroying it ends every timer at once.
    auto* const timer = new QTimer(this);
    timer->setSingleShot(true);
    // The interval is read now, so a later setCommandTimeout applies only to later sends and
    // retries.
    timer->setInterval(d->commandTimeout);
    connect(timer, &QTimer::timeout, this, [this, timer, handle] {
        timer->deleteLater();
        onTimeoutWaitingForResponse(handle);
    });
    timer->start();
}

bool UnreliableTransportSession::forgetPendingResponsesForMethod(const OcaMethod& method)
{
    std::vector<OcaUint32> superseded;
    for (auto it = d->pending.begin(); it != d->pending.end();) {
        if (it->second.retryPolicy == Supersede && it->second.command.method() == method) {
            // Reported by first handle, the one callers know. The signals go out only after the
            // loop, so slots never see a half-erased map.
            superseded.push_back(it->second.firstHandle);
            it = d->pending.erase(it);
        } else {
            ++it;
        }
    }

    const QPointer<UnreliableTransportSession> alive(this);
    for (const OcaUint32 firstHandle : superseded) {
        Q_EMIT commandSuperseded(firstHandle);
        if (!alive)
            return false;
    }
    return true;
}

void UnreliableTransportSession::onResponseReceived(OcaUint32 handle, const OcaResponse& response)
{
    const auto it = d->pending.find(handle);
    if (it == d->pending.end())
        return;
    // Copied and erased before emitting, so a slot that sends or cancels commands sees the map
    // already without this entry.
    const OcaUint32 firstHandle = it->second.firstHandle;
    d->pending.erase(it);
    Q_EMIT responseReceived(firstHandle, response);
}

void UnreliableTransportSession::onTimeoutWaitingForResponse(OcaUint32 handle)
{
    const auto it = d->pending.find(handle);
    if (it == d->pending.end())
        return;
    // Moved out and erased first, so the retry can be registered under its new handle without the
    // old one lingering.
    PendingResponse entry = std::move(it->second);
    d->pending.erase(it);

    // With retries set to 2, two timeouts resend and the third emits commandTimedOut: three
    // transmissions in all.
    if (entry.retriesLeft != 0) {
        // A negative count never runs out, and must not wrap either.
        if (entry.retriesLeft > 0)
            --entry.retriesLeft;
        const OcaUint32 newHandle = d->session->sendCommand(entry.command);
        registerPendingResponse(newHandle, entry);
        return;
    }
    Q_EMIT commandTimedOut(entry.firstHandle);
}
