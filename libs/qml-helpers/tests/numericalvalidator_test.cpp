/*
 * Checks NumericalValidator end to end: locale setup on construction, the decimal count derived
 * from a step, and validate() and fixup() rewriting input. It also covers isValue() range status,
 * change signals, and use from QML. Most tests build a fresh validator and set step, bottom and
 * top before use, because one with nothing set rejects input and leaves fixup text alone.
 * Table-driven cases run as parameterized suites. Their PrintTo overloads label a failing row by
 * its input instead of raw struct bytes.
 */
#include <qml-helpers/numericalvalidator.h>
#include <qml-helpers/numericvalidatorint.h>

#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using State = QValidator::State;

// An input method whose locale writes decimals with a comma.
class CommaInputValidator : public NumericalValidator
{
protected:
    // Overriding only inputDecimalPoint is enough for validate to read ',' as the decimal point,
    // as CommaFromACommaInputMethod expects.
    QChar inputDecimalPoint() const override { return QLatin1Char(','); }
};

// QLocale::setDefault is process-wide, so the C default installed by the constructor outlives this
// test and applies to whatever runs after it.
TEST(NumericalValidator, ConstructionSetsTheCDefaultLocale)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Without a comma here the later checks could pass even if construction changed nothing.
    ASSERT_EQ(QLocale().decimalPoint(), QLatin1Char(','));
    NumericalValidator validator;
    EXPECT_EQ(QLocale().language(), QLocale::C);
    EXPECT_EQ(QLocale().decimalPoint(), QLatin1Char('.'));
    EXPECT_EQ(QString::number(1.5), "1.5");
}

TEST(NumericalValidator, DecimalsOfTheStep)
{
    struct Row
    {
        double step;
        int decimals;
    };
    // Terminating steps give their written decimal count, as 0.125 gives 3. The sign is ignored,
    // as -0.25 gives 2. 1.0/3 and 0.07 give long counts of 51 and 52, while 0.1 and 0.3 still give
    // 1. Zero, infinity and NaN all give 0.
    const Row rows[] = {{1, 0},
                        {2, 0},
                        {0.5, 1},
                        {0.1, 1},
                        {0.3, 1},
                        {0.9, 1},
                        {1.5, 1},
                        {0.25, 2},
                        {0.01, 2},
                        {0.05, 2},
                        {0.15, 2},
                        {0.125, 3},
                        {0.001, 3},
                        {0.0001, 4},
                        {1.0 / 3, 51},
                        {0.07, 52},
                        {-0.25, 2},
                        {-0.07, 52},
                        {4294967295.5, 1},
                        {0, 0},
                        {std::numeric_limits<double>::infinity(), 0},
                        {std::numeric_limits<double>::quiet_NaN(), 0}};
    // The step is streamed on failure so the failing row can be identified.
    for (const Row& row : rows)
        EXPECT_EQ(NumericalValidator::calculateDecimalPointPosition(row.step), row.decimals)
            << row.step;
}

// One validate() row: input text and cursor in, then the expected state, rewritten text and cursor
// out.
struct DecimalCase
{
    const char* input;
    int pos;
    State state;
    const char* text;
    int newPos;
};

void PrintTo(const DecimalCase& c, std::ostream* os)
{
    *os << '"' << c.input << "\" at " << c.pos;
}

// Step 0.1 (double), bottom -20, top 6: one decimal.
class NumericalValidatorDecimal : public testing::TestWithParam<DecimalCase>
{
protected:
    void configure(NumericalValidator& validator)
    {
        validator.setStep(0.1);
        validator.setBottom(-20);
        validator.setTop(6);
    }
};

// A fresh validator per row keeps rows independent; validate takes text and cursor by reference
// and may rewrite both.
TEST_P(NumericalValidatorDecimal, StateTextAndCursor)
{
    const DecimalCase& c = GetParam();
    NumericalValidator validator;
    configure(validator);
    QString input = QString::fromLatin1(c.input);
    int pos = c.pos;
    EXPECT_EQ(validator.validate(input, pos), c.state);
    EXPECT_EQ(input, c.text);
    EXPECT_EQ(pos, c.newPos);
}

// Empty input becomes "0" with cursor 1. Dropped leading zeros pull the cursor back, so "00.5" at
// 4 becomes "0.5" at 3. Whole numbers outside the range are clamped, so 7 becomes 6 and -25
// becomes -20, but "9." with a pending point stays Intermediate. A surplus digit of 5 rounds down
// ("1.25" to "1.2") while 6 rounds up and can carry ("1.96" to "2"). Zero decimals vanish ("1.04"
// to "1"). A comma, letters or a second point are Invalid.
INSTANTIATE_TEST_SUITE_P(Rows, NumericalValidatorDecimal,
                         testing::Values(DecimalCase{"", 0, State::Acceptable, "0", 1},
                                         DecimalCase{"00.5", 4, State::Acceptable, "0.5", 3},
                                         DecimalCase{"000", 3, State::Acceptable, "0", 1},
                                         DecimalCase{"05", 2, State::Acceptable, "5", 1},
                                         DecimalCase{"1,5", 3, State::Invalid, "1,5", 3},
                                         DecimalCase{"7", 1, State::Acceptable, "6", 1},
                                         DecimalCase{"-25", 3, State::Acceptable, "-20", 3},
                                         DecimalCase{"5.", 2, State::Acceptable, "5.", 2},
                                         DecimalCase{"9.", 2, State::Intermediate, "9.",
                                                     2}, // not clamped yet
                                         DecimalCase{"1.25", 4, State::Acceptable, "1.2", 4},
                                         DecimalCase{"1.26", 4, State::Acceptable, "1.3", 4},
                                         DecimalCase{"1.96", 4, State::Acceptable, "2", 4},
                                         DecimalCase{"-1.96", 5, State::Acceptable, "-2", 5},
                                         DecimalCase{"-0.96", 5, State::Acceptable, "-1", 5},
                                         DecimalCase{"1.04", 4, State::Acceptable, "1", 4},
                                         DecimalCase{"0.05", 4, State::Acceptable, "0", 1},
                                         DecimalCase{"5.99", 4, State::Acceptable, "6", 4},
                                         DecimalCase{".5", 2, State::Acceptable, ".5", 2},
                                         DecimalCase{"abc", 3, State::Invalid, "abc", 3},
                                         DecimalCase{"1.2.3", 5, State::Invalid, "1.2.3", 5}));

// The comma is rewritten to '.' in the text, then the same one-decimal rounding applies as in the
// decimal rows.
TEST(NumericalValidator, CommaFromACommaInputMethod)
{
    CommaInputValidator validator;
    validator.setStep(0.1);
    validator.setBottom(-20);
    validator.setTop(6);
    QString input = QStringLiteral("1,5");
    int pos = 3;
    EXPECT_EQ(validator.validate(input, pos), State::Acceptable);
    EXPECT_EQ(input, "1.5");

    input = QStringLiteral("1,55"); // a dropped 5 rounds down
    EXPECT_EQ(validator.validate(input, pos), State::Acceptable);
    EXPECT_EQ(input, "1.5");
}

// isValue stays IntermediateValue until both bounds are set, even for a value equal to a bound
// already set. Once both are set, it reports BottomValue or TopValue at the limits.
TEST(NumericalValidator, ValueRangeStatus)
{
    NumericalValidator validator;
    EXPECT_EQ(validator.isValue("0"), NumericalValidator::IntermediateValue);
    validator.setStep(0.1);
    // A double step before both bounds are set.
    EXPECT_EQ(validator.isValue("0"), NumericalValidator::IntermediateValue);
    validator.setBottom(-20);
    EXPECT_EQ(validator.isValue("-20"), NumericalValidator::IntermediateValue);
    validator.setTop(6);
    EXPECT_EQ(validator.isValue("6"), NumericalValidator::TopValue);
    EXPECT_EQ(validator.isValue("-20"), NumericalValidator::BottomValue);
    EXPECT_EQ(validator.isValue("3"), NumericalValidator::IntermediateValue);

    // Bounds and step can change after setup; 5.5 on a 0.5 step is then recognised as the top.
    validator.setStep(0.5);
    validator.setTop(5.5);
    EXPECT_EQ(validator.isValue("5.5"), NumericalValidator::TopValue);

    // With step 1, values past a bound also count as that bound: 150 gives TopValue and -3 gives
    // BottomValue.
    NumericalValidator integral;
    integral.setStep(1);
    integral.setBottom(0);
    integral.setTop(100);
    EXPECT_EQ(integral.isValue("100"), NumericalValidator::TopValue);
    EXPECT_EQ(integral.isValue("150"), NumericalValidator::TopValue);
    EXPECT_EQ(integral.isValue("0"), NumericalValidator::BottomValue);
    EXPECT_EQ(integral.isValue("-3"), NumericalValidator::BottomValue);
    EXPECT_EQ(integral.isValue("50"), NumericalValidator::IntermediateValue);
}

// An integer step of 1 selects integer mode. The decimal point and the comma are removed instead
// of read, so "1.5" becomes "15" and "1,0" becomes "10". Empty input becomes "0". A value above
// top is Invalid rather than clamped, unlike the decimal rows.
TEST(NumericalValidator, IntegerMode)
{
    NumericalValidator validator;
    validator.setStep(1);
    validator.setBottom(0);
    validator.setTop(100);
    const std::pair<const char*, const char*> accepted[] = {
        {"1.5", "15"}, {"1,0", "10"}, {"", "0"}};
    for (const auto& [input, text] : accepted) {
        QString value = QString::fromLatin1(input);
        int pos = 0;
        EXPECT_EQ(validator.validate(value, pos), State::Acceptable) << input;
        EXPECT_EQ(value, text);
    }
    QString value = QStringLiteral("150");
    int pos = 3;
    EXPECT_EQ(validator.validate(value, pos), State::Invalid);
}

// A step of 1.0 given as a double validates like integer mode, yet fixup keeps "1.5" as a decimal
// while still dropping leading zeros from "007".
TEST(NumericalValidator, DoubleStepOfOneValidatesAsIntegersButFixesUpAsDecimals)
{
    NumericalValidator validator;
    validator.setStep(1.0);
    validator.setBottom(0);
    validator.setTop(100);
    QString value = QStringLiteral("1.5");
    int pos = 3;
    EXPECT_EQ(validator.validate(value, pos), State::Acceptable);
    EXPECT_EQ(value, "15");

    value = QStringLiteral("007");
    validator.fixup(value);
    EXPECT_EQ(value, "7");
    value = QStringLiteral("1.5");
    validator.fixup(value);
    EXPECT_EQ(value, "1.5");
}

// With no step or bounds, fixup changes nothing and validate returns Invalid.
TEST(NumericalValidator, FixupAndForceFixup)
{
    NumericalValidator validator;
    QString untouched = QStringLiteral("x");
    validator.fixup(untouched); // nothing set: nothing done
    EXPECT_EQ(untouched, "x");
    QString anything = QStringLiteral("1");
    int pos = 1;
    EXPECT_EQ(validator.validate(anything, pos), State::Invalid);

    validator.setStep(0.1);
    validator.setBottom(-20);
    validator.setTop(6);
    // forceFixup returns the corrected string instead of editing in place. It clamps 9 to 6 and
    // rounds "1.26" to "1.3". A lone "." becomes the bottom, -20, and empty becomes "0".
    EXPECT_EQ(validator.forceFixup(""), "0");
    EXPECT_EQ(validator.forceFixup("1.26"), "1.3");
    EXPECT_EQ(validator.forceFixup("9"), "6");
    EXPECT_EQ(validator.forceFixup("."), "-20");
}

// Long decimal counts are rounded on the digits: 52 of them fit no
// integer type.
TEST(NumericalValidator, RoundsLongDecimalCounts)
{
    // Per the decimal table, a 0.07 step allows 52 decimals, so each input below carries a 53rd
    // digit to be rounded away.
    NumericalValidator validator;
    validator.setStep(0.07);
    validator.setBottom(0);
    validator.setTop(100);

    // A 7 as the 53rd digit rounds up and carries through all 52 nines into the integer part,
    // giving "2".
    QString nines = QStringLiteral("1.") + QString(52, QLatin1Char('9')) + QLatin1Char('7');
    validator.fixup(nines);
    EXPECT_EQ(nines, "2");

    // The 7 in 53rd place rounds the 52nd digit from 1 to 2.
    QString small = QStringLiteral("1.") + QString(51, QLatin1Char('0')) + QStringLiteral("17");
    validator.fixup(small);
    EXPECT_EQ(small, QStringLiteral("1.") + QString(51, QLatin1Char('0')) + QLatin1Char('2'));

    // A dropped 5 rounds down, so the 52 fours are kept as they are.
    QString kept = QStringLiteral("3.") + QString(52, QLatin1Char('4')) + QLatin1Char('5');
    validator.fixup(kept);
    EXPECT_EQ(kept, QStringLiteral("3.") + QString(52, QLatin1Char('4')));

    // 53 zero decimals are dropped together with the point.
    QString zero = QStringLiteral("4.") + QString(53, QLatin1Char('0'));
    validator.fixup(zero);
    EXPECT_EQ(zero, "4");
}

// A repeated setter call with an equal value emits nothing. The getters return QVariants equal to
// what was set.
TEST(NumericalValidator, SettersNotifyOnlyChanges)
{
    NumericalValidator validator;
    QSignalSpy step(&validator, &NumericalValidator::stepChanged);
    QSignalSpy top(&validator, &NumericalValidator::topChanged);
    QSignalSpy bottom(&validator, &NumericalValidator::bottomChanged);
    validator.setStep(0.5);
    validator.setStep(0.5);
    validator.setTop(3);
    validator.setBottom(1);
    validator.setBottom(1);
    EXPECT_EQ(step.count(), 1);
    EXPECT_EQ(step.first().first(), QVariant(0.5));
    EXPECT_EQ(top.count(), 1);
    EXPECT_EQ(bottom.count(), 1);
    EXPECT_EQ(validator.step(), QVariant(0.5));
    EXPECT_EQ(validator.top(), QVariant(3));
    EXPECT_EQ(validator.bottom(), QVariant(1));
}

// Both registerTypes calls must come before the component is parsed so the QtTools 1.0 import
// knows the types. isValue and forceFixup are called from QML property bindings.
TEST(NumericalValidator, FromQml)
{
    NumericalValidator::registerTypes();
    NumericValidatorInt::registerTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import QtTools 1.0
        QtObject {
            property NumericalValidator decimal: NumericalValidator { step: 0.1; bottom: -20; top: 6 }
            property NumericalValidator integral: NumericalValidator { step: 1; bottom: 0; top: 100 }
            property NumericValidatorInt plain: NumericValidatorInt { bottom: -20; top: 6 }
            property int topState: decimal.isValue("6")
            property string fixed: decimal.forceFixup("1.26")
        })",
                      QUrl());
    // create() returns null when the QML fails, which is why errorString is printed on the
    // assertion; the unique_ptr deletes the object afterwards.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_EQ(object->property("topState").toInt(), NumericalValidator::TopValue);
    EXPECT_EQ(object->property("fixed").toString(), "1.3");

    // The validator property comes back as a QVariant holding a NumericalValidator pointer.
    auto* integral = object->property("integral").value<NumericalValidator*>();
    ASSERT_TRUE(integral);
    QString input = QStringLiteral("1.5");
    int pos = 3;
    EXPECT_EQ(integral->validate(input, pos), State::Acceptable);
    EXPECT_EQ(input, "15"); // QML's 1 is an int: integer mode
}

} // namespace
