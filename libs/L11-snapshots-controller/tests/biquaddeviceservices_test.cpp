/*
 * Tests BiquadDeviceServices' store and restore commands and its storeBiquads call. They use the
 * SnapshotsTest fixture's joined loudspeakers, per-uid gates that hold or fail bank requests, and
 * the bankCalls counter. A parameter table runs each run type with both commands and checks the
 * final state, the bank calls, whether the stored snapshot was replaced and whether closing the
 * app was requested. Further tests cover retry, a repeated command, the biquadsUpdated flag and
 * destruction while timers are pending.
 */
#include "snapshotstest.h"

#include <QSignalSpy>

namespace snapshots_test {
namespace {

const char* const uidA = "00000000000000a100000000000000a1";
const char* const uidB = "00000000000000b200000000000000b2";
const char* const uidC = "00000000000000c300000000000000c3";

class ServicesTest : public SnapshotsTest
{
protected:
    void edit(const DeviceControllerPtr& device)
    {
        // Applies a PEQ change and waits until the device flags its biquads for an update, which
        // is what marks a loudspeaker as edited here.
        ASSERT_TRUE(
            waitForFinished(controller->applyPEQSnapshot(bandsWithGain(2.5f, 1.0f), device)));
        ASSERT_TRUE(
            waitFor([&] { return device->modeController()->needUpdateBiquads().toBool(); }));
    }

    // One stored snapshot that is not the system's state.
    void storeOneSnapshot()
    {
        SnapshotsSettings record;
        // The data "old" can never equal makeSnapshot(), so the check on entries[0] shows whether
        // the run rewrote the snapshot.
        record.entries = {SnapshotEntry{QStringLiteral("Mine"), QJsonValue(QStringLiteral("old"))}};
        store(record);
        SnapshotsController::Timings timings = shortTimings();
        // A 60 s startup store delay keeps the controller's own write of lastSettings out of the
        // test.
        timings.startupStoreDelay = 60s;
        make(timings);
    }
};

enum class Run { NoneEdited, AllSucceed, FirstAnsweredAtOnce, OneFails, OneEditedMidRun };

// store chooses storeAllBiquads over restoreAllBiquads. finalState is the expected state() value.
// snapshotUpdated says whether entry 0 ends equal to the live snapshot.
struct RunCase
{
    Run run;
    bool store;
    int finalState;
    bool snapshotUpdated;
    bool closeRequested;
};

class ServicesRunTest : public ServicesTest, public ::testing::WithParamInterface<RunCase>
{};

TEST_P(ServicesRunTest, CommandRun)
{
    const RunCase c = GetParam();
    const DeviceControllerPtr a = join(uidA);
    const DeviceControllerPtr b = join(uidB);
    const DeviceControllerPtr other = join(uidC);
    if (c.run != Run::NoneEdited) {
        edit(a);
        edit(b);
    }
    std::optional<QtTools::Promise<bool>> held;
    if (c.run == Run::OneFails)
        gates->insert(a->uid(), std::nullopt); // fails at once
    if (c.run == Run::FirstAnsweredAtOnce) {
        // An answer that is there before the other loudspeaker was asked.
        QtTools::Promise<bool> answered;
        // The promise is finished before it is inserted, so the answer exists before any request
        // is sent.
        answered.finish(true);
        gates->insert(a->uid(), answered);
    }
    if (c.run == Run::OneEditedMidRun) {
        held = QtTools::Promise<bool>();
        // a's answer is held until the test releases it after editing the third loudspeaker.
        gates->insert(a->uid(), held);
    }
    storeOneSnapshot();
    BiquadDeviceServices& services = makeServices();
    QSignalSpy close(&services, &BiquadDeviceServices::closeAppRequested);
    *bankCalls = 0;

    // bankCalls was reset just above, so only calls made by this command are counted.
    if (c.store)
        services.storeAllBiquads();
    else
        services.restoreAllBiquads();
    EXPECT_EQ(services.state(),
              c.store ? BiquadDeviceServices::state_WaitStore
                      : BiquadDeviceServices::state_WaitRestore);
    EXPECT_EQ(services.commandName(), c.store ? "store" : "restore");

    if (c.run == Run::OneEditedMidRun) {
        // The third loudspeaker is edited while a's answer is still pending, and then the answer
        // is released.
        edit(other);
        held->finish(true);
    }
    ASSERT_TRUE(waitFor([&] { return services.state() == c.finalState; }));
    // The edited two; an updated snapshot then stores all three banks.
    EXPECT_EQ(*bankCalls, (c.run == Run::NoneEdited ? 0 : 2) + (c.snapshotUpdated ? 3 : 0));
    EXPECT_EQ(snapshots->settings().entries[0].data == controller->makeSnapshot(),
              c.snapshotUpdated);
    if (c.closeRequested)
        EXPECT_TRUE(waitFor([&] { return close.count() == 1; }));
    // The wait checks that no second close request or late state change arrives after the run
    // ends.
    QTest::qWait(80);
    EXPECT_EQ(close.count(), c.closeRequested ? 1 : 0);
    EXPECT_EQ(services.state(), c.finalState);
}

// Only store runs whose loudspeakers all answer true rewrite the snapshot. Runs with a failure or
// a mid-run edit request no close.
INSTANTIATE_TEST_SUITE_P(Runs, ServicesRunTest,
                         ::testing::Values(RunCase{Run::NoneEdited, true, 3, false, true},
                                           RunCase{Run::NoneEdited, false, 3, false, true},
                                           RunCase{Run::AllSucceed, true, 3, true, true},
                                           RunCase{Run::AllSucceed, false, 3, false, true},
                                           RunCase{Run::FirstAnsweredAtOnce, true, 3, true, true},
                                           RunCase{Run::FirstAnsweredAtOnce, false, 3, false, true},
                                           RunCase{Run::OneFails, true, 4, false, false},
                                           RunCase{Run::OneFails, false, 4, false, false},
                                           RunCase{Run::OneEditedMidRun, true, 4, false, false},
                                           RunCase{Run::OneEditedMidRun, false, 4, false, false}));

TEST_F(ServicesTest, RetryAfterFailureSendsAgainAndNothingBeforeACommand)
{
    const DeviceControllerPtr a = join(uidA);
    const DeviceControllerPtr b = join(uidB);
    edit(a);
    edit(b);
    BiquadDeviceServices& services = makeServices();
    QSignalSpy state(&services, &BiquadDeviceServices::stateChanged);

    // Nothing to retry: the unsaved edits stay, nothing is sent.
    services.retryCommand();
    QTest::qWait(80);
    EXPECT_EQ(services.state(), BiquadDeviceServices::state_AskStoreOrRestore);
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(*bankCalls, 0);
    EXPECT_EQ(services.commandName(), QString());

    gates->insert(b->uid(), std::nullopt);
    services.storeAllBiquads();
    ASSERT_TRUE(
        waitFor([&] { return services.state() == BiquadDeviceServices::state_CommandFail; }));
    // Both edited loudspeakers were asked once before b's failure ended the run.
    EXPECT_EQ(*bankCalls, 2);
    gates->clear();
    services.retryCommand();
    // With the gates cleared, retry enters WaitStore synchronously and sends both requests again,
    // 4 in all.
    EXPECT_EQ(services.state(), BiquadDeviceServices::state_WaitStore);
    ASSERT_TRUE(
        waitFor([&] { return services.state() == BiquadDeviceServices::state_CommandSuccess; }));
    EXPECT_EQ(*bankCalls, 4);
}

TEST_F(ServicesTest, SecondStoreWhileOneRunsChangesNoProperty)
{
    BiquadDeviceServices& services = makeServices();
    services.storeAllBiquads();
    QSignalSpy state(&services, &BiquadDeviceServices::stateChanged);
    QSignalSpy name(&services, &BiquadDeviceServices::commandNameChanged);
    // A second store while one runs must emit neither stateChanged nor commandNameChanged.
    services.storeAllBiquads();
    EXPECT_EQ(state.count(), 0);
    EXPECT_EQ(name.count(), 0);
}

TEST_F(ServicesTest, BiquadsUpdated)
{
    BiquadDeviceServices& services = makeServices();
    EXPECT_FALSE(services.biquadsUpdated());
    const DeviceControllerPtr a = join(uidA);
    EXPECT_FALSE(services.biquadsUpdated());
    edit(a);
    EXPECT_TRUE(services.biquadsUpdated());
}

TEST_F(ServicesTest, StoreBiquadsWithoutLoudspeakers)
{
    BiquadDeviceServices& services = makeServices();
    QSignalSpy stored(&services, &BiquadDeviceServices::biquadsStored);
    // With no loudspeakers, the future is already finished and canceled, and biquadsStored has
    // been emitted before the call returns.
    const auto future = services.storeBiquads();
    EXPECT_EQ(stored.count(), 1);
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());
}

TEST_F(ServicesTest, StoreBiquadsStoresEveryReadyLoudspeaker)
{
    const DeviceControllerPtr a = join(uidA);
    join(uidB);
    edit(a);
    BiquadDeviceServices& services = makeServices();
    QSignalSpy stored(&services, &BiquadDeviceServices::biquadsStored);
    *bankCalls = 0;
    const auto future = services.storeBiquads();
    ASSERT_TRUE(waitForFinished(future));
    // Both joined loudspeakers are stored though only a was edited.
    EXPECT_EQ(*bankCalls, 2);
    ASSERT_EQ(future.result().size(), 2);
    EXPECT_EQ(future.result().at(0), std::optional<bool>(true));
    EXPECT_EQ(future.result().at(1), std::optional<bool>(true));
    EXPECT_TRUE(waitFor([&] { return stored.count() == 1; }));
    // storeBiquads leaves the command state at AskStoreOrRestore.
    EXPECT_EQ(services.state(), BiquadDeviceServices::state_AskStoreOrRestore);
}

TEST_F(ServicesTest, StoreBiquadsWithACanceledStoreStillSignals)
{
    const DeviceControllerPtr a = join(uidA);
    join(uidB);
    // a's request fails, yet biquadsStored is still emitted once.
    gates->insert(a->uid(), std::nullopt);
    BiquadDeviceServices& services = makeServices();
    QSignalSpy stored(&services, &BiquadDeviceServices::biquadsStored);
    services.storeBiquads();
    EXPECT_TRUE(waitFor([&] { return stored.count() == 1; }));
}

TEST_F(ServicesTest, DestroyedWithTimersPending)
{
    bool closed = false;
    {
        BiquadDeviceServices& services = makeServices();
        QObject::connect(&services, &BiquadDeviceServices::closeAppRequested,
                         [&] { closed = true; });
        services.storeAllBiquads();
        // The services object is destroyed while its command runs. The reference services is not
        // used after this.
        this->services.reset();
    }
    // The snapshots controller too, with its 600 ms and sync timers pending.
    SnapshotsSettings record;
    record.entries = {SnapshotEntry{QStringLiteral("A"), QJsonValue()},
                      SnapshotEntry{QStringLiteral("B"), QJsonValue()}};
    store(record);
    SnapshotsController& controllerOfSnapshots = make();
    const auto future = controllerOfSnapshots.apply(controller->makeSnapshot());
    // apply and the applying setCurrentIdx leave the sync wait and the lastSettings delay pending
    // when snapshots.reset destroys the controller.
    controllerOfSnapshots.setCurrentIdx(1, true);
    ASSERT_TRUE(waitForFinished(future));
    snapshots.reset();
    // The wait lets those timers come due after both objects are gone.
    QTest::qWait(150);
    EXPECT_FALSE(closed);
}

} // namespace
} // namespace snapshots_test
