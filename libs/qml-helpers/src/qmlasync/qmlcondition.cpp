/*
 * Exposes a shared condition to QML, forwarding its active and valid flags, with both reading
 * false while no condition is set. setCondition moves the forwarding connections to the new
 * condition. Afterwards it emits a flag's change signal only if that flag's value differs from
 * before.
 */
#include <qml-helpers/qmlasync/qmlcondition.h>

#include <QtQml>

namespace QmlAsync {

QmlCondition::QmlCondition(QObject* parent)
    : QObject(parent)
{
}

QmlCondition::~QmlCondition() = default;

ConditionPtr QmlCondition::condition() const
{
    return m_condition;
}

void QmlCondition::setCondition(const ConditionPtr& newCondition)
{
    if (newCondition == m_condition)
        return;
    // The flags are read before the swap so signals fire only for real changes; swapping one
    // active condition for another emits no isActiveChanged.
    const bool wasActive = isActive();
    const bool wasValid = isValid();
    if (m_condition)
        disconnect(m_condition.get(), nullptr, this, nullptr);

    m_condition = newCondition;
    Q_EMIT conditionChanged(m_condition);

    if (m_condition) {
        connect(m_condition.get(), &Condition::isActiveChanged, this,
                &QmlCondition::isActiveChanged);
        connect(m_condition.get(), &Condition::isValidChanged, this, &QmlCondition::isValidChanged);
    }
    if (isActive() != wasActive)
        Q_EMIT isActiveChanged(isActive());
    if (isValid() != wasValid)
        Q_EMIT isValidChanged(isValid());
}

bool QmlCondition::isActive() const
{
    return m_condition && m_condition->isActive();
}

bool QmlCondition::isValid() const
{
    return m_condition && m_condition->isValid();
}

bool QmlCondition::triggerOn() const
{
    return m_condition && m_condition->triggerOn();
}

void QmlCondition::registerTypes()
{
    static const int id = qmlRegisterType<QmlCondition>("QmlAsync", 1, 0, "QmlCondition");
    Q_UNUSED(id)
}

} // namespace QmlAsync

// Compiled here, apart from the module's other classes: inside namespace
// QmlAsync the name QmlAsync means the script helper class.
#include "moc_qmlcondition.cpp"
