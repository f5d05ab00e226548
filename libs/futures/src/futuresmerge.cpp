/*
 * Merges several source futures into one QFuture<void> target owned by a Context that is a child
 * of the caller's object. Sources are watched through watchers handed to watch(), whose started,
 * canceled and finished signals drive the counters, while settle() decides from a snapshot of
 * source states instead. Whichever path decides first cancels or finishes the target and schedules
 * the Context's deletion. Canceling the target cancels every watched source.
 */
#include <futures/futuresmerge.h>

#include <algorithm>

namespace QtTools {
namespace FuturesMergeInternal {

Context::Context(QObject* context, CancellationBehavior behavior, qint64 sourceCount)
    : QObject(context)
    , m_behavior(behavior)
    , m_sourceCount(sourceCount)
{
    // Set up here, so that a consumer's cancel of the returned future reaches onTargetCanceled.
    connect(&m_targetWatcher, &QFutureWatcherBase::canceled, this, &Context::onTargetCanceled);
    m_targetWatcher.setFuture(m_target.future());
}

Context::~Context()
{
    // Destroyed with its parent before anything was decided: the target ends canceled and the
    // sources are canceled too.
    if (!m_target.isFinished()) {
        cancelTarget();
        cancelSources();
    }
}

QFuture<void> Context::future()
{
    return m_target.future();
}

bool Context::settle(const std::vector<SourceState>& sources)
{
    const auto started = [](const SourceState& s) { return s.started; };
    const auto canceled = [](const SourceState& s) { return s.canceled; };
    const auto finished = [](const SourceState& s) { return s.finished; };

    if (std::any_of(sources.begin(), sources.end(), started) && !m_target.isStarted())
        m_target.reportStarted();

    const qint64 canceledCount = std::count_if(sources.begin(), sources.end(), canceled);
    const bool allCanceled = canceledCount == qint64(sources.size());
    const bool knownBehavior =
        m_behavior == CancelIfAnyCanceled || m_behavior == CancelIfAllCanceled;
    // An empty group counts as all canceled.
    const bool cancels = (allCanceled && knownBehavior) || cancelsWhenCanceled(canceledCount);
    // Example: with CancelIfAllCanceled and three sources all canceled, the target ends canceled,
    // while with CancelIfAnyCanceled one canceled source is enough. Cancel is checked first, so a
    // group that both cancels and has every source finished ends canceled.
    if (cancels) {
        cancelTarget();
        deleteLater();
        return true;
    }
    if (std::all_of(sources.begin(), sources.end(), finished)) {
        finishTarget();
        deleteLater();
        return true;
    }
    // False means nothing was decided and the Context stays alive.
    return false;
}

void Context::watch(std::unique_ptr<QFutureWatcherBase> watcher)
{
    connect(watcher.get(), &QFutureWatcherBase::started, this, &Context::onStarted);
    connect(watcher.get(), &QFutureWatcherBase::canceled, this, &Context::onCanceled);
    connect(watcher.get(), &QFutureWatcherBase::finished, this, &Context::onFinished);
    m_watchers.push_back(std::move(watcher));
}

void Context::onStarted()
{
    if (!m_target.isStarted())
        m_target.reportStarted();
}

void Context::onCanceled()
{
    // Signals that arrive after the decision are ignored, since the Context is already scheduled
    // for deletion.
    if (m_target.isFinished())
        return;
    ++m_canceledCount;
    if (cancelsWhenCanceled(m_canceledCount)) {
        cancelTarget();
        deleteLater();
    }
}

void Context::onFinished()
{
    if (m_target.isFinished())
        return;
    ++m_finishedCount;
    // A canceled source that then finishes counts here too, so with CancelIfAllCanceled, two
    // canceled sources out of three plus one with a result still finish the target.
    if (m_finishedCount == m_sourceCount) {
        finishTarget();
        deleteLater();
    }
}

void Context::onTargetCanceled()
{
    if (!m_target.isFinished()) {
        cancelTarget();
        cancelSources();
    }
    deleteLater();
}

bool Context::cancelsWhenCanceled(qint64 canceledCount) const
{
    switch (m_behavior) {
    case CancelIfAnyCanceled:
        return canceledCount > 0;
    case CancelIfAllCanceled:
        return canceledCount == m_sourceCount;
    }
    return false;
}

void Context::cancelTarget()
{
    m_target.reportCanceled();
    m_target.reportFinished();
}

void Context::finishTarget()
{
    m_target.reportFinished();
}

void Context::cancelSources()
{
    for (const auto& watcher : m_watchers)
        watcher->cancel();
}

} // namespace FuturesMergeInternal
} // namespace QtTools
