/*
 * Keeps the bookkeeping shared by subcontrollers. It counts property fetches until all have
 * succeeded, records read and send errors, orders sends per property id, and keeps failed fetches
 * for later rereads. Each fetch is a FetchContextBase that retries on its own under a watchdog,
 * then reports to fetchSucceeded or fetchFailed. Failed contexts move between failedFetches and
 * rereads through readFailedAgain and stopRereading. Receivers of several emitted signals may
 * destroy the subcontroller, so those paths check a QPointer before touching members again.
 */
#include <L04-subcontroller-base/subcontrollerbase.h>

#include <futures/onfinished.h>
#include <logging/log.h>

#include <QHash>
#include <QPointer>

#include <utility>

LOG_MODULE("SubcontrollerBase")

namespace {

// __LINE__ and __FILE__ name this helper, not the caller; only the function name passed in
// identifies the call site.
void write(Logging::Internal::ModuleLogger& module, Logging::Severity severity, const char* text,
           const char* function)
{
    module.addRecord(Logging::Record::create(severity, __LINE__, __FILE__,
                                             Logging::Internal::fileNameOf(__FILE__), function)
                     << text);
}

} // namespace

class SubcontrollerBase::Private
{
public:
    Private(const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool)
        : config(config)
        , pool(pool)
    {
    }

    bool initialized = false;
    bool readingError = false;
    const QJsonValue config;
    // Held weakly, so features() returns null once the pool is gone.
    const std::weak_ptr<TransportFeaturePool> pool;
    quint32 pendingProperties = 0;
    quint32 initializedProperties = 0;
    QVector<int> sendingErrorIds;
    FetchTimings timings;
    // Fetches that failed for good and wait; they delete themselves when
    // the subcontroller goes.
    QVector<SubcontrollerInternal::FetchContextBase*> failedFetches;
    // Fetches made again and not ended yet.
    QVector<SubcontrollerInternal::FetchContextBase*> rereads;
    // Per property id: its latest send, and its latest confirmed send.
    quint64 sends = 0;
    QHash<int, quint64> latestSend;
    QHash<int, quint64> confirmedSend;
};

SubcontrollerBase::SubcontrollerBase(const QJsonValue& config,
                                     const std::shared_ptr<TransportFeaturePool>& pool)
    : d(new Private(config, pool))
{
}

SubcontrollerBase::~SubcontrollerBase() = default;

TransportFeaturePool* SubcontrollerBase::features()
{
    return d->pool.lock().get();
}

const TransportFeaturePool* SubcontrollerBase::features() const
{
    return d->pool.lock().get();
}

const QJsonValue& SubcontrollerBase::config() const
{
    return d->config;
}

bool SubcontrollerBase::initialized() const
{
    return d->initialized;
}

bool SubcontrollerBase::readingError() const
{
    return d->readingError;
}

const QVector<int>& SubcontrollerBase::sendingErrorIds() const
{
    return d->sendingErrorIds;
}

bool SubcontrollerBase::isReady() const
{
    // Ready means every pending property was read once, no read has failed since, and no id holds
    // a sending error.
    return d->initialized && !d->readingError && d->sendingErrorIds.isEmpty();
}

void SubcontrollerBase::setInitialized(bool value)
{
    if (d->initialized == value)
        return;
    d->initialized = value;
    Q_EMIT initializedChanged(value);
}

// Emits each time it is called, even if the flag was already set.
void SubcontrollerBase::setReadingError()
{
    d->readingError = true;
    Q_EMIT readingErrorChanged(true);
}

void SubcontrollerBase::registerPendingProperty()
{
    ++d->pendingProperties;
}

void SubcontrollerBase::registerInitializedProperty()
{
    ++d->initializedProperties;
    // Example: with three fetches registered and two done, initialized stays false. The third
    // completes it, unless initializeProperties is still starting fetches.
    if (d->initializedProperties == d->pendingProperties && !initializationPaused &&
        !d->initialized) {
        d->initialized = true;
        Q_EMIT initializedChanged(true);
    }
}

void SubcontrollerBase::unpauseInitialization()
{
    initializationPaused = false;
    // Covers fetches that all finished while paused, and also the case of none at all, where 0
    // equals 0.
    if (d->initializedProperties == d->pendingProperties && !d->initialized) {
        d->initialized = true;
        Q_EMIT initializedChanged(true);
    }
}

void SubcontrollerBase::setSendingError(int id)
{
    if (!d->sendingErrorIds.contains(id))
        d->sendingErrorIds.append(id);
}

void SubcontrollerBase::setSendingSuccessful(int id)
{
    d->sendingErrorIds.removeOne(id);
}

SubcontrollerBase::FetchTimings SubcontrollerBase::fetchTimings() const
{
    return d->timings;
}

void SubcontrollerBase::setFetchTimings(const FetchTimings& timings)
{
    d->timings = timings;
}

bool SubcontrollerBase::hasFailedReads() const
{
    return !d->failedFetches.isEmpty();
}

bool SubcontrollerBase::rereading() const
{
    return !d->rereads.isEmpty();
}

void SubcontrollerBase::readFailedAgain(bool quiet)
{
    const QVector<SubcontrollerInternal::FetchContextBase*> failed =
        std::exchange(d->failedFetches, {});
    // Counted before the first starts: one may end inside this call.
    d->rereads += failed;
    const QPointer<SubcontrollerBase> alive(this);
    for (SubcontrollerInternal::FetchContextBase* fetch : failed) {
        // Gone with this object, which a handler of a finished try may
        // destroy; a handler may also have stopped the try.
        if (!alive)
            return;
        // A fetch no longer in rereads was ended, or returned to failedFetches by a handler,
        // earlier in this loop, and is not started.
        if (d->rereads.contains(fetch))
            fetch->readAgain(quiet);
    }
}

void SubcontrollerBase::stopRereading()
{
    // Halted fetches go back to failedFetches, so the next readFailedAgain starts them again.
    for (SubcontrollerInternal::FetchContextBase* fetch : std::exchange(d->rereads, {})) {
        fetch->halt();
        d->failedFetches.append(fetch);
    }
}

void SubcontrollerBase::fetchSucceeded(SubcontrollerInternal::FetchContextBase* context,
                                       bool reread)
{
    if (!reread) {
        registerInitializedProperty();
        return;
    }
    // The flag clears only for the last outstanding reread with no failure waiting, and
    // readingErrorChanged is not emitted for it.
    if (d->failedFetches.isEmpty() && d->rereads.size() == 1)
        d->readingError = false;
    // Still counted while it reports: its end is rereadFinished().
    const QPointer<SubcontrollerBase> alive(this);
    // A fetch that failed at first was never counted as initialized, so its reread success is what
    // completes the count.
    registerInitializedProperty();
    if (!alive)
        return;
    d->rereads.removeOne(context);
    Q_EMIT rereadFinished();
}

void SubcontrollerBase::fetchFailed(SubcontrollerInternal::FetchContextBase* context, bool reread)
{
    // Added before the error signal, so handlers already see hasFailedReads true.
    d->failedFetches.append(context);
    const QPointer<SubcontrollerBase> alive(this);
    setReadingError();
    if (!reread || !alive)
        return;
    d->rereads.removeOne(context);
    Q_EMIT rereadFinished();
}

void SubcontrollerBase::initializeProperties(const std::function<void()>& startFetches)
{
    // The guard's destructor unpauses even if startFetches throws, so initialization never stays
    // paused.
    initializationPaused = true;
    struct Unpause
    {
        SubcontrollerBase* self;
        ~Unpause() { self->unpauseInitialization(); }
    } unpause{this};
    startFetches();
}

void SubcontrollerBase::whenSent(const QFuture<bool>& sent, int id,
                                 Logging::Internal::ModuleLogger& module, const char* failureText,
                                 std::function<void()> confirmed, std::function<void()> refused,
                                 std::function<void()> readBack)
{
    // Example: two writes of id 0 get sends 5 and 6, and 6 is confirmed first. A later success of
    // 5 then neither runs confirmed nor clears the error, and a failure of 5 is dropped because 6
    // decides. If 6 ends without any result, it is the latest, so readBack runs.
    const quint64 send = ++d->sends;
    d->latestSend.insert(id, send);
    FutureTools::onFinished(sent, this,
                            [this, id, send, &module, failureText, confirmed = std::move(confirmed),
                             refused = std::move(refused),
                             readBack = std::move(readBack)](const std::optional<bool>& outcome) {
                                // Evaluated when the send ends, so only the latest send of an id
                                // clears its error or reads back.
                                const bool latest = d->latestSend.value(id) == send;
                                if (outcome.value_or(false)) {
                                    if (send > d->confirmedSend.value(id)) {
                                        d->confirmedSend.insert(id, send);
                                        if (confirmed)
                                            confirmed();
                                    }
                                    if (latest)
                                        setSendingSuccessful(id);
                                    return;
                                }
                                // A later send the loudspeaker confirmed decides.
                                if (d->confirmedSend.value(id) > send)
                                    return;
                                write(module, Logging::Error, failureText, "whenSent");
                                setSendingError(id);
                                if (refused)
                                    refused();
                                // Without an answer the loudspeaker may hold
                                // the value after all.
                                if (latest && !outcome && readBack)
                                    readBack();
                            });
}

quint64 SubcontrollerBase::latestSendOf(int id) const
{
    return d->latestSend.value(id);
}

namespace SubcontrollerInternal {

FetchContextBase::FetchContextBase(SubcontrollerBase& owner,
                                   Logging::Internal::ModuleLogger& module, const char* attemptText,
                                   const char* successText, const char* exhaustionText)
    : m_owner(owner)
    , m_module(module)
    , m_attemptText(attemptText)
    , m_successText(successText)
    , m_exhaustionText(exhaustionText)
    , m_receiver(new QObject)
    , m_watchdog(new QTimer(m_receiver.get()))
    , m_retryTimer(new QTimer(m_receiver.get()))
    , m_retriesLeft(0)
{
    // Each context deletes itself, either when the owner is destroyed or through scheduleDeletion;
    // both timers are children of m_receiver.
    QObject::connect(&owner, &QObject::destroyed, m_receiver.get(), [this]() { delete this; });
    m_watchdog->setSingleShot(true);
    QObject::connect(
        m_watchdog, &QTimer::timeout, m_receiver.get(), [this]() { watchdogFired(); },
        Qt::DirectConnection);
    m_retryTimer->setSingleShot(true);
    QObject::connect(
        m_retryTimer, &QTimer::timeout, m_receiver.get(), [this]() { attempt(); },
        Qt::DirectConnection);
    // Timings are copied here and again by readAgain, so setFetchTimings affects only later
    // fetches and rereads.
    takeTimings();
}

FetchContextBase::~FetchContextBase() = default;

void FetchContextBase::takeTimings()
{
    const SubcontrollerBase::FetchTimings timings = m_owner.fetchTimings();
    m_watchdog->setInterval(timings.watchdog);
    m_retryTimer->setInterval(timings.retryDelay);
    m_retriesLeft = timings.retries;
}

void FetchContextBase::readAgain(bool quiet)
{
    m_reread = true;
    m_quiet = quiet;
    takeTimings();
    attempt();
}

void FetchContextBase::halt()
{
    m_watchdog->stop();
    m_retryTimer->stop();
    cancelAttempt();
}

void FetchContextBase::attempt()
{
    write(m_module, Logging::Debug, m_attemptText, "attempt");
    // Started before the attempt, so a call that never ends still reaches failed().
    m_watchdog->start();
    startAttempt();
}

void FetchContextBase::succeeded(const std::function<void()>& applyValue)
{
    write(m_module, Logging::Debug, m_successText, "succeeded");
    // Queued: the context is not deleted within this call, only once the event loop runs the
    // request.
    scheduleDeletion();
    applyValue();
    m_owner.fetchSucceeded(this, m_reread);
}

void FetchContextBase::failed()
{
    // Example with retries 2: the first attempt and two delayed retries run before the owner hears
    // of a failure.
    if (m_retriesLeft > 0) {
        --m_retriesLeft;
        m_retryTimer->start();
        return;
    }
    // Rereads started quietly log exhaustion at Debug instead of Error.
    write(m_module, m_quiet ? Logging::Debug : Logging::Error, m_exhaustionText, "failed");
    // Kept for a new try; the owner may be destroyed by what it reports.
    m_owner.fetchFailed(this, m_reread);
}

void FetchContextBase::watchdogFired()
{
    // The attempt ends for good: left running, its call would go on
    // resending and supersede the next attempt's read of the same value.
    cancelAttempt();
    failed();
}

void FetchContextBase::scheduleDeletion()
{
    QMetaObject::invokeMethod(
        m_receiver.get(), [this]() { delete this; }, Qt::QueuedConnection);
}

} // namespace SubcontrollerInternal
