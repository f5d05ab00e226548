/*
 * Validates numeric text typed in QML against bottom, top and step, each held as a variant. Once
 * all three are set, a step of type double builds a QDoubleValidator whose decimal count comes
 * from the step's fraction digits; any other step builds a QIntValidator. validate() first
 * normalises the text and then asks that standard validator. Normalising turns a comma into a
 * point, and validateFixup strips leading zeros, clamps to the bounds and cuts extra decimals.
 * fixup, forceFixup and isValue reuse the same steps, and rounding is done on the digit text
 * rather than through doubles.
 */
#include <qml-helpers/numericalvalidator.h>

#include <QDoubleValidator>
#include <QGuiApplication>
#include <QInputMethod>
#include <QIntValidator>
#include <QLocale>
#include <QtQml>

#include <cmath>

namespace {

bool isAsciiDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Adds one to a decimal digit text; true when the carry runs out of it.
bool incrementDigits(QString& digits)
{
    // For example, '129' becomes '130' and returns false, while '99' becomes '00' and returns
    // true, leaving the caller to prepend a 1.
    for (int i = digits.size() - 1; i >= 0; --i) {
        if (digits.at(i) != QLatin1Char('9')) {
            digits[i] = QChar(digits.at(i).unicode() + 1);
            return false;
        }
        digits[i] = QLatin1Char('0');
    }
    return true;
}

// The integer part one unit further from zero, worked on the text so that
// no length of it overflows.
QString awayFromZero(const QString& integerPart)
{
    // For example, '-9' gives '-10', and an empty part, as in '.96', gives '1'. A part that is not
    // plain digits gives 1 or -1 by its sign.
    const bool negative = integerPart.startsWith(QLatin1Char('-'));
    QString digits = integerPart.mid(negative ? 1 : 0);
    if (!isAsciiDigits(digits))
        return QLatin1String(negative ? "-1" : "1");
    if (incrementDigits(digits))
        digits.prepend(QLatin1Char('1'));
    // Leading zeros are trimmed, but the last digit is always kept.
    int zeros = 0;
    while (zeros < digits.size() - 1 && digits.at(zeros) == QLatin1Char('0'))
        ++zeros;
    digits.remove(0, zeros);
    return negative ? QLatin1Char('-') + digits : digits;
}

void movePos(int& pos, int lengthBefore, const QString& input)
{
    // For example, cursor 3 in '007' becomes 1 after the text shrinks to '7'.
    pos = qBound(0, pos + input.size() - lengthBefore, input.size());
}

} // namespace

struct NumericalValidator::Private
{
    QVariant step;
    QVariant top;
    QVariant bottom;
    int decimals = 0;
    std::unique_ptr<QValidator> standardValidator;
};

NumericalValidator::NumericalValidator(QObject* parent)
    : QValidator(parent)
    , d(std::make_unique<Private>())
{
    // This changes the default locale for the whole process, so every QLocale constructed by
    // default afterwards uses the C locale.
    QLocale::setDefault(QLocale(QLocale::C, QLocale::AnyCountry));
}

NumericalValidator::~NumericalValidator() = default;

QVariant NumericalValidator::step() const
{
    return d->step;
}

QVariant NumericalValidator::top() const
{
    return d->top;
}

QVariant NumericalValidator::bottom() const
{
    return d->bottom;
}

void NumericalValidator::setStep(QVariant step)
{
    if (d->step == step)
        return;
    d->step = step;
    emit stepChanged(d->step);
    createStandartValidator();
}

void NumericalValidator::setBottom(QVariant bottom)
{
    if (d->bottom == bottom)
        return;
    d->bottom = bottom;
    emit bottomChanged(d->bottom);
    createStandartValidator();
}

void NumericalValidator::setTop(QVariant top)
{
    if (d->top == top)
        return;
    d->top = top;
    emit topChanged(d->top);
    createStandartValidator();
}

QChar NumericalValidator::inputDecimalPoint() const
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QLatin1Char('.');
    return QGuiApplication::inputMethod()->locale().decimalPoint();
}

void NumericalValidator::createStandartValidator()
{
    // No standard validator exists until all three are set; the integer path of validate then
    // returns Invalid.
    if (!d->bottom.isValid() || !d->top.isValid() || !d->step.isValid())
        return;
    // Any step type other than double, including int or text, selects integer validation with zero
    // decimals.
    if (d->step.userType() != QMetaType::Double) {
        d->decimals = 0;
        d->standardValidator = std::make_unique<QIntValidator>(d->bottom.toInt(), d->top.toInt());
        return;
    }
    d->decimals = calculateDecimalPointPosition(d->step.toDouble());
    auto validator =
        std::make_unique<QDoubleValidator>(d->bottom.toDouble(), d->top.toDouble(), d->decimals);
    validator->setNotation(QDoubleValidator::StandardNotation);
    d->standardValidator = std::move(validator);
}

int NumericalValidator::calculateDecimalPointPosition(double step)
{
    // Binary fractions: a step without a short binary expansion gives a long
    // count (0.07 gives 52). A step that is not finite has none.
    if (!std::isfinite(step))
        return 0;
    double integral = 0;
    double fraction = std::modf(std::fabs(step), &integral);
    int count = 0;
    while (fraction != 0) {
        fraction = std::modf(fraction * 10, &integral);
        ++count;
    }
    return count;
}

bool NumericalValidator::validateFixup(QString& input, QChar decimalPoint) const
{
    const auto fixupByStandard = [this](QString& text) {
        if (d->standardValidator)
            d->standardValidator->fixup(text);
    };
    const double bottom = d->bottom.toDouble();
    const double top = d->top.toDouble();

    // No clamping while the user is still typing the decimal point.
    if (!input.endsWith(decimalPoint)) {
        // With bottom 0 and top 10, '12' becomes '10' and '-3' becomes '0'. A text that does not
        // parse reads as 0 here.
        if (input.toDouble() < bottom)
            input = QString::number(bottom, 'g', 6);
        if (input.toDouble() > top)
            input = QString::number(top, 'g', 6);
    }
    // Empty text or a bare point becomes the bottom bound, and the result reports nothing
    // stripped.
    if (input.isEmpty() || input == decimalPoint) {
        input = QString::number(bottom, 'g', 6);
        fixupByStandard(input);
        return false;
    }

    // Leading zeros; one stays before the decimal point and in a text of
    // zeros only.
    int scanned = 0;
    while (scanned < input.size() && input.at(scanned) == QLatin1Char('0'))
        ++scanned;
    // For example, '007' loses both zeros, '00.5' keeps one to give '0.5', and '000' gives '0'.
    const bool keepOne = scanned == input.size() || input.at(scanned) == decimalPoint;
    const int strip = keepOne ? scanned - 1 : scanned;
    if (strip > 0)
        input.remove(0, strip);
    // The return value tells only whether zeros were stripped; the callers move the cursor when it
    // is true.
    const bool stripped = strip != 0;

    if (d->step.toDouble() < 1 && input.contains(decimalPoint)) {
        const QStringList parts = input.split(decimalPoint);
        const QString& integerPart = parts.at(0);
        const QString& fraction = parts.at(1);
        // With decimals 1, '2.36' gives '2.4', '2.96' carries into the integer part to give '3',
        // and '2.04' drops its all-zero fraction to give '2'. A dropped digit of 5 or less simply
        // truncates.
        if (fraction.size() > d->decimals) {
            // Rounded on the digit text: any count of decimals fits.
            QString retained = fraction.left(d->decimals);
            if (!isAsciiDigits(retained))
                retained.fill(QLatin1Char('0'));
            const QChar dropped = fraction.at(d->decimals);
            bool carry = false;
            if (dropped >= QLatin1Char('6') && dropped <= QLatin1Char('9'))
                carry = incrementDigits(retained);
            if (carry) {
                input = awayFromZero(integerPart);
            } else {
                input = integerPart;
                if (retained.count(QLatin1Char('0')) != retained.size())
                    input += decimalPoint + retained;
            }
        }
    }
    // The standard validator's own fixup runs last, when one exists.
    fixupByStandard(input);
    return stripped;
}

QValidator::State NumericalValidator::validate(QString& input, int& pos) const
{
    if (input.isEmpty())
        input = QStringLiteral("0");
    // Integer mode removes separators rather than rejecting them, so '1.5' becomes '15' before the
    // top check.
    if (d->decimals == 0) {
        input.remove(QLatin1Char('.'));
        input.remove(QLatin1Char(','));
        if (input.toInt() > d->top.toInt())
            return Invalid;
        return d->standardValidator ? d->standardValidator->validate(input, pos) : Invalid;
    }

    // A comma is accepted only when the input method's locale does not use a point. In that case
    // the first comma becomes the point that the later steps expect.
    if (input.contains(QLatin1Char(',')) && inputDecimalPoint() == QLatin1Char('.'))
        return Invalid;
    const int comma = input.indexOf(QLatin1Char(','));
    if (comma >= 0)
        input[comma] = QLatin1Char('.');
    // With a step below 1, a text that starts with zero passes through validateFixup twice.
    if (input.startsWith(QLatin1Char('0'))) {
        const int lengthBefore = input.size();
        if (validateFixup(input, QLatin1Char('.')))
            movePos(pos, lengthBefore, input);
    }
    if (d->step.toDouble() < 1) {
        const int lengthBefore = input.size();
        if (validateFixup(input, QLatin1Char('.')))
            movePos(pos, lengthBefore, input);
    }
    // A lone zero puts the cursor after it, so the next digit is typed after the zero.
    if (input == QLatin1String("0"))
        pos = 1;
    // decimals is nonzero only after createStandartValidator has built a QDoubleValidator, so the
    // pointer is set on this path.
    return d->standardValidator->validate(input, pos);
}

void NumericalValidator::fixup(QString& input) const
{
    if (!d->standardValidator)
        return;
    // Any step type other than int goes through validateFixup, which itself ends with the standard
    // fixup.
    if (d->step.userType() == QMetaType::Int)
        d->standardValidator->fixup(input);
    else
        validateFixup(input, QLatin1Char('.'));
}

NumericalValidator::ValueRangeStatus NumericalValidator::isValue(const QString& input) const
{
    // With nothing set, any text counts as intermediate.
    if (!d->step.isValid() && !d->top.isValid() && !d->bottom.isValid())
        return IntermediateValue;
    if (d->step.userType() == QMetaType::Double) {
        // Without both bounds there is no standard validator to fix the
        // bounds' texts up with.
        if (!d->standardValidator)
            return IntermediateValue;
        // The bounds are printed and fixed up the same way as typed text and then matched against
        // the input as exact strings.
        const QChar point = d->standardValidator->locale().decimalPoint();
        QString topText = QString::number(d->top.toDouble(), 'g', 6);
        QString bottomText = QString::number(d->bottom.toDouble(), 'g', 6);
        validateFixup(topText, point);
        validateFixup(bottomText, point);
        if (input == topText)
            return TopValue;
        if (input == bottomText)
            return BottomValue;
        return IntermediateValue;
    }
    // Below or at bottom, out-of-range values included, is BottomValue. With bottom 0 and top 10,
    // '-3' and unparsable text both give BottomValue.
    const int value = input.toInt();
    if (value >= d->top.toInt())
        return TopValue;
    if (value > d->bottom.toInt())
        return IntermediateValue;
    return BottomValue;
}

QString NumericalValidator::forceFixup(const QString& input) const
{
    // Empty text becomes '0' first, so an empty field is fixed up from zero.
    QString text = input.isEmpty() ? QStringLiteral("0") : input;
    fixup(text);
    return text;
}

void NumericalValidator::registerTypes()
{
    qmlRegisterType<NumericalValidator>("QtTools", 1, 0, "NumericalValidator");
}
