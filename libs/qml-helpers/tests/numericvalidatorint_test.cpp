/*
 * Drives NumericValidatorInt through two tables. A parameterized suite sets a range with setRange,
 * validates an input, and checks the state and rewritten text. A loop checks fixup on empty or
 * partial input. Each row builds its own validator, so no range carries over between rows.
 */
#include <qml-helpers/numericvalidatorint.h>

#include <gtest/gtest.h>

#include <climits>

namespace {

using State = QValidator::State;

struct IntCase
{
    int bottom;
    int top;
    const char* input;
    State state;
    const char* text;
};

void PrintTo(const IntCase& c, std::ostream* os)
{
    *os << '[' << c.bottom << ',' << c.top << "] \"" << c.input << '"';
}

class NumericValidatorIntValidate : public testing::TestWithParam<IntCase>
{};

// The cursor starts at 2 for every row whatever the input length, and validate is expected to
// leave it there even when it shortens the text.
TEST_P(NumericValidatorIntValidate, StateAndText)
{
    const IntCase& c = GetParam();
    NumericValidatorInt validator;
    validator.setRange(c.bottom, c.top);
    QString input = QString::fromUtf8(c.input);
    int pos = 2;
    EXPECT_EQ(validator.validate(input, pos), c.state);
    EXPECT_EQ(input, QString::fromUtf8(c.text));
    EXPECT_EQ(pos, 2); // never moved
}

// A lone "-" is Intermediate only when bottom is negative. Extra or trailing minus signs, '+',
// spaces, letters and points are Invalid. Values out of range clamp to the nearer bound, even past
// int's range. Clamping happens before leading zeros are stripped, so "007" gives 6. "-0" keeps
// its sign.
INSTANTIATE_TEST_SUITE_P(
    Rows, NumericValidatorIntValidate,
    testing::Values(
        IntCase{-20, 6, "", State::Intermediate, ""},
        IntCase{-20, 6, "-", State::Intermediate, "-"}, IntCase{-20, 6, "--", State::Invalid, "--"},
        IntCase{-20, 6, "1-", State::Invalid, "1-"}, IntCase{-20, 6, "+1", State::Invalid, "+1"},
        IntCase{-20, 6, " 1", State::Invalid, " 1"}, IntCase{-20, 6, "a", State::Invalid, "a"},
        IntCase{-20, 6, "1.5", State::Invalid, "1.5"},
        IntCase{-20, 6, "007", State::Acceptable, "6"}, // clamped before stripping
        IntCase{-20, 6, "005", State::Acceptable, "5"},
        IntCase{-20, 6, "-007", State::Acceptable, "-7"},
        IntCase{-20, 6, "000", State::Acceptable, "0"},
        IntCase{-20, 6, "-00", State::Acceptable, "-0"},
        IntCase{-20, 6, "-0", State::Acceptable, "-0"},
        IntCase{-20, 6, "0", State::Acceptable, "0"}, IntCase{-20, 6, "5", State::Acceptable, "5"},
        IntCase{-20, 6, "100", State::Acceptable, "6"},
        IntCase{-20, 6, "-50", State::Acceptable, "-20"},
        IntCase{-20, 6, "99999999999", State::Acceptable, "6"},
        IntCase{-20, 6, "-99999999999", State::Acceptable, "-20"},
        IntCase{-20, 6, "\xd9\xa3", State::Acceptable, "\xd9\xa3"},
        IntCase{1, 100, "-", State::Invalid, "-"}, IntCase{1, 100, "0", State::Acceptable, "1"},
        IntCase{INT_MIN, INT_MAX, "99999999999", State::Acceptable, "2147483647"}));

// Empty or "-" input becomes 0 when the range holds 0, otherwise the bound nearer zero: 1 for
// [1,100] and -5 for [-10,-5]. A complete number such as "12" is left unchanged even outside
// [-5,5].
TEST(NumericValidatorInt, FixupGivesTheInRangeValueNearestZero)
{
    struct Row
    {
        int bottom;
        int top;
        const char* input;
        const char* text;
    };
    const Row rows[] = {{1, 100, "", "1"}, {-10, -5, "", "-5"}, {-5, 5, "-", "0"},
                        {-5, 5, "", "0"},  {1, 100, "-", "1"},  {-5, 5, "12", "12"}};
    for (const Row& row : rows) {
        NumericValidatorInt validator;
        validator.setRange(row.bottom, row.top);
        QString input = QString::fromLatin1(row.input);
        validator.fixup(input);
        EXPECT_EQ(input, row.text) << row.bottom << ' ' << row.top << " \"" << row.input << '"';
    }
}

} // namespace
