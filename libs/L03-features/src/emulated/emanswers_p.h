#pragma once

// How an emulated feature answers: reads at once or after a delay, writes
// applied after a delay in the order they were made, commands confirmed
// after a delay whatever becomes of the feature.

#include <futures/promise.h>
#include <futures/readyfuture.h>

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <optional>
#include <type_traits>
#include <utility>

namespace EmDeviceFeatures {
namespace Answers {

constexpr int DelayMs = 200;

// Runs work once after delayMs unless feature is destroyed first, in which
// case work is destroyed unrun at once, and with it any promise it holds.
// Timers of one delay fire in the order they were started.
template <typename Work>
void later(QObject* feature, int delayMs, Work work)
{
    auto* timer = new QTimer(feature);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, feature, [timer, work = std::move(work)]() mutable {
        timer->deleteLater();
        work();
    });
    timer->start(delayMs);
}

// The value current() gives, at once when immediate, else after delayMs
// with the value current then.
template <typename Current>
auto read(QObject* feature, bool immediate, int delayMs, Current current)
    -> QFuture<std::decay_t<decltype(current())>>
{
    using T = std::decay_t<decltype(current())>;
    if (immediate)
        return QtTools::createReadyFuture<T>(current());
    QtTools::Promise<T> promise;
    later(feature, delayMs,
          [promise, current = std::move(current)]() mutable { promise.finish(current()); });
    return promise.future();
}

template <typename Current>
auto read(QObject* feature, bool immediate, Current current)
{
    return read(feature, immediate, DelayMs, std::move(current));
}

// As read(), for a value current() may no longer have when the answer is
// due: the future then ends canceled.
template <typename Current>
auto readOptional(QObject* feature, bool immediate, Current current)
    -> QFuture<typename std::decay_t<decltype(current())>::value_type>
{
    using T = typename std::decay_t<decltype(current())>::value_type;
    QtTools::Promise<T> promise;
    auto answer = [promise, current = std::move(current)]() mutable {
        if (const auto value = current())
            promise.finish(*value);
        else
            promise.cancel();
    };
    if (immediate)
        answer();
    else
        later(feature, DelayMs, answer);
    return promise.future();
}

// Runs apply(promise) after the delay; apply finishes the promise.
template <typename Apply>
QFuture<bool> write(QObject* feature, Apply apply)
{
    QtTools::Promise<bool> promise;
    later(feature, DelayMs, [promise, apply = std::move(apply)]() mutable { apply(promise); });
    return promise.future();
}

// A command's confirmation: true after the delay, also when the feature has
// gone in the meantime.
inline QFuture<bool> confirmed()
{
    return QtTools::createTimedFuture(DelayMs, true);
}

} // namespace Answers
} // namespace EmDeviceFeatures
