// Connection state and connecting, also during a firmware update's wait for
// the loudspeaker to come back.

#include "lumotestsupport.h"

using namespace lumo_test;
using namespace lumo_oca;
using State = LumoDevice::State;

namespace {

// state() changes at once, but stateChanged is emitted only after the event loop turns. Right
// after connectToDevice the state is already Connecting while no signal has arrived yet.
TEST_F(LumoFixture, StateChangesArriveOneTurnLate)
{
    // Declared before receiver, so it outlives the connection that appends to it.
    QList<State> seen;
    QObject receiver;
    // The receiver object ends the connection when it is destroyed, so the lambda never writes to
    // seen after the test body is gone.
    QObject::connect(device.get(), &LumoDevice::stateChanged, &receiver,
                     [&](State state) { seen.append(state); });
    device->connectToDevice(fake.address(), fake.port());
    EXPECT_EQ(device->state(), State::Connecting);
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(waitFor([&] { return seen.contains(State::Connected); }));
    // Both transitions arrive in order, Connecting included, even though it was already the state
    // when the call returned.
    EXPECT_EQ(seen, (QList<State>{State::Connecting, State::Connected}));

    // Created only after Connected, so it counts nothing but what the disconnect causes.
    QSignalSpy spy(device.get(), &LumoDevice::stateChanged);
    ASSERT_TRUE(spy.isValid());
    device->disconnectFromDevice();
    // Disconnecting is deferred the same way: no signal yet on return.
    EXPECT_EQ(spy.count(), 0);
    ASSERT_TRUE(waitFor([&] { return spy.count() == 1; }));
    EXPECT_EQ(spy.at(0).at(0).value<State>(), State::Disconnected);
}

// connectToDevice() with no address does nothing while already connected. After a disconnect it
// connects again, to the address used before.
TEST_F(LumoFixture, ConnectingWithoutAnAddressReconnectsUnlessConnected)
{
    connectDevice();
    QList<State> seen;
    QObject receiver;
    QObject::connect(device.get(), &LumoDevice::stateChanged, &receiver,
                     [&](State state) { seen.append(state); });
    device->connectToDevice();
    // Lets pending events run, so a late stateChanged from the no-op call would show up in seen.
    settle();
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(device->state(), State::Connected);

    device->disconnectFromDevice();
    device->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return device->state() == State::Connected; }));
    // Three changes: the disconnect, then the reconnect's Connecting and Connected.
    ASSERT_TRUE(waitFor([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (QList<State>{State::Disconnected, State::Connecting, State::Connected}));
}

// While the firmware update waits for the loudspeaker to come back, a newly
// announced address is only recorded; the update reconnects to it.
TEST_F(LumoFixture, AnAddressIsOnlyRecordedWhileTheUpdateWaitsForTheLoudspeaker)
{
    // A second loudspeaker on its own address, standing for the device after it has moved.
    FakeLoudspeaker moved;
    ASSERT_TRUE(moved.listen());
    moved.addSubscriptionManager();
    connectDevice();

    // Only queues the wait; nothing runs until dfuStartTasks, and the future ends when the wait
    // does.
    const auto wait = device->dfuReconnect(200ms, 5000ms);
    ASSERT_TRUE(device->dfuStartTasks());
    ASSERT_TRUE(waitFor([&] { return device->dfuIsWaitingForReconnect(); }));
    // While waiting, the device has let go of its session.
    ASSERT_EQ(device->state(), State::Disconnected);

    // Because the update is waiting, this call only records the address: the state stays
    // Disconnected.
    device->connectToDevice(moved.address(), moved.port());
    EXPECT_EQ(device->state(), State::Disconnected);
    // Clears the old fake's log, so the later empty check proves nothing more was sent to the old
    // address.
    fake.clearReceived();

    ASSERT_TRUE(waitForFinished(wait));
    const auto result = wait.result();
    ASSERT_TRUE(std::holds_alternative<oca_dfu::DfuTaskResult>(result));
    EXPECT_EQ(std::get<oca_dfu::DfuTaskResult>(result).state,
              oca_dfu::DfuTaskResultState::Completed);
    // The reconnect reached the new address recorded during the wait.
    EXPECT_FALSE(moved.receivedDatagrams().isEmpty());
    EXPECT_TRUE(fake.receivedDatagrams().isEmpty());
    // The waiting flag drops once the task has completed.
    EXPECT_FALSE(device->dfuIsWaitingForReconnect());
}

} // namespace
