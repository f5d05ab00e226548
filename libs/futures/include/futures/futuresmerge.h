#pragma once

#include <futures/firstresult.h>
#include <futures/futureconverter.h>

#include <QFuture>
#include <QFutureInterface>
#include <QFutureWatcher>
#include <QObject>

#include <memory>
#include <optional>
#include <tuple>
#include <vector>

namespace QtTools {

// When canceled sources cancel a merged future. Any other value never
// cancels it because of its sources: canceled ones just give empty entries.
enum CancellationBehavior : qint32 {
    CancelIfAnyCanceled = 0, // the first canceled source cancels the merge at once
    CancelIfAllCanceled = 1, // only every source canceled cancels the merge
};

namespace FuturesMergeInternal {

struct SourceState
{
    bool started = false;
    bool canceled = false;
    bool finished = false;
};

template <typename T>
SourceState stateOf(const QFuture<T>& future)
{
    return {future.isStarted(), future.isCanceled(), future.isFinished()};
}

// Waits for the sources of one merge and settles an internal QFuture<void>:
// finished once every source has finished, canceled when the behaviour says
// so, when a consumer cancels it, or when the context object goes first.
// It only counts notifications; the results are gathered afterwards.
class Context : public QObject
{
public:
    Context(QObject* context, CancellationBehavior behavior, qint64 sourceCount);
    ~Context() override;

    QFuture<void> future();

    // Settles the merge from the sources' states at creation when that
    // decides it; returns false when the sources have to be watched.
    bool settle(const std::vector<SourceState>& sources);

    // Takes a source's watcher and listens to it; set the future afterwards.
    void watch(std::unique_ptr<QFutureWatcherBase> watcher);

private:
    void onStarted();
    void onCanceled();
    void onFinished();
    void onTargetCanceled();

    bool cancelsWhenCanceled(qint64 canceledCount) const;
    void cancelTarget();
    void finishTarget();
    void cancelSources();

    CancellationBehavior m_behavior;
    std::vector<std::unique_ptr<QFutureWatcherBase>> m_watchers;
    QFutureInterface<void> m_target;
    QFutureWatcher<void> m_targetWatcher;
    qint64 m_sourceCount;
    qint64 m_canceledCount = 0;
    qint64 m_finishedCount = 0;
};

template <typename T>
void watchSource(Context* merge, const QFuture<T>& source)
{
    auto watcher = std::make_unique<QFutureWatcher<T>>();
    QFutureWatcher<T>* const raw = watcher.get();
    merge->watch(std::move(watcher));
    raw->setFuture(source);
}

// The entry of one source: its first result when it finished uncanceled
// with one, else nothing.
template <typename T>
std::optional<T> entryOf(const QFuture<T>& source)
{
    if (!source.isFinished())
        return std::nullopt;
    return FutureResultInternal::firstResult(source);
}

} // namespace FuturesMergeInternal

// Waits for every future of the list and yields their entries in list order.
// An empty list gives a canceled future.
template <template <typename> class Container, typename T>
QFuture<Container<std::optional<T>>> mergeFuturesAll(QObject* context,
                                                     CancellationBehavior behavior,
                                                     const Container<QFuture<T>>& futures)
{
    Q_ASSERT(context);
    std::vector<FuturesMergeInternal::SourceState> states;
    states.reserve(size_t(futures.size()));
    for (const QFuture<T>& future : futures)
        states.push_back(FuturesMergeInternal::stateOf(future));

    // Owned by context; deletes itself once the merge is settled.
    auto* merge = new FuturesMergeInternal::Context(context, behavior, futures.size());
    if (!merge->settle(states)) {
        for (const QFuture<T>& future : futures)
            FuturesMergeInternal::watchSource(merge, future);
    }

    return convertFuture(context, merge->future(), [futures]() {
        Container<std::optional<T>> entries;
        entries.reserve(futures.size());
        for (const QFuture<T>& future : futures)
            entries.push_back(FuturesMergeInternal::entryOf(future));
        return entries;
    });
}

// Waits for a fixed set of futures of different types and yields a tuple of
// their entries in argument order.
template <typename T1, typename... Ts>
QFuture<std::tuple<std::optional<T1>, std::optional<Ts>...>> mergeFuturesAll(
    QObject* context, CancellationBehavior behavior, const QFuture<T1>& first,
    const QFuture<Ts>&... others)
{
    using Result = std::tuple<std::optional<T1>, std::optional<Ts>...>;
    Q_ASSERT(context);

    const std::vector<FuturesMergeInternal::SourceState> states{
        FuturesMergeInternal::stateOf(first), FuturesMergeInternal::stateOf(others)...};

    // Owned by context; deletes itself once the merge is settled.
    auto* merge = new FuturesMergeInternal::Context(context, behavior, qint64(states.size()));
    if (!merge->settle(states)) {
        FuturesMergeInternal::watchSource(merge, first);
        (FuturesMergeInternal::watchSource(merge, others), ...);
    }

    return convertFuture(context, merge->future(), [sources = std::make_tuple(first, others...)]() {
        return std::optional<Result>(std::apply(
            [](const auto&... future) { return Result(FuturesMergeInternal::entryOf(future)...); },
            sources));
    });
}

} // namespace QtTools
