#pragma once

#include <qml-helpers/qmlasync/futuremetatypes.h>

#include <QFuture>
#include <QObject>
#include <QVariant>

#include <memory>

namespace QmlAsync {

class QmlPromisePrivate;

// The QML type "QmlPromise": a future of QML's own, fulfilled by setting
// result or fulfil, canceled by setting cancel or by the promise's end.
class QmlPromise : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool fulfil READ fulfil WRITE setFulfil NOTIFY fulfilChanged)
    Q_PROPERTY(bool cancel READ cancel WRITE setCancel NOTIFY cancelChanged)
    Q_PROPERTY(QVariant result READ result WRITE setResult NOTIFY resultChanged)
    Q_PROPERTY(QFuture<QVariant> future READ future CONSTANT)

public:
    explicit QmlPromise(QObject* parent = nullptr);
    // A future still unfinished ends canceled: nobody can finish it any more.
    ~QmlPromise() override;

    bool fulfil() const;
    bool cancel() const;
    QVariant result() const;
    QFuture<QVariant> future() const;

    void setFulfil(bool value);
    void setCancel(bool value);
    void setResult(const QVariant& value);

    static void registerTypes();

Q_SIGNALS:
    void fulfilChanged(bool fulfil);
    void cancelChanged(bool cancel);
    void resultChanged(QVariant result);

private:
    std::unique_ptr<QmlPromisePrivate> d;
};

} // namespace QmlAsync
