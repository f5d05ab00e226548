// Property-change subscriptions of the device client against the fake
// loudspeaker's subscription manager.

#include "devicetestsupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using oca::DeviceState;
using oca::OcaDeviceImpl;
using oca_test::DeviceFixture;
using oca_test::hex;
using oca_test::waitFor;

namespace {

// Checks how the device client turns recorded interests into subscription requests to object 4,
// the fake's subscription manager. An interest is an object number with an optional property. The
// tests also check when the client emits allSubscriptionsDone and errorDuringSubscription. Each
// test records interests before or after connecting, then compares the fake's request logs and
// received commands with the two spies' counts. Interests are kept per object: several properties
// of one object give a single request, and removing its last property sends the unsubscription.
// The fake's subscription policy decides per object and attempt whether a request is answered,
// which drives the retry cases.
const OcaPropertyID gain{4, 1};
// A second property of the same class, so that one object can hold two interests and the tests can
// see they are merged.
const OcaPropertyID mute{4, 2};

using Reply = FakeLoudspeaker::Reply;

class SubscriptionTest : public DeviceFixture
{
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        // The spies are made after the base SetUp, so device exists. They record from here on, so
        // the round that connecting starts is counted too, as the first test's count of 1 shows.
        done = std::make_unique<QSignalSpy>(device.get(), &OcaDeviceImpl::allSubscriptionsDone);
        errors =
            std::make_unique<QSignalSpy>(device.get(), &OcaDeviceImpl::errorDuringSubscription);
    }

    QList<OcaONo> errorObjects() const
    {
        QList<OcaONo> objects;
        // Each emission's first argument is the object whose subscription failed. The list keeps
        // emission order, which the tests compare against, e.g. {3, 4}.
        for (const QList<QVariant>& arguments : *errors)
            objects.append(arguments.at(0).value<OcaONo>());
        return objects;
    }

    // Runs the event loop until allSubscriptionsDone has come count times,
    // then a little longer so that a wrong extra one would show.
    bool waitForDone(int count = 1)
    {
        // The result only says whether the count was reached in time. Callers then compare the
        // exact count after the extra wait.
        const bool reached = waitFor([&] { return done->count() >= count; });
        QTest::qWait(50);
        return reached;
    }

    std::unique_ptr<QSignalSpy> done;
    std::unique_ptr<QSignalSpy> errors;
};

} // namespace

TEST_F(SubscriptionTest, withoutInterestsMakeSubscriptionsIsDoneAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(connectDevice());
    // The connection's own round.
    EXPECT_EQ(done->count(), 1);
    // With no interests the round ends inside the call: the count is checked straight away,
    // without running the event loop, and nothing goes to the fake.
    device->makeSubscriptions();
    EXPECT_EQ(done->count(), 2);
    EXPECT_TRUE(fake.subscriptionRequests().isEmpty());

    // Nothing while not connected.
    device->disconnectFromDevice();
    // While disconnected the call emits nothing, so the count stays at 2.
    device->makeSubscriptions();
    EXPECT_EQ(done->count(), 2);
}

TEST_F(SubscriptionTest, objectsAreSubscribedOnceInAscendingOrderOnEveryConnection)
{
    device->addSubscription(9, gain);
    device->addSubscription(2, std::nullopt);
    device->addSubscription(5, gain);
    device->addSubscription(5, mute);
    // The duplicate (9, gain) and the two properties of object 5 leave three objects, so three
    // requests.
    device->addSubscription(9, gain); // recorded once
    ASSERT_NO_FATAL_FAILURE(connectDevice());
    ASSERT_TRUE(waitForDone());
    EXPECT_EQ(done->count(), 1);
    // Requests go out sorted by object number (2, 5, 9), not in the order the interests were added
    // (9, 2, 5).
    EXPECT_EQ(fake.subscriptionRequests(), QList<OcaONo>({2, 5, 9}));
    EXPECT_EQ(fake.subscribedObjects(), QList<OcaONo>({2, 5, 9}));
    EXPECT_TRUE(errors->isEmpty());

    // The wire form for object 5, sent once, to the subscription manager.
    const QList<Ocp1::Command> commands = fake.receivedCommandsTo(4);
    // With objects 2, 5 and 9 sent in ascending order, the command for object 5 is the middle one,
    // index 1, of the three sent to object 4.
    ASSERT_EQ(commands.size(), 3);
    EXPECT_EQ(commands.at(1).methodId, (OcaMethodID{3, 1}));
    EXPECT_EQ(commands.at(1).parameters,
              (Ocp1::Parameters{5, hex("00000005 0001 0001 00000000 0000 0000 0000 01 0000")}));

    // Interests survive the connection: a reconnect subscribes all again.
    fake.clearReceived();
    // The fake's logs were cleared just before, so the same three requests here come from the new
    // connection alone, and done reaches 2.
    device->reconnect();
    ASSERT_TRUE(waitForDone(2));
    EXPECT_EQ(done->count(), 2);
    EXPECT_EQ(fake.subscriptionRequests(), QList<OcaONo>({2, 5, 9}));
}

TEST_F(SubscriptionTest, newObjectsAreSubscribedAtOnceWhenConnected)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // The connection's own round is cleared, so the count below covers only the new interests.
    done->clear();
    device->addSubscription(7, gain);
    device->addSubscription(7, gain);
    device->addSubscription(7, mute);
    device->addSubscription(7, std::nullopt);
    ASSERT_TRUE(waitForDone());
    // Four additions on object 7 give one request: once the object is subscribed, a further
    // property, a duplicate or a whole-object interest sends nothing.
    EXPECT_EQ(fake.subscriptionRequests(), QList<OcaONo>({7}));
    EXPECT_EQ(done->count(), 1);

    // Another object: its own AddSubscription and another done.
    device->addSubscription(3, mute);
    ASSERT_TRUE(waitForDone(2));
    EXPECT_EQ(fake.subscriptionRequests(), QList<OcaONo>({7, 3}));
}

TEST_F(SubscriptionTest, removingTheLastInterestUnsubscribesWhenConnected)
{
    device->addSubscription(7, gain);
    device->addSubscription(7, mute);
    ASSERT_NO_FATAL_FAILURE(connectQuietly());

    // Removing an interest never added changes nothing. Removing gain still leaves mute for object
    // 7, so no unsubscription goes out during the 50 ms wait.
    device->removeSubscription(7, std::nullopt); // never recorded
    device->removeSubscription(7, gain);
    QTest::qWait(50);
    EXPECT_TRUE(fake.unsubscriptionRequests().isEmpty());

    device->removeSubscription(7, mute);
    // Only removing the object's last interest sends an unsubscription: the single command to
    // object 4, with method {3, 2}.
    ASSERT_TRUE(waitFor([&] { return fake.unsubscriptionRequests().size() == 1; }));
    EXPECT_EQ(fake.unsubscriptionRequests(), QList<OcaONo>({7}));
    const QList<Ocp1::Command> commands = fake.receivedCommandsTo(4);
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).methodId, (OcaMethodID{3, 2}));
    EXPECT_EQ(commands.at(0).parameters,
              (Ocp1::Parameters{2, hex("00000007 0001 0001 00000000 0000 0000")}));

    // Not connected: the interest goes, nothing is sent.
    device->addSubscription(8, gain);
    // Object 8 is subscribed while connected, then the logs are cleared after disconnecting. The
    // empty lists below show that the removal sent nothing and that the next connection did not
    // subscribe 8 again.
    ASSERT_TRUE(waitFor([&] { return fake.subscriptionRequests().size() == 1; }));
    device->disconnectFromDevice();
    fake.clearReceived();
    device->removeSubscription(8, gain);
    device->connectToDevice(fake.address(), fake.port());
    ASSERT_TRUE(waitFor([&] { return device->state() == DeviceState::Connected; }));
    QTest::qWait(50);
    EXPECT_TRUE(fake.unsubscriptionRequests().isEmpty());
    EXPECT_TRUE(fake.subscriptionRequests().isEmpty());
}

TEST_F(SubscriptionTest, timedOutSubscriptionIsAttemptedThreeTimesThenReported)
{
    // Object 6 is never answered on any attempt; every other object is answered at once.
    fake.setSubscriptionPolicy([](OcaONo emitter, int) -> std::optional<Reply> {
        if (emitter == 6)
            return std::nullopt;
        return Reply{};
    });
    device->addSubscription(6, gain);
    device->addSubscription(8, gain);
    ASSERT_NO_FATAL_FAILURE(connectDevice());
    ASSERT_TRUE(waitForDone());
    // Three attempts for the unanswered object, one for the answered. Only 6 is reported, and done
    // still comes once, after 6's last attempt has ended.
    EXPECT_EQ(fake.subscriptionCount(6), 3);
    EXPECT_EQ(fake.subscriptionCount(8), 1);
    EXPECT_EQ(errorObjects(), QList<OcaONo>({6}));
    EXPECT_EQ(done->count(), 1);
}

// One row of the retry table: the per-attempt answers, how many requests the fake should see and
// whether errorDuringSubscription should name object 12.
struct RetryCase
{
    const char* name;
    // The answer to each attempt, from 1; missing: unanswered.
    std::vector<std::optional<OcaStatus>> answers;
    int expectedAttempts;
    bool expectError;
    friend void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }
};

class SubscriptionRetryTest : public SubscriptionTest, public testing::WithParamInterface<RetryCase>
{};

TEST_P(SubscriptionRetryTest, onlyClientTimeoutsBringAnotherAttempt)
{
    const std::vector<std::optional<OcaStatus>> answers = GetParam().answers;
    // Attempts count from 1. Past the end of the vector, or at a nullopt entry, the request goes
    // unanswered. For secondSucceeds, attempt 1 finds nullopt and is lost, and attempt 2 finds 0
    // and is answered with status 0 and no parameters: two attempts.
    fake.setSubscriptionPolicy([answers](OcaONo, int attempt) -> std::optional<Reply> {
        const std::optional<OcaStatus> status =
            attempt <= int(answers.size()) ? answers[size_t(attempt - 1)] : std::nullopt;
        if (!status)
            return std::nullopt;
        return Reply{*status, {}};
    });
    device->addSubscription(12, std::nullopt);
    ASSERT_NO_FATAL_FAILURE(connectDevice());
    ASSERT_TRUE(waitForDone());
    EXPECT_EQ(fake.subscriptionCount(12), GetParam().expectedAttempts);
    EXPECT_EQ(errorObjects(), GetParam().expectError ? QList<OcaONo>({12}) : QList<OcaONo>());
    EXPECT_EQ(done->count(), 1);
}

// The name field becomes the test name. Only unanswered attempts are retried: any status the
// device returns ends the object's attempts. An error is expected for every non-zero final status
// except InvalidRequest after a lost attempt.
INSTANTIATE_TEST_SUITE_P(
    OcaDeviceImpl, SubscriptionRetryTest,
    testing::Values(RetryCase{"firstSucceeds", {0}, 1, false},
                    RetryCase{"secondSucceeds", {std::nullopt, 0}, 2, false},
                    RetryCase{"thirdSucceeds", {std::nullopt, std::nullopt, 0}, 3, false},
                    // An earlier attempt reached the device after all.
                    RetryCase{"repeatRefusedAsInvalidRequest",
                              {std::nullopt, FakeLoudspeaker::InvalidRequest},
                              2,
                              false},
                    RetryCase{
                        "firstRefusedAsInvalidRequest", {FakeLoudspeaker::InvalidRequest}, 1, true},
                    // The device's own timeout status is an answer, not a lost command.
                    RetryCase{"deviceTimeoutStatus", {13}, 1, true},
                    RetryCase{"badObject", {FakeLoudspeaker::BadObjectNumber}, 1, true}),
    [](const testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

TEST_F(SubscriptionTest, connectionLossReportsEverySubscriptionInFlight)
{
    // A long command timeout keeps both unanswered requests in flight, so the disconnect, not a
    // timeout, ends them.
    device->setCommandTimeout(60s);
    fake.setSubscriptionPolicy([](OcaONo, int) { return std::nullopt; });
    device->addSubscription(3, gain);
    device->addSubscription(4, gain);
    ASSERT_NO_FATAL_FAILURE(connectDevice());
    ASSERT_TRUE(waitFor([&] { return fake.subscriptionRequests().size() == 2; }));
    device->disconnectFromDevice();
    // Losing the connection ends the round: both pending objects are reported in order, and done
    // comes once.
    ASSERT_TRUE(waitForDone());
    EXPECT_EQ(errorObjects(), QList<OcaONo>({3, 4}));
    EXPECT_EQ(done->count(), 1);

    // The interests are subscribed again on the next connection.
    fake.setSubscriptionPolicy({});
    device->connectToDevice(fake.address(), fake.port());
    ASSERT_TRUE(waitForDone(2));
    // The counts include the first connection's unanswered requests, so 2 means one new request
    // per object.
    EXPECT_EQ(fake.subscriptionCount(3), 2);
    EXPECT_EQ(fake.subscriptionCount(4), 2);
}

// An attempt of an earlier round that ends after a new makeSubscriptions()
// must not take the new round's entry away: allSubscriptionsDone comes once,
// after the new round's attempts have ended.
TEST_F(SubscriptionTest, earlierRoundDoesNotSettleTheNewRound)
{
    // Round one's attempt is answered, round two's first attempt is lost
    // and its retry answered.
    fake.setSubscriptionPolicy([](OcaONo, int attempt) -> std::optional<Reply> {
        // attempt counts requests for the object over both rounds: 1 is round one's, 2 is round
        // two's first and is lost, and 3 is its retry.
        if (attempt == 2)
            return std::nullopt;
        return Reply{};
    });
    device->addSubscription(7, gain);
    QObject context;
    QObject::connect(device.get(), &OcaDeviceImpl::connectionEstablished, &context,
                     [this] { device->makeSubscriptions(); });
    int attemptsAtDone = -1;
    QObject::connect(device.get(), &OcaDeviceImpl::allSubscriptionsDone, &context,
                     [&] { attemptsAtDone = fake.subscriptionCount(7); });

    ASSERT_NO_FATAL_FAILURE(connectDevice());
    ASSERT_TRUE(waitFor([&] { return done->count() >= 1; }));
    QTest::qWait(300);
    EXPECT_EQ(done->count(), 1);
    // The slot records the fake's count at the moment done fires. A value of 3 shows done waited
    // for round two's retry rather than firing on round one's answer.
    EXPECT_EQ(attemptsAtDone, 3);
    EXPECT_EQ(fake.subscriptionCount(7), 3);
    EXPECT_TRUE(errors->isEmpty());
}
