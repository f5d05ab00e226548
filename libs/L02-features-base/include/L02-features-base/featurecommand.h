#pragma once

// The shape of every operation of a loudspeaker-backed feature:
//
//   1. a command line at Verb, from the operation;
//   2. a logged call, retried up to three times (LOGGED_OCA_RETRIED_CALL);
//   3. a reply converter, run once with the response of the accepted
//      attempt: the reply line at Verb; for a response holding an error an
//      Error line "... error returned: " and a canceled future; else the
//      operation's conversion and the success line at Verb.
//
// The converter returns the operation's value, or an empty optional to
// refuse it (after writing its own reason), or showResult(value) to end the
// success line with the value. The lines go to the calling source file's
// module logger:
//
//     LOG_MODULE("DF_Delay")
//
//     constexpr FeatureCommand::Texts getDelayTexts{
//         "Command: Get delay", "Command: Get delay. Reply got from oca lib",
//         "Delay::getMillisecondDelay"};
//
//     QFuture<double> Delay::getMillisecondDelay()
//     {
//         return FEATURE_COMMAND(getDelayTexts, toMilliseconds,
//                                LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getSignalDelay));
//     }
//
// The operation's future is canceled when every attempt failed, when the
// converter refuses the value, when the caller cancels it (which ends the
// attempts) and when the feature is destroyed first.

#include <common/errordescription.h>
#include <common/loggedocacalls.h>

#include <futures/futureconverter.h>
#include <logging/log.h>
#include <oca/requesterror.h>

#include <QFuture>
#include <QList>
#include <QObject>

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace FeatureCommand {

// The texts of one operation, kept verbatim by each feature. A line whose
// text is null is not written.
struct Texts
{
    const char* command;
    const char* reply;
    // The name the error description is made under.
    const char* callName;
    const char* success = "... going to return result";
    const char* error = "... error returned: ";
};

// A converted value that the success line shows after ": ".
template <typename T>
struct Shown
{
    T value;
};

template <typename T>
Shown<std::decay_t<T>> showResult(T&& value)
{
    return {std::forward<T>(value)};
}

// The converter of a write, whose reply holds no value: an answer without
// an error is success.
inline bool accepted(const std::monostate&)
{
    return true;
}

namespace Internal {

inline Logging::Record makeRecord(Logging::Severity severity,
                                  const LoggedOcaCalls::SourcePosition& position)
{
    return Logging::Record::create(severity, position.line, position.file,
                                   Logging::Internal::fileNameOf(position.file), position.function);
}

// What a converter's answer means: the value, whether it was refused, and
// whether the success line shows it.
template <typename R>
struct Answer
{
    using Value = R;
    static constexpr bool shown = false;
    static std::optional<R> value(R&& answer) { return std::move(answer); }
};

template <typename X>
struct Answer<std::optional<X>>
{
    using Value = X;
    static constexpr bool shown = false;
    static std::optional<X> value(std::optional<X>&& answer) { return std::move(answer); }
};

template <typename X>
struct Answer<Shown<X>>
{
    using Value = X;
    static constexpr bool shown = true;
    static std::optional<X> value(Shown<X>&& answer) { return std::move(answer.value); }
};

using LoggedOcaCalls::Internal::FutureValue;

// What the converter receives: the value of one response, or the entries
// of calls made once per item, each holding a value once no error was
// found.
template <typename T>
const T& replyValue(const oca::Response<T, oca::RequestError>& response)
{
    return std::get<0>(response);
}

template <typename T>
const QList<std::optional<oca::Response<T, oca::RequestError>>>& replyValue(
    const QList<std::optional<oca::Response<T, oca::RequestError>>>& responses)
{
    return responses;
}

inline void addLine(LoggedOcaCalls::ModuleLogger& logger, Logging::Severity severity,
                    const LoggedOcaCalls::SourcePosition& position, const char* text)
{
    if (text)
        logger.addRecord(makeRecord(severity, position) << text);
}

} // namespace Internal

// The reply converter's steps for one response, or for the entries of a
// merge of calls made once per item.
// errorSeverity: that of the line of a response holding an error.
template <typename Response, typename Convert>
auto convertReply(LoggedOcaCalls::ModuleLogger& logger,
                  const LoggedOcaCalls::SourcePosition& position, const Texts& texts,
                  const Response& response, Convert& convert,
                  Logging::Severity errorSeverity = Logging::Error)
{
    using Received = decltype(Internal::replyValue(response));
    using Answer = Internal::Answer<std::decay_t<std::invoke_result_t<Convert&, Received>>>;
    using Value = typename Answer::Value;

    Internal::addLine(logger, Logging::Verb, position, texts.reply);

    const ErrorDescription description = getErrorDescription(texts.callName, response);
    if (description.isError()) {
        logger.addRecord(Internal::makeRecord(errorSeverity, position)
                         << texts.error << description.errorText());
        return std::optional<Value>();
    }

    std::optional<Value> value = Answer::value(convert(Internal::replyValue(response)));
    if (!value || !texts.success)
        return value;

    Logging::Record success = Internal::makeRecord(Logging::Verb, position);
    std::move(success) << texts.success;
    if constexpr (Answer::shown)
        std::move(success) << ": " << *value;
    logger.addRecord(std::move(success));
    return value;
}

// Writes the command line, starts the call (a callable returning the
// QFuture of an oca::Response) and converts its outcome; context, the
// feature, is the parent of the conversion. errorSeverity is taken when the
// operation starts: Debug while the loudspeaker is kept quiet.
template <typename Start, typename Convert>
auto run(LoggedOcaCalls::ModuleLogger& logger,
         const LoggedOcaCalls::SourcePosition& commandPosition,
         const LoggedOcaCalls::SourcePosition& replyPosition, const Texts& texts, QObject* context,
         Start&& start, Convert convert, Logging::Severity errorSeverity = Logging::Error)
{
    Internal::addLine(logger, Logging::Verb, commandPosition, texts.command);

    const auto call = std::forward<Start>(start)();
    using Response = typename Internal::FutureValue<std::decay_t<decltype(call)>>::Type;
    return QtTools::convertFuture(context, call,
                                  [&logger, replyPosition, texts, convert = std::move(convert),
                                   errorSeverity](const Response& response) mutable {
                                      return convertReply(logger, replyPosition, texts, response,
                                                          convert, errorSeverity);
                                  });
}

} // namespace FeatureCommand

// One operation of a feature, from inside the operation: texts and
// converter as described above, then the call expression.
#define FEATURE_COMMAND(texts, convert, ...)                                                   \
    ::FeatureCommand::run(                                                                     \
        tesselLogModule, LOGGED_OCA_CALL_SITE, [] { return LOGGED_OCA_CALL_SITE; }(), (texts), \
        this, [&] { return __VA_ARGS__; }, (convert),                                          \
        ::LoggedOcaCalls::severityFor(loggedOcaCallsContext(), ::Logging::Error))
