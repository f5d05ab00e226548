#pragma once

#include <oca/devicevalues.h>
#include <oca/objectmodel.h>
#include <oca/ocp1.h>
#include <oca/requesterror.h>
#include <oca/responsepromise.h>
#include <oca/retrycontext.h>
#include <oca/session.h>
#include <oca/unreliabletransportsession.h>

#include <QFuture>
#include <QHostAddress>
#include <QMetaType>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace oca {

enum class DeviceState : qint32 {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
};

// The client of one OCA device. It opens a Session to the device's address,
// follows it through Disconnected, Connecting and Connected, and tears it
// down on loss or on request; it never reconnects by itself. Typed calls
// turn one method invocation into a future that finishes exactly once, with
// the decoded value or a RequestError. Property-change interests survive
// connections: every established connection subscribes each object of
// interest once at the device's subscription manager.
//
// Notifications are not decoded here: a subclass connects
// session()->session()'s notificationReceived() in newSessionStarted().
//
// A typed call whose future the caller cancels ends there: its command is
// no longer resent, a transmission still queued does not leave, and a late
// answer is dropped.
//
// Everything runs on the thread that owns the client. A receiver may destroy
// the client from inside any of its signals.
class OcaDeviceImpl : public QObject
{
    Q_OBJECT

public:
    using RetryContext = oca::RetryContext;
    // Send once, Independent, never resend.
    static constexpr std::optional<RetryContext> noRetries = std::nullopt;

    template <typename T>
    using Result = Response<T, RequestError>;
    using Empty = Result<std::monostate>;

    // An AddSubscription in flight; attempts is 1 for an object's first one.
    struct PendingSubscription
    {
        QFuture<Empty> future;
        int attempts = 0;
    };

    explicit OcaDeviceImpl(QObject* parent = nullptr);
    // Tears the session down: pending calls end with ConnectionLost, then
    // stateChanged(Disconnected) unless already disconnected.
    ~OcaDeviceImpl() override;

    DeviceState state() const;
    // Whether a round of subscriptions is running on the live connection,
    // so that an allSubscriptionsDone() is still to come.
    bool hasPendingSubscriptions() const;
    // Emits stateChanged() on a change, then connectionEstablished() when
    // the new state is Connected.
    void setState(DeviceState state);

    QHostAddress deviceAddress() const;
    quint16 devicePort() const;

    std::chrono::milliseconds commandTimeout() const;
    std::chrono::milliseconds commandInterval() const;
    std::chrono::seconds heartbeatInterval() const;
    std::chrono::milliseconds intervalBetweenKeepAliveMessages() const;
    // Applies to the next session.
    void setCommandTimeout(std::chrono::milliseconds timeout);
    // Applies at once to the running session's pacing too.
    void setCommandInterval(std::chrono::milliseconds interval);
    // Apply to the next session.
    void setHeartbeatInterval(std::chrono::seconds interval);
    void setIntervalBetweenKeepAliveMessages(std::chrono::milliseconds interval);

    // Only from Disconnected, and only to a non-null address and a non-zero
    // port (both are stored either way). An absent connectTimeout waits
    // three heartbeat periods for the device's first message.
    void connectToDevice(const QHostAddress& host, quint16 port,
                         std::optional<std::chrono::milliseconds> connectTimeout = std::nullopt);
    // disconnectFromDevice(), then connectToDevice() to the stored address.
    void reconnect(std::optional<std::chrono::milliseconds> connectTimeout = std::nullopt);
    // Stores a changed address for the next reconnect(); the running
    // session goes on.
    void updateDeviceAddress(const QHostAddress& address, quint16 port);

    // Raw sends: the command's handle, or NotConnected (nothing sent) when
    // there is no session or the state is not Connected. The command's fate
    // reaches the handler registered under that handle.
    Result<OcaUint32> sendRequest(const OcaMethod& method, const Ocp1::Parameters& parameters);
    Result<OcaUint32> sendRequestWithRetries(const OcaMethod& method,
                                             const Ocp1::Parameters& parameters,
                                             UnreliableTransportSession::RetryPolicy policy,
                                             int retries);

    // One typed call. Without a retry context the command is sent once,
    // Independent. A non-zero status gives fromOcaStatus(status) and decode
    // is not called; status 0 gives whatever decode returns.
    template <typename T>
    QFuture<Result<T>> sendCommand(const OcaMethod& method, const Ocp1::Parameters& parameters,
                                   std::function<Result<T>(const Ocp1::Parameters&)> decode,
                                   std::optional<RetryContext> retry);

    // Typed calls through a method descriptor (see objectmodel.h).
    // Getter without arguments.
    template <typename M, typename T>
    QFuture<Result<T>> call(std::function<Result<T>(typename M::Returns)> convert,
                            RetryContext retry);
    // Getter with arguments.
    template <typename M, typename T>
    QFuture<Result<T>> call(typename M::Parameters arguments,
                            std::function<Result<T>(typename M::Returns)> convert,
                            RetryContext retry);
    // Setter or trigger with arguments: status 0 is success whatever returns.
    template <typename M>
    QFuture<Empty> call(typename M::Parameters arguments, RetryContext retry);
    // Setter or trigger without arguments.
    template <typename M>
    QFuture<Empty> call(RetryContext retry);
    // Sent once, with noRetries (the subscription calls).
    template <typename M>
    QFuture<Empty> call(typename M::Parameters arguments);

    // The device manager, resent with the default count under Supersede.
    QFuture<Result<DeviceSerialNumber>> getDeviceSerialNumber();
    QFuture<Result<DeviceName>> getDeviceName();
    QFuture<Result<ModelDescription>> getModelDescription();

    // The subscription manager's AddSubscription and RemoveSubscription of
    // the object's PropertyChanged event, each sent once.
    QFuture<Empty> subscribeToPropertyChangedForObject(OcaONo objectNumber);
    QFuture<Empty> unsubscribeFromPropertyChangedForObject(OcaONo objectNumber);

public Q_SLOTS:
    virtual void disconnectFromDevice();
    // Records an interest; a newly named object is subscribed at once when
    // connected, else at the next connection.
    virtual void addSubscription(OcaONo objectNumber, std::optional<OcaPropertyID> propertyId);
    // Withdraws an interest; the object is unsubscribed when it was its last.
    virtual void removeSubscription(OcaONo objectNumber, std::optional<OcaPropertyID> propertyId);
    // Subscribes every object of interest, in ascending order; an attempt
    // that times out is repeated, up to three in all. allSubscriptionsDone()
    // follows the end of the last attempt in flight.
    virtual void makeSubscriptions();

    void onResponseReceived(uint handle, const OcaResponse& response);
    void onCommandTimedOut(uint handle);
    void onCommandSuperseded(uint handle);

Q_SIGNALS:
    // A new session exists and nothing has been received on it yet.
    void newSessionStarted();
    void stateChanged(oca::DeviceState state);
    void connectionEstablished();
    void deviceAddressChanged(const QHostAddress& address, ushort port);
    void allSubscriptionsDone();
    void errorDuringSubscription(OcaONo objectNumber);

protected:
    // The running session; null while there is none.
    Session* session() const;

    // Watches one AddSubscription of the object (see makeSubscriptions()).
    void addWatcherForSubscriptionFuture(const QFuture<Empty>& future, OcaONo objectNumber);

private:
    void addResponseHandler(quint32 handle, Session::ResponseHandler handler);
    // Ends the call of handle once its future is canceled.
    void endWhenCanceled(quint32 handle, const QFuture<void>& future);
    void abandon(quint32 handle);
    void dispatch(quint32 handle, const Session::Outcome& outcome);
    void tearDown();
    void onSubscriptionFinished(const QFuture<Empty>& future, OcaONo objectNumber);

    class Private;
    const std::unique_ptr<Private> d;
};

template <typename T>
QFuture<OcaDeviceImpl::Result<T>> OcaDeviceImpl::sendCommand(
    const OcaMethod& method, const Ocp1::Parameters& parameters,
    std::function<Result<T>(const Ocp1::Parameters&)> decode, std::optional<RetryContext> retry)
{
    ResponsePromise<T, RequestError> promise;
    const Result<OcaUint32> sent = retry
        ? sendRequestWithRetries(method, parameters, retry->retryPolicy,
                                 retry->numberOfRetryAttempts())
        : sendRequest(method, parameters);
    if (const RequestError* error = std::get_if<RequestError>(&sent)) {
        promise.finish(Result<T>(std::in_place_index<1>, *error));
        return promise.future();
    }

    const OcaUint32 handle = std::get<OcaUint32>(sent);
    addResponseHandler(
        handle, [promise, decode = std::move(decode)](const Session::Outcome& outcome) mutable {
            if (const RequestError* error = std::get_if<RequestError>(&outcome)) {
                promise.finish(Result<T>(std::in_place_index<1>, *error));
                return;
            }
            const OcaResponse& response = std::get<OcaResponse>(outcome);
            if (response.status != 0) {
                promise.finish(Result<T>(std::in_place_index<1>, fromOcaStatus(response.status)));
                return;
            }
            promise.finish(decode(response.parameters));
        });
    endWhenCanceled(handle, QFuture<void>(promise.future()));
    return promise.future();
}

template <typename M, typename T>
QFuture<OcaDeviceImpl::Result<T>> OcaDeviceImpl::call(
    std::function<Result<T>(typename M::Returns)> convert, RetryContext retry)
{
    return sendCommand<T>(
        M::method, Ocp1::Parameters::empty,
        [convert = std::move(convert)](const Ocp1::Parameters& returned) {
            return convert(decodeReturns<typename M::Returns>(returned));
        },
        retry);
}

template <typename M, typename T>
QFuture<OcaDeviceImpl::Result<T>> OcaDeviceImpl::call(
    typename M::Parameters arguments, std::function<Result<T>(typename M::Returns)> convert,
    RetryContext retry)
{
    return sendCommand<T>(
        M::method, encodeParameters(arguments),
        [convert = std::move(convert)](const Ocp1::Parameters& returned) {
            return convert(decodeReturns<typename M::Returns>(returned));
        },
        retry);
}

namespace OcaDeviceImplInternal {

inline OcaDeviceImpl::Empty ignoreReturns(const Ocp1::Parameters&)
{
    return OcaDeviceImpl::Empty();
}

} // namespace OcaDeviceImplInternal

template <typename M>
QFuture<OcaDeviceImpl::Empty> OcaDeviceImpl::call(typename M::Parameters arguments,
                                                  RetryContext retry)
{
    return sendCommand<std::monostate>(M::method, encodeParameters(arguments),
                                       &OcaDeviceImplInternal::ignoreReturns, retry);
}

template <typename M>
QFuture<OcaDeviceImpl::Empty> OcaDeviceImpl::call(RetryContext retry)
{
    return sendCommand<std::monostate>(M::method, Ocp1::Parameters::empty,
                                       &OcaDeviceImplInternal::ignoreReturns, retry);
}

template <typename M>
QFuture<OcaDeviceImpl::Empty> OcaDeviceImpl::call(typename M::Parameters arguments)
{
    return sendCommand<std::monostate>(M::method, encodeParameters(arguments),
                                       &OcaDeviceImplInternal::ignoreReturns, noRetries);
}

} // namespace oca

Q_DECLARE_METATYPE(oca::DeviceState)
