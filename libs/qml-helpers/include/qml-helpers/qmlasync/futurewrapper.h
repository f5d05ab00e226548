#pragma once

#include <qml-helpers/qmlasync/futuremetatypes.h>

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

private:
    void onStateChanged();

    int m_state = 0;
};

namespace Internal {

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

template <typename T>
class FutureWrapperT : public FutureWrapper
{
public:
    using Converter = std::function<QVariant(const T&)>;

    FutureWrapperT(const QVariant& value, Converter converter)
        : m_future(value.value<QFuture<T>>())
        , m_converter(std::move(converter))
        , m_watcher(std::make_shared<QFutureWatcher<T>>())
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
    QVariant resultRaw() const override
    {
        return Internal::firstResult<T>(m_future,
                                        [](const T& result) { return toVariant(result); });
    }
    QVariant resultConverted() const override
    {
        if (!m_converter)
            return {};
        return Internal::firstResult<T>(m_future, m_converter);
    }
    std::shared_ptr<QFutureWatcherBase> getWatcher() const override { return m_watcher; }
    void waitForFinished() override { m_future.waitForFinished(); }

private:
    static QVariant toVariant(const T& result)
    {
        if constexpr (std::is_same_v<T, QVariant>)
            return result;
        else
            return QVariant::fromValue(result);
    }

    QFuture<T> m_future;
    Converter m_converter;
    std::shared_ptr<QFutureWatcher<T>> m_watcher;
};

// A future without a result: both results are a null QVariant, whatever the
// state.
template <>
class FutureWrapperT<void> : public FutureWrapper
{
public:
    explicit FutureWrapperT(const QVariant& value)
        : m_future(value.value<QFuture<void>>())
        , m_watcher(std::make_shared<QFutureWatcher<void>>())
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
    QVariant resultRaw() const override { return QVariant::fromValue(nullptr); }
    QVariant resultConverted() const override { return QVariant::fromValue(nullptr); }
    std::shared_ptr<QFutureWatcherBase> getWatcher() const override { return m_watcher; }
    void waitForFinished() override { m_future.waitForFinished(); }

private:
    QFuture<void> m_future;
    std::shared_ptr<QFutureWatcher<void>> m_watcher;
};

} // namespace QmlAsync
