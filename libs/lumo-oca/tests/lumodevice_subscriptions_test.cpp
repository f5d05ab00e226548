// Subscriptions following the receivers of the device's change signals.

#include "lumotestsupport.h"

#include <QThread>

#include <algorithm>

using namespace lumo_test;
using namespace lumo_oca;
using Fake = FakeLumoObjects;

namespace {

// Every test starts connected with the fake's record cleared, so added and removed hold only the
// requests caused by the test's own connections.
class Subscriptions : public LumoFixture
{
protected:
    void SetUp() override
    {
        LumoFixture::SetUp();
        connectDevice();
    }

    // Object numbers from the add and remove subscription requests the fake has received since the
    // last clear, in arrival order.
    QList<OcaONo> added() const { return fake.subscriptionRequests(); }
    QList<OcaONo> removed() const { return fake.unsubscriptionRequests(); }
};

TEST_F(Subscriptions, OneAddSubscriptionPerObjectKeptUntilTheLastReceiverGoes)
{
    QObject first;
    QObject second;
    const auto firstConnection =
        QObject::connect(device.get(), &LumoDevice::inputGainChanged, &first, [](InputGain) {});
    ASSERT_TRUE(waitFor([&] { return added() == QList<OcaONo>{Fake::InputGain}; }));

    QObject::connect(device.get(), &LumoDevice::inputGainChanged, &second, [](InputGain) {});
    // A negative check: settle waits for a round trip, so a second add request, if there were one,
    // would already be recorded.
    settle();
    EXPECT_EQ(added(), QList<OcaONo>{Fake::InputGain});

    // Removing one of two receivers keeps the subscription. The object is released only when no
    // receiver is left.
    QObject::disconnect(firstConnection);
    settle();
    EXPECT_TRUE(removed().isEmpty());
    EXPECT_EQ(fake.subscribedObjects(), QList<OcaONo>{Fake::InputGain});

    // A null method disconnects every connection from second to this signal, including its lambda.
    QObject::disconnect(device.get(), &LumoDevice::inputGainChanged, &second, nullptr);
    ASSERT_TRUE(waitFor([&] { return removed() == QList<OcaONo>{Fake::InputGain}; }));
    EXPECT_TRUE(fake.subscribedObjects().isEmpty());
}

TEST_F(Subscriptions, TheFilterBankSignalsShareOneSubscription)
{
    QObject meta;
    QObject direct;
    QObject::connect(device.get(), &LumoDevice::biquadsMetaChanged, &meta, [](BiquadMeta) {});
    ASSERT_TRUE(waitFor([&] { return added() == QList<OcaONo>{Fake::Biquads}; }));
    // The direct signal maps to the same Biquads object, so it adds no request.
    QObject::connect(device.get(), &LumoDevice::biquadsDirectChanged, &direct, [](BiquadDirect) {});
    settle();
    EXPECT_EQ(added(), QList<OcaONo>{Fake::Biquads});

    QObject::disconnect(device.get(), &LumoDevice::biquadsMetaChanged, &meta, nullptr);
    settle();
    EXPECT_TRUE(removed().isEmpty());

    QObject::disconnect(device.get(), &LumoDevice::biquadsDirectChanged, &direct, nullptr);
    ASSERT_TRUE(waitFor([&] { return removed() == QList<OcaONo>{Fake::Biquads}; }));
    EXPECT_EQ(added(), QList<OcaONo>{Fake::Biquads});
}

TEST_F(Subscriptions, OtherSignalsSubscribeNothing)
{
    QObject receiver;
    // None of these signals is tied to a loudspeaker object. destroyed belongs to QObject itself.
    QObject::connect(device.get(), &LumoDevice::stateChanged, &receiver, [] {});
    QObject::connect(device.get(), &LumoDevice::allSubscriptionsDone, &receiver, [] {});
    QObject::connect(device.get(), &LumoDevice::dfuProgressChanged, &receiver, [] {});
    QObject::connect(device.get(), &QObject::destroyed, &receiver, [] {});
    settle();
    // A null signal and method remove all of receiver's connections to the device at once.
    QObject::disconnect(device.get(), nullptr, &receiver, nullptr);
    settle();
    EXPECT_TRUE(added().isEmpty());
    EXPECT_TRUE(removed().isEmpty());
}

TEST_F(Subscriptions, ADestroyedReceiverTakesItsSubscriptionAlong)
{
    auto receiver = std::make_unique<QObject>();
    QObject::connect(device.get(), &LumoDevice::sleepStateChanged, receiver.get(),
                     [](SleepState) {});
    ASSERT_TRUE(waitFor([&] { return added() == QList<OcaONo>{Fake::Sleep}; }));
    // Destroying the receiver drops its connections without any disconnect call, and that must
    // release the object too.
    receiver.reset();
    ASSERT_TRUE(waitFor([&] { return removed() == QList<OcaONo>{Fake::Sleep}; }));
}

// A destroyed feature must not silence a live one.
TEST_F(Subscriptions, DroppingEveryConnectionOfOneReceiverKeepsTheOthers)
{
    auto gone = std::make_unique<QObject>();
    QObject staying;
    QObject::connect(device.get(), &LumoDevice::inputGainChanged, gone.get(), [](InputGain) {});
    QObject::connect(device.get(), &LumoDevice::voicingChanged, gone.get(), [](Voicing) {});
    QObject::connect(device.get(), &LumoDevice::voicingChanged, &staying, [](Voicing) {});
    ASSERT_TRUE(waitFor([&] { return added().size() == 2; }));

    // Drops both of gone's connections. InputGain had only this receiver, while Voicing still has
    // staying.
    QObject::disconnect(device.get(), nullptr, gone.get(), nullptr);
    ASSERT_TRUE(waitFor([&] { return removed() == QList<OcaONo>{Fake::InputGain}; }));
    // Destroying the already disconnected receiver must not remove Voicing later.
    gone.reset();
    settle();
    EXPECT_EQ(removed(), QList<OcaONo>{Fake::InputGain});
    EXPECT_EQ(fake.subscribedObjects(), QList<OcaONo>{Fake::Voicing});
}

TEST_F(Subscriptions, AReceiverOfAnotherThreadSubscribesAndUnsubscribes)
{
    // The connection is made and undone inside the worker thread, away from the device's thread.
    std::unique_ptr<QThread> worker(QThread::create([this] {
        QObject receiver;
        QObject::connect(device.get(), &LumoDevice::outputModeChanged, &receiver,
                         [](OutputMode) {});
        // The receiver goes with the thread's function, from the worker.
    }));
    worker->start();
    // Waits up to 10000 ms for the thread function to end.
    ASSERT_TRUE(worker->wait(10000));
    settle();
    settle();
    // Made and undone, perhaps before the device's thread looked: both or
    // neither went out, and the object is left unsubscribed.
    EXPECT_EQ(added().count(Fake::OutputMode), removed().count(Fake::OutputMode));
    EXPECT_TRUE(fake.subscribedObjects().isEmpty());

    std::unique_ptr<QObject> receiver;
    // This receiver is created on the connector thread but outlives it, owned by the test, and is
    // destroyed from the test's thread below.
    std::unique_ptr<QThread> connector(QThread::create([this, &receiver] {
        receiver = std::make_unique<QObject>();
        QObject::connect(device.get(), &LumoDevice::frontLedModeChanged, receiver.get(),
                         [](FrontLedMode) {});
    }));
    connector->start();
    ASSERT_TRUE(connector->wait(10000));
    ASSERT_TRUE(waitFor([&] { return added().contains(Fake::FrontLedMode); }));
    receiver.reset();
    ASSERT_TRUE(waitFor([&] { return removed().contains(Fake::FrontLedMode); }));
}

TEST_F(Subscriptions, EveryKeyIsSubscribedAgainAfterAReconnect)
{
    QObject receiver;
    QObject::connect(device.get(), &LumoDevice::voicingChanged, &receiver, [](Voicing) {});
    QObject::connect(device.get(), &LumoDevice::inputGainChanged, &receiver, [](InputGain) {});
    QObject::connect(device.get(), &LumoDevice::biquadsProfileFlagChanged, &receiver,
                     [](FilterProfileFlag) {});
    QObject::connect(device.get(), &LumoDevice::biquadsDirectChanged, &receiver,
                     [](BiquadDirect) {});
    // Four signals but three objects, because the profile flag and direct signals share Biquads.
    ASSERT_TRUE(waitFor([&] { return added().size() == 3; }));

    device->disconnectFromDevice();
    // Cleared after disconnecting, so only the requests made while reconnecting are counted.
    fake.clearReceived();
    QList<OcaONo> addedWhenDone;
    // The snapshot is taken when allSubscriptionsDone fires, so later requests are not included.
    // The expected order puts InputGain before Voicing, although voicing was connected first.
    QObject::connect(device.get(), &LumoDevice::allSubscriptionsDone, &receiver,
                     [&] { addedWhenDone = added(); });
    device->connectToDevice(fake.address(), fake.port());
    ASSERT_TRUE(waitFor([&] { return !addedWhenDone.isEmpty(); }));
    EXPECT_EQ(addedWhenDone, (QList<OcaONo>{Fake::InputGain, Fake::Voicing, Fake::Biquads}));
}

TEST_F(Subscriptions, KeysMadeWhileDisconnectedAreSubscribedOnConnecting)
{
    device->disconnectFromDevice();
    fake.clearReceived();
    QObject receiver;
    QObject::connect(device.get(), &LumoDevice::friendlyNameChanged, &receiver,
                     [](DeviceFriendlyName) {});
    // Processes pending events before connecting, so the key is made while the device is still
    // disconnected.
    QCoreApplication::processEvents();
    // The spy exists before connectToDevice, so the signal cannot be missed.
    QSignalSpy done(device.get(), &LumoDevice::allSubscriptionsDone);
    device->connectToDevice(fake.address(), fake.port());
    ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
    EXPECT_EQ(added(), QList<OcaONo>{Fake::FriendlyName});
}

} // namespace
