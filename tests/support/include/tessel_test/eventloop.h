#pragma once

// Waiting in tests without fixed sleeps: each helper returns as soon as its
// condition holds; the limits are generous so that a loaded machine passes.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QTimer>
#include <QtTest/QTest>

namespace tessel_test {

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

} // namespace tessel_test
