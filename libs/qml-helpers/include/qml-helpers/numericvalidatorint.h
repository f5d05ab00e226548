#pragma once

#include <QIntValidator>

// An int validator that never leaves an out-of-range number in the field:
// it clamps to the nearer bound at once and strips leading zeros. Its fixup
// turns an empty field or a lone minus sign into the in-range value nearest
// to zero.
class NumericValidatorInt : public QIntValidator
{
    Q_OBJECT
public:
    explicit NumericValidatorInt(QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

    static void registerTypes();
};
