#pragma once

#include <qml-helpers/qmlasync/futuremetatypes.h>

#include <QEvent>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>

namespace QmlAsync {

// One QObject face for a QFuture of any supported result type: its flags,
// its state as a QF::WatcherState value, a signal for every visible state
// change (always from the event loop) and its result as a QVariant.
class FutureWrapper : public QObject
{
    Q_OBJECT

public:
    FutureWrapper();
    ~FutureWrapper() override;

    virtual bool isStarted() const = 0;
    virtual bool isRunning() const = 0;
    virtual bool isPaused() const = 0;
    virtual bool isFinished() const = 0;
    virtual bool isCanceled() const = 0;
    virtual bool isFulfilled() const;
    virtual QVariant getFuture() const = 0;
    // The first result, or an invalid QVariant while the future runs, when it
    // was canceled or when it finished without a result: reading never waits.
    virtual QVariant resultRaw() const = 0;
    virtual QVariant resultConverted() const = 0;
    virtual std::shared_ptr<QFutureWatcherBase> getWatcher() const = 0;
    // Blocks the calling thread until the future has finished.
    virtual void waitForFinished() = 0;

    // A QF::WatcherState value read from the future now: Pending, Running,
    // Paused, FinishedFulfilled or FinishedCanceled.
    int getState() const;
    // Runs a local event loop until the future has finished.
    void waitEL();

Q_SIGNALS:
    void stateChanged();

protected:
    // Follows the watcher's state callouts.
    void follow(QFutureWatcherBase* watcher);
    void onStateChanged();

private:
    int m_state = 0;
};

namespace Internal {

// A QFutureWatcher holds back its callouts while its future is paused, the
// pause itself included, until the future resumes (and leaks them when it
// goes first). The wrapper reads the state from the future itself, so a
// callout that arrives during a pause is taken as a cue to read it at once:
// the pause, and an end reached meanwhile, are seen when they happen. The
// watcher's own signals skip such callouts.
template <typename T>
class StateWatcher : public QFutureWatcher<T>
{
public:
    explicit StateWatcher(std::function<void()> onPausedCallOut)
        : m_onHeld(std::move(onPausedCallOut))
    {
    }

    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::FutureCallOut && this->isPaused()) {
            m_onHeld();
            return true;
        }
        return QFutureWatcher<T>::event(event);
    }

private:
    std::function<void()> m_onHeld;
};

template <typename T>
QVariant firstResult(const QFuture<T>& future, const std::function<QVariant(const T&)>& convert)
{
    // A running future is never waited for: futures of this program finish
    // on the thread that would be waiting.
    if (!future.isFinished() || future.isCanceled() || !future.isResultReadyAt(0))
        return {};
    return convert(future.resultAt(0));
}

} // namespace Internal

namespace Internal {

// What every wrapper answers from the future alone: its flags, the future
// itself and the watcher that follows it.
template <typename T>
class FutureWrapperBase : public FutureWrapper
{
public:
    explicit FutureWrapperBase(const QVariant& value)
        : m_future(value.value<QFuture<T>>())
        , m_watcher(std::make_shared<StateWatcher<T>>([this]() { onStateChanged(); }))
    {
        follow(m_watcher.get());
        m_watcher->setFuture(m_future);
    }

    bool isStarted() const override { return m_future.isStarted(); }
    bool isRunning() const override { return m_future.isRunning(); }
    bool isPaused() const override { return m_future.isPaused(); }
    bool isFinished() const override { return m_future.isFinished(); }
    bool isCanceled() const override { return m_future.isCanceled(); }
    QVariant getFuture() const override { return QVariant::fromValue(m_future); }
    std::shared_ptr<QFutureWatcherBase> getWatcher() const override { return m_watcher; }
    void waitForFinished() override { m_future.waitForFinished(); }

protected:
    const QFuture<T>& future() const { return m_future; }

private:
    QFuture<T> m_future;
    std::shared_ptr<QFutureWatcher<T>> m_watcher;
};

} // namespace Internal

template <typename T>
class FutureWrapperT : public Internal::FutureWrapperBase<T>
{
public:
    using Converter = std::function<QVariant(const T&)>;

    FutureWrapperT(const QVariant& value, Converter converter)
        : Internal::FutureWrapperBase<T>(value)
        , m_converter(std::move(converter))
    {
    }

    QVariant resultRaw() const override
    {
        return Internal::firstResult<T>(this->future(),
                                        [](const T& result) { return toVariant(result); });
    }
    QVariant resultConverted() const override
    {
        if (!m_converter)
            return {};
        return Internal::firstResult<T>(this->future(), m_converter);
    }

private:
    static QVariant toVariant(const T& result)
    {
        if constexpr (std::is_same_v<T, QVariant>)
            return result;
        else
            return QVariant::fromValue(result);
    }

    Converter m_converter;
};

// A future without a result: both results are a null QVariant, whatever the
// state.
template <>
class FutureWrapperT<void> : public Internal::FutureWrapperBase<void>
{
public:
    explicit FutureWrapperT(const QVariant& value)
        : Internal::FutureWrapperBase<void>(value)
    {
    }

    QVariant resultRaw() const override { return QVariant::fromValue(nullptr); }
    QVariant resultConverted() const override { return QVariant::fromValue(nullptr); }
};

} // namespace QmlAsync
