#pragma once

#include <qml-helpers/abstracttransformer.h>

#include <memory>

// Scales numbers: the property holds the group's value times factor,
// optionally rounded to an int in either direction. Only int, double and
// float values (or none) may pass through it.
class ScaleNum : public AbstractTransformer
{
    Q_OBJECT
    Q_PROPERTY(double factor READ factor WRITE setFactor NOTIFY factorChanged)
    Q_PROPERTY(bool roundOnRead READ roundOnRead WRITE setRoundOnRead NOTIFY roundOnReadChanged)
    Q_PROPERTY(bool roundOnWrite READ roundOnWrite WRITE setRoundOnWrite NOTIFY roundOnWriteChanged)
public:
    explicit ScaleNum(QObject* parent = nullptr);
    ~ScaleNum() override;

    QVariant readConverter(const QVariant& value) const override;
    QVariant writeConverter(const QVariant& value, const QVariant& current) const override;

    double factor() const;
    bool roundOnRead() const;
    bool roundOnWrite() const;

    static void registerTypes();

public slots:
    void setFactor(double value);
    void setRoundOnRead(bool roundOnRead);
    void setRoundOnWrite(bool roundOnWrite);

signals:
    void factorChanged(double factor);
    void roundOnReadChanged(bool roundOnRead);
    void roundOnWriteChanged(bool roundOnWrite);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
