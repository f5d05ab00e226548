/*
 * Checks the feature factory, which maps registered names to creator functions that build a
 * feature for a given wrapper and uid. Cases register the test features by type, or by an explicit
 * name list and creator, then create features by class or interface name. They inspect the result
 * and the lines the factory writes under its own log module. A name registered twice resolves to
 * the later creator, and an unknown name gives a null pointer with an error line. The singleton
 * variant is reachable through its static instance only while an object of it exists.
 */
#include "testfeatures.h"

#include <L02-features-base/devicefeaturesfactory.h>
#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <tessel_test/logcapture.h>

#include <QHostAddress>

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

class FactoryTest : public testing::Test
{
protected:
    // The capture is shared by the whole binary, so each case starts from an empty log.
    void SetUp() override { log.clear(); }
    void TearDown() override { framework_test::settle(); }

    // The factory's own lines, in order, as "severity|text".
    std::vector<std::string> factoryLines() const
    {
        // Messages, modules and severities are parallel lists with one index per line; lines from
        // other modules are dropped, and the severity is printed as its number, hence the "0|" and
        // "4|" prefixes in the expectations.
        std::vector<std::string> lines;
        const auto messages = log.messages();
        const auto modules = log.modules();
        const auto severities = log.severities();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (modules.at(i) == "DeviceFeaturesFactory")
                lines.push_back(std::to_string(int(severities.at(i))) + "|" + messages.at(i));
        }
        return lines;
    }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    DeviceFeaturesFactory factory;
    std::shared_ptr<LumoWrapper> wrapper = LumoWrapper::create(QHostAddress::LocalHost, 50003);
    UidType uid = UidType::fromString(QStringLiteral("0000000000000003000000000000abcd"));
};

TEST_F(FactoryTest, ClassNamesMakeTheirClassesForTheLoudspeaker)
{
    // registerFeature<T> registers T under the names its GetNames gives, as the registration line
    // in the next case shows with "IDelay" and "Delay".
    factory.registerFeature<framework_test::Delay>();
    factory.registerFeature<framework_test::EmDelay>();
    factory.registerFeature<framework_test::DeviceInfo>();

    const auto delay = factory.createFeature(QStringLiteral("Delay"), wrapper, uid);
    const auto* made = dynamic_cast<framework_test::Delay*>(delay.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->transportPtr(), wrapper);
    EXPECT_EQ(made->uid(), uid);

    // The factory builds EmDelay through its three-argument constructor.
    const auto emulated = factory.createFeature(QStringLiteral("EmDelay"), wrapper, uid);
    const auto* twin = dynamic_cast<framework_test::EmDelay*>(emulated.get());
    ASSERT_NE(twin, nullptr);
    // Made with an empty settings store, so that it keeps one of its own.
    EXPECT_FALSE(twin->settingsGiven);

    const auto info = factory.createFeature(QStringLiteral("DeviceInfo"), wrapper, uid);
    EXPECT_NE(dynamic_cast<framework_test::DeviceInfo*>(info.get()), nullptr);
    EXPECT_EQ(info->names().constFirst(), QStringLiteral("IDeviceInfo"));
    EXPECT_EQ(info->names().constLast(), QStringLiteral("DeviceInfo"));

    // The interface name finds the kind registered last.
    const auto byInterface = factory.createFeature(QStringLiteral("IDelay"), wrapper, uid);
    EXPECT_NE(dynamic_cast<framework_test::EmDelay*>(byInterface.get()), nullptr);
}

TEST_F(FactoryTest, RegistrationAndCreationLines)
{
    factory.registerFeature<framework_test::Delay>();
    // An empty name list with a creator that gives null still registers and writes a line with an
    // empty container.
    factory.registerFeature({}, [](const std::shared_ptr<LumoWrapper>&, const UidType&) {
        return std::shared_ptr<IDeviceFeature>();
    });
    // A successful creation writes only the "Creating" line, with nothing after it.
    factory.createFeature(QStringLiteral("Delay"), wrapper, uid);

    EXPECT_THAT(
        factoryLines(),
        ElementsAre("0|Register feature, names: {Container; Size: 2; Data = \"IDelay\", \"Delay\"}",
                    "0|Register feature, names: {Container; Size: 0; No data}",
                    "0|Creating feature \"Delay\"..."));
}

TEST_F(FactoryTest, NameRegisteredTwiceGivesTheLaterCreator)
{
    std::vector<std::string> called;
    // Each creator records which registration ran, so the case can see that only the later one was
    // used.
    auto creator = [&called](const char* which) {
        return [&called, which](const std::shared_ptr<LumoWrapper>& w,
                                const UidType& u) -> std::shared_ptr<IDeviceFeature> {
            called.emplace_back(which);
            return std::make_shared<framework_test::Delay>(w, u);
        };
    };
    factory.registerFeature({QStringLiteral("Delay")}, creator("first"));
    factory.registerFeature({QStringLiteral("Delay")}, creator("second"));

    EXPECT_NE(factory.createFeature(QStringLiteral("Delay"), wrapper, uid), nullptr);
    EXPECT_THAT(called, ElementsAre("second"));
}

TEST_F(FactoryTest, TwoCallsGiveTwoObjects)
{
    factory.registerFeature<framework_test::Delay>();
    const auto first = factory.createFeature(QStringLiteral("Delay"), wrapper, uid);
    const auto second = factory.createFeature(QStringLiteral("Delay"), wrapper, uid);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // Each call runs the creator anew, so two calls with the same name give two distinct objects.
    EXPECT_NE(first, second);
}

TEST_F(FactoryTest, UnknownNameWritesErrorAndGivesNothing)
{
    factory.registerFeature<framework_test::Delay>();
    // Drops the registration line so that only the lookup lines are compared.
    log.clear();

    EXPECT_EQ(factory.createFeature(QStringLiteral("Voicing"), wrapper, uid), nullptr);
    // Names are whole and case-sensitive.
    EXPECT_EQ(factory.createFeature(QStringLiteral("delay"), wrapper, uid), nullptr);
    EXPECT_THAT(factoryLines(),
                ElementsAre("0|Creating feature \"Voicing\"...", "4|Unknown feature: \"Voicing\"",
                            "0|Creating feature \"delay\"...", "4|Unknown feature: \"delay\""));
}

TEST_F(FactoryTest, EmptyRegistryKnowsNothing)
{
    // An empty name, wrapper and uid on a factory with nothing registered give null.
    EXPECT_EQ(factory.createFeature(QString(), {}, {}), nullptr);
}

TEST(FeatureFactorySingleton, ReachableWhileItLives)
{
    // No instance is reachable before an object exists.
    EXPECT_EQ(DeviceFeaturesFactorySingleton::instance(), nullptr);
    {
        DeviceFeaturesFactorySingleton factory;
        // While the object lives, the Singleton template's instance for this class is the stack
        // object itself.
        EXPECT_EQ(Singleton<DeviceFeaturesFactorySingleton>::instance(), &factory);
        factory.registerFeature<framework_test::Delay>();
        const auto made = DeviceFeaturesFactorySingleton::instance()->createFeature(
            QStringLiteral("Delay"), {}, {});
        EXPECT_NE(made, nullptr);
    }
    // Destroying the object clears the instance again.
    EXPECT_EQ(DeviceFeaturesFactorySingleton::instance(), nullptr);
}

} // namespace
