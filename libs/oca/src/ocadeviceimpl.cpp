/*
 * Manages one device client's connection. connectToDevice() builds a Session, wires its transport
 * signals to state changes and to dispatch(), and starts it. tearDown() unwires and deletes the
 * session and returns the state to Disconnected. Requests are refused with NotConnected unless a
 * session exists and the state is Connected. Handlers kept under a call's first handle are taken
 * out and run once with the response, Timeout or Superseded. Subscriptions are stored as
 * object/property pairs; on every move to Connected, makeSubscriptions() sends one AddSubscription
 * per object, watches the futures, retries timeouts and emits allSubscriptionsDone() once no entry
 * is left. After each signal it emits, the code rechecks with a QPointer and the current session,
 * since receivers may tear down or destroy the device.
 */
#include <oca/ocadeviceimpl.h>

#include <oca/ocp1udpconnection.h>

#include <futures/onfinished.h>

#include <QDebug>
#include <QFutureWatcher>
#include <QMap>
#include <QMultiMap>
#include <QPointer>

#include <utility>

using namespace std::chrono_literals;

namespace oca {

class OcaDeviceImpl::Private
{
public:
    DeviceState state = DeviceState::Disconnected;
    // Owned: deleted by tearDown(), never left to the QObject parent.
    Session* session = nullptr;
    // Like keepAliveInterval and commandTimeout, this is read only when a session is built, so a
    // change waits for the next connection.
    std::chrono::seconds heartbeatInterval = 5s;
    // The one setting that setCommandInterval() also pushes into a live session.
    std::chrono::milliseconds commandInterval = Ocp1UdpConnection::defaultInterval;
    std::chrono::milliseconds commandTimeout = UnreliableTransportSession::defaultCommandTimeout;
    // Kept after teardown so that reconnect() can reuse it; updateDeviceAddress() changes it
    // without moving an existing session.
    QHostAddress deviceAddress;
    quint16 devicePort = 0;
    // The device gets one AddSubscription per distinct object number, however many property
    // entries that object has here.
    QMultiMap<OcaONo, std::optional<OcaPropertyID>> subscriptions;
    // At most one AddSubscription in flight per object; attempts counts its sends, starting at 1.
    QMap<OcaONo, PendingSubscription> pendingSubscriptions;
    std::chrono::milliseconds keepAliveInterval = 1000ms;
};

namespace {

template <typename T>
OcaDeviceImpl::Result<T> value(T v)
{
    // Built by index rather than by type, so the chosen alternative is never ambiguous, whatever T
    // is.
    return OcaDeviceImpl::Result<T>(std::in_place_index<0>, std::move(v));
}

template <typename T>
OcaDeviceImpl::Result<T> failure(RequestError error)
{
    return OcaDeviceImpl::Result<T>(std::in_place_index<1>, error);
}

// The device manager's getters are resent with the default count, and a
// newer read of the same value replaces an older one still pending.
OcaDeviceImpl::RetryContext deviceManagerRetry()
{
    return OcaDeviceImpl::RetryContext{UnreliableTransportSession::Supersede, std::nullopt};
}

OcaEvent propertyChangedOf(OcaONo objectNumber)
{
    return OcaEvent{objectNumber, Ocp1::PropertyChangedEventId};
}

// Notifications come with the command traffic, so no subscriber method is
// named.
const OcaMethod noSubscriber{0, {0, 0}};

} // namespace

OcaDeviceImpl::OcaDeviceImpl(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    // Needed before Ocp1 records or DeviceState can travel through queued connections.
    Ocp1::registerMetaTypes();
    qRegisterMetaType<oca::DeviceState>("oca::DeviceState");
    // Through the virtual table, so that a subclass's version runs.
    connect(this, &OcaDeviceImpl::connectionEstablished, this, &OcaDeviceImpl::makeSubscriptions);
}

OcaDeviceImpl::~OcaDeviceImpl()
{
    // Emits stateChanged(Disconnected) if the state was anything else, even from the destructor.
    tearDown();
}

DeviceState OcaDeviceImpl::state() const
{
    return d->state;
}

bool OcaDeviceImpl::hasPendingSubscriptions() const
{
    // Entries of a torn-down session wait for their watchers, but no round
    // runs on it any more.
    return d->state == DeviceState::Connected && !d->pendingSubscriptions.isEmpty();
}

void OcaDeviceImpl::setState(DeviceState state)
{
    // Setting the same state again is silent, so connectionEstablished() is not repeated either.
    if (d->state == state)
        return;
    d->state = state;
    const QPointer<OcaDeviceImpl> alive(this);
    Q_EMIT stateChanged(state);
    // A receiver may have destroyed us, or moved on to another state.
    if (alive && state == DeviceState::Connected && d->state == DeviceState::Connected)
        Q_EMIT connectionEstablished();
}

QHostAddress OcaDeviceImpl::deviceAddress() const
{
    return d->deviceAddress;
}

quint16 OcaDeviceImpl::devicePort() const
{
    return d->devicePort;
}

std::chrono::milliseconds OcaDeviceImpl::commandTimeout() const
{
    return d->commandTimeout;
}

std::chrono::milliseconds OcaDeviceImpl::commandInterval() const
{
    return d->commandInterval;
}

std::chrono::seconds OcaDeviceImpl::heartbeatInterval() const
{
    return d->heartbeatInterval;
}

std::chrono::milliseconds OcaDeviceImpl::intervalBetweenKeepAliveMessages() const
{
    return d->keepAliveInterval;
}

void OcaDeviceImpl::setCommandTimeout(std::chrono::milliseconds timeout)
{
    d->commandTimeout = timeout;
}

void OcaDeviceImpl::setCommandInterval(std::chrono::milliseconds interval)
{
    d->commandInterval = interval;
    // The live connection changes at once; datagrams already queued leave at the new pace.
    if (d->session)
        d->session->connection()->setIntervalBetweenMessages(interval);
}

void OcaDeviceImpl::setHeartbeatInterval(std::chrono::seconds interval)
{
    d->heartbeatInterval = interval;
}

void OcaDeviceImpl::setIntervalBetweenKeepAliveMessages(std::chrono::milliseconds interval)
{
    d->keepAliveInterval = interval;
}

void OcaDeviceImpl::connectToDevice(const QHostAddress& host, quint16 port,
                                    std::optional<std::chrono::milliseconds> connectTimeout)
{
    if (d->state != DeviceState::Disconnected || d->session) {
        qWarning("Device must be disconnected before connecting again.");
        return;
    }
    // Stored before the check: a later reconnect() meets the same refusal.
    d->deviceAddress = host;
    d->devicePort = port;
    // A null address or port 0 leaves the device Disconnected, with no session and no signal.
    if (host.isNull() || port == 0) {
        qWarning("Host address or port are invalid.");
        return;
    }

    // Parented to this object but owned through d->session; tearDown() deletes it.
    auto* const session = new Session(host, port, d->heartbeatInterval, d->keepAliveInterval,
                                      connectTimeout, d->commandInterval, this);
    d->session = session;
    UnreliableTransportSession* const transport = session->session();
    // Set before start(), because the transport applies a timeout only to commands registered
    // after the change.
    transport->setCommandTimeout(d->commandTimeout);

    connect(transport, &UnreliableTransportSession::connected, this,
            [this] { setState(DeviceState::Connected); });
    // A failed connect and a lost connection both end in tearDown(), leaving the device
    // Disconnected with no session.
    connect(transport, &UnreliableTransportSession::failedToConnect, this,
            &OcaDeviceImpl::disconnectFromDevice);
    connect(transport, &UnreliableTransportSession::disconnected, this,
            &OcaDeviceImpl::disconnectFromDevice);
    connect(transport, &UnreliableTransportSession::responseReceived, this,
            &OcaDeviceImpl::onResponseReceived);
    connect(transport, &UnreliableTransportSession::commandTimedOut, this,
            &OcaDeviceImpl::onCommandTimedOut);
    connect(transport, &UnreliableTransportSession::commandSuperseded, this,
            &OcaDeviceImpl::onCommandSuperseded);

    // Receivers may tear this session down, or destroy us, at each step.
    const QPointer<OcaDeviceImpl> alive(this);
    const auto stillOurs = [&] { return alive && d->session == session; };
    Q_EMIT newSessionStarted();
    if (!stillOurs())
        return;
    setState(DeviceState::Connecting);
    if (!stillOurs())
        return;
    // Started only after the state is Connecting, so a connected() arriving even during start()
    // moves Connecting to Connected.
    transport->start();
}

void OcaDeviceImpl::disconnectFromDevice()
{
    tearDown();
}

void OcaDeviceImpl::tearDown()
{
    // Out of reach first, so that nothing run by the teardown sends on it.
    if (Session* const session = std::exchange(d->session, nullptr)) {
        // Cut before the delete, so no response, timeout or disconnected() emitted while the
        // session is destroyed reaches dispatch() or tearDown() again.
        QObject::disconnect(session->session(), nullptr, nullptr, nullptr);
        delete session;
    }
    // Runs even when there was no session, so a refused connect also ends in Disconnected (a no-op
    // if it is already there).
    setState(DeviceState::Disconnected);
}

void OcaDeviceImpl::reconnect(std::optional<std::chrono::milliseconds> connectTimeout)
{
    const QPointer<OcaDeviceImpl> alive(this);
    disconnectFromDevice();
    if (!alive)
        return;
    // Uses the stored target, including one set by updateDeviceAddress() or left behind by a
    // refused connectToDevice().
    connectToDevice(d->deviceAddress, d->devicePort, connectTimeout);
}

void OcaDeviceImpl::updateDeviceAddress(const QHostAddress& address, quint16 port)
{
    // Only the stored target changes; the current session keeps its old address until reconnect().
    if (address == d->deviceAddress && port == d->devicePort)
        return;
    d->deviceAddress = address;
    d->devicePort = port;
    Q_EMIT deviceAddressChanged(address, port);
}

Session* OcaDeviceImpl::session() const
{
    return d->session;
}

OcaDeviceImpl::Result<OcaUint32> OcaDeviceImpl::sendRequest(const OcaMethod& method,
                                                            const Ocp1::Parameters& parameters)
{
    // Zero retries means the command goes out exactly once.
    return sendRequestWithRetries(method, parameters, UnreliableTransportSession::Independent, 0);
}

OcaDeviceImpl::Result<OcaUint32> OcaDeviceImpl::sendRequestWithRetries(
    const OcaMethod& method, const Ocp1::Parameters& parameters,
    UnreliableTransportSession::RetryPolicy policy, int retries)
{
    // Connecting counts as not connected: requests are refused until the state reaches Connected.
    if (!d->session || d->state != DeviceState::Connected)
        return failure<OcaUint32>(RequestError::NotConnected);
    // The returned handle is that of the first transmission, the key under which the call's
    // handler must be added.
    return value(d->session->session()->sendCommandWithRetries(
        OcaCommand(method.oNo, method.methodId, parameters), policy, retries));
}

void OcaDeviceImpl::addResponseHandler(quint32 handle, Session::ResponseHandler handler)
{
    // sendCommand() only gets here with a handle, so a session exists.
    Q_ASSERT(d->session);
    // A second handler under the same handle replaces the first.
    d->session->addResponseHandler(handle, std::move(handler));
}

void OcaDeviceImpl::endWhenCanceled(quint32 handle, const QFuture<void>& future)
{
    // With the session as its context: it goes with the session's calls.
    FutureTools::onCanceled(future, d->session, [this, handle] { abandon(handle); });
}

void OcaDeviceImpl::abandon(quint32 handle)
{
    // Nothing to end when the call was answered, or ended, before.
    if (d->session && d->session->takeResponseHandler(handle))
        d->session->session()->cancelCommand(handle);
}

void OcaDeviceImpl::dispatch(quint32 handle, const Session::Outcome& outcome)
{
    // Once torn down, nothing is dispatched here; the session's destructor has already ended the
    // calls that were waiting.
    if (!d->session)
        return;
    // Out of the table before it runs: each handler runs at most once.
    const Session::ResponseHandler handler = d->session->takeResponseHandler(handle);
    if (handler)
        handler(outcome);
}

void OcaDeviceImpl::onResponseReceived(uint handle, const OcaResponse& response)
{
    // The transport reports the first handle even for a resent command, so it matches the
    // handler's key.
    dispatch(handle, Session::Outcome(std::in_place_index<0>, response));
}

void OcaDeviceImpl::onCommandTimedOut(uint handle)
{
    dispatch(handle, Session::Outcome(std::in_place_index<1>, RequestError::Timeout));
}

void OcaDeviceImpl::onCommandSuperseded(uint handle)
{
    dispatch(handle, Session::Outcome(std::in_place_index<1>, RequestError::Superseded));
}

QFuture<OcaDeviceImpl::Result<DeviceSerialNumber>> OcaDeviceImpl::getDeviceSerialNumber()
{
    using Method = object_model::device_manager::GetSerialNumber;
    return call<Method, DeviceSerialNumber>(
        [](const Method::Returns& returns) {
            // Only the first return value is used.
            return value(DeviceSerialNumber{std::get<0>(returns).value});
        },
        deviceManagerRetry());
}

QFuture<OcaDeviceImpl::Result<DeviceName>> OcaDeviceImpl::getDeviceName()
{
    using Method = object_model::device_manager::GetDeviceName;
    return call<Method, DeviceName>(
        [](const Method::Returns& returns) {
            return value(DeviceName{std::get<0>(returns).value});
        },
        deviceManagerRetry());
}

QFuture<OcaDeviceImpl::Result<ModelDescription>> OcaDeviceImpl::getModelDescription()
{
    using Method = object_model::device_manager::GetModelDescription;
    return call<Method, ModelDescription>(
        [](const Method::Returns& returns) {
            const OcaModelDescription& description = std::get<0>(returns);
            // The device's name field becomes the model.
            return value(ModelDescription{description.manufacturer.value, description.name.value,
                                          description.version.value});
        },
        deviceManagerRetry());
}

QFuture<OcaDeviceImpl::Empty> OcaDeviceImpl::subscribeToPropertyChangedForObject(
    OcaONo objectNumber)
{
    using Method = object_model::subscription_manager::AddSubscription;
    return call<Method>(Method::Parameters{propertyChangedOf(objectNumber), noSubscriber, OcaBlob{},
                                           object_model::subscription_manager::reliableDelivery,
                                           OcaBlob{}});
}

QFuture<OcaDeviceImpl::Empty> OcaDeviceImpl::unsubscribeFromPropertyChangedForObject(
    OcaONo objectNumber)
{
    using Method = object_model::subscription_manager::RemoveSubscription;
    return call<Method>(Method::Parameters{propertyChangedOf(objectNumber), noSubscriber});
}

void OcaDeviceImpl::addSubscription(OcaONo objectNumber, std::optional<OcaPropertyID> propertyId)
{
    // A duplicate pair changes nothing.
    if (d->subscriptions.contains(objectNumber, propertyId))
        return;
    // Only the first pair for an object sends a command. While not Connected, the pair is only
    // stored, and makeSubscriptions() sends it on the next connection.
    if (!d->subscriptions.contains(objectNumber) && d->state == DeviceState::Connected) {
        const QFuture<Empty> future = subscribeToPropertyChangedForObject(objectNumber);
        // insert replaces any older entry for this object; that entry's watcher then sees a
        // different future and ignores its outcome.
        d->pendingSubscriptions.insert(objectNumber, PendingSubscription{future, 1});
        addWatcherForSubscriptionFuture(future, objectNumber);
    }
    // Stored whatever the state, so the pair outlives disconnects.
    d->subscriptions.insert(objectNumber, propertyId);
}

void OcaDeviceImpl::removeSubscription(OcaONo objectNumber, std::optional<OcaPropertyID> propertyId)
{
    if (!d->subscriptions.contains(objectNumber, propertyId))
        return;
    d->subscriptions.remove(objectNumber, propertyId);
    // Other properties of this object still want notifications.
    if (d->subscriptions.contains(objectNumber))
        return;
    // Not awaited: a failed unsubscription only leaves notifications coming.
    if (d->state == DeviceState::Connected)
        unsubscribeFromPropertyChangedForObject(objectNumber);
}

void OcaDeviceImpl::makeSubscriptions()
{
    // Outside Connected every call would be refused with NotConnected, so no round starts.
    if (d->state != DeviceState::Connected)
        return;
    // Watchers of earlier attempts run on; they no longer own an entry.
    d->pendingSubscriptions.clear();
    if (d->subscriptions.isEmpty()) {
        // With nothing to subscribe, completion is still reported once per connection.
        Q_EMIT allSubscriptionsDone();
        return;
    }
    // Every command is queued before any watcher exists.
    const QList<OcaONo> objects = d->subscriptions.uniqueKeys();
    for (const OcaONo objectNumber : objects) {
        d->pendingSubscriptions.insert(
            objectNumber,
            PendingSubscription{subscribeToPropertyChangedForObject(objectNumber), 1});
    }
    const QMap<OcaONo, PendingSubscription> started = d->pendingSubscriptions;
    for (auto it = started.cbegin(); it != started.cend(); ++it)
        addWatcherForSubscriptionFuture(it->future, it.key());
}

void OcaDeviceImpl::addWatcherForSubscriptionFuture(const QFuture<Empty>& future,
                                                    OcaONo objectNumber)
{
    // Queued, as the outcome of a command is never handled inside its send.
    FutureTools::onFinished(
        future, this,
        [this, future, objectNumber](const std::optional<Empty>&) {
            onSubscriptionFinished(future, objectNumber);
        },
        Qt::QueuedConnection);
}

void OcaDeviceImpl::onSubscriptionFinished(const QFuture<Empty>& future, OcaONo objectNumber)
{
    const auto entry = d->pendingSubscriptions.find(objectNumber);
    const bool hasEntry = entry != d->pendingSubscriptions.end();
    // A newer attempt (a later makeSubscriptions(), or a retry) owns the
    // entry: this outcome no longer counts.
    if (hasEntry && entry->future != future)
        return;
    // With no entry the attempts count as 0: a timeout still retries, and a refusal is always
    // treated as an error.
    const int attempts = hasEntry ? entry->attempts : 0;

    // A future without a result was abandoned, never answered.
    std::optional<RequestError> error;
    if (future.resultCount() == 0) {
        error = RequestError::ConnectionLost;
    } else {
        const Empty result = future.result();
        if (const RequestError* failed = std::get_if<RequestError>(&result))
            error = *failed;
    }

    // A timeout after send 1 or 2 sends again, so an object with an entry gets at most three
    // sends. Example: attempts 3 times out, fails this check and is reported as an error.
    if (error == RequestError::Timeout && attempts <= 2) {
        const QFuture<Empty> retry = subscribeToPropertyChangedForObject(objectNumber);
        // The retry takes over the entry, with attempts raised by one.
        d->pendingSubscriptions[objectNumber] = PendingSubscription{retry, attempts + 1};
        addWatcherForSubscriptionFuture(retry, objectNumber);
        return;
    }

    if (hasEntry)
        d->pendingSubscriptions.erase(entry);

    // Guards the emit below: a receiver of errorDuringSubscription() may destroy the device.
    const QPointer<OcaDeviceImpl> alive(this);
    // A repeated AddSubscription refused as an invalid request means an
    // earlier attempt reached the device after all.
    const bool subscribedAfterAll = attempts >= 2 && error == RequestError::OcaInvalidRequest;
    if (error && !subscribedAfterAll)
        Q_EMIT errorDuringSubscription(objectNumber);
    // Emitted when the last pending entry of the round finishes, whether it succeeded or failed.
    if (alive && d->pendingSubscriptions.isEmpty())
        Q_EMIT allSubscriptionsDone();
}

} // namespace oca
