#pragma once

#include <QCoreApplication>
#include <QFuture>
#include <QFutureInterface>
#include <QObject>
#include <QThread>
#include <QTimer>

namespace QtTools {

// A future that is already started and finished with value as its only result.
template <typename T>
QFuture<T> createReadyFuture(const T& value)
{
    QFutureInterface<T> interface;
    interface.reportStarted();
    interface.reportResult(value);
    interface.reportFinished();
    return interface.future();
}

// A future that is already started, canceled and finished, without a result.
template <typename T>
QFuture<T> createCanceledFuture()
{
    QFutureInterface<T> interface;
    interface.reportStarted();
    interface.reportCanceled();
    interface.reportFinished();
    return interface.future();
}

// A future that finishes with value after delayMs milliseconds, from the
// calling thread's event loop, or ends canceled when context (if given) is
// destroyed first. A delay of 0 or less gives a ready future at once: a timer
// refuses negative intervals and the future would never finish.
template <typename T>
QFuture<T> createTimedFuture(int delayMs, const T& value, QObject* context = nullptr)
{
    if (delayMs <= 0)
        return createReadyFuture(value);

    QFutureInterface<T> interface;
    interface.reportStarted();

    // Deletes itself once the race is decided, and takes both closures with
    // it. Without a context the application keeps it, so that one still
    // pending when the application ends is deleted with it, its future
    // canceled, instead of being lost.
    QCoreApplication* const application = QCoreApplication::instance();
    const bool applicationOwned =
        !context && application && application->thread() == QThread::currentThread();
    auto* timer = new QTimer(applicationOwned ? application : nullptr);
    if (applicationOwned) {
        QObject::connect(timer, &QObject::destroyed, [interface]() mutable {
            if (!interface.isFinished()) {
                interface.reportCanceled();
                interface.reportFinished();
            }
        });
    }
    QObject::connect(
        timer, &QTimer::timeout, timer,
        [timer, interface, value]() mutable {
            interface.reportResult(value);
            interface.reportFinished();
            timer->deleteLater();
        },
        Qt::DirectConnection);
    timer->setSingleShot(true);
    timer->start(delayMs);

    if (context) {
        QObject::connect(context, &QObject::destroyed, timer, [timer, interface]() mutable {
            timer->stop();
            // A value delivered already stays delivered.
            if (!interface.isFinished()) {
                interface.reportCanceled();
                interface.reportFinished();
            }
            timer->deleteLater();
        });
    }
    return interface.future();
}

} // namespace QtTools
