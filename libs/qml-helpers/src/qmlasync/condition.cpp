/*
 * A Condition tracks either the lifetime of an object or whether a QML property equals or differs
 * from a value, and exposes isActive and isValid with change signals. The object form starts
 * active with triggerOn false, so it is met when the object is destroyed. The property form takes
 * isActive from a first comparison, sets triggerOn true and compares again on each notify signal
 * of the property. isValid becomes false once the watched object is gone, and QF then treats the
 * condition as one that can no longer be met.
 */
#include <qml-helpers/qmlasync/condition.h>

#include <QMetaObject>
#include <QQmlProperty>

namespace QmlAsync {

class ConditionPrivate
{
public:
    bool isActive = true;
    bool isValid = true;
    bool triggerOn = false;
    int comparison = QF::Equal;
    QQmlProperty property;
    QVariant value;
};

Condition::Condition(QObject* object)
    : d(std::make_unique<ConditionPrivate>())
{
    if (object)
        connect(object, &QObject::destroyed, this, &Condition::onObjectDestroyed);
}

Condition::Condition(QObject* object, const QString& propertyName, const QVariant& value,
                     QF::Comparison comparison)
    : d(std::make_unique<ConditionPrivate>())
{
    d->property = QQmlProperty(object, propertyName);
    // The comparison is rerun only when the property's notify signal fires.
    d->property.connectNotifySignal(this, SLOT(onSrcPropertyChanged()));
    d->value = value;
    d->comparison = comparison;
    d->isActive = compare();
    d->triggerOn = true;
    if (object)
        connect(object, &QObject::destroyed, this, &Condition::onPropertyObjectDestroyed);
}

Condition::~Condition() = default;

bool Condition::isActive() const
{
    return d->isActive;
}

bool Condition::isValid() const
{
    return d->isValid;
}

bool Condition::triggerOn() const
{
    return d->triggerOn;
}

void Condition::setIsActive(bool value)
{
    if (d->isActive == value)
        return;
    d->isActive = value;
    Q_EMIT isActiveChanged(value);
}

void Condition::setIsValid(bool value)
{
    if (d->isValid == value)
        return;
    d->isValid = value;
    Q_EMIT isValidChanged(value);
}

bool Condition::compare() const
{
    // A property that is invalid or has been reset reads as an invalid QVariant, so Equal then
    // holds only against an invalid value.
    const QVariant current = d->property.isValid() ? d->property.read() : QVariant();
    switch (d->comparison) {
    case QF::Equal:
        return current == d->value;
    case QF::NotEqual:
        return current != d->value;
    }
    return false;
}

void Condition::onSrcPropertyChanged()
{
    setIsActive(compare());
}

void Condition::onObjectDestroyed()
{
    // Going inactive is what meets an object condition, because its triggerOn is false.
    setIsActive(false);
    // Whoever reacts to the object's end still finds the condition valid, so
    // a future waiting for that end is fulfilled rather than canceled.
    QMetaObject::invokeMethod(
        this, [this]() { setIsValid(false); }, Qt::QueuedConnection);
}

void Condition::onPropertyObjectDestroyed()
{
    // The property is reset so that compare no longer reads from the destroyed object.
    d->property = QQmlProperty();
    setIsValid(false);
}

void Condition::registerTypes()
{
    // The guard stops a second registration, since Init::isCondition calls this on every check.
    if (!QMetaType::isRegistered(QMetaType::type("QmlAsync::ConditionPtr")))
        qRegisterMetaType<ConditionPtr>("QmlAsync::ConditionPtr");
}

} // namespace QmlAsync

// Compiled here, apart from the module's other classes: inside namespace
// QmlAsync the name QmlAsync means the script helper class.
#include "moc_condition.cpp"
