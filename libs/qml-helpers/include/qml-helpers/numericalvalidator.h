#pragma once

#include <QValidator>
#include <QVariant>

#include <memory>

// The validator of a numeric spin box. The type of step chooses the mode: a
// double step validates decimals (their count taken from the step), any
// other type integers. Out-of-range text is clamped to the bounds and
// surplus decimals are rounded off.
//
// Constructing one sets the process's default locale to C, so that numbers
// are read and written with '.' everywhere.
class NumericalValidator : public QValidator
{
    Q_OBJECT
    Q_PROPERTY(QVariant step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(QVariant top READ top WRITE setTop NOTIFY topChanged)
    Q_PROPERTY(QVariant bottom READ bottom WRITE setBottom NOTIFY bottomChanged)
public:
    enum ValueRangeStatus { TopValue = 0, BottomValue = 1, IntermediateValue = 2 };
    Q_ENUM(ValueRangeStatus)

    explicit NumericalValidator(QObject* parent = nullptr);
    ~NumericalValidator() override;

    QVariant step() const;
    QVariant top() const;
    QVariant bottom() const;

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    Q_INVOKABLE ValueRangeStatus isValue(const QString& input) const;
    Q_INVOKABLE QString forceFixup(const QString& input) const;

    // Clamps, strips leading zeros and rounds surplus decimals; true when
    // leading zeros were stripped.
    bool validateFixup(QString& input, QChar decimalPoint) const;
    static int calculateDecimalPointPosition(double step);

    static void registerTypes();

public slots:
    void setStep(QVariant step);
    void setBottom(QVariant bottom);
    void setTop(QVariant top);

signals:
    void stepChanged(QVariant step);
    void bottomChanged(QVariant bottom);
    void topChanged(QVariant top);

protected:
    // The decimal point of the platform's input method.
    virtual QChar inputDecimalPoint() const;

private:
    void createStandartValidator();

    struct Private;
    std::unique_ptr<Private> d;
};
