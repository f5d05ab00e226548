/*
 * Numbers calls, and lets a retried write made on a context object end with the outcome of a newer
 * write of the same method. Each write is a SupersedableWrite owned by the context, which records
 * its caller's future in the context's LatestWrites as the newest for that method name. When its
 * own attempts end with a result that isSuperseded accepts, and a later write of that method has
 * been recorded, it waits for that write and hands its caller the same outcome; otherwise it hands
 * over its own.
 */
#include <common/loggedocacalls.h>

#include <QFutureInterface>
#include <QFutureWatcher>
#include <QHash>

#include <atomic>

LOG_MODULE("LoggedOcaCalls")

namespace LoggedOcaCalls {

CallId getNextCallId()
{
    // Relaxed order is enough because only distinct numbers are needed. Ids start at 1, since
    // fetch_add returns the value from before the increment.
    static std::atomic<CallId> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

namespace Internal {

namespace {

// The newest retried write of each method on one context object, a child
// of it.
class LatestWrites : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    static LatestWrites& of(QObject* context)
    {
        auto* found = context->findChild<LatestWrites*>(QString(), Qt::FindDirectChildrenOnly);
        // Created on first use as a direct child of context, so the table lives and dies with the
        // context object.
        return found ? *found : *new LatestWrites(context);
    }

    QHash<QByteArray, QFuture<Write>> futures;
};

// One write as its caller sees it; a child of the context object that
// deletes itself once its future has finished.
class SupersedableWrite : public QObject
{
public:
    SupersedableWrite(QObject* context, const char* methodName, const QFuture<Write>& attempts)
        : QObject(context)
        , m_methodName(methodName)
    {
        m_target.reportStarted();
        connect(&m_targetWatcher, &QFutureWatcherBase::canceled, this, [this] { onCanceled(); });
        m_targetWatcher.setFuture(m_target.future());
        connect(&m_attempts, &QFutureWatcherBase::finished, this, [this] { onAttemptsEnded(); });
        connect(&m_newer, &QFutureWatcherBase::finished, this,
                [this] { finish(m_newer.future()); });
        m_attempts.setFuture(attempts);
        // Recorded last, and any later write of the same method replaces this entry, which makes
        // it the one that earlier writes follow.
        LatestWrites::of(context).futures.insert(m_methodName, m_target.future());
    }

    ~SupersedableWrite() override
    {
        // Reached when the context is destroyed before the write ends: the caller's future ends
        // canceled instead of staying open.
        if (!m_target.isFinished()) {
            m_target.reportCanceled();
            m_target.reportFinished();
        }
        if (!m_attempts.isFinished())
            m_attempts.cancel();
    }

    QFuture<Write> future() { return m_target.future(); }

private:
    void onAttemptsEnded()
    {
        const QFuture<Write> attempts = m_attempts.future();
        if (attempts.resultCount() > 0 && isSuperseded(attempts.resultAt(0))) {
            const QFuture<Write> newest =
                LatestWrites::of(parent()).futures.value(m_methodName, m_target.future());
            // Differs only once a later write of this method was made; this caller then gets that
            // write's outcome through m_newer.
            if (newest != m_target.future()) {
                m_newer.setFuture(newest);
                return;
            }
        }
        finish(attempts);
    }

    void finish(const QFuture<Write>& outcome)
    {
        if (outcome.resultCount() > 0 && !outcome.isCanceled())
            m_target.reportResult(outcome.resultAt(0));
        else
            m_target.reportCanceled();
        m_target.reportFinished();
        deleteLater();
    }

    // The caller gave up: the own attempts end; a newer write followed goes
    // on for its own caller.
    void onCanceled()
    {
        m_attempts.disconnect(this);
        m_newer.disconnect(this);
        if (!m_attempts.isFinished())
            m_attempts.cancel();
        m_target.reportFinished();
        deleteLater();
    }

    const QByteArray m_methodName;
    QFutureInterface<Write> m_target;
    QFutureWatcher<Write> m_targetWatcher;
    QFutureWatcher<Write> m_attempts;
    QFutureWatcher<Write> m_newer;
};

} // namespace

QFuture<Write> followSuperseding(QObject* context, const char* methodName,
                                 const QFuture<Write>& attempts)
{
    Q_ASSERT(context);
    return (new SupersedableWrite(context, methodName, attempts))->future();
}

} // namespace Internal

} // namespace LoggedOcaCalls

#include "loggedocacalls.moc"
