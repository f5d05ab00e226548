/*
 * Completes a QFuture of QVariant from QML property writes. The future starts on construction.
 * Setting fulfil, setting cancel or setting a non-null result finishes it, and the first of these
 * wins because later writes find it finished and report nothing. A promise destroyed before that
 * cancels and finishes its future, so the future always ends finished.
 */
#include <qml-helpers/qmlasync/qmlpromise.h>

#include <QFutureInterface>
#include <QtQml>

namespace QmlAsync {

class QmlPromisePrivate
{
public:
    bool fulfil = false;
    bool cancel = false;
    QVariant result;
    QFutureInterface<QVariant> future;
};

QmlPromise::QmlPromise(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<QmlPromisePrivate>())
{
    d->future.reportStarted();
}

QmlPromise::~QmlPromise()
{
    if (d->future.isFinished())
        return;
    d->future.reportCanceled();
    d->future.reportFinished();
}

bool QmlPromise::fulfil() const
{
    return d->fulfil;
}

bool QmlPromise::cancel() const
{
    return d->cancel;
}

QVariant QmlPromise::result() const
{
    return d->result;
}

QFuture<QVariant> QmlPromise::future() const
{
    return d->future.future();
}

void QmlPromise::setFulfil(bool value)
{
    if (d->fulfil == value)
        return;
    d->fulfil = value;
    // Fulfilling without a result reports a null-pointer variant as the result; a result set later
    // only updates the property.
    if (value && !d->future.isFinished()) {
        d->result = QVariant::fromValue(nullptr);
        d->future.reportResult(d->result);
        d->future.reportFinished();
        Q_EMIT resultChanged(d->result);
    }
    Q_EMIT fulfilChanged(d->fulfil);
}

void QmlPromise::setCancel(bool value)
{
    if (d->cancel == value)
        return;
    d->cancel = value;
    if (value && !d->future.isFinished()) {
        d->future.reportCanceled();
        d->future.reportFinished();
    }
    Q_EMIT cancelChanged(d->cancel);
}

void QmlPromise::setResult(const QVariant& value)
{
    if (value == d->result)
        return;
    d->result = value;
    // An empty or null value only updates the property and leaves the future running.
    if (d->result.isValid() && !d->result.isNull() && !d->future.isFinished()) {
        d->future.reportResult(d->result);
        d->future.reportFinished();
    }
    Q_EMIT resultChanged(d->result);
}

void QmlPromise::registerTypes()
{
    static const int id = qmlRegisterType<QmlPromise>("QmlAsync", 1, 0, "QmlPromise");
    Q_UNUSED(id)
}

} // namespace QmlAsync

// Compiled here, apart from the module's other classes: inside namespace
// QmlAsync the name QmlAsync means the script helper class.
#include "moc_qmlpromise.cpp"
