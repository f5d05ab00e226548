/*
 * Restricts a text field to integers in the inherited bottom..top range, and clamps out-of-range
 * entries to the nearest bound instead of rejecting them. validate rejects every character except
 * digits and a leading minus, and the minus is allowed only when negatives are in range. It treats
 * an empty field or a lone minus as still being typed, and strips leading zeros. fixup turns an
 * empty field or a lone minus into a number inside the range.
 */
#include <qml-helpers/numericvalidatorint.h>

#include <QtQml>

NumericValidatorInt::NumericValidatorInt(QObject* parent)
    : QIntValidator(parent)
{
}

QValidator::State NumericValidatorInt::validate(QString& input, int& pos) const
{
    Q_UNUSED(pos)
    if (input.isEmpty())
        return Intermediate;
    const QLatin1Char minus('-');
    if (input == minus && bottom() < 0)
        return Intermediate;
    for (int i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c.isDigit())
            continue;
        if (c == minus && i == 0 && bottom() < 0)
            continue;
        return Invalid;
    }
    // start skips a leading minus and zeros counts the zeros after it, so "-007" gives start 1 and
    // zeros 2.
    const int start = input.startsWith(minus) ? 1 : 0;
    int zeros = 0;
    while (start + zeros < input.size() && input.at(start + zeros) == QLatin1Char('0'))
        ++zeros;
    const bool zerosOnly = start + zeros == input.size();

    bool ok = false;
    const int value = input.toInt(&ok, 10);
    // Plain digits that do not convert are beyond 32 bits, thus beyond the
    // bound on their side; they must not stay in the field as 0.
    bool overflow = false;
    if (!ok && start < input.size()) {
        overflow = true;
        for (int i = start; i < input.size() && overflow; ++i)
            overflow = input.at(i) >= QLatin1Char('0') && input.at(i) <= QLatin1Char('9');
    }
    // A negative overflow such as "-99999999999", or any value below bottom, snaps to bottom.
    if ((overflow && start == 1) || (!overflow && value < bottom())) {
        input = QString::number(bottom());
        return Acceptable;
    }
    if (overflow || value > top()) {
        input = QString::number(top());
        return Acceptable;
    }
    // Leading zeros go, but an all-zero run keeps one: "000" becomes "0" and "-05" becomes "-5".
    if (input.size() >= 2 && zeros > 0)
        input.remove(start, zerosOnly ? zeros - 1 : zeros);
    return Acceptable;
}

void NumericValidatorInt::fixup(QString& input) const
{
    // Picks the in-range value nearest zero: bottom when the whole range is positive, top when it
    // is negative, otherwise 0.
    if (input.isEmpty() || input == QLatin1String("-")) {
        if (bottom() > 0)
            input = QString::number(bottom());
        else if (top() < 0)
            input = QString::number(top());
        else
            input = QStringLiteral("0");
        return;
    }
    QIntValidator::fixup(input);
}

void NumericValidatorInt::registerTypes()
{
    qmlRegisterType<NumericValidatorInt>("QtTools", 1, 0, "NumericValidatorInt");
}
