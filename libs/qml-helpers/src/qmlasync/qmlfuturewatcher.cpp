/*
 * Mirrors one future to QML as cached properties and lifecycle signals. setFuture gets a wrapper
 * from Init, copies its current state and at once replays the matching pending, progress,
 * fulfilled or canceled signals. Later changes arrive through a queued connection to
 * onFutureStateChanged. Property reads only return the cached copies. A null value resets
 * everything to Uninitialized and emits every change signal.
 */
#include <qml-helpers/qmlasync/init.h>
#include <qml-helpers/qmlasync/qmlfuturewatcher.h>

#include <QtQml>

namespace QmlAsync {

class QmlFutureWatcherPrivate
{
public:
    std::shared_ptr<FutureWrapper> wrapper;
    QVariant future;
    // Kept as an int because the wrapper reports plain integers, compared against the QF values.
    int state = QF::Uninitialized;
    QVariant result;
    QVariant resultConverted;
    bool isFinished = false;
    bool isCanceled = false;
    bool isFulfilled = false;
};

QmlFutureWatcher::QmlFutureWatcher(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<QmlFutureWatcherPrivate>())
{
}

QmlFutureWatcher::~QmlFutureWatcher() = default;

QVariant QmlFutureWatcher::future() const
{
    return d->future;
}

int QmlFutureWatcher::state() const
{
    return d->state;
}

QVariant QmlFutureWatcher::result() const
{
    return d->result;
}

QVariant QmlFutureWatcher::resultConverted() const
{
    return d->resultConverted;
}

bool QmlFutureWatcher::isFinished() const
{
    return d->isFinished;
}

bool QmlFutureWatcher::isCanceled() const
{
    return d->isCanceled;
}

bool QmlFutureWatcher::isFulfilled() const
{
    return d->isFulfilled;
}

// Switching from a set future to another passes through a full reset, so QML sees the
// uninitialized signals before the new state. The same value again is ignored, and so is a null
// value while already uninitialized.
void QmlFutureWatcher::setFuture(const QVariant& value)
{
    if (value == d->future)
        return;
    if (d->state != QF::Uninitialized) {
        setFutureImpl(QVariant());
        setFutureImpl(value);
        return;
    }
    if (!Init::isNull(value))
        setFutureImpl(value);
}

// A null value clears every field and emits every change signal, even for values already empty. A
// value for which no wrapper is made leaves the watcher as it was, which after setFuture's reset
// means uninitialized.
void QmlFutureWatcher::setFutureImpl(const QVariant& value)
{
    if (Init::isNull(value)) {
        d->wrapper.reset();
        d->state = QF::Uninitialized;
        d->future = QVariant();
        d->result = QVariant();
        d->resultConverted = QVariant();
        d->isFinished = false;
        d->isCanceled = false;
        d->isFulfilled = false;
        Q_EMIT stateChanged(QF::Uninitialized);
        Q_EMIT futureChanged(d->future);
        Q_EMIT resultChanged(d->result);
        Q_EMIT resultConvertedChanged(d->resultConverted);
        Q_EMIT isFinishedChanged(false);
        Q_EMIT isCanceledChanged(false);
        Q_EMIT isFulfilledChanged(false);
        Q_EMIT uninitialized();
        return;
    }

    const Init* init = Init::instance();
    auto wrapper = init ? init->createFutureWrapper(value) : nullptr;
    if (!wrapper)
        return;

    d->future = value;
    d->wrapper = std::move(wrapper);
    d->state = d->wrapper->getState();
    d->result = QVariant();
    d->resultConverted = QVariant();
    // Queued, so each change is handled later through the event loop; onFutureStateChanged rereads
    // the wrapper's state at that point.
    connect(d->wrapper.get(), &FutureWrapper::stateChanged, this,
            &QmlFutureWatcher::onFutureStateChanged, Qt::QueuedConnection);

    Q_EMIT initialized();
    // The outcome signals for the current state come first; every property change signal below
    // then fires whether or not its value changed.
    switch (d->state) {
    case QF::Pending:
        Q_EMIT stateChanged(QF::Pending);
        break;
    case QF::Running:
    case QF::Paused:
        progressSequence(d->state);
        break;
    case QF::FinishedFulfilled:
        fulfilledSequence();
        break;
    case QF::FinishedCanceled:
        canceledSequence();
        break;
    default:
        break;
    }
    Q_EMIT futureChanged(d->future);
    Q_EMIT resultChanged(d->result);
    Q_EMIT resultConvertedChanged(d->resultConverted);
    Q_EMIT isFinishedChanged(d->isFinished);
    Q_EMIT isCanceledChanged(d->isCanceled);
    Q_EMIT isFulfilledChanged(d->isFulfilled);
}

// Passes through Finished before FinishedFulfilled, so a stateChanged listener sees both values in
// turn, with finished(true, ...) between them.
void QmlFutureWatcher::fulfilledSequence()
{
    d->result = d->wrapper->resultRaw();
    d->resultConverted = d->wrapper->resultConverted();
    d->isFinished = true;
    d->isFulfilled = true;
    d->state = QF::Finished;
    Q_EMIT stateChanged(QF::Finished);
    Q_EMIT finished(true, d->result, d->resultConverted);
    d->state = QF::FinishedFulfilled;
    Q_EMIT stateChanged(QF::FinishedFulfilled);
    Q_EMIT fulfilled(d->result, d->resultConverted);
}

// The same two steps with finished(false) and empty results; the cached results are not touched.
void QmlFutureWatcher::canceledSequence()
{
    d->isFinished = true;
    d->isCanceled = true;
    d->state = QF::Finished;
    Q_EMIT stateChanged(QF::Finished);
    Q_EMIT finished(false, QVariant(), QVariant());
    d->state = QF::FinishedCanceled;
    Q_EMIT stateChanged(QF::FinishedCanceled);
    Q_EMIT canceled();
}

void QmlFutureWatcher::progressSequence(int state)
{
    Q_EMIT stateChanged(QF::WatcherState(state));
    if (state == QF::Running)
        Q_EMIT started();
    else
        Q_EMIT paused();
}

void QmlFutureWatcher::onFutureStateChanged()
{
    if (!d->wrapper)
        return;
    const int state = d->wrapper->getState();
    // Repeated or stale signals are dropped when the state read back equals the cached one.
    if (state == d->state)
        return;
    d->state = state;
    switch (state) {
    case QF::Running:
    case QF::Paused:
        progressSequence(d->state);
        break;
    // Only the properties this outcome changes get change signals here, unlike setFutureImpl,
    // which emits them all.
    case QF::FinishedFulfilled:
        fulfilledSequence();
        Q_EMIT resultChanged(d->result);
        Q_EMIT resultConvertedChanged(d->resultConverted);
        Q_EMIT isFinishedChanged(true);
        Q_EMIT isFulfilledChanged(true);
        break;
    case QF::FinishedCanceled:
        canceledSequence();
        Q_EMIT isFinishedChanged(true);
        Q_EMIT isCanceledChanged(true);
        break;
    default:
        break;
    }
}

void QmlFutureWatcher::registerTypes()
{
    static const int id = qmlRegisterType<QmlFutureWatcher>("QmlAsync", 1, 0, "QmlFutureWatcher");
    Q_UNUSED(id)
}

} // namespace QmlAsync

// Alone in this unit: beside the class QmlAsync::QmlAsync, the generated
// code's qualified names would not resolve.
#include "moc_qmlfuturewatcher.cpp"
