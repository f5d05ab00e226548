/*
 * Declares a QObject that holds one ConditionPtr and shows it to QML as a writable condition
 * property with read-only isActive, isValid and triggerOn beside it. The first three each announce
 * changes through their own signal, while triggerOn is declared CONSTANT, so QML reads it once and
 * never expects it to change.
 */
#pragma once

#include <qml-helpers/qmlasync/condition.h>

#include <QObject>

namespace QmlAsync {

// The QML type "QmlCondition": a condition's state as bindable properties.
class QmlCondition : public QObject
{
    Q_OBJECT
    Q_PROPERTY(
        QmlAsync::ConditionPtr condition READ condition WRITE setCondition NOTIFY conditionChanged)
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isValid READ isValid NOTIFY isValidChanged)
    Q_PROPERTY(bool triggerOn READ triggerOn CONSTANT)

public:
    explicit QmlCondition(QObject* parent = nullptr);
    ~QmlCondition() override;

    QmlAsync::ConditionPtr condition() const;
    void setCondition(const QmlAsync::ConditionPtr& newCondition);

    bool isActive() const;
    bool isValid() const;
    bool triggerOn() const;

    static void registerTypes();

Q_SIGNALS:
    void conditionChanged(QmlAsync::ConditionPtr newCondition);
    void isActiveChanged(bool isActive);
    void isValidChanged(bool isValid);

private:
    ConditionPtr m_condition;
};

} // namespace QmlAsync
