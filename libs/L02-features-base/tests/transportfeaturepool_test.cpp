/*
 * Checks the per-connection feature pool, which holds features in order of addition and answers
 * lookups by name or by interface type. A parameterised table builds pools of NamedBPEQ stubs with
 * chosen names and checks which feature a name finds. The answer is the first feature, in order of
 * addition, that lists the name exactly once, compared whole and case-sensitively. Fixture cases
 * check the typed lookup, which goes by the interface's name and then by type, and the debug and
 * error lines the pool writes under its module. They also check that hasFeature writes nothing,
 * that null pointers are skipped and that the pool shares ownership of what it holds.
 */
#include "testfeatures.h"

#include <L02-features-base/transportfeaturepool.h>

#include <tessel_test/logcapture.h>

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

// Builds a QStringList from string literals so the table rows stay short.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList result;
    for (const char* name : list)
        result.append(QString::fromLatin1(name));
    return result;
}

// A pool as the device factory fills it: features in order of addition.
struct PoolCase
{
    const char* name;
    std::vector<QStringList> features;
    const char* asked;
    // Index of the feature that answers, -1 for none.
    int answers;
};

void PrintTo(const PoolCase& c, std::ostream* out)
{
    *out << c.name;
}

class PoolLookup : public testing::TestWithParam<PoolCase>
{};

TEST_P(PoolLookup, FirstFeatureListingTheNameOnceAnswers)
{
    const PoolCase& c = GetParam();
    // A fresh pool for each row, filled in the row's order so that the order rule can be checked.
    TransportFeaturePool pool;
    std::vector<std::shared_ptr<IDeviceFeature>> added;
    for (const QStringList& featureNames : c.features) {
        // Every row uses NamedBPEQ whatever names it lists, since the lookup goes by names alone.
        added.push_back(std::make_shared<framework_test::NamedBPEQ>(featureNames));
        pool.addFeature(added.back());
    }

    const QString asked = QString::fromLatin1(c.asked);
    // hasFeature must agree with getFeature for every row.
    EXPECT_EQ(pool.hasFeature(asked), c.answers >= 0);
    const std::shared_ptr<IDeviceFeature> found = pool.getFeature(asked);
    if (c.answers >= 0)
        EXPECT_EQ(found, added.at(std::size_t(c.answers)));
    else
        EXPECT_EQ(found, nullptr);
}

// FirstAddedOfTwoWins answers with index 0; with {IBPEQ, IBPEQ} then {IBPEQ, BPEQ} the first
// feature lists the name twice and is passed over, so index 1 answers; the last argument names
// each instance after its row.
INSTANTIATE_TEST_SUITE_P(
    Names, PoolLookup,
    testing::Values(
        PoolCase{
            "InterfaceName", {names({"IBPEQ", "BPEQ"}), names({"IDelay", "Delay"})}, "IDelay", 1},
        PoolCase{"ClassName", {names({"IBPEQ", "BPEQ"}), names({"IDelay", "Delay"})}, "Delay", 1},
        PoolCase{"TwinNameOfAnotherClass", {names({"IDelay", "Delay"})}, "EmDelay", -1},
        PoolCase{"OtherCase", {names({"IDelay", "Delay"})}, "delay", -1},
        PoolCase{"PartOfAName", {names({"IDelay", "Delay"})}, "Del", -1},
        PoolCase{"FirstAddedOfTwoWins",
                 {names({"IBPEQ", "BPEQ"}), names({"IBPEQ", "EmBPEQ"})},
                 "IBPEQ",
                 0},
        PoolCase{"NameListedTwiceDoesNotAnswer", {names({"IBPEQ", "IBPEQ"})}, "IBPEQ", -1},
        PoolCase{"NameListedTwiceLeavesItToALaterFeature",
                 {names({"IBPEQ", "IBPEQ"}), names({"IBPEQ", "BPEQ"})},
                 "IBPEQ",
                 1},
        PoolCase{
            "OutdatedFirmwareHasNoVoicing",
            {names({"IDeviceInfo", "DeviceInfo"}), names({"IDeviceServices", "DeviceServices"})},
            "IVoicing",
            -1},
        PoolCase{"EmptyPool", {}, "IDelay", -1}),
    [](const testing::TestParamInfo<PoolCase>& info) { return std::string(info.param.name); });

class PoolTest : public testing::Test
{
protected:
    void SetUp() override { log.clear(); }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    TransportFeaturePool pool;
};

TEST_F(PoolTest, TypedLookupGivesTheInterfaceAndWritesItsDebugLine)
{
    // A null wrapper is enough, since the stub never calls the device.
    const auto delay = std::make_shared<framework_test::Delay>(nullptr, UidType());
    pool.addFeature(std::make_shared<framework_test::DeviceInfo>(nullptr, UidType()));
    pool.addFeature(delay);
    log.clear();

    // The typed lookup writes the same debug line as a lookup by name; the second expected line
    // comes from the by-name call that follows.
    const std::shared_ptr<DeviceFeatures::IDelay> typed = pool.getFeature<DeviceFeatures::IDelay>();
    EXPECT_EQ(typed, delay);
    EXPECT_EQ(typed, pool.getFeature(QStringLiteral("IDelay")));
    EXPECT_THAT(log.messages(),
                ElementsAre("Requested feature by name: \"IDelay\"",
                            "Requested feature by name: \"IDelay\""));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug, Logging::Debug));
    EXPECT_THAT(log.modules(), testing::Each(std::string("TransportFeaturePool")));
}

TEST_F(PoolTest, TypedLookupOfAnotherTypeGivesNothingWithoutFurtherLine)
{
    // NamedBPEQ claims the name "IDelay" but is no IDelay, so the name lookup finds it and the
    // type check then gives null.
    pool.addFeature(std::make_shared<framework_test::NamedBPEQ>(names({"IDelay"})));
    log.clear();
    EXPECT_EQ(pool.getFeature<DeviceFeatures::IDelay>(), nullptr);
    // The failed type check adds no line after the request line.
    EXPECT_THAT(log.messages(), ElementsAre("Requested feature by name: \"IDelay\""));
}

TEST_F(PoolTest, MissingFeatureWritesFlushedErrorAndGivesNothing)
{
    pool.addFeature(std::make_shared<framework_test::Delay>(nullptr, UidType()));
    log.clear();
    // Flush count taken before the lookup, so the case can see that the error line forced a flush.
    const int flushes = log.sink().flushes();

    EXPECT_EQ(pool.getFeature<DeviceFeatures::IDeviceInfo>(), nullptr);
    EXPECT_THAT(log.messages(),
                ElementsAre("Requested feature by name: \"IDeviceInfo\"",
                            "Don't have feature: \"IDeviceInfo\""));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug, Logging::Error));
    const auto flags = log.sink().flags();
    // The error line carries the Flush flag but not the Abort flag.
    EXPECT_TRUE(flags.at(1) & Logging::Record::Flush);
    EXPECT_FALSE(flags.at(1) & Logging::Record::Abort);
    EXPECT_GT(log.sink().flushes(), flushes);
}

TEST_F(PoolTest, HasFeatureWritesNothing)
{
    pool.addFeature(std::make_shared<framework_test::Delay>(nullptr, UidType()));
    log.clear();
    EXPECT_TRUE(pool.hasFeature(QStringLiteral("Delay")));
    EXPECT_FALSE(pool.hasFeature(QStringLiteral("Voicing")));
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(PoolTest, EmptyPointerIsNotAdded)
{
    // The null pointer is dropped, lookups after it still work, and an empty name finds nothing.
    pool.addFeature(nullptr);
    pool.addFeature(std::make_shared<framework_test::Delay>(nullptr, UidType()));
    EXPECT_TRUE(pool.hasFeature(QStringLiteral("IDelay")));
    EXPECT_FALSE(pool.hasFeature(QString()));
}

TEST_F(PoolTest, PoolKeepsItsFeaturesAlive)
{
    // A weak pointer watches the feature without owning it.
    std::weak_ptr<IDeviceFeature> watched;
    {
        auto delay = std::make_shared<framework_test::Delay>(nullptr, UidType());
        watched = delay;
        pool.addFeature(delay);
    }
    // The local shared pointer has gone out of scope, so only the pool's copy keeps the feature
    // alive.
    EXPECT_FALSE(watched.expired());
}

} // namespace
