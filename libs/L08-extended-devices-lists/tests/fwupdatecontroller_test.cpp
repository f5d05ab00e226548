/*
 * Drives the firmware update controller against a QStandardItemModel whose rows mimic the devices
 * list: each holds a device controller over fake features, its state, whether it needs an update,
 * and its update state. Tests add loudspeakers, build the controller over the table, start a run
 * with updateScheduledDevices, and finish each pending performFwUpdate reply by hand. They then
 * settle the event loop so completions are delivered. Every signal the controller emits is
 * recorded as text, in order, and checked together with the update and reconnect calls logged by
 * the features and with which controllers are still alive.
 */
#include <L08-extended-devices-lists/fwupdatecontroller.h>

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <fake_features/fakefeatures.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>
#include <tessel_test/printers.h>

#include <QCoreApplication>
#include <QFutureInterface>
#include <QJsonObject>
#include <QStandardItemModel>

#include <gmock/gmock.h>

#include <memory>
#include <ostream>
#include <vector>

namespace {

using fake_features::FakeDeviceServices;
using fake_features::FakeFeatureSet;
using testing::ElementsAre;
using testing::IsEmpty;
using FwState = DeviceFeatures::IDeviceServices::FwUpdateState;
// Shortens the fake reply template used for the services' answers.
template <typename T>
using FakeReply = fake_features::FakeReply<T>;

// The table's roles, from Qt::UserRole up; the fixture constructor gives them their names.
enum FwTableRole {
    ControllerRole = Qt::UserRole,
    ControllerStateRole,
    ControllerNeedsUpdateRole,
    FwUpdateStateRole,
};

using tessel_test::settle;

// Device services whose update run ends without a result: finished, yet
// neither canceled nor holding a value.
class ResultlessDeviceServices : public FakeDeviceServices
{
public:
    using FakeDeviceServices::FakeDeviceServices;

    // The call is logged the same way the fake's own is, so updateCalls still counts it.
    QFuture<bool> performFwUpdate() override
    {
        m_calls.logCall(QStringLiteral("performFwUpdate"), QString());
        QFutureInterface<bool> run;
        run.reportStarted();
        run.reportFinished();
        return run.future();
    }
};

// One loudspeaker needing an update: a device controller over fake device
// information and services, and its row in the list.
struct Loudspeaker
{
    // A resultless loudspeaker gets ResultlessDeviceServices sharing the same log instead of the
    // default services. The device name is answered at once, and the constructor waits until the
    // common settings hold it. It then clears the log, so call counts start at zero for the test.
    Loudspeaker(const QString& name, const QString& canonicalName, bool resultless = false)
        : features(resultless ? FakeFeatureSet::DeviceInfo
                              : FakeFeatureSet::DeviceInfo | FakeFeatureSet::DeviceServices)
    {
        if (resultless) {
            features.deviceServices = std::make_shared<ResultlessDeviceServices>(features.log);
            features.add(features.deviceServices);
        }
        features.deviceInfo->reply<QString>(QStringLiteral("getDeviceName")).answerNow(name);
        DeviceControllerInfo info;
        // The uid is derived from the canonical name, so loudspeakers with different canonical
        // names get different uids.
        info.uid = UidType::fromString(canonicalName.toLatin1().toHex());
        info.codename = QStringLiteral("lumo-8");
        info.canonicalName = canonicalName;
        // The config marks the loudspeaker as needing a firmware update.
        info.config = QJsonObject{{QStringLiteral("needsFwUpdate"), true}};
        controller = std::make_shared<DeviceController>(info, features.pool);
        EXPECT_TRUE(tessel_test::waitFor(
            [&] { return controller->commonSettings()->deviceName() == QVariant(name); }));
        features.log->clear();
    }

    // The reply the services give to performFwUpdate. Tests set it before the run starts and
    // finish it later.
    FakeReply<bool>& update()
    {
        return features.deviceServices->reply<bool>(QStringLiteral("performFwUpdate"));
    }
    // Changes only what the services report; the table is untouched, unlike reportFwState.
    void setFwState(FwState state) { features.deviceServices->setFwUpdateState(state); }
    // Counts come from the shared log, cleared after construction, so they cover only the test
    // body.
    int updateCalls() const { return features.log->count(QStringLiteral("performFwUpdate")); }
    int reconnectCalls() const { return features.log->count(QStringLiteral("reconnectToDevice")); }

    FakeFeatureSet features;
    DeviceControllerPtr controller;
};

// The list the controller works from, and every signal it emits in order.
class FwUpdateControllerTest : public testing::Test
{
protected:
    FwUpdateControllerTest()
    {
        // Role names are set before any row is added or any controller is built.
        table.setItemRoleNames({{ControllerRole, "devController"},
                                {ControllerStateRole, "deviceState"},
                                {ControllerNeedsUpdateRole, "needsFwUpdate"},
                                {FwUpdateStateRole, "fwUpdateState"}});
        tessel_test::LogCapture::instance().clear();
    }

    ~FwUpdateControllerTest() override
    {
        // The controller goes first, and settle runs what its destruction queued, before the
        // loudspeakers and the table are destroyed.
        controller.reset();
        settle();
    }

    Loudspeaker& addLoudspeaker(const QString& name, const QString& canonicalName,
                                bool resultless = false)
    {
        // Loudspeakers are held by unique_ptr, so returned references stay valid as the vector
        // grows.
        loudspeakers.push_back(std::make_unique<Loudspeaker>(name, canonicalName, resultless));
        auto* item = new QStandardItem;
        item->setData(QVariant::fromValue(loudspeakers.back()->controller), ControllerRole);
        // Each row starts ready and needing an update, with no update state set.
        item->setData(QVariant::fromValue(StateHandler::IsReady), ControllerStateRole);
        item->setData(true, ControllerNeedsUpdateRole);
        table.appendRow(item);
        return *loudspeakers.back();
    }

    // Building after the rows are added computes the first availability without a signal.
    // Connecting afterwards means only later signals are recorded.
    void build()
    {
        controller = std::make_unique<FwUpdateController>(table);
        connect(controller.get());
    }

    // Records each signal as text. A bool goes to arg as an int, so entries read like "inProgress
    // 1", "available 0" or "failed [Alpha, Bravo]".
    void connect(FwUpdateController* c)
    {
        QObject::connect(c, &FwUpdateController::updateFinished, [this](bool success) {
            emitted << QStringLiteral("finished %1").arg(success);
        });
        QObject::connect(c, &FwUpdateController::updateAvailableChanged, [this](bool available) {
            emitted << QStringLiteral("available %1").arg(available);
        });
        QObject::connect(c, &FwUpdateController::updateInProgressChanged, [this](bool running) {
            emitted << QStringLiteral("inProgress %1").arg(running);
        });
        QObject::connect(c, &FwUpdateController::updateFailedDevicesChanged,
                         [this](const QStringList& failed) {
                             emitted << QStringLiteral("failed [%1]").arg(failed.join(", "));
                         });
    }

    // What the devices list model reports when a loudspeaker's update state
    // changes.
    void reportFwState(int row, FwState state)
    {
        // Changes the services first and then the table, whose setData emits dataChanged for the
        // row; that is how the controller hears of the change.
        loudspeakers.at(std::size_t(row))->setFwState(state);
        table.item(row)->setData(int(state), FwUpdateStateRole);
    }

    QStandardItemModel table;
    std::vector<std::unique_ptr<Loudspeaker>> loudspeakers;
    std::unique_ptr<FwUpdateController> controller;
    QStringList emitted;
};

TEST_F(FwUpdateControllerTest, TwoUpdatesStartTogetherAndBothSucceed)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    Loudspeaker& b = addLoudspeaker("Bravo", "spk-2");
    // Both futures stay pending, so the run stays open.
    a.update().answerLater();
    b.update().answerLater();
    build();
    EXPECT_TRUE(controller->updateAvailable());

    // Both updates start within this call, before the run announces itself and an empty failed
    // list.
    controller->updateScheduledDevices();
    EXPECT_EQ(a.updateCalls(), 1);
    EXPECT_EQ(b.updateCalls(), 1) << "both started before either completes";
    EXPECT_EQ(emitted, (QStringList{"inProgress 1", "failed []"}));
    EXPECT_TRUE(controller->updateInProgress());

    // The loudspeakers report success, as the list will once they answer.
    a.setFwState(FwState::UpdateSuccess);
    b.setFwState(FwState::UpdateSuccess);
    // The first completion emits nothing; the run waits for every update.
    a.update().finish(true);
    settle();
    EXPECT_EQ(emitted.size(), 2) << "the run waits for the second";
    b.update().finish(true);
    settle();
    // The second completion re-sends the failed list, ends the run, reports success, and
    // recomputes availability, now false because both report UpdateSuccess.
    EXPECT_EQ(emitted,
              (QStringList{"inProgress 1", "failed []", "failed []", "inProgress 0", "finished 1",
                           "available 0"}));
    EXPECT_FALSE(controller->updateInProgress());
    EXPECT_THAT(controller->updateFailedDevices(), IsEmpty());
    // Loudspeakers whose update succeeded are not reconnected.
    EXPECT_EQ(a.reconnectCalls() + b.reconnectCalls(), 0);
}

TEST_F(FwUpdateControllerTest, FailureIsReconnectedAtItsOwnCompletionAndNamed)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    Loudspeaker& b = addLoudspeaker("Bravo", "spk-2");
    a.update().answerLater();
    b.update().answerLater();
    build();
    controller->updateScheduledDevices();

    // Bravo fails before Alpha completes.
    b.update().finish(false);
    settle();
    EXPECT_EQ(b.reconnectCalls(), 1) << "at its own completion, before the run ends";
    EXPECT_TRUE(controller->updateInProgress());

    a.update().finish(true);
    settle();
    EXPECT_EQ(a.reconnectCalls(), 0);
    // A failed loudspeaker is named by its device name.
    EXPECT_EQ(controller->updateFailedDevices(), QStringList{"Bravo"});
    // No availability signal: the update states were never changed, so the update is still
    // available.
    EXPECT_EQ(
        emitted,
        (QStringList{"inProgress 1", "failed []", "failed [Bravo]", "inProgress 0", "finished 0"}));
}

struct OutcomeCase
{
    // Printed as the case name in test output.
    const char* name;
    // How the update of the second loudspeaker ends.
    enum Outcome { Succeeds, Fails, Canceled, Resultless } outcome;
    // Whether the run should count the second loudspeaker as failed.
    bool failed;
};

// Lets the test framework print a case by its name.
void PrintTo(const OutcomeCase& c, std::ostream* out)
{
    *out << c.name;
}

class FwUpdateControllerOutcome : public FwUpdateControllerTest,
                                  public testing::WithParamInterface<OutcomeCase>
{};

TEST_P(FwUpdateControllerOutcome, CountsAsSucceededOrFailed)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    // The second loudspeaker has an empty name, so it is reported by its canonical name. In the
    // resultless case its services are swapped.
    Loudspeaker& b = addLoudspeaker("", "spk-2", GetParam().outcome == OutcomeCase::Resultless);
    a.update().answerLater();
    // The resultless services never consult the reply, so none is prepared for them.
    if (GetParam().outcome != OutcomeCase::Resultless)
        b.update().answerLater();
    build();
    controller->updateScheduledDevices();
    switch (GetParam().outcome) {
    case OutcomeCase::Succeeds:
        b.update().finish(true);
        break;
    case OutcomeCase::Fails:
        b.update().finish(false);
        break;
    case OutcomeCase::Canceled:
        b.update().cancel();
        break;
    case OutcomeCase::Resultless:
        break;
    }
    // Alpha finishes last in every case, so the run ends through its completion.
    a.update().finish(true);
    settle();
    EXPECT_FALSE(controller->updateInProgress()) << "the run ends whatever the outcome";
    // False, canceled and resultless outcomes all count as failed and are reconnected.
    EXPECT_EQ(b.reconnectCalls(), GetParam().failed ? 1 : 0);
    EXPECT_EQ(controller->updateFailedDevices(),
              GetParam().failed ? QStringList{"CN: spk-2"} : QStringList{})
        << "a loudspeaker without a name is named by its canonical name";
    EXPECT_EQ(emitted.filter("finished"),
              QStringList{GetParam().failed ? "finished 0" : "finished 1"});
}

// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(Outcomes, FwUpdateControllerOutcome,
                         testing::Values(OutcomeCase{"Succeeds", OutcomeCase::Succeeds, false},
                                         OutcomeCase{"Fails", OutcomeCase::Fails, true},
                                         OutcomeCase{"Canceled", OutcomeCase::Canceled, true},
                                         OutcomeCase{"Resultless", OutcomeCase::Resultless, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FwUpdateControllerTest, FuturesFinishedAtOnceEndTheRunInsideTheCall)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    Loudspeaker& b = addLoudspeaker("Bravo", "spk-2");
    // Both replies are already settled when performFwUpdate is called: one true, one canceled.
    a.update().answerNow(true);
    b.update().answerCanceled();
    build();
    // With no settle, the whole run, including the failure and its reconnect, completes before
    // updateScheduledDevices returns.
    controller->updateScheduledDevices();
    EXPECT_EQ(
        emitted,
        (QStringList{"inProgress 1", "failed []", "failed [Bravo]", "inProgress 0", "finished 0"}));
    EXPECT_EQ(b.reconnectCalls(), 1);
}

TEST_F(FwUpdateControllerTest, EmptyRunEndsAtOnceAndLeavesAvailabilityAlone)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    // UpdateSuccess takes the only loudspeaker out of the schedule.
    a.setFwState(FwState::UpdateSuccess);
    build();
    EXPECT_FALSE(controller->updateAvailable());
    controller->updateScheduledDevices();
    // An empty run still announces its start and an empty failed list, then ends with success.
    // Availability was false and stays false, so it emits no signal.
    EXPECT_EQ(emitted, (QStringList{"inProgress 1", "failed []", "inProgress 0", "finished 1"}));
    EXPECT_EQ(a.updateCalls(), 0);
}

TEST_F(FwUpdateControllerTest, CallDuringARunIsIgnored)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    Loudspeaker& b = addLoudspeaker("Bravo", "spk-2");
    a.update().answerLater();
    b.update().answerLater();
    build();
    controller->updateScheduledDevices();
    // Alpha fails and is settled, so the run is still open with one failure recorded.
    a.update().finish(false);
    settle();
    tessel_test::LogCapture::instance().clear();

    // A second call while the run is open starts nothing and emits nothing, logging a single debug
    // message.
    controller->updateScheduledDevices();
    EXPECT_EQ(a.updateCalls(), 1) << "the failed one is not started again";
    EXPECT_EQ(b.updateCalls(), 1);
    EXPECT_EQ(emitted, (QStringList{"inProgress 1", "failed []"}));
    EXPECT_THAT(tessel_test::LogCapture::instance().severities(), ElementsAre(Logging::Debug));

    // The run ends still holding the failure recorded before the ignored call.
    b.update().finish(true);
    settle();
    EXPECT_EQ(controller->updateFailedDevices(), QStringList{"Alpha"})
        << "the run kept its records";
    EXPECT_FALSE(controller->updateInProgress());
}

TEST_F(FwUpdateControllerTest, RecordHoldsTheLoudspeakerUntilItsUpdateCompletes)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    Loudspeaker& b = addLoudspeaker("Bravo", "spk-2");
    a.update().answerLater();
    b.update().answerLater();
    build();
    controller->updateScheduledDevices();
    // A weak pointer to watch the controller's lifetime without extending it.
    const DeviceControllerWPtr watched = a.controller;
    // With the row and the test's own pointer gone, the run's record is the last owner.
    table.removeRow(0);
    a.controller.reset();
    EXPECT_FALSE(watched.expired());

    a.update().finish(true);
    settle();
    EXPECT_TRUE(watched.expired()) << "let go at its completion";
    // The run goes on for Bravo after Alpha's record is dropped.
    EXPECT_TRUE(controller->updateInProgress());
    b.update().finish(true);
    settle();
    EXPECT_FALSE(controller->updateInProgress());
}

TEST_F(FwUpdateControllerTest, DestroyedDuringARun)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    Loudspeaker& b = addLoudspeaker("Bravo", "spk-2");
    a.update().answerLater();
    b.update().answerLater();
    build();
    controller->updateScheduledDevices();
    a.update().finish(true);
    settle();
    const DeviceControllerWPtr watched = b.controller;
    // Bravo's update is still pending; after this, only the run's record owns its controller.
    table.removeRow(1);
    b.controller.reset();

    // Destroying the controller mid-run drops its records and clears the singleton.
    controller.reset();
    EXPECT_TRUE(watched.expired()) << "its records go with it";
    EXPECT_EQ(FwUpdateController::instance(), nullptr);
    b.update().finish(false);
    settle();
    // The run never emits its end; only the start signals were recorded.
    EXPECT_EQ(emitted, (QStringList{"inProgress 1", "failed []"}));
    EXPECT_EQ(b.reconnectCalls(), 0) << "completions are not delivered";
}

struct SchedulingCase
{
    const char* name;
    FwState state;
    // Whether a ready loudspeaker needing an update is picked in that state.
    bool scheduled;
};

void PrintTo(const SchedulingCase& c, std::ostream* out)
{
    *out << c.name;
}

class FwUpdateControllerScheduling : public FwUpdateControllerTest,
                                     public testing::WithParamInterface<SchedulingCase>
{};

// Pending and Failed are scheduled, while InProgress and Success are not, and availability matches
// the schedule.
TEST_P(FwUpdateControllerScheduling, ByTheUpdateState)
{
    Loudspeaker& a = addLoudspeaker("Alpha", "spk-1");
    a.setFwState(GetParam().state);
    build();
    EXPECT_EQ(controller->getScheduledDevices(),
              GetParam().scheduled ? QList<DeviceControllerPtr>{a.controller}
                                   : QList<DeviceControllerPtr>{});
    EXPECT_EQ(controller->updateAvailable(), GetParam().scheduled);
}

// Each test is named after its case.
INSTANTIATE_TEST_SUITE_P(States, FwUpdateControllerScheduling,
                         testing::Values(SchedulingCase{"Pending", FwState::UpdatePending, true},
                                         SchedulingCase{"InProgress", FwState::UpdateInProgress,
                                                        false},
                                         SchedulingCase{"Success", FwState::UpdateSuccess, false},
                                         SchedulingCase{"Failed", FwState::UpdateFailed, true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FwUpdateControllerTest, AvailabilityFollowsTheList)
{
    // Built over an empty table, so every change below is announced.
    build();
    EXPECT_FALSE(controller->updateAvailable());
    // The first row makes the update available; the second changes nothing, so only one signal
    // results.
    addLoudspeaker("Alpha", "spk-1");
    Loudspeaker& b = addLoudspeaker("Bravo", "spk-2");
    EXPECT_TRUE(controller->updateAvailable());

    // One loudspeaker updating makes the update unavailable for all.
    reportFwState(1, FwState::UpdateInProgress);
    // Bravo in progress blocks the update for all, although Alpha alone is still scheduled.
    EXPECT_FALSE(controller->updateAvailable());
    EXPECT_EQ(controller->getScheduledDevices(),
              QList<DeviceControllerPtr>{loudspeakers[0]->controller});
    reportFwState(1, FwState::UpdateSuccess);
    EXPECT_TRUE(controller->updateAvailable());

    // Only ready loudspeakers that need an update count.
    table.item(0)->setData(QVariant::fromValue(StateHandler::SendCommandError),
                           ControllerStateRole);
    // Alpha is no longer ready, and Bravo at UpdateSuccess is not scheduled, so nothing is.
    EXPECT_FALSE(controller->updateAvailable());
    // A plain int in the state role is read as well; with 2 the row counts again.
    table.item(0)->setData(2, ControllerStateRole);
    EXPECT_TRUE(controller->updateAvailable());
    table.item(0)->setData(false, ControllerNeedsUpdateRole);
    EXPECT_FALSE(controller->updateAvailable());
    table.item(0)->setData(true, ControllerNeedsUpdateRole);
    table.removeRow(0);
    EXPECT_FALSE(controller->updateAvailable());
    // Eight flips of availability, in order: adding rows, Bravo in progress, success, Alpha's
    // error, the int state, no need, need again, and removal.
    EXPECT_EQ(emitted,
              (QStringList{"available 1", "available 0", "available 1", "available 0",
                           "available 1", "available 0", "available 1", "available 0"}));
    (void)b;
}

TEST_F(FwUpdateControllerTest, IsTheSingletonWhileItLives)
{
    build();
    // The controller is the instance only while it lives.
    EXPECT_EQ(FwUpdateController::instance(), controller.get());
    controller.reset();
    EXPECT_EQ(FwUpdateController::instance(), nullptr);
}

} // namespace
