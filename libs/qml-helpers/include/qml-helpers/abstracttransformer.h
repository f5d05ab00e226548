#pragma once

#include <QObject>
#include <QVariant>

// Converts between a bound property's value and the value of its binding
// group. A transformer announces a change of its own parameters with the
// before/after pair, so that an endpoint can keep the group's value while
// the property is rescaled.
class AbstractTransformer : public QObject
{
    Q_OBJECT
public:
    explicit AbstractTransformer(QObject* parent = nullptr);
    ~AbstractTransformer() override;

    // From the property's value to the group's value.
    virtual QVariant readConverter(const QVariant& value) const = 0;
    // From the group's value to the property's value; current is the
    // property's present raw value.
    virtual QVariant writeConverter(const QVariant& value, const QVariant& current) const = 0;

    static void registerTypes();

signals:
    void beforeTransformerUpdated();
    void afterTransformerUpdated();
};
