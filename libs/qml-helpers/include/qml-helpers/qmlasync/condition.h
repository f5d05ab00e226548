#pragma once

#include <qml-helpers/qmlasync/qf.h>

#include <QObject>
#include <QVariant>

#include <memory>

namespace QmlAsync {

class ConditionPrivate;

// An observable truth about one QObject: that it still exists (an object
// condition), or that one of its properties equals, or differs from, a value
// (a property condition). It is met while isActive equals triggerOn, and dead
// once isValid is false.
class Condition : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isActive READ isActive NOTIFY isActiveChanged)
    Q_PROPERTY(bool isValid READ isValid WRITE setIsValid NOTIFY isValidChanged)
    Q_PROPERTY(bool triggerOn READ triggerOn CONSTANT)

public:
    explicit Condition(QObject* object);
    Condition(QObject* object, const QString& propertyName, const QVariant& value,
              QF::Comparison comparison);
    ~Condition() override;

    bool isActive() const;
    bool isValid() const;
    bool triggerOn() const;
    void setIsValid(bool value);

    // Whether the watched property, read now, passes the comparison.
    bool compare() const;

    static void registerTypes();

public Q_SLOTS:
    void setIsActive(bool value);

Q_SIGNALS:
    void isActiveChanged(bool isActive);
    void isValidChanged(bool isValid);

private Q_SLOTS:
    void onSrcPropertyChanged();

private:
    void onObjectDestroyed();
    void onPropertyObjectDestroyed();

    std::unique_ptr<ConditionPrivate> d;
};

using ConditionPtr = std::shared_ptr<Condition>;

} // namespace QmlAsync

Q_DECLARE_METATYPE(QmlAsync::ConditionPtr)
