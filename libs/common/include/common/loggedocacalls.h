#pragma once

// The loudspeaker conversation in the log.
//
// Every call a feature, the device factory or the connection wrapper makes
// on a loudspeaker writes an "[OCA call]" line with a fresh call id when it
// starts and, when tracked, a result line when its future finishes; every
// relayed change writes an "[OCA notification]" line. Call and notification
// ids come from one process-wide counter, so the log reads as one ordered
// trace per loudspeaker.
//
// The lines belong to the caller's source file: the functions take the
// caller's module logger and source position, which the macros at the end
// fill in:
//
//     LOG_MODULE("DF_Delay")
//     ...
//     return LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setSignalDelay, delay);
//
// A call is made in one of four forms: tracked (" call", then a result
// line), synchronous (" synchronous call", then the same line again with
// " finished" or the result), untracked (" call (no track)") and retried
// (tracked attempts, up to three, each next one 1000 ms after a failure;
// a superseded write ends with the outcome of the newer write).

#include <common/errordescription.h>

#include <futures/firstresult.h>
#include <futures/futureconverter.h>
#include <futures/retryingfuture.h>
#include <logging/log.h>
#include <lumo-oca/lumodevice.h>
#include <oca/requesterror.h>

#include <QFuture>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

namespace LoggedOcaCalls {

using ModuleLogger = Logging::Internal::ModuleLogger;
using CallId = quint32;

// What a caller hands to every logged call; copied into the closures that
// outlive the call.
struct Context
{
    // The loudspeaker's uid in its stripped text form; empty for the
    // connection wrapper's own calls.
    QString deviceId;
    // Not owned. Result lines are written on its thread, retries are its
    // children, and its destruction ends the result watching.
    QObject* context = nullptr;
    // Not owned: the loudspeaker the calls go to.
    lumo_oca::LumoDevice* device = nullptr;
};

// The position of the statement that logs a call.
struct SourcePosition
{
    int line = 0;
    const char* file = "";
    const char* function = "";
};

// The next id of the process-wide counter: 1 first, after 4294967295
// comes 0. Safe from any thread.
CallId getNextCallId();

// loud, or Debug while the context's loudspeaker is kept quiet
// (lumo_oca::LumoDevice::holdQuiet()).
inline Logging::Severity severityFor(const Context& context, Logging::Severity loud)
{
    return context.device && context.device->isQuiet() && loud > Logging::Debug ? Logging::Debug
                                                                                : loud;
}

// Keeps a loudspeaker quiet for as long as it lives, or until released.
class QuietHold
{
public:
    explicit QuietHold(lumo_oca::LumoDevice* device)
        : m_device(device)
    {
        if (m_device)
            m_device->holdQuiet();
    }
    ~QuietHold()
    {
        if (m_device)
            m_device->releaseQuiet();
    }
    QuietHold(const QuietHold&) = delete;
    QuietHold& operator=(const QuietHold&) = delete;

private:
    const QPointer<lumo_oca::LumoDevice> m_device;
};

// A retried call makes at most this many attempts, each next one this long
// after the previous one failed.
inline constexpr int MaxAttempts = 3;
inline constexpr int RetryDelayMs = 1000;

namespace Internal {

// The result line's text of a result without error.
inline void appendResult(Logging::Record& record, const std::monostate&)
{
    record.appendMessage("success");
}

inline void appendResult(Logging::Record& record,
                         const oca_dfu_field_update::FieldUpdateStatus& status)
{
    const QByteArray text = extractResultImpl(status).toUtf8();
    record.appendRaw(text.constData(), std::size_t(text.size()));
}

template <typename T>
void appendResult(Logging::Record& record, const T& value)
{
    std::move(record) << value;
}

template <typename T>
void appendResult(Logging::Record& record, const oca::Response<T, oca::RequestError>& response)
{
    appendResult(record, std::get<0>(response));
}

inline void stampNow(Logging::Record& record)
{
    record.setCreationTime(Logging::Internal::steadyNowNs());
    record.setSystemTime(Logging::Internal::systemNowTicks());
}

template <typename Future>
struct FutureValue;
template <typename T>
struct FutureValue<QFuture<T>>
{
    using Type = T;
};

template <typename R>
struct ResponseValue;
template <typename T>
struct ResponseValue<oca::Response<T, oca::RequestError>>
{
    using Type = T;
};

using Write = oca::Response<std::monostate, oca::RequestError>;

inline bool isSuperseded(const Write& response)
{
    const auto* error = std::get_if<oca::RequestError>(&response);
    return error && *error == oca::RequestError::Superseded;
}

// The future of one retried write of methodName on context. It ends with the
// outcome of its attempts or, when an attempt was superseded, with that of
// the newest write of the same method on context, which decides what the
// loudspeaker holds. Canceling it ends its attempts; a write it follows goes
// on. It ends canceled with context.
QFuture<Write> followSuperseding(QObject* context, const char* methodName,
                                 const QFuture<Write>& attempts);

} // namespace Internal

// Streams each argument in its own log form, ", " between two.
inline void logParams(Logging::Record&) {}

template <typename First, typename... Rest>
void logParams(Logging::Record& record, const First& first, const Rest&... rest)
{
    std::move(record) << first;
    ((std::move(record) << ", " << rest), ...);
}

// The head of a call line, up to the closing parenthesis; not sent.
template <typename... Args>
Logging::Record logCall(int line, const char* file, const char* function, const Context& context,
                        CallId callId, const char* methodName, const Args&... args)
{
    Logging::Record record = Logging::Record::create(Logging::Debug, line, file,
                                                     Logging::Internal::fileNameOf(file), function);
    std::move(record) << "[OCA call] Device-ID: " << context.deviceId << "; Call-ID: " << callId
                      << "; " << methodName << "(";
    logParams(record, args...);
    std::move(record) << ")";
    return record;
}

// logCall at the call site, with the next call id and the arguments kept in
// args.
template <typename... Args>
Logging::Record logCallAt(const SourcePosition& position, const Context& context,
                          const char* methodName, const std::tuple<Args...>& args)
{
    return std::apply(
        [&](const auto&... values) {
            return logCall(position.line, position.file, position.function, context,
                           getNextCallId(), methodName, values...);
        },
        args);
}

// A notification line; not sent.
template <typename Value>
Logging::Record logNotification(int line, const char* file, const char* function,
                                const Context& context, CallId callId, const char* signalName,
                                const Value& value)
{
    Logging::Record record = Logging::Record::create(Logging::Debug, line, file,
                                                     Logging::Internal::fileNameOf(file), function);
    std::move(record) << "[OCA notification] Device-ID: " << context.deviceId
                      << "; Call-ID: " << callId << "; " << signalName << "(" << value << ")";
    return record;
}

// Finishes a kept call record with the result (nothing when the call's
// future was canceled) and sends it. A success keeps the severity the head
// had; a failure is written at Warn, unless the call was made quiet.
template <typename R>
void logCallResult(ModuleLogger& logger, Logging::Record record, const char* methodName,
                   const std::optional<R>& result, bool quiet = false)
{
    Internal::stampNow(record);
    const ErrorDescription description = getErrorDescription(methodName, result);
    if (description.isError()) {
        if (!quiet && record.severity() < Logging::Warn)
            record.setSeverity(Logging::Warn);
        std::move(record) << " finished with error: " << description.errorText();
    } else {
        std::move(record) << " finished with result: ";
        Internal::appendResult(record, *result);
    }
    logger.addRecord(std::move(record));
}

// Writes the result line of a started call once its future finishes, on the
// context object's thread; not at all when the context object is destroyed
// first. Quiet when the loudspeaker is quiet now, at the call's start.
template <typename R>
void watchResult(ModuleLogger& logger, const Context& context, const QFuture<R>& future,
                 Logging::Record record, const char* methodName)
{
    const bool quiet = severityFor(context, Logging::Warn) < Logging::Warn;
    if (future.isFinished()) {
        QMetaObject::invokeMethod(
            context.context,
            [&logger, record = std::move(record), methodName, future, quiet]() mutable {
                logCallResult(logger, std::move(record), methodName,
                              QtTools::FutureResultInternal::firstResult(future), quiet);
            },
            Qt::AutoConnection);
        return;
    }

    // Without a parent, so that it may live on the future's side; it goes
    // once it has logged or with the context object.
    auto* watcher = new QFutureWatcher<R>;
    QObject::connect(context.context, &QObject::destroyed, watcher, &QObject::deleteLater);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context.context,
                     [&logger, watcher, record = std::move(record), methodName, quiet]() mutable {
                         logCallResult(
                             logger, std::move(record), methodName,
                             QtTools::FutureResultInternal::firstResult(watcher->future()), quiet);
                         watcher->deleteLater();
                     });
    watcher->setFuture(future);
}

// A call whose future's result is logged when it arrives. call receives the
// context's device and returns the QFuture; args are what the line shows.
template <typename Call, typename... Args>
auto trackedCall(ModuleLogger& logger, const SourcePosition& position, const Context& context,
                 const char* methodName, Call&& call, const std::tuple<Args...>& args = {})
{
    Logging::Record record = logCallAt(position, context, methodName, args);
    Logging::Record kept = record;
    std::move(record) << " call";
    logger.addRecord(std::move(record));

    auto future = std::invoke(std::forward<Call>(call), *context.device);
    watchResult(logger, context, future, std::move(kept), methodName);
    return future;
}

// A call that returns at once. The line is sent before the call and, with
// " finished" or the result appended, again after it. The second line
// starts from a copy: a sent record is left whole only by a synchronous
// logger that its module logger has already attached to.
template <typename Call, typename... Args>
auto synchronousCall(ModuleLogger& logger, const SourcePosition& position, const Context& context,
                     const char* methodName, Call&& call, const std::tuple<Args...>& args = {})
{
    Logging::Record record = logCallAt(position, context, methodName, args);
    std::move(record) << " synchronous call";
    Logging::Record finished = record;
    logger.addRecord(std::move(record));

    using Result = std::invoke_result_t<Call, lumo_oca::LumoDevice&>;
    if constexpr (std::is_void_v<Result>) {
        std::invoke(std::forward<Call>(call), *context.device);
        Internal::stampNow(finished);
        std::move(finished) << " finished";
        logger.addRecord(std::move(finished));
    } else {
        Result result = std::invoke(std::forward<Call>(call), *context.device);
        Internal::stampNow(finished);
        std::move(finished) << " finished with result: ";
        Internal::appendResult(finished, result);
        logger.addRecord(std::move(finished));
        return result;
    }
}

// A call whose outcome is not logged.
template <typename Call, typename... Args>
auto untrackedCall(ModuleLogger& logger, const SourcePosition& position, const Context& context,
                   const char* methodName, Call&& call, const std::tuple<Args...>& args = {})
{
    Logging::Record record = logCallAt(position, context, methodName, args);
    std::move(record) << " call (no track)";
    logger.addRecord(std::move(record));
    return std::invoke(std::forward<Call>(call), *context.device);
}

// Runs attempt (one logged, tracked call returning a QFuture of an
// oca::Response) until a response holds a value that valueCheck, when
// given, accepts; at most MaxAttempts times, each next attempt RetryDelayMs
// after the failure. The future holds that response, or ends canceled.
//
// A call without a value whose attempt is superseded ends with that
// Superseded response: the newer write of the same setting carries the
// caller's intent, and sending the older one again would overwrite it.
template <typename Attempt,
          typename R = typename Internal::FutureValue<std::invoke_result_t<Attempt&>>::Type,
          typename T = typename Internal::ResponseValue<R>::Type>
QFuture<R> createRetryingFuture(QObject* context, Attempt attempt,
                                std::function<bool(const T&)> valueCheck = {})
{
    auto validator = [valueCheck = std::move(valueCheck)](const std::optional<R>& result) {
        if (!result)
            return false;
        if constexpr (std::is_same_v<T, std::monostate>) {
            if (Internal::isSuperseded(*result))
                return true;
        }
        const T* value = std::get_if<0>(&*result);
        return value && (!valueCheck || valueCheck(*value));
    };
    return QtTools::createRetryingFuture(context, std::move(attempt), MaxAttempts, RetryDelayMs,
                                         std::move(validator));
}

// A retried call: every attempt is a tracked call with an id of its own.
template <typename Call, typename... Args,
          typename R = typename Internal::FutureValue<
              std::invoke_result_t<Call&, lumo_oca::LumoDevice&>>::Type,
          typename T = typename Internal::ResponseValue<R>::Type>
QFuture<R> retriedCall(ModuleLogger& logger, const SourcePosition& position, const Context& context,
                       const char* methodName, Call call, const std::tuple<Args...>& args = {},
                       std::function<bool(const T&)> valueCheck = {})
{
    QFuture<R> attempts = createRetryingFuture(
        context.context,
        [&logger, position, context, methodName, call = std::move(call), args]() mutable {
            return trackedCall(logger, position, context, methodName, call, args);
        },
        std::move(valueCheck));
    if constexpr (std::is_same_v<T, std::monostate>)
        return Internal::followSuperseding(context.context, methodName, attempts);
    else
        return attempts;
}

// Logs every emission of a change signal of the context's device, with a
// fresh call id, on the context object's thread; connect it before the
// handler of the same signal so that its line comes first.
template <typename Device, typename Value>
QMetaObject::Connection connectNotification(ModuleLogger& logger, const SourcePosition& position,
                                            const Context& context, void (Device::*signal)(Value),
                                            const char* signalName)
{
    return QObject::connect(context.device, signal, context.context,
                            [&logger, position, deviceId = context.deviceId,
                             signalName](const std::decay_t<Value>& value) {
                                logger.addRecord(logNotification(
                                    position.line, position.file, position.function,
                                    Context{deviceId}, getNextCallId(), signalName, value));
                            });
}

} // namespace LoggedOcaCalls

// The four call forms and the notification logger for the calling source
// file's module logger and position. method names a lumo_oca::LumoDevice
// operation; the further arguments are passed to it and shown in the line.
#define LOGGED_OCA_CALL_SITE                                   \
    ::LoggedOcaCalls::SourcePosition                           \
    {                                                          \
        __LINE__, __FILE__, static_cast<const char*>(__func__) \
    }

// One call form (a function of LoggedOcaCalls) with the lambda that makes
// the call capturing as capture (& or =).
#define LOGGED_OCA_CALL_FORM(form, capture, context, method, ...)  \
    ::LoggedOcaCalls::form(                                        \
        tesselLogModule, LOGGED_OCA_CALL_SITE, (context), #method, \
        [capture](::lumo_oca::LumoDevice& loggedOcaDevice) {       \
            return loggedOcaDevice.method(__VA_ARGS__);            \
        },                                                         \
        std::make_tuple(__VA_ARGS__))

#define LOGGED_OCA_TRACKED_CALL(context, method, ...) \
    LOGGED_OCA_CALL_FORM(trackedCall, &, context, method, __VA_ARGS__)

#define LOGGED_OCA_SYNCHRONOUS_CALL(context, method, ...) \
    LOGGED_OCA_CALL_FORM(synchronousCall, &, context, method, __VA_ARGS__)

#define LOGGED_OCA_UNTRACKED_CALL(context, method, ...) \
    LOGGED_OCA_CALL_FORM(untrackedCall, &, context, method, __VA_ARGS__)

#define LOGGED_OCA_RETRIED_CALL(context, method, ...) \
    LOGGED_OCA_CALL_FORM(retriedCall, =, context, method, __VA_ARGS__)

#define LOGGED_OCA_CONNECT_NOTIFICATION(context, signal)                                    \
    ::LoggedOcaCalls::connectNotification(tesselLogModule, LOGGED_OCA_CALL_SITE, (context), \
                                          &::lumo_oca::LumoDevice::signal, #signal)
