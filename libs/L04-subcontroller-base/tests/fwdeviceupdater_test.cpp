/*
 * Checks FwDeviceUpdater against a FakeDeviceServices. A parameterised suite crosses six
 * configuration shapes with four firmware states. It expects needsFwUpdate and canUpdate to come
 * from the config and the services, and the services' state and progress changes to be relayed as
 * signals only when the config holds a JSON bool under needsFwUpdate. Further tests cover the
 * starting state, the order in which performUpdate and reconnectToDevice reach the services, that
 * fwDateChanged fires only on a real change, and the defaults and canceled future given by null
 * services.
 */
#include "subcontrollertest.h"

#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <QJsonArray>
#include <QJsonObject>

using namespace subcontroller_test;
using fake_features::FakeDeviceServices;
using testing::ElementsAre;
using FwState = DeviceFeatures::IDeviceServices::FwUpdateState;

namespace {

// One config shape and what the updater is expected to make of it; name labels the instance
// through PrintTo and the name generator.
struct ConfigCase
{
    const char* name;
    QJsonValue config;
    // Expected needsFwUpdate(): true only in the True case, where the flag is the JSON bool true
    // itself.
    bool needsFwUpdate;
    bool relaysChanges; // only a JSON bool under the key counts
};

void PrintTo(const ConfigCase& c, std::ostream* out)
{
    *out << c.name;
}

// Builds a config whose needsFwUpdate key holds value unchanged, so the cases differ only in the
// JSON type of the flag, beside two other keys.
QJsonObject withFlag(const QJsonValue& value)
{
    return QJsonObject{{"EQMinFreq", 20}, {"EQMaxFreq", 20000}, {"needsFwUpdate", value}};
}

class FwDeviceUpdaterConfig : public testing::TestWithParam<std::tuple<ConfigCase, int>>
{};

TEST_P(FwDeviceUpdaterConfig, NeedsAndCanUpdate)
{
    const ConfigCase& c = std::get<0>(GetParam());
    // The second parameter, 0 to 3, is cast straight to FwUpdateState, and state() is expected to
    // carry the same number as FwDeviceUpdater::State.
    const auto state = FwState(std::get<1>(GetParam()));
    const auto services = std::make_shared<FakeDeviceServices>();
    services->setFwUpdateState(state);
    FwDeviceUpdater updater(c.config, services);
    QSignalSpy stateChanged(&updater, &FwDeviceUpdater::stateChanged);
    QSignalSpy progressChanged(&updater, &FwDeviceUpdater::progressChanged);

    EXPECT_EQ(updater.needsFwUpdate(), QVariant(c.needsFwUpdate));
    // Only UpdatePending and UpdateFailed allow an update, and only if the config asks for one:
    // True with UpdateFailed expects canUpdate() true, while False with UpdateFailed expects
    // false.
    const bool updatable = state == FwState::UpdatePending || state == FwState::UpdateFailed;
    EXPECT_EQ(updater.canUpdate(), c.needsFwUpdate && updatable);
    EXPECT_EQ(updater.state(), QVariant::fromValue(FwDeviceUpdater::State(state)));

    // Changing the fake after construction shows that state() and progress() follow the services
    // whatever the config; only the signal counts depend on relaysChanges.
    services->setFwUpdateState(FwState::UpdateInProgress);
    services->setFwUpdateProgress(0.25);
    EXPECT_EQ(updater.state(), QVariant::fromValue(FwDeviceUpdater::UpdateInProgress));
    EXPECT_EQ(updater.progress(), QVariant(0.25));
    EXPECT_EQ(stateChanged.count(), c.relaysChanges ? 1 : 0);
    EXPECT_EQ(progressChanged.count(), c.relaysChanges ? 1 : 0);
    if (c.relaysChanges) {
        const QVariant relayed = stateChanged.at(0).at(0);
        // The relayed state must arrive as the updater's own State type, not as the services' enum
        // or a plain int.
        EXPECT_EQ(relayed.userType(), qMetaTypeId<FwDeviceUpdater::State>());
        EXPECT_EQ(relayed, QVariant::fromValue(FwDeviceUpdater::UpdateInProgress));
        EXPECT_EQ(progressChanged.at(0).at(0), QVariant(0.25));
        EXPECT_EQ(progressChanged.at(0).at(0).userType(), int(QMetaType::Double));
    }
}

// Six configs times four states give 24 instances, named like TrueState0 up to NotAnObjectState3.
INSTANTIATE_TEST_SUITE_P(
    Configs, FwDeviceUpdaterConfig,
    testing::Combine(testing::Values(ConfigCase{"True", withFlag(true), true, true},
                                     ConfigCase{"False", withFlag(false), false, true},
                                     ConfigCase{"Missing", QJsonObject{{"EQMinFreq", 20}}, false,
                                                false},
                                     ConfigCase{"Text", withFlag("true"), false, false},
                                     ConfigCase{"Number", withFlag(1), false, false},
                                     ConfigCase{"NotAnObject", QJsonArray{true}, false, false}),
                     testing::Values(0, 1, 2, 3)),
    [](const testing::TestParamInfo<std::tuple<ConfigCase, int>>& info) {
        return std::string(std::get<0>(info.param).name) + "State" +
            std::to_string(std::get<1>(info.param));
    });

TEST(FwDeviceUpdater, StartsPendingAtZero)
{
    const auto services = std::make_shared<FakeDeviceServices>();
    FwDeviceUpdater updater(withFlag(true), services);
    EXPECT_EQ(updater.state(), QVariant::fromValue(FwDeviceUpdater::UpdatePending));
    EXPECT_EQ(updater.progress(), QVariant(0.0));
    EXPECT_STREQ(updater.state().typeName(), "FwDeviceUpdater::State");
}

TEST(FwDeviceUpdater, PassesCommandsToTheFeature)
{
    const auto services = std::make_shared<FakeDeviceServices>();
    // answerLater keeps the performFwUpdate reply open until finish(), so the check shows
    // performUpdate passes back the feature's pending future.
    services->reply<bool>("performFwUpdate").answerLater();
    FwDeviceUpdater updater(withFlag(true), services);
    const QFuture<bool> update = updater.performUpdate();
    EXPECT_FALSE(update.isFinished());
    services->reply<bool>("performFwUpdate").finish(false);
    EXPECT_TRUE(waitForFinished(update));
    EXPECT_FALSE(update.result());
    updater.reconnectToDevice();
    EXPECT_EQ(services->log().calls(), (QStringList{"performFwUpdate()", "reconnectToDevice()"}));
}

TEST(FwDeviceUpdater, FirmwareDateSignalledOnChange)
{
    FwDeviceUpdater updater(withFlag(false), std::make_shared<FakeDeviceServices>());
    QSignalSpy fwDate(&updater, &FwDeviceUpdater::fwDateChanged);
    EXPECT_EQ(updater.fwDate(), QVariant(QDate()));
    // Setting the invalid date it already holds, then the same valid date twice, must give exactly
    // one emission.
    updater.setFwDate(QDate());
    updater.setFwDate(QDate(2026, 3, 1));
    updater.setFwDate(QDate(2026, 3, 1));
    EXPECT_THAT(arguments(fwDate), ElementsAre(QVariant(QDate(2026, 3, 1))));
    EXPECT_EQ(updater.fwDate(), QVariant(QDate(2026, 3, 1)));
}

TEST(FwDeviceUpdater, WithoutServices)
{
    // With null services the flag is still read, state and progress fall back to UpdatePending and
    // 0, canUpdate stays false, and performUpdate gives a canceled future.
    FwDeviceUpdater updater(withFlag(true), nullptr);
    EXPECT_EQ(updater.needsFwUpdate(), QVariant(true));
    EXPECT_EQ(updater.state(), QVariant::fromValue(FwDeviceUpdater::UpdatePending));
    EXPECT_EQ(updater.progress(), QVariant(0.0));
    EXPECT_FALSE(updater.canUpdate());
    EXPECT_TRUE(updater.performUpdate().isCanceled());
    updater.reconnectToDevice();
}

} // namespace
