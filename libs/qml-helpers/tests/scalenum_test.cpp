/*
 * Tests ScaleNum, a transformer that divides a number by its factor on read and multiplies it on
 * write, optionally rounding the result to an int. A table of cases pins both the result's type
 * and its value. Separate tests then cover results too large or undefined to round, inputs of
 * unsupported types, and the order of signals when a parameter changes.
 */
#include "qmltestsupport.h"

#include <cmath>
#include <limits>

namespace {

// One table row. write picks writeConverter over readConverter, and round turns on rounding for
// that direction only. expected holds both the value and its metatype.
struct ScaleCase
{
    const char* name;
    double factor;
    bool round;
    bool write;
    QVariant input;
    QVariant expected; // type and value
};

// Lets gtest print a failing row by its name instead of its raw bytes.
void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScaleNumConversion : public testing::TestWithParam<ScaleCase>
{};

TEST_P(ScaleNumConversion, ConvertsWithTypeAndValue)
{
    const ScaleCase& c = GetParam();
    ScaleNum scale;
    scale.setFactor(c.factor);
    scale.setRoundOnRead(!c.write && c.round);
    scale.setRoundOnWrite(c.write && c.round);

    const QVariant result =
        c.write ? scale.writeConverter(c.input, QVariant(123)) : scale.readConverter(c.input);
    // QVariant compares 3 and 3.0 as equal, so the type is checked on its own first.
    EXPECT_EQ(result.userType(), c.expected.userType());
    EXPECT_EQ(result, c.expected);
}

// Rounding goes half toward positive infinity: 10 / 4 = 2.5 gives 3, but -10 / 4 = -2.5 gives -2,
// while -2.6 gives -3 and -0.5 gives 0. Unrounded reads return a double, as in 2500 / 1000 = 2.5.
// RoundedWrite gives 0.25 * 10 = 2.5, rounded to the int 3. An invalid QVariant passes through
// unchanged.
INSTANTIATE_TEST_SUITE_P(
    Rows, ScaleNumConversion,
    testing::Values(
        ScaleCase{"IntReadsAsDouble", 1000, false, false, QVariant(2500), QVariant(2.5)},
        ScaleCase{"DoubleWrittenScaled", 1000, false, true, QVariant(0.75), QVariant(750.0)},
        ScaleCase{"FloatReadsAsDouble", 2, false, false, QVariant(3.0f), QVariant(1.5)},
        ScaleCase{"RoundedReadHalfUp", 4, true, false, QVariant(10), QVariant(3)},
        ScaleCase{"RoundedReadNegativeHalfUp", 4, true, false, QVariant(-10), QVariant(-2)},
        ScaleCase{"RoundTwoAndHalf", 1, true, false, QVariant(2.5), QVariant(3)},
        ScaleCase{"RoundMinusTwoAndHalf", 1, true, false, QVariant(-2.5), QVariant(-2)},
        ScaleCase{"RoundMinusTwoPointSix", 1, true, false, QVariant(-2.6), QVariant(-3)},
        ScaleCase{"RoundMinusHalf", 1, true, false, QVariant(-0.5), QVariant(0)},
        ScaleCase{"RoundedWrite", 10, true, true, QVariant(0.25), QVariant(3)},
        ScaleCase{"InvalidReadUntouched", 4, true, false, QVariant(), QVariant()},
        ScaleCase{"InvalidWriteUntouched", 4, true, true, QVariant(), QVariant()}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

// A factor of 0 gives values no int can hold: they come back unrounded,
// and the sanitizers see no undefined conversion.
TEST(ScaleNum, UnroundableValuesPassUnrounded)
{
    ScaleNum scale;
    scale.setFactor(0);
    scale.setRoundOnRead(true);

    // 5 / 0 is +infinity, which no int can hold, so it stays a double despite roundOnRead.
    const QVariant infinite = scale.readConverter(QVariant(5));
    ASSERT_EQ(infinite.userType(), QMetaType::Double);
    EXPECT_TRUE(std::isinf(infinite.toDouble()));
    EXPECT_GT(infinite.toDouble(), 0);

    const QVariant negativeInfinite = scale.readConverter(QVariant(-5.0));
    EXPECT_TRUE(std::isinf(negativeInfinite.toDouble()));
    EXPECT_LT(negativeInfinite.toDouble(), 0);

    // 0 / 0 is NaN, which is likewise returned as a double.
    const QVariant nan = scale.readConverter(QVariant(0));
    ASSERT_EQ(nan.userType(), QMetaType::Double);
    EXPECT_TRUE(std::isnan(nan.toDouble()));

    scale.setFactor(1e-10);
    // 1 / 1e-10 = 1e10 lies above the int range, so it also stays an unrounded double.
    const QVariant huge = scale.readConverter(QVariant(1));
    ASSERT_EQ(huge.userType(), QMetaType::Double);
    EXPECT_DOUBLE_EQ(huge.toDouble(), 1e10);

    scale.setFactor(1);
    scale.setRoundOnWrite(true);
    // -3e9 is below the int minimum and stays a double. 2147483000.4 lies just under 2147483647
    // and rounds to the int 2147483000.
    EXPECT_EQ(scale.writeConverter(QVariant(-3e9), {}).userType(), QMetaType::Double);
    EXPECT_EQ(scale.writeConverter(QVariant(2147483000.4), {}), QVariant(2147483000));
}

TEST(ScaleNumDeathTest, UnsupportedTypeIsFatal)
{
    ScaleNum scale;
    // A bool, a QString and a qlonglong each end the process with this message instead of being
    // converted.
    EXPECT_DEATH(scale.readConverter(QVariant(true)), "Not supported QVariant::Type");
    EXPECT_DEATH(scale.writeConverter(QVariant(QStringLiteral("1")), {}),
                 "Not supported QVariant::Type");
    EXPECT_DEATH(scale.readConverter(QVariant(qlonglong(1))), "Not supported QVariant::Type");
}

TEST(ScaleNum, ParameterChangesAnnounceAroundTheStore)
{
    ScaleNum scale;
    QStringList events;
    QObject::connect(&scale, &AbstractTransformer::beforeTransformerUpdated,
                     [&] { events << QStringLiteral("before %1").arg(scale.factor()); });
    QObject::connect(&scale, &AbstractTransformer::afterTransformerUpdated,
                     [&] { events << QStringLiteral("after %1").arg(scale.factor()); });
    QObject::connect(&scale, &ScaleNum::factorChanged,
                     [&](double f) { events << QStringLiteral("factor %1").arg(f); });
    QObject::connect(&scale, &ScaleNum::roundOnReadChanged,
                     [&](bool r) { events << QStringLiteral("roundOnRead %1").arg(r); });
    QObject::connect(&scale, &ScaleNum::roundOnWriteChanged,
                     [&](bool r) { events << QStringLiteral("roundOnWrite %1").arg(r); });

    // Values equal to the current ones, with factor compared fuzzily, emit no signal at all.
    scale.setFactor(1.0000000000001); // fuzzy-equal to 1
    scale.setRoundOnRead(false);
    scale.setRoundOnWrite(false);
    EXPECT_TRUE(events.isEmpty()) << events.join(", ").toStdString();

    scale.setFactor(2);
    scale.setRoundOnRead(true);
    scale.setRoundOnWrite(true);
    // Each real change emits before while the old value is still stored, then after with the new
    // value, and only then the property's own changed signal.
    EXPECT_EQ(events,
              QStringList({"before 1", "after 2", "factor 2", "before 2", "after 2",
                           "roundOnRead 1", "before 2", "after 2", "roundOnWrite 1"}));
}

} // namespace
