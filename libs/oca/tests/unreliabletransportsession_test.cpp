// Resends, timeouts and supersession over real UDP against the fake
// loudspeaker.

#include "testsupport.h"

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <oca/ocasession.h>
#include <oca/ocp1heartbeat.h>
#include <oca/ocp1udpconnection.h>
#include <oca/requesterror.h>
#include <oca/retrycontext.h>
#include <oca/unreliabletransportsession.h>

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using oca_test::hex;
using oca_test::waitFor;

namespace {

// The method and object every command here targets; the fake is told how to answer exactly this
// pair.
const OcaMethodID setGain{4, 2};
const OcaONo gainObject = 0x03040010;

// A parameter list with a count of 1 and a single byte: gainParameter(5) is {1, one byte of value
// 5}, so a value read back identifies which transmission or reply it came from.
Ocp1::Parameters gainParameter(quint8 value)
{
    return Ocp1::Parameters{1, QByteArray(1, char(value))};
}

// Fixture that brings up a full session over real UDP to the fake, paced at 2 ms, with a 100 ms
// command timeout so retries and timeouts finish quickly.
class TransportFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        auto* connection = new Ocp1UdpConnection(fake.address(), fake.port(), 2ms);
        // A heartbeat long enough to stay out of the way.
        auto* heartbeat = new Ocp1Heartbeat(60);
        transport =
            std::make_unique<UnreliableTransportSession>(new OcaSession(connection, heartbeat));
        transport->setCommandTimeout(100ms);
        // The spy exists before start, so a connected signal emitted during start is still
        // counted.
        QSignalSpy connected(transport.get(), &UnreliableTransportSession::connected);
        transport->start();
        ASSERT_TRUE(connected.wait(5000));
        // Whatever the fake received while the session came up is cleared, so each body counts
        // only its own commands.
        fake.clearReceived();
    }

    // The device takes the command but never answers it.
    void ignoreGainCommands()
    {
        // A handler returning nullopt makes the fake take the command and send no reply.
        fake.setMethod(gainObject, setGain, [](const Ocp1::Command&) { return std::nullopt; });
    }

    OcaCommand gainCommand(quint8 value) const
    {
        return OcaCommand(gainObject, setGain, gainParameter(value));
    }

    // The commands the fake received once at least expected have come in:
    // a timeout may be reported while the last transmission still waits in
    // the fake's socket. Whatever else was already sent arrives too.
    QList<Ocp1::Command> receivedCommands(int expected)
    {
        // The result of waitFor is ignored: after a settle pass the list is returned as it stands,
        // so callers assert on its size themselves.
        waitFor([&] { return fake.receivedCommands().size() >= expected; });
        tessel_test::settle();
        return fake.receivedCommands();
    }

    FakeLoudspeaker fake;
    std::unique_ptr<UnreliableTransportSession> transport;
};

// A session built without setCommandTimeout uses 3000 ms, the same value as the public
// defaultCommandTimeout.
TEST_F(TransportFixture, defaultCommandTimeoutIsThreeSeconds)
{
    UnreliableTransportSession fresh(
        new OcaSession(new Ocp1UdpConnection(fake.address(), fake.port()), new Ocp1Heartbeat(5)));
    EXPECT_EQ(fresh.commandTimeout(), 3000ms);
    EXPECT_EQ(UnreliableTransportSession::defaultCommandTimeout, 3000ms);
}

struct TimeoutCase
{
    const char* name;
    std::chrono::milliseconds timeout;
    friend void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }
};

class TransportTimeoutTest : public TransportFixture,
                             public testing::WithParamInterface<TimeoutCase>
{};

// Both the library's 3000 ms and the application's 1500 ms: one transmission,
// then a timeout under its handle.
TEST_P(TransportTimeoutTest, unansweredCommandTimesOutOnce)
{
    // Runs with the fixture's ignoring handler: exactly one transmission, a timeout no earlier
    // than 90% of the set value, reported under the handle sendCommand returned, and nothing left
    // pending.
    ignoreGainCommands();
    transport->setCommandTimeout(GetParam().timeout);
    QSignalSpy timedOut(transport.get(), &UnreliableTransportSession::commandTimedOut);
    QElapsedTimer clock;
    clock.start();
    const OcaUint32 handle = transport->sendCommand(gainCommand(1));
    // The wait allows the full timeout plus ten seconds of slack before failing.
    ASSERT_TRUE(timedOut.wait(int(GetParam().timeout.count()) + 10000));
    EXPECT_GE(clock.elapsed(), qint64(0.9 * double(GetParam().timeout.count())));
    EXPECT_EQ(timedOut.at(0).at(0).value<OcaUint32>(), handle);
    EXPECT_EQ(fake.receivedCommands().size(), 1);
    EXPECT_EQ(transport->pendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Transport, TransportTimeoutTest,
    testing::Values(TimeoutCase{"libraryDefault",
                                UnreliableTransportSession::defaultCommandTimeout},
                    TimeoutCase{"applicationValue", 1500ms}),
    [](const testing::TestParamInfo<TimeoutCase>& info) { return info.param.name; });

// Three retries mean four transmissions, sent under consecutive handles starting at the returned
// one. Each waits out the 100 ms timeout, so at least 4 × 90 ms must pass before the single
// timeout, which is reported under the first handle.
TEST_F(TransportFixture, resendsUnderNewHandlesThenTimesOutUnderTheFirst)
{
    ignoreGainCommands();
    QSignalSpy timedOut(transport.get(), &UnreliableTransportSession::commandTimedOut);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    QElapsedTimer clock;
    clock.start();
    const OcaUint32 first = transport->sendCommandWithRetries(
        gainCommand(5), UnreliableTransportSession::Independent, 3);
    ASSERT_TRUE(timedOut.wait(10000));
    EXPECT_GE(clock.elapsed(), 4 * 90);
    EXPECT_EQ(timedOut.count(), 1);
    EXPECT_EQ(timedOut.at(0).at(0).value<OcaUint32>(), first);
    EXPECT_EQ(responses.count(), 0);

    const auto commands = receivedCommands(4);
    ASSERT_EQ(commands.size(), 4);
    for (int i = 0; i < commands.size(); ++i) {
        EXPECT_EQ(commands.at(i).handle, first + OcaUint32(i));
        EXPECT_EQ(commands.at(i).targetONo, gainObject);
        EXPECT_EQ(commands.at(i).methodId, setGain);
        EXPECT_EQ(commands.at(i).parameters, gainParameter(5));
    }
}

// Replies to transmissions 1 and 2 are dropped, so the third transmission is the first one
// answered. That answer is reported under the first handle, and no fourth transmission is sent.
TEST_F(TransportFixture, answerToAResendIsReportedUnderTheFirstHandle)
{
    fake.setMethodReply(gainObject, setGain, {0, gainParameter(9)});
    fake.dropReply(1);
    fake.dropReply(2);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    const OcaUint32 first = transport->sendCommandWithRetries(
        gainCommand(5), UnreliableTransportSession::Independent, 5);
    ASSERT_TRUE(responses.wait(10000));
    EXPECT_EQ(responses.at(0).at(0).value<OcaUint32>(), first);
    EXPECT_EQ(responses.at(0).at(1).value<OcaResponse>(), (OcaResponse{0, gainParameter(9)}));
    EXPECT_EQ(fake.receivedCommands().size(), 3);
    EXPECT_EQ(transport->pendingCount(), 0);
}

// Once three transmissions are out, only the answer to the latest counts. The answer to the second
// is dropped, so exactly one response is reported, carrying parameter 3, under the first handle.
TEST_F(TransportFixture, lateAnswerToAnEarlierTransmissionIsDropped)
{
    ignoreGainCommands();
    transport->setCommandTimeout(300ms);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    const OcaUint32 first = transport->sendCommandWithRetries(
        gainCommand(5), UnreliableTransportSession::Independent, 5);
    ASSERT_TRUE(waitFor([&] { return fake.receivedCommands().size() == 3; }));
    const auto commands = fake.receivedCommands();

    // The answer to the second transmission, then the one to the third; the
    // datagrams keep their order on the loopback.
    fake.sendResponse({commands.at(1).handle, 0, gainParameter(2)});
    fake.sendResponse({commands.at(2).handle, 0, gainParameter(3)});
    ASSERT_TRUE(responses.wait(5000));
    QTest::qWait(50);
    ASSERT_EQ(responses.count(), 1);
    EXPECT_EQ(responses.at(0).at(0).value<OcaUint32>(), first);
    EXPECT_EQ(responses.at(0).at(1).value<OcaResponse>().parameters, gainParameter(3));
}

// A second Supersede command to the same object and method replaces the first at once: only one
// stays pending, and a later answer to the older handle is ignored while the newer one's answer is
// reported.
TEST_F(TransportFixture, newerSupersedeCommandReplacesThePendingOne)
{
    ignoreGainCommands();
    transport->setCommandTimeout(1000ms);
    QSignalSpy superseded(transport.get(), &UnreliableTransportSession::commandSuperseded);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    const OcaUint32 older =
        transport->sendCommandWithRetries(gainCommand(1), UnreliableTransportSession::Supersede, 3);
    const OcaUint32 newer =
        transport->sendCommandWithRetries(gainCommand(2), UnreliableTransportSession::Supersede, 3);
    // Reported before the second send returned.
    ASSERT_EQ(superseded.count(), 1);
    EXPECT_EQ(superseded.at(0).at(0).value<OcaUint32>(), older);
    EXPECT_EQ(transport->pendingCount(), 1);

    ASSERT_TRUE(waitFor([&] { return fake.receivedCommands().size() == 2; }));
    fake.sendResponse({older, 0, gainParameter(1)});
    fake.sendResponse({newer, 0, gainParameter(2)});
    ASSERT_TRUE(responses.wait(5000));
    QTest::qWait(50);
    ASSERT_EQ(responses.count(), 1);
    EXPECT_EQ(responses.at(0).at(0).value<OcaUint32>(), newer);
    EXPECT_EQ(superseded.count(), 1);
}

// The older command is resent without limit (-1). Supersession after several resends still names
// its first handle, not the handle of its latest transmission.
TEST_F(TransportFixture, supersededResendsAreReportedUnderTheirFirstHandle)
{
    ignoreGainCommands();
    transport->setCommandTimeout(50ms);
    QSignalSpy superseded(transport.get(), &UnreliableTransportSession::commandSuperseded);
    const OcaUint32 older = transport->sendCommandWithRetries(
        gainCommand(1), UnreliableTransportSession::Supersede, -1);
    ASSERT_TRUE(waitFor([&] { return fake.receivedCommands().size() >= 3; }));
    transport->sendCommandWithRetries(gainCommand(2), UnreliableTransportSession::Supersede, 0);
    ASSERT_EQ(superseded.count(), 1);
    EXPECT_EQ(superseded.at(0).at(0).value<OcaUint32>(), older);
}

// Two commands that must not supersede each other: the first uses gainCommand(1) under
// firstPolicy, the second is given with its own policy.
struct CoexistCase
{
    const char* name;
    UnreliableTransportSession::RetryPolicy firstPolicy;
    OcaCommand second;
    UnreliableTransportSession::RetryPolicy secondPolicy;
    friend void PrintTo(const CoexistCase& c, std::ostream* os) { *os << c.name; }
};

class TransportCoexistTest : public TransportFixture,
                             public testing::WithParamInterface<CoexistCase>
{};

// Supersession needs both commands to be Supersede and to target the same object and method; in
// every case here one of these differs, so both stay pending.
TEST_P(TransportCoexistTest, bothStayPending)
{
    ignoreGainCommands();
    transport->setCommandTimeout(5000ms);
    QSignalSpy superseded(transport.get(), &UnreliableTransportSession::commandSuperseded);
    transport->sendCommandWithRetries(gainCommand(1), GetParam().firstPolicy, 0);
    transport->sendCommandWithRetries(GetParam().second, GetParam().secondPolicy, 0);
    EXPECT_EQ(superseded.count(), 0);
    EXPECT_EQ(transport->pendingCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Transport, TransportCoexistTest,
    testing::Values(CoexistCase{"independentThenSupersede", UnreliableTransportSession::Independent,
                                OcaCommand(gainObject, setGain, gainParameter(2)),
                                UnreliableTransportSession::Supersede},
                    CoexistCase{"supersedeThenIndependent", UnreliableTransportSession::Supersede,
                                OcaCommand(gainObject, setGain, gainParameter(2)),
                                UnreliableTransportSession::Independent},
                    CoexistCase{"otherMethod", UnreliableTransportSession::Supersede,
                                OcaCommand(gainObject, {4, 3}),
                                UnreliableTransportSession::Supersede},
                    CoexistCase{"otherObject", UnreliableTransportSession::Supersede,
                                OcaCommand(gainObject + 1, setGain),
                                UnreliableTransportSession::Supersede}),
    [](const testing::TestParamInfo<CoexistCase>& info) { return info.param.name; });

// A command flagged NoResponse is never pending, so it is sent once despite three retries and a 20
// ms timeout. The 200 ms wait spans ten such timeouts without any resend, timeout or response.
TEST_F(TransportFixture, commandWithoutResponseIsNotWatched)
{
    fake.setMethodReply(gainObject, setGain, {});
    QSignalSpy timedOut(transport.get(), &UnreliableTransportSession::commandTimedOut);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    transport->setCommandTimeout(20ms);
    transport->sendCommandWithRetries(
        OcaCommand(gainObject, setGain, gainParameter(1), OcaCommand::NoResponse),
        UnreliableTransportSession::Supersede, 3);
    EXPECT_EQ(transport->pendingCount(), 0);
    ASSERT_TRUE(waitFor([&] { return fake.receivedMessages().size() == 1; }));
    EXPECT_EQ(fake.receivedMessages().at(0).type, Ocp1::MessageType::Command);
    QTest::qWait(200);
    EXPECT_EQ(fake.receivedCommands().size(), 1);
    EXPECT_EQ(fake.repliesSent(), 0);
    EXPECT_EQ(timedOut.count(), 0);
    EXPECT_EQ(responses.count(), 0);
}

// With the first five replies dropped and -1 retries, sending continues until the sixth
// transmission is answered, so at least six commands arrive.
TEST_F(TransportFixture, negativeRetriesResendUntilAnswered)
{
    fake.setMethodReply(gainObject, setGain, {});
    for (int n = 1; n <= 5; ++n)
        fake.dropReply(n);
    transport->setCommandTimeout(30ms);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    const OcaUint32 first = transport->sendCommandWithRetries(
        gainCommand(1), UnreliableTransportSession::Independent, -1);
    ASSERT_TRUE(responses.wait(10000));
    EXPECT_EQ(responses.at(0).at(0).value<OcaUint32>(), first);
    EXPECT_GE(fake.receivedCommands().size(), 6);
}

// Even a 0 ms timeout is not reported inside sendCommand; it arrives only once the event loop runs
// again.
TEST_F(TransportFixture, zeroTimeoutFiresOnTheNextPassOfTheEventLoop)
{
    ignoreGainCommands();
    transport->setCommandTimeout(0ms);
    QSignalSpy timedOut(transport.get(), &UnreliableTransportSession::commandTimedOut);
    transport->sendCommand(gainCommand(1));
    EXPECT_EQ(timedOut.count(), 0);
    EXPECT_TRUE(timedOut.wait(5000));
}

struct EnvironmentCase
{
    const char* name;
    // Each case sets the variable to this value, or unsets it when it is nullptr.
    const char* variable; // nullptr: unset
    int transmissions;
    friend void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << c.name; }
};

class TransportRetryAttemptsTest : public TransportFixture,
                                   public testing::WithParamInterface<EnvironmentCase>
{
protected:
    // Unsets the variable so that the cases after this one start without it.
    void TearDown() override { qunsetenv(oca::RetryContext::retryAttemptsVariable); }
};

// LUMO_DEFAULT_RETRY_ATTEMPTS decides how often a call without an explicit
// count is sent: the count plus the first send.
TEST_P(TransportRetryAttemptsTest, defaultCountFromTheEnvironment)
{
    if (GetParam().variable)
        qputenv(oca::RetryContext::retryAttemptsVariable, GetParam().variable);
    else
        qunsetenv(oca::RetryContext::retryAttemptsVariable);
    ignoreGainCommands();
    transport->setCommandTimeout(20ms);
    QSignalSpy timedOut(transport.get(), &UnreliableTransportSession::commandTimedOut);
    // No explicit count, so the count comes from the environment, and transmissions are that count
    // plus one: unset, empty, "x4" and "-1" all give 7 + 1 = 8, "2" gives 3 and "0" gives 1.
    const oca::RetryContext context{UnreliableTransportSession::Supersede, std::nullopt};
    transport->sendCommandWithRetries(gainCommand(1), context.retryPolicy,
                                      context.numberOfRetryAttempts());
    ASSERT_TRUE(timedOut.wait(10000));
    EXPECT_EQ(receivedCommands(GetParam().transmissions).size(), GetParam().transmissions);
}

INSTANTIATE_TEST_SUITE_P(
    Transport, TransportRetryAttemptsTest,
    testing::Values(EnvironmentCase{"unsetGivesSeven", nullptr, 8},
                    EnvironmentCase{"emptyGivesSeven", "", 8}, EnvironmentCase{"two", "2", 3},
                    EnvironmentCase{"zero", "0", 1}, EnvironmentCase{"garbageGivesSeven", "x4", 8},
                    EnvironmentCase{"negativeGivesSeven", "-1", 8}),
    [](const testing::TestParamInfo<EnvironmentCase>& info) { return info.param.name; });

// The raw status 7 is passed through in the response untouched; translating it is a separate step
// through fromOcaStatus.
TEST_F(TransportFixture, deviceStatusTranslatesToAnError)
{
    fake.setMethodReply(gainObject, setGain, {});
    fake.setReplyStatus(7);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    transport->sendCommand(gainCommand(200));
    ASSERT_TRUE(responses.wait(5000));
    const OcaStatus status = responses.at(0).at(1).value<OcaResponse>().status;
    EXPECT_EQ(status, 7);
    EXPECT_EQ(oca::fromOcaStatus(status), oca::RequestError::OcaParameterOutOfRange);
}

// A reply delayed 150 ms still falls inside the 2000 ms timeout, so it is accepted and no retry is
// sent.
TEST_F(TransportFixture, lateReplyStillCountsWithinTheTimeout)
{
    fake.setMethodReply(gainObject, setGain, {0, gainParameter(4)});
    fake.setReplyDelay(150ms);
    transport->setCommandTimeout(2000ms);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    const OcaUint32 handle = transport->sendCommandWithRetries(
        gainCommand(4), UnreliableTransportSession::Independent, 2);
    ASSERT_TRUE(responses.wait(5000));
    EXPECT_EQ(responses.at(0).at(0).value<OcaUint32>(), handle);
    EXPECT_EQ(fake.receivedCommands().size(), 1);
}

// The fake answers both transmissions, but from another port, so the connection drops the replies.
// The command therefore ends in a timeout with no response reported.
TEST_F(TransportFixture, answersFromAnotherPortAreIgnored)
{
    fake.setMethodReply(gainObject, setGain, {});
    fake.setAnswerFromOtherPort(true);
    QSignalSpy responses(transport.get(), &UnreliableTransportSession::responseReceived);
    QSignalSpy timedOut(transport.get(), &UnreliableTransportSession::commandTimedOut);
    transport->sendCommandWithRetries(gainCommand(1), UnreliableTransportSession::Independent, 1);
    ASSERT_TRUE(timedOut.wait(5000));
    EXPECT_EQ(receivedCommands(2).size(), 2);
    EXPECT_EQ(fake.repliesSent(), 2);
    EXPECT_EQ(responses.count(), 0);
}

// stop emits disconnected at once, yet the pending command keeps resending and times out after all
// three transmissions.
TEST_F(TransportFixture, stopLeavesPendingCommandsRunning)
{
    ignoreGainCommands();
    QSignalSpy disconnected(transport.get(), &UnreliableTransportSession::disconnected);
    QSignalSpy timedOut(transport.get(), &UnreliableTransportSession::commandTimedOut);
    transport->sendCommandWithRetries(gainCommand(1), UnreliableTransportSession::Independent, 2);
    transport->stop();
    EXPECT_EQ(disconnected.count(), 1);
    ASSERT_TRUE(timedOut.wait(5000));
    EXPECT_EQ(receivedCommands(3).size(), 3);
}

// The slot deletes the transport on the first timeout while a second command is still pending; the
// 100 ms wait would expose any emission after that deletion.
TEST_F(TransportFixture, receiverMayDeleteTheTransportOnATimeout)
{
    ignoreGainCommands();
    transport->setCommandTimeout(20ms);
    bool timedOut = false;
    QObject::connect(transport.get(), &UnreliableTransportSession::commandTimedOut, [&] {
        timedOut = true;
        transport.reset();
    });
    transport->sendCommand(gainCommand(1));
    transport->sendCommand(gainCommand(2));
    ASSERT_TRUE(waitFor([&] { return timedOut; }));
    QTest::qWait(100);
    EXPECT_FALSE(transport);
}

TEST_F(TransportFixture, receiverMayDeleteTheTransportOnSupersession)
{
    ignoreGainCommands();
    transport->setCommandTimeout(5000ms);
    QObject::connect(transport.get(), &UnreliableTransportSession::commandSuperseded,
                     [&] { transport.reset(); });
    transport->sendCommandWithRetries(gainCommand(1), UnreliableTransportSession::Supersede, 0);
    // Kept because the slot resets transport during the next call, so the call cannot go through
    // the unique_ptr.
    UnreliableTransportSession* const raw = transport.get();
    // commandSuperseded is emitted inside this call, so the transport is already gone before the
    // call returns.
    raw->sendCommandWithRetries(gainCommand(2), UnreliableTransportSession::Supersede, 0);
    EXPECT_FALSE(transport);
}

} // namespace
