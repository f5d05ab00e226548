#pragma once

#include <futures/firstresult.h>

#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace QtTools {
namespace RetryingFutureInternal {

template <typename Future>
struct FutureValue;

template <typename T>
struct FutureValue<QFuture<T>>
{
    using Type = T;
};

template <typename T>
struct ContextHelper
{
    using Validator = std::function<bool(const std::optional<T>&)>;

    // Accepts every attempt that delivered a result, whatever its value.
    static Validator getDefaultValidator()
    {
        return [](const std::optional<T>& result) { return result.has_value(); };
    }
};

// One series of attempts. A child of the caller's context object; it deletes
// itself when the series ends (accepted, used up or canceled).
template <typename F, typename Validator, typename T>
class Context : public QObject
{
public:
    Context(QObject* context, F func, int maxAttempts, int delayMs, Validator validator)
        : QObject(context)
        , m_func(std::move(func))
        , m_validator(std::move(validator))
        // Fewer than one attempt would never end the series; a negative
        // delay would never start the next attempt.
        , m_maxAttempts(qMax(1, maxAttempts))
        , m_delayMs(qMax(0, delayMs))
    {
        m_delayTimer.setSingleShot(true);
        m_delayTimer.setTimerType(m_delayMs < 2000 ? Qt::PreciseTimer : Qt::CoarseTimer);
        connect(&m_delayTimer, &QTimer::timeout, this, &Context::startAttempt);
    }

    ~Context() override
    {
        if (!m_target.isFinished()) {
            m_target.reportCanceled();
            m_target.reportFinished();
        }
        cancelRunningAttempt();
    }

    // Starts the series; the first attempt runs before this returns.
    QFuture<T> start()
    {
        connect(&m_targetWatcher, &QFutureWatcherBase::canceled, this, &Context::onTargetCanceled);
        m_targetWatcher.setFuture(m_target.future());
        m_target.reportStarted();
        startAttempt();
        return m_target.future();
    }

private:
    bool seriesEnded() const { return m_target.isFinished() || m_target.isCanceled(); }

    void startAttempt()
    {
        // A cancel while waiting for the delay ends the series for good.
        if (seriesEnded())
            return;
        ++m_attemptCount;
        const QFuture<T> attempt = m_func();

        // A watcher of its own for every attempt, so that nothing of an
        // earlier attempt can reach this one (even when func hands out the
        // same future again).
        if (m_attemptWatcher) {
            m_attemptWatcher->disconnect(this);
            m_attemptWatcher->deleteLater();
        }
        m_attemptWatcher = new QFutureWatcher<T>(this);
        connect(m_attemptWatcher, &QFutureWatcherBase::finished, this, &Context::onFinished);
        m_attemptRunning = true;
        m_attemptWatcher->setFuture(attempt);
    }

    void onFinished()
    {
        m_attemptRunning = false;
        if (seriesEnded())
            return;

        // Canceled, or finished without a result: a failed attempt.
        const std::optional<T> candidate =
            FutureResultInternal::firstResult(m_attemptWatcher->future());
        if (m_validator(candidate) && candidate) {
            m_target.reportResult(*candidate);
            m_target.reportFinished();
            deleteLater();
            return;
        }

        if (m_attemptCount < m_maxAttempts) {
            if (m_delayMs == 0)
                startAttempt();
            else
                m_delayTimer.start(m_delayMs);
            return;
        }

        m_target.reportCanceled();
        m_target.reportFinished();
        deleteLater();
    }

    void onTargetCanceled()
    {
        m_target.reportCanceled();
        m_target.reportFinished();
        m_delayTimer.stop();
        cancelRunningAttempt();
        deleteLater();
    }

    void cancelRunningAttempt()
    {
        if (m_attemptRunning && m_attemptWatcher)
            m_attemptWatcher->cancel();
        m_attemptRunning = false;
    }

    F m_func;
    Validator m_validator;
    int m_maxAttempts;
    int m_delayMs;
    int m_attemptCount = 0;
    QFutureInterface<T> m_target;
    QFutureWatcher<T> m_targetWatcher;
    QPointer<QFutureWatcher<T>> m_attemptWatcher; // a child, one per attempt
    QTimer m_delayTimer;
    bool m_attemptRunning = false;
};

} // namespace RetryingFutureInternal

// Runs func (a callable without arguments returning QFuture<T>) until the
// validator accepts an attempt's result or maxAttempts attempts have failed,
// waiting delayMs milliseconds after each failure (none when 0). The validator
// gets the attempt's first result, or nothing when the attempt was canceled or
// finished without a result; such an attempt never counts as accepted. The
// returned future is started at once, the first attempt already running; it
// ends with the accepted result, or canceled. Canceling it cancels the running
// attempt and ends the series; so does the death of context. Must be called in
// context's thread.
template <typename F,
          typename T = typename RetryingFutureInternal::FutureValue<
              std::decay_t<std::invoke_result_t<F&>>>::Type,
          typename Validator = typename RetryingFutureInternal::ContextHelper<T>::Validator>
QFuture<T> createRetryingFuture(
    QObject* context, F func, int maxAttempts = 3, int delayMs = 1000,
    Validator validator = RetryingFutureInternal::ContextHelper<T>::getDefaultValidator())
{
    Q_ASSERT(context);
    // Owned by context; deletes itself when the series ends.
    auto* series = new RetryingFutureInternal::Context<F, Validator, T>(
        context, std::move(func), maxAttempts, delayMs, std::move(validator));
    return series->start();
}

} // namespace QtTools
