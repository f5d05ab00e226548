/*
 * Checks the settings store and the shared base of the emulated features. A saved value is kept
 * separately for each loudspeaker uid and each feature name, under a fixed group path in an INI
 * file, and a later save replaces an earlier one. The base keeps a settings object it is given,
 * and makes its own when it is given none or an empty pointer. Its random source turns a 64-bit
 * draw into a unit value in [0, 1). An answer is immediate only when that unit is below one half,
 * and an empty source brings back the default random one.
 */
#include "emulatedtest.h"

#include <L03-features/emulated/emfeaturesbase.h>
#include <L03-features/emulated/emsettings.h>

using namespace emulated_test;
using namespace EmDeviceFeatures;

namespace {

using EmSettingsTest = EmulatedTest;

// The three objects differ from one another only in the uid or only in the feature name. A save
// through one must not show through the others.
TEST_F(EmSettingsTest, ValueKeptPerLoudspeakerAndFeature)
{
    EmSettings first;
    first.setDeviceUID(uid);
    first.setFeatureName(QStringLiteral("EmBPEQ"));
    EmSettings other;
    other.setDeviceUID(otherUid);
    other.setFeatureName(QStringLiteral("EmBPEQ"));
    EmSettings feature;
    feature.setDeviceUID(uid);
    feature.setFeatureName(QStringLiteral("EmSleep"));

    // A key that was never saved loads as an invalid QVariant.
    EXPECT_FALSE(first.load().isValid());
    first.save(QStringLiteral("one"));
    other.save(QStringLiteral("two"));

    EXPECT_EQ(stored(uid, QStringLiteral("EmBPEQ")), QVariant(QStringLiteral("one")));
    EXPECT_EQ(stored(otherUid, QStringLiteral("EmBPEQ")), QVariant(QStringLiteral("two")));
    EXPECT_EQ(first.load(), QVariant(QStringLiteral("one")));
    EXPECT_FALSE(feature.load().isValid());

    // The key's groups as they stand in the file.
    const QSettings file(QSettings().fileName(), QSettings::IniFormat);
    // The file is opened directly, so the check sees the real group path: Devices, the
    // loudspeaker's group, Features, the feature name, then value.
    EXPECT_EQ(file.value(QStringLiteral("Devices/00000000000000010000000000000e01/Features/"
                                        "EmBPEQ/value")),
              QVariant(QStringLiteral("one")));
}

TEST_F(EmSettingsTest, SaveOverwrites)
{
    EmSettings settings;
    settings.setDeviceUID(uid);
    settings.setFeatureName(QStringLiteral("EmDelay"));
    // The second save replaces the first, so the store holds 2.5.
    settings.save(1.5);
    settings.save(2.5);
    EXPECT_EQ(stored(uid, QStringLiteral("EmDelay")).toDouble(), 2.5);
}

// Exposes the base's constructors so the tests can build it directly.
class Base : public EmFeaturesBase
{
public:
    using EmFeaturesBase::EmFeaturesBase;
};

// A given settings pointer is kept as is. No argument and an empty pointer each make a separate
// settings object of their own.
TEST(EmFeaturesBase, KeepsTheGivenSettingsOrMakesItsOwn)
{
    const auto given = std::make_shared<EmSettings>();
    const Base withGiven(given);
    EXPECT_EQ(withGiven.settings(), given);

    Base own;
    Base alsoOwn{std::shared_ptr<EmSettings>()};
    ASSERT_NE(own.settings(), nullptr);
    ASSERT_NE(alsoOwn.settings(), nullptr);
    EXPECT_NE(own.settings(), alsoOwn.settings());
}

struct DrawCase
{
    const char* name;
    quint64 draw;
    bool immediate;
};

// The case's name in the test's description.
void PrintTo(const DrawCase& c, std::ostream* out)
{
    *out << c.name;
}

class EmFeaturesBaseDraws : public testing::TestWithParam<DrawCase>
{};

// The fixed draw decides the answer. The unit made from it must always lie in [0, 1).
TEST_P(EmFeaturesBaseDraws, ImmediateBelowOneHalf)
{
    Base base;
    const quint64 draw = GetParam().draw;
    base.setRandomSource([draw] { return draw; });
    EXPECT_EQ(base.immediateAnswer(), GetParam().immediate);
    EXPECT_GE(base.randomUnit(), 0.0);
    EXPECT_LT(base.randomUnit(), 1.0);
}

// Only the top 53 bits form the unit, so 0x7ff, which sets just the low 11 bits, gives a unit of 0
// and an immediate answer. 0x8000000000000000 gives exactly 0.5, which is not immediate.
INSTANTIATE_TEST_SUITE_P(Draws, EmFeaturesBaseDraws,
                         testing::Values(DrawCase{"Zero", 0, true},
                                         DrawCase{"JustBelowOneHalf", 0x7fffffffffffffffULL, true},
                                         DrawCase{"OneHalf", 0x8000000000000000ULL, false},
                                         DrawCase{"Largest", 0xffffffffffffffffULL, false},
                                         // Only the top 53 bits count.
                                         DrawCase{"LowBitsIgnored", 0x00000000000007ffULL, true}),
                         [](const testing::TestParamInfo<DrawCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(EmFeaturesBase, DefaultSourceGivesBothAnswers)
{
    Base base;
    bool immediate = false;
    bool delayed = false;
    // The loop stops as soon as both answers have been seen, with at most 200 draws.
    for (int i = 0; i < 200 && !(immediate && delayed); ++i)
        (base.immediateAnswer() ? immediate : delayed) = true;
    EXPECT_TRUE(immediate);
    EXPECT_TRUE(delayed);

    // A source that always returns zero forces an immediate answer.
    base.setRandomSource([] { return quint64(0); });
    EXPECT_TRUE(base.immediateAnswer());
    // An empty source brings the default back.
    base.setRandomSource({});
    // Only a return to the default source can give a delayed answer here, after the zero source.
    delayed = false;
    for (int i = 0; i < 200 && !delayed; ++i)
        delayed = !base.immediateAnswer();
    EXPECT_TRUE(delayed);
}

} // namespace
