#pragma once

// The whole module first: inside namespace QmlAsync the name QmlAsync means
// the class below, so the other headers must not follow it.
#include <qml-helpers/qmlasync/condition.h>
#include <qml-helpers/qmlasync/futurewrapper.h>
#include <qml-helpers/qmlasync/init.h>
#include <qml-helpers/qmlasync/qf.h>
#include <qml-helpers/qmlasync/qml.h>
#include <qml-helpers/qmlasync/qmlcondition.h>
#include <qml-helpers/qmlasync/qmlfuturewatcher.h>
#include <qml-helpers/qmlasync/qmlpromise.h>
#include <qml-helpers/qmlasync/singleton.h>

#include <QJSValue>
#include <QObject>
#include <QVariant>

#include <memory>

namespace QmlAsync {

class QmlAsyncPrivate;

// The QML singleton "QmlAsync": JavaScript handlers called when a future
// finishes, is fulfilled or is canceled, optionally bound to a condition,
// and one-shot questions about a future.
class QmlAsync : public QObject, public Internal::Singleton<QmlAsync>
{
    Q_OBJECT

public:
    struct Context;

    QmlAsync();
    ~QmlAsync() override;

    Q_INVOKABLE bool isSupportedFuture(const QVariant& value) const;
    Q_INVOKABLE void onFinished(const QVariant& future, const QVariant& context,
                                const QJSValue& handler);
    Q_INVOKABLE void onResult(const QVariant& future, const QVariant& context,
                              const QJSValue& handler);
    Q_INVOKABLE void onFulfilled(const QVariant& future, const QVariant& context,
                                 const QJSValue& handler);
    Q_INVOKABLE void onCanceled(const QVariant& future, const QVariant& context,
                                const QJSValue& handler);
    Q_INVOKABLE void forget(const QVariant& future);
    // Processes events until the future has finished.
    Q_INVOKABLE void wait(const QVariant& future);
    Q_INVOKABLE bool isRunning(const QVariant& future) const;
    Q_INVOKABLE bool isFinished(const QVariant& future) const;
    Q_INVOKABLE bool isFulfilled(const QVariant& future) const;
    Q_INVOKABLE bool isCanceled(const QVariant& future) const;
    Q_INVOKABLE QVariant resultRawOf(const QVariant& future) const;
    Q_INVOKABLE QVariant resultConvOf(const QVariant& future) const;
    Q_INVOKABLE QF::WatcherState stateOf(const QVariant& future) const;

    static void registerTypes();

private:
    enum class Kind { Finished, Fulfilled, Canceled };

    static bool isConditionCanceled(const QVariant& context);
    static bool isNull(const QVariant& value);
    static bool isCondition(const QVariant& value);
    std::shared_ptr<Context> findFutureCtx(const QVariant& future) const;
    std::shared_ptr<Context> findFutureCtx(Context* context) const;
    std::shared_ptr<Context> findOrAppendFutureCtx(const QVariant& future, bool append);
    std::shared_ptr<Context> createFutureCtx(const QVariant& future);
    void registerHandler(Kind kind, const QVariant& future, const QVariant& context,
                         const QJSValue& handler);
    void futureChanged(Context* context);
    void conditionChanged();

    std::unique_ptr<QmlAsyncPrivate> d;
};

} // namespace QmlAsync
