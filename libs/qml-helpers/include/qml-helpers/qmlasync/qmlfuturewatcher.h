/*
 * Declares a QObject that holds one future in a QVariant, set through setFuture, and shows its
 * state, raw and converted result and finished, canceled and fulfilled flags as notifying
 * properties. Besides a change signal per property it has one signal per stage: uninitialized,
 * initialized, started, paused, finished, fulfilled and canceled. The state property reads as a
 * plain int, while stateChanged carries QF::WatcherState, so its values are those of that enum.
 */
#pragma once

#include <qml-helpers/qmlasync/qf.h>

#include <QObject>
#include <QVariant>

#include <memory>

namespace QmlAsync {

class QmlFutureWatcherPrivate;

// The QML type "QmlFutureWatcher": follows one future through properties and
// signals. It never changes the future it watches.
class QmlFutureWatcher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant future READ future WRITE setFuture NOTIFY futureChanged)
    Q_PROPERTY(int state READ state NOTIFY stateChanged)
    Q_PROPERTY(QVariant result READ result NOTIFY resultChanged)
    Q_PROPERTY(QVariant resultConverted READ resultConverted NOTIFY resultConvertedChanged)
    Q_PROPERTY(bool isFinished READ isFinished NOTIFY isFinishedChanged)
    Q_PROPERTY(bool isCanceled READ isCanceled NOTIFY isCanceledChanged)
    Q_PROPERTY(bool isFulfilled READ isFulfilled NOTIFY isFulfilledChanged)

public:
    explicit QmlFutureWatcher(QObject* parent = nullptr);
    ~QmlFutureWatcher() override;

    QVariant future() const;
    int state() const;
    QVariant result() const;
    QVariant resultConverted() const;
    bool isFinished() const;
    bool isCanceled() const;
    bool isFulfilled() const;

    static void registerTypes();

public Q_SLOTS:
    void setFuture(const QVariant& value);
    // A public slot like setFuture, so it can also be reached by name through the meta-object and
    // by queued connections.
    void setFutureImpl(const QVariant& value);

Q_SIGNALS:
    void uninitialized();
    void initialized();
    void started();
    void paused();
    void finished(bool isFulfilled, QVariant result, QVariant resultConverted);
    void fulfilled(QVariant result, QVariant resultConverted);
    void canceled();
    void futureChanged(QVariant future);
    void stateChanged(QF::WatcherState state);
    void resultChanged(QVariant result);
    void resultConvertedChanged(QVariant resultConverted);
    void isFinishedChanged(bool isFinished);
    void isCanceledChanged(bool isCanceled);
    void isFulfilledChanged(bool isFulfilled);

private:
    void onFutureStateChanged();
    void fulfilledSequence();
    void canceledSequence();
    // The signals of Running or Paused reached.
    void progressSequence(int state);

    // Private state behind every getter, kept out of the header.
    std::unique_ptr<QmlFutureWatcherPrivate> d;
};

} // namespace QmlAsync
