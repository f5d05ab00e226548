#pragma once

// The fetch of one property of a subcontroller: attempts under a watchdog,
// retries after a delay. Started through SubcontrollerBase::fetchProperty.

#include <futures/firstresult.h>

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class SubcontrollerBase;

namespace Logging {
namespace Internal {
class ModuleLogger;
}
} // namespace Logging

namespace SubcontrollerInternal {

// Owns itself: it is deleted from the event loop once the fetch has
// succeeded, or at once when the subcontroller is destroyed. A fetch that
// failed for good waits, kept by nobody but the subcontroller's list, until
// the subcontroller makes it again or is destroyed. Its connections all go
// to a receiver object of its own, so deleting it cuts them; it is never
// deleted inside its own steps.
class FetchContextBase
{
public:
    FetchContextBase(const FetchContextBase&) = delete;
    FetchContextBase& operator=(const FetchContextBase&) = delete;

private:
    friend class ::SubcontrollerBase;

    // After a failure for good: all attempts again, under the
    // subcontroller's timings of now; quiet writes the failure at Debug.
    void readAgain(bool quiet);
    // Ends the running attempt and the wait for the next one, without a
    // report.
    void halt();

protected:
    FetchContextBase(SubcontrollerBase& owner, Logging::Internal::ModuleLogger& module,
                     const char* attemptText, const char* successText, const char* exhaustionText);
    virtual ~FetchContextBase();

    // Logs the attempt, starts the watchdog and calls startAttempt().
    void attempt();
    // Looks the feature up, calls the getter and waits for its future on a
    // new watcher (dropping the old one), or runs the result step at once.
    virtual void startAttempt() = 0;
    virtual void dropWatcher() = 0;
    // Cancels the running attempt's future, which ends the feature's call
    // (no further sends, no late answer), and drops its watcher.
    virtual void cancelAttempt() = 0;

    // The attempt's future finished: with a value, logs success and calls
    // applyValue(); without, counts as a failed attempt.
    void succeeded(const std::function<void()>& applyValue);
    void failed();

    QObject* receiver() const { return m_receiver.get(); }
    void stopWatchdog() { m_watchdog->stop(); }

private:
    // The subcontroller's fetch timings of now, retries counted afresh.
    void takeTimings();
    void watchdogFired();
    void scheduleDeletion();

    SubcontrollerBase& m_owner;
    Logging::Internal::ModuleLogger& m_module;
    const char* m_attemptText;
    const char* m_successText;
    const char* m_exhaustionText;
    const std::unique_ptr<QObject> m_receiver;
    QTimer* m_watchdog;   // child of the receiver
    QTimer* m_retryTimer; // child of the receiver
    int m_retriesLeft;
    // This run is a new try after a failure for good.
    bool m_reread = false;
    bool m_quiet = false;
};

} // namespace SubcontrollerInternal

template <typename T>
class PropertyFetchContext final : public SubcontrollerInternal::FetchContextBase
{
public:
    using Getter = std::function<QFuture<T>()>;
    using Apply = std::function<void(const T&)>;

    template <typename Texts>
    static void start(SubcontrollerBase& owner, Getter getter, const Texts& texts, Apply apply)
    {
        auto* context = new PropertyFetchContext(owner, std::move(getter), texts, std::move(apply));
        context->attempt();
    }

    // Gone with its subcontroller: the call under way ends too, so that
    // its feature asks nothing more for nobody.
    ~PropertyFetchContext() override
    {
        if (m_watcher)
            m_watcher->future().cancel();
    }

private:
    template <typename Texts>
    PropertyFetchContext(SubcontrollerBase& owner, Getter getter, const Texts& texts, Apply apply)
        : FetchContextBase(owner, texts.module, texts.attempt, texts.success, texts.exhaustion)
        , m_getter(std::move(getter))
        , m_apply(std::move(apply))
    {
    }

    void startAttempt() override
    {
        const QFuture<T> future = m_getter();
        dropWatcher();
        m_watcher = new QFutureWatcher<T>(receiver());
        if (future.isFinished()) {
            resultStep(future);
            return;
        }
        QFutureWatcher<T>* const watcher = m_watcher;
        QObject::connect(
            watcher, &QFutureWatcherBase::finished, watcher,
            [this, watcher]() { resultStep(watcher->future()); }, Qt::DirectConnection);
        watcher->setFuture(future);
    }

    void dropWatcher() override
    {
        delete m_watcher;
        m_watcher = nullptr;
    }

    void cancelAttempt() override
    {
        if (m_watcher)
            m_watcher->future().cancel();
        dropWatcher();
    }

    void resultStep(const QFuture<T>& future)
    {
        stopWatchdog();
        const std::optional<T> value = QtTools::FutureResultInternal::firstResult(future);
        if (!value) {
            failed();
            return;
        }
        succeeded([this, &value]() { m_apply(*value); });
    }

    Getter m_getter;
    Apply m_apply;
    QFutureWatcher<T>* m_watcher = nullptr; // child of the receiver
};
