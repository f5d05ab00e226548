#pragma once

#include <futures/onfinished.h>
#include <futures/readyfuture.h>

#include <QFuture>
#include <QFutureInterface>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace FutureToolsInternals {

// The state shared by every link, step and forwarder of one chain.
class Context
{
public:
    using ErrorHandler = std::function<void(std::exception_ptr)>;

    Context(QObject* context, Qt::ConnectionType connectionType,
            ErrorHandler errorHandler = ErrorHandler());

    // Offers the stored exception to the error handler, posted to the context
    // object; without a handler the error is only marked unhandled.
    void errorOccured();

    QObject* const context;
    const Qt::ConnectionType connectionType;
    const ErrorHandler errorHandler;
    std::exception_ptr exception;
    bool failed = false;
    bool errorUnhandled = false;
};

template <typename R>
struct StepResult
{
    using Type = R;
    // A handler answering a plain value gives its step that value at once.
    static QFuture<R> toFuture(const R& value) { return QtTools::createReadyFuture(value); }
};

template <typename U>
struct StepResult<QFuture<U>>
{
    using Type = U;
    static QFuture<U> toFuture(const QFuture<U>& future) { return future; }
};

// Hands the outcome of the future a handler returned on to its step's future.
template <typename U>
struct Forwarder
{
    QFutureInterface<U> promise;
    std::shared_ptr<Context> state; // keeps the chain's state while waiting

    void operator()(const std::optional<U>& outcome)
    {
        if (outcome) {
            promise.reportResult(*outcome);
        } else {
            promise.reportCanceled();
        }
        promise.reportFinished();
    }
};

// Runs the handler of a step that leads to a next link.
template <typename T, typename U, typename Handler>
struct StepHandler
{
    QFutureInterface<U> promise;
    Handler handler;
    std::shared_ptr<Context> state;

    void operator()(const std::optional<T>& outcome)
    {
        if (state->failed) {
            cancel();
            return;
        }
        using Result = std::decay_t<std::invoke_result_t<Handler&, const std::optional<T>&>>;
        QFuture<U> next;
        try {
            next = StepResult<Result>::toFuture(handler(outcome));
        } catch (...) {
            state->failed = true;
            state->exception = std::current_exception();
            state->errorOccured();
            cancel();
            return;
        }
        dispatch(next, state->context, state->connectionType, Forwarder<U>{promise, state});
    }

    void cancel()
    {
        promise.reportCanceled();
        promise.reportFinished();
    }
};

// Runs the handler of a step that ends the chain.
template <typename Handler>
struct FinalStepHandler
{
    Handler handler;
    std::shared_ptr<Context> state;

    template <typename Outcome>
    void operator()(const Outcome& outcome)
    {
        if (state->failed)
            return;
        try {
            handler(outcome);
        } catch (...) {
            state->exception = std::current_exception();
            state->errorOccured();
        }
    }
};

} // namespace FutureToolsInternals

namespace FutureTools {

// One link of a continuation chain: asynchronous steps written as one
// expression on an owner object. Each step's handler gets the previous
// outcome as std::optional<T> (nothing when that future was canceled) and
// returns the next QFuture<U> (or a plain U), or nothing to end the chain.
// Steps run strictly in order in the context object's thread; a handler that
// throws cancels its step and every later one. Destroying the context object
// silently drops whatever has not run yet.
template <typename T>
class Chain
{
public:
    using ErrorHandler = FutureToolsInternals::Context::ErrorHandler;

    Chain(const QFuture<T>& future, QObject* context, Qt::ConnectionType type = Qt::AutoConnection,
          ErrorHandler errorHandler = ErrorHandler())
        : m_state(std::make_shared<FutureToolsInternals::Context>(context, type,
                                                                  std::move(errorHandler)))
        , m_future(future)
    {
    }

    Chain(const std::shared_ptr<FutureToolsInternals::Context>& state, const QFuture<T>& future)
        : m_state(state)
        , m_future(future)
    {
    }

    template <typename Handler>
    auto then(Handler handler) const
    {
        using Result = std::decay_t<std::invoke_result_t<Handler&, const std::optional<T>&>>;
        if constexpr (std::is_void_v<Result>) {
            FutureToolsInternals::dispatch(
                m_future, m_state->context, m_state->connectionType,
                FutureToolsInternals::FinalStepHandler<Handler>{std::move(handler), m_state});
        } else {
            using U = typename FutureToolsInternals::StepResult<Result>::Type;
            QFutureInterface<U> promise;
            promise.reportStarted();
            FutureToolsInternals::dispatch(m_future, m_state->context, m_state->connectionType,
                                           FutureToolsInternals::StepHandler<T, U, Handler>{
                                               promise, std::move(handler), m_state});
            return Chain<U>(m_state, promise.future());
        }
    }

    // The link's future; the last link's future is the chain's result.
    QFuture<T> future() const { return m_future; }

    // The chain's shared state: whether it failed, and the stored exception.
    std::shared_ptr<FutureToolsInternals::Context> state() const { return m_state; }

private:
    std::shared_ptr<FutureToolsInternals::Context> m_state;
    QFuture<T> m_future;
};

} // namespace FutureTools
