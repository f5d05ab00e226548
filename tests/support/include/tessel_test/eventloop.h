#pragma once

// Waiting in tests without fixed sleeps: each helper returns as soon as its
// condition holds; the limits are generous so that a loaded machine passes.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>
#include <QtTest/QTest>

#include <chrono>

namespace tessel_test {

// Runs what is already queued, posted calls and deferred deletions, in a few
// passes so that what one pass posts runs in the next; never waits on the
// clock.
inline void settle(int passes = 3)
{
    for (int i = 0; i < passes; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Runs the event loop in short passes until predicate holds or timeoutMs
// have passed.
template <typename Predicate>
bool waitFor(Predicate predicate, int timeoutMs = 10000)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Runs the event loop until future has finished or timeoutMs have passed.
// It wakes at every event instead of sleeping between passes, so long
// conversations on the loop are not slowed down.
template <typename T>
bool waitForFinished(const QFuture<T>& future, int timeoutMs = 10000)
{
    if (future.isFinished())
        return true;
    QEventLoop loop;
    QFutureWatcher<T> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    loop.exec();
    return future.isFinished();
}

// Runs the event loop until a timer of duration, started now, has fired,
// then what that queued: a timer the code under test started before with a
// shorter interval has fired first, so that an absence checked afterwards
// is real. Where a read the loudspeaker leaves unanswered can mark the
// moment (FeatureTestDevice::waitPastTheCommandTimeout()), that is better.
inline bool runPast(std::chrono::milliseconds duration)
{
    QTimer past;
    past.setSingleShot(true);
    past.start(duration);
    const bool fired = waitFor([&] { return !past.isActive(); }, int(duration.count()) + 30000);
    settle();
    return fired;
}

} // namespace tessel_test
