// Arbitrary text through validate and fixup of both numeric validators in
// several set-ups: any text gives a state or a fixed-up text, never a
// crash.

#include <qml-helpers/numericalvalidator.h>
#include <qml-helpers/numericvalidatorint.h>

#include <QString>

#include <climits>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// QVariant fields let a setup leave the step unset, as in the last entry below.
struct Setup
{
    QVariant step;
    QVariant bottom;
    QVariant top;
};

std::vector<std::unique_ptr<NumericalValidator>> makeNumerical()
{
    // Covers fractional steps, a negative step, a zero step, an unset step, a step of 1/3 that a
    // double cannot hold exactly, and bounds near the int limits.
    const Setup setups[] = {
        {0.1, -20, 6},        {0.07, 0, 100},
        {1, 0, 100},          {1.0, -5, 5},
        {0.25, -1.5, 1.5},    {-0.5, -10.0, 10.0},
        {0.001, 0, 1},        {0.0, 0, 10},
        {1.0 / 3, -1e6, 1e6}, {2, -2147483647, 2147483647},
        {QVariant(), 0, 1},
    };
    std::vector<std::unique_ptr<NumericalValidator>> validators;
    for (const Setup& setup : setups) {
        auto validator = std::make_unique<NumericalValidator>();
        validator->setStep(setup.step);
        validator->setBottom(setup.bottom);
        validator->setTop(setup.top);
        validators.push_back(std::move(validator));
    }
    return validators;
}

std::vector<std::unique_ptr<NumericValidatorInt>> makeInt()
{
    // Includes a range that is wholly negative and the full int range, where a range-width
    // calculation can overflow.
    const std::pair<int, int> ranges[] = {{-20, 6}, {1, 100}, {-10, -5}, {INT_MIN, INT_MAX}};
    std::vector<std::unique_ptr<NumericValidatorInt>> validators;
    for (const auto& range : ranges) {
        auto validator = std::make_unique<NumericValidatorInt>();
        validator->setRange(range.first, range.second);
        validators.push_back(std::move(validator));
    }
    return validators;
}

// Works on copies, so each call sees the untouched text and cursor. Results are thrown away: only
// a crash or sanitizer report counts.
template <typename Validator>
void exercise(const Validator& validator, const QString& text, int pos)
{
    QString input = text;
    int cursor = pos;
    validator.validate(input, cursor);
    QString fixed = text;
    validator.fixup(fixed);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto numerical = makeNumerical();
    static const auto integral = makeInt();
    // The first byte is needed for the cursor position, so empty input is skipped.
    if (size < 1)
        return 0;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, int(size) - 1);
    // Gives 0 through text.size() + 1, so the cursor can sit at the end or one past it. For a
    // 3-character text the modulus is 5, giving 0 to 4. Since data[0] is at most 255, long texts
    // only get low cursor positions.
    const int pos = data[0] % (text.size() + 2);

    for (const auto& validator : integral)
        exercise(*validator, text, pos);
    for (const auto& validator : numerical) {
        exercise(*validator, text, pos);
        // These two calls exist only on NumericalValidator, so the integer validators skip them.
        validator->isValue(text);
        validator->forceFixup(text);
    }
    return 0;
}
