/*
 * FutureWrapper gives futures of any result type one common interface: state queries, a wait that
 * blocks, and a stateChanged signal driven by the watcher passed to follow. getState reduces the
 * future's flags to one QF state, and stateChanged fires only when that value changes.
 */
#include <qml-helpers/qmlasync/futurewrapper.h>
#include <qml-helpers/qmlasync/qf.h>

#include <QEventLoop>

namespace QmlAsync {

FutureWrapper::FutureWrapper() = default;

FutureWrapper::~FutureWrapper() = default;

bool FutureWrapper::isFulfilled() const
{
    return isFinished() && !isCanceled();
}

// Finished is checked before paused, and paused before started.
int FutureWrapper::getState() const
{
    if (isFinished())
        return isCanceled() ? QF::FinishedCanceled : QF::FinishedFulfilled;
    if (isPaused())
        return QF::Paused;
    return isStarted() ? QF::Running : QF::Pending;
}

void FutureWrapper::waitEL()
{
    if (isFinished())
        return;
    // Runs a local event loop instead of blocking the thread, so the signals that finish the
    // future are still delivered. It returns once a stateChanged reports a finished state.
    QEventLoop loop;
    connect(this, &FutureWrapper::stateChanged, &loop, [this, &loop]() {
        if (isFinished())
            loop.quit();
    });
    loop.exec();
}

void FutureWrapper::follow(QFutureWatcherBase* watcher)
{
    connect(watcher, &QFutureWatcherBase::started, this, &FutureWrapper::onStateChanged);
    connect(watcher, &QFutureWatcherBase::finished, this, &FutureWrapper::onStateChanged);
    connect(watcher, &QFutureWatcherBase::paused, this, &FutureWrapper::onStateChanged);
    connect(watcher, &QFutureWatcherBase::resumed, this, &FutureWrapper::onStateChanged);
}

void FutureWrapper::onStateChanged()
{
    const int state = getState();
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged();
}

} // namespace QmlAsync

// Compiled here, apart from the module's other classes: inside namespace
// QmlAsync the name QmlAsync means the script helper class.
#include "moc_futurewrapper.cpp"
