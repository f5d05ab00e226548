#pragma once

#include <qml-helpers/qmlasync/futuremetatypes.h>
#include <qml-helpers/qmlasync/singleton.h>

#include <QObject>
#include <QVariant>

#include <memory>

namespace QmlAsync {

class QFPrivate;

// The QML singleton "QF": conditions on QML objects, and futures made from
// conditions, other futures, timers or combinations of them. Every future it
// makes is a QFuture<QVariant>; those still pending when it goes end canceled.
class QF : public QObject, public Internal::Singleton<QF>
{
    Q_OBJECT

public:
    enum WatcherState {
        Uninitialized = 0,
        Pending = 1,
        Running = 2,
        Paused = 3,
        Finished = 4,
        FinishedFulfilled = 5,
        FinishedCanceled = 6,
    };
    Q_ENUM(WatcherState)

    enum Comparison {
        Equal = 0,
        NotEqual = 1,
    };
    Q_ENUM(Comparison)

    enum CombineTrigger {
        Any = 0,
        All = 1,
    };
    Q_ENUM(CombineTrigger)

    struct FutureCtx;
    struct TimedFutureCtx;
    struct CombineCtx;

    QF();
    ~QF() override;

    Q_INVOKABLE QVariant conditionObj(QObject* object);
    Q_INVOKABLE QVariant conditionProp(QObject* object, const QString& propertyName,
                                       const QVariant& value, QF::Comparison comparison);
    Q_INVOKABLE QVariant createFuture(const QVariant& fulfilTrigger, const QVariant& cancelTrigger);
    Q_INVOKABLE QVariant createTimedFuture(const QVariant& result, int time);
    Q_INVOKABLE QVariant createTimedCanceledFuture(int time);
    Q_INVOKABLE QVariant combine(QF::CombineTrigger trigger, const QVariant& context,
                                 const QVariant& sources);

    static bool isCondition(const QVariant& value);
    static bool isFuture(const QVariant& value);
    static bool isNull(const QVariant& value);
    // A dead condition, a canceled future, or anything else.
    static bool isCanceled(const QVariant& value);
    // A triggered condition, a fulfilled future, or anything else.
    static bool isFulfilled(const QVariant& value);

    static void registerTypes();

private:
    void recheckFulfilCond(FutureCtx* ctx);
    void recheckCancelCond(FutureCtx* ctx);
    void recheckFutureCond(FutureCtx* ctx);
    void recheckFutureCancelCond(FutureCtx* ctx);
    void finishTimedFuture(TimedFutureCtx* ctx);
    void recheckCombineCtx(CombineCtx* ctx);

    friend struct CombineCtx;
    std::unique_ptr<QFPrivate> d;
};

} // namespace QmlAsync
