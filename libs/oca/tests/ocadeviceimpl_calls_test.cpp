// Typed calls of the device client: refusal while not connected, the device
// manager's values, status errors, supersession, resends, descriptor
// encoding and decoding, and the session's handler table.

#include "devicetestsupport.h"

#include <oca/devicevalues.h>
#include <oca/objectmodel.h>
#include <oca/responsepromise.h>
#include <oca/session.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using oca::DeviceState;
using oca::OcaDeviceImpl;
using oca::RequestError;
using oca_test::DeviceFixture;
using oca_test::errorOf;
using oca_test::hex;
using oca_test::valueOf;
using oca_test::waitFor;
using oca_test::waitForFinished;

namespace {

// Object number shared by SetGain and Identify, so receivedCommandsTo(gainObject) returns the
// commands of both methods in the order they arrived.
const OcaONo gainObject = 0x03040010;

// A setter with one argument.
struct SetGain
{
    // One OcaUint8 argument. call<SetGain>({0x2A}, once) goes out as a parameter block of count 1
    // holding the single byte 2a, as the setter test checks.
    static constexpr OcaMethod method{gainObject, {4, 2}};
    using Parameters = std::tuple<OcaUint8>;
};

// A trigger without arguments.
struct Identify
{
    // Neither Parameters nor Returns is declared, so call<Identify>(once) takes no arguments,
    // sends an empty parameter block and finishes with std::monostate on status 0.
    static constexpr OcaMethod method{gainObject, {4, 9}};
};

// A getter with arguments and several returned values.
struct GetBand
{
    // Lives on its own object, so its commands are counted apart from gainObject's. The arguments
    // are encoded in tuple order: {3, 0x0102} becomes 00000003 then 0102, with count 2. The three
    // returns are decoded in the same order and handed to toBand.
    static constexpr OcaMethod method{0x03050010, {4, 7}};
    using Parameters = std::tuple<OcaUint32, OcaUint16>;
    using Returns = std::tuple<OcaUint32, OcaUint16, OcaString>;
};

// The value toBand builds from GetBand's returns. Defaults are zero and empty.
struct Band
{
    OcaUint32 index = 0;
    OcaUint16 level = 0;
    QString label;
};

// Converter for call<GetBand, Band>. Alternative 0 of the Result is the Band and alternative 1 is
// the error. For example, returns (3, 7, "abc") give Band{3, 7, "abc"}, while any return with
// level 0 gives InvalidReturnParameter, whatever the other two values are.
OcaDeviceImpl::Result<Band> toBand(const GetBand::Returns& returns)
{
    // Level 0 stands for a value outside the device's enumeration.
    if (std::get<1>(returns) == 0)
        return OcaDeviceImpl::Result<Band>(std::in_place_index<1>,
                                           RequestError::InvalidReturnParameter);
    // The QString inside the decoded OcaString is taken through its value member.
    return Band{std::get<0>(returns), std::get<1>(returns), std::get<2>(returns).value};
}

// Encodes the values with the same encoder the client uses for its arguments. Tests can then build
// both reply blocks and expected requests without writing bytes by hand.
template <typename... Values>
Ocp1::Parameters parametersOf(const Values&... values)
{
    return oca::encodeParameters(std::make_tuple(values...));
}

// Retry context with a count of 0 in Independent mode. Calls that pass it are not subject to the
// retry count the environment may set.
const OcaDeviceImpl::RetryContext once{UnreliableTransportSession::Independent, 0};

class CallsTest : public DeviceFixture
{};

} // namespace

// Every kind of call refuses at once while not connected, and sends nothing.
TEST_F(CallsTest, callsWhileNotConnectedFinishAtOnceWithNotConnected)
{
    // The loop runs every check twice: first with no session at all, then with a session that can
    // never leave Connecting because the silent fake answers nothing. Both states must refuse.
    fake.setSilent(true); // stays Connecting once a session exists
    for (const bool withSession : {false, true}) {
        SCOPED_TRACE(withSession ? "Connecting" : "Disconnected");
        if (withSession) {
            device->connectToDevice(fake.address(), fake.port());
            ASSERT_EQ(device->state(), DeviceState::Connecting);
        }
        // Every kind of call is issued before the event loop runs. The isFinished and errorOf
        // checks below therefore prove that each refusal was delivered synchronously.
        const auto serial = device->getDeviceSerialNumber();
        const auto name = device->getDeviceName();
        const auto description = device->getModelDescription();
        const auto setter = device->call<SetGain>({7}, once);
        const auto trigger = device->call<Identify>(once);
        const auto getter = device->call<GetBand, Band>({1, 2}, toBand, once);
        const auto subscription = device->subscribeToPropertyChangedForObject(5);
        const auto raw = device->sendRequest(SetGain::method, Ocp1::Parameters::empty);

        EXPECT_TRUE(serial.isFinished());
        EXPECT_EQ(errorOf(serial), RequestError::NotConnected);
        EXPECT_EQ(errorOf(name), RequestError::NotConnected);
        EXPECT_EQ(errorOf(description), RequestError::NotConnected);
        EXPECT_EQ(errorOf(setter), RequestError::NotConnected);
        EXPECT_EQ(errorOf(trigger), RequestError::NotConnected);
        EXPECT_EQ(errorOf(getter), RequestError::NotConnected);
        EXPECT_EQ(errorOf(subscription), RequestError::NotConnected);
        // sendRequest returns a variant at once (a handle or an error), not a future.
        EXPECT_EQ(std::get<RequestError>(raw), RequestError::NotConnected);
        // Exactly one result, so the refusal is not followed by a second result once the call
        // would otherwise have been processed.
        EXPECT_EQ(serial.resultCount(), 1);
    }
    // Gives any datagram that had been queued time to reach the fake before checking that nothing
    // arrived.
    QTest::qWait(50);
    EXPECT_TRUE(fake.receivedCommands().isEmpty());
}

TEST_F(CallsTest, readsTheDeviceManagerValues)
{
    // connectQuietly clears the fake's records, so receivedCommandsTo(1) below holds only these
    // three reads.
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    const auto serial = device->getDeviceSerialNumber();
    const auto name = device->getDeviceName();
    const auto description = device->getModelDescription();
    // All three commands are already queued, so the order of the waits does not matter.
    ASSERT_TRUE(waitForFinished(description));
    ASSERT_TRUE(waitForFinished(serial));
    ASSERT_TRUE(waitForFinished(name));

    EXPECT_EQ(valueOf(serial), oca::DeviceSerialNumber{"LM5-000123"});
    EXPECT_EQ(valueOf(name), oca::DeviceName{"Studio Left"});
    const oca::ModelDescription model = valueOf(description);
    EXPECT_EQ(model.manufacturer, "Velt");
    EXPECT_EQ(model.model, "Lumo 5");
    EXPECT_EQ(model.version, "2.4.1");

    // Object 1, methods {3,3}, {3,4}, {3,6}, no parameters.
    const QList<Ocp1::Command> commands = fake.receivedCommandsTo(1);
    // One command per read, so none of them was resent.
    ASSERT_EQ(commands.size(), 3);
    // The commands arrive in the order the calls were made: serial number, device name, model
    // description.
    const OcaMethodID expected[] = {{3, 3}, {3, 4}, {3, 6}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(commands.at(i).methodId, expected[i]);
        EXPECT_EQ(commands.at(i).parameters, Ocp1::Parameters::empty);
    }
}

struct StatusCase
{
    const char* name;
    // Status the fake writes into every reply.
    OcaStatus status;
    RequestError expected;
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }
};

class StatusTest : public DeviceFixture, public testing::WithParamInterface<StatusCase>
{};

// A non-zero status leaves no partial value, only its error.
TEST_P(StatusTest, nonZeroStatusEndsTheCallWithItsError)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // The status applies to every reply, so a getter with a decoded value and a setter without one
    // must both fail with the same error.
    fake.setReplyStatus(GetParam().status);
    const auto serial = device->getDeviceSerialNumber();
    const auto description = device->getModelDescription();
    const auto setter = device->call<SetGain>({1}, once);
    ASSERT_TRUE(waitForFinished(serial));
    ASSERT_TRUE(waitForFinished(description));
    ASSERT_TRUE(waitForFinished(setter));
    EXPECT_EQ(errorOf(serial), GetParam().expected);
    EXPECT_EQ(errorOf(description), GetParam().expected);
    EXPECT_EQ(errorOf(setter), GetParam().expected);
}

// Each status is paired with the error it must produce. A status outside the mapped ones, such as
// 200, falls back to OcaOther.
INSTANTIATE_TEST_SUITE_P(
    OcaDeviceImpl, StatusTest,
    testing::Values(StatusCase{"invalidRequest", 9, RequestError::OcaInvalidRequest},
                    StatusCase{"parameterError", 6, RequestError::OcaParameterError},
                    StatusCase{"deviceTimeout", 13, RequestError::OcaTimeout},
                    StatusCase{"unknownStatus", 200, RequestError::OcaOther}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

TEST_F(CallsTest, newerDeviceNameReadSupersedesTheOlder)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    const auto first = device->getDeviceName();
    const auto serial = device->getDeviceSerialNumber();
    // Nothing has been answered yet, because no event loop turn has passed.
    EXPECT_FALSE(first.isFinished());
    const auto second = device->getDeviceName();
    // Issuing the second read of the same method ends the first one synchronously, inside the
    // call.
    EXPECT_TRUE(first.isFinished());
    EXPECT_EQ(errorOf(first), RequestError::Superseded);
    ASSERT_TRUE(waitForFinished(second));
    EXPECT_EQ(valueOf(second), oca::DeviceName{"Studio Left"});
    // Another method is not affected.
    ASSERT_TRUE(waitForFinished(serial));
    EXPECT_EQ(valueOf(serial), oca::DeviceSerialNumber{"LM5-000123"});
}

TEST_F(CallsTest, deviceManagerReadsAreResentWithTheDefaultCount)
{
    // The guard sets the retry-attempts variable to "2" before the connection and the calls, and
    // restores the old value when the test ends.
    const oca_test::EnvironmentGuard attempts(oca::RetryContext::retryAttemptsVariable, "2");
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // The fake never answers the serial-number read. Each send therefore waits out the fixture's
    // 150 ms command timeout.
    fake.setMethod(1, {3, 3}, [](const Ocp1::Command&) { return std::nullopt; });
    const auto serial = device->getDeviceSerialNumber();
    ASSERT_TRUE(waitForFinished(serial));
    EXPECT_EQ(errorOf(serial), RequestError::Timeout);
    const QList<Ocp1::Command> sends = fake.receivedCommandsTo(1);
    // One first send plus the 2 resends from the environment gives 3 commands before the call ends
    // with Timeout.
    ASSERT_EQ(sends.size(), 3);
    // Each resend under a new handle.
    EXPECT_NE(sends.at(0).handle, sends.at(1).handle);
    EXPECT_NE(sends.at(1).handle, sends.at(2).handle);
}

TEST_F(CallsTest, callsWithoutRetryContextAreSentOnce)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    fake.setMethod(SetGain::method.oNo, SetGain::method.methodId,
                   [](const Ocp1::Command&) { return std::nullopt; });
    // A typed send with noRetries. The converter ignores the parameters and returns Empty. Because
    // of noRetries, the silent method is sent only once and then times out.
    const auto future = device->sendCommand<std::monostate>(
        SetGain::method, parametersOf(OcaUint8(3)),
        [](const Ocp1::Parameters&) { return OcaDeviceImpl::Empty(); }, OcaDeviceImpl::noRetries);
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(errorOf(future), RequestError::Timeout);
    EXPECT_EQ(fake.receivedCommandsTo(gainObject).size(), 1);
}

TEST_F(CallsTest, settersSucceedOnStatusZeroWhateverTheyCarry)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // Status 0 with values the setter does not expect: an OcaUint32 and a string. The setter
    // ignores them.
    fake.setMethodReply(SetGain::method.oNo, SetGain::method.methodId,
                        {0, parametersOf(OcaUint32(0xDEADBEEF), OcaString("surprise"))});
    // Status 0 with no parameters at all for the trigger.
    fake.setMethodReply(Identify::method.oNo, Identify::method.methodId, {0, {}});
    const auto setter = device->call<SetGain>({0x2A}, once);
    const auto trigger = device->call<Identify>(once);
    ASSERT_TRUE(waitForFinished(setter));
    ASSERT_TRUE(waitForFinished(trigger));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(setter.result()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(trigger.result()));

    const QList<Ocp1::Command> commands = fake.receivedCommandsTo(gainObject);
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands.at(0).methodId, SetGain::method.methodId);
    // The single OcaUint8 0x2A is encoded as one byte with count 1.
    EXPECT_EQ(commands.at(0).parameters, (Ocp1::Parameters{1, hex("2a")}));
    EXPECT_EQ(commands.at(1).methodId, Identify::method.methodId);
    EXPECT_EQ(commands.at(1).parameters, Ocp1::Parameters::empty);
}

struct GetterCase
{
    const char* name;
    // The parameter block the fake returns, as a count and raw bytes.
    Ocp1::Parameters returned;
    // When this is empty the call must succeed with the three fields below. Otherwise the fields
    // are unused.
    std::optional<RequestError> error;
    OcaUint32 index;
    OcaUint16 level;
    QString label;
    friend void PrintTo(const GetterCase& c, std::ostream* os) { *os << c.name; }
};

class GetterTest : public DeviceFixture, public testing::WithParamInterface<GetterCase>
{};

// Arguments go out encoded in order; returns are read in order, missing
// values as zero, extra bytes ignored; the converter may refuse.
TEST_P(GetterTest, decodesTheReturnsThroughTheConverter)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    fake.setMethodReply(GetBand::method.oNo, GetBand::method.methodId, {0, GetParam().returned});
    const auto band = device->call<GetBand, Band>({3, 0x0102}, toBand, once);
    ASSERT_TRUE(waitForFinished(band));

    const QList<Ocp1::Command> commands = fake.receivedCommandsTo(GetBand::method.oNo);
    ASSERT_EQ(commands.size(), 1);
    // The arguments {3, 0x0102} as a 4-byte and a 2-byte value, count 2.
    EXPECT_EQ(commands.at(0).parameters, (Ocp1::Parameters{2, hex("00000003 0102")}));

    EXPECT_EQ(errorOf(band), GetParam().error);
    if (!GetParam().error) {
        const Band value = valueOf(band);
        EXPECT_EQ(value.index, GetParam().index);
        EXPECT_EQ(value.level, GetParam().level);
        EXPECT_EQ(value.label, GetParam().label);
    }
}

// complete holds index 3, level 7 and a 3-byte string "abc". extraBytesIgnored succeeds with 4, 1
// and an empty string, even though the count says 9 and four bytes trail. missingReadAsZero holds
// only an index, so level reads as 0 and toBand refuses it. converterRefuses sends level 0
// outright.
INSTANTIATE_TEST_SUITE_P(
    OcaDeviceImpl, GetterTest,
    testing::Values(
        GetterCase{"complete", {3, hex("00000003 0007 0003 616263")}, std::nullopt, 3, 7, "abc"},
        GetterCase{
            "extraBytesIgnored", {9, hex("00000004 0001 0000 ffffffff")}, std::nullopt, 4, 1, ""},
        GetterCase{"missingReadAsZero",
                   {0, hex("00000005")},
                   RequestError::InvalidReturnParameter,
                   0,
                   0,
                   ""},
        GetterCase{"converterRefuses",
                   {3, hex("00000003 0000 0000")},
                   RequestError::InvalidReturnParameter,
                   0,
                   0,
                   ""}),
    [](const testing::TestParamInfo<GetterCase>& info) { return info.param.name; });

TEST_F(CallsTest, pendingModelDescriptionEndsWithConnectionLost)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // The model-description read is never answered, so it stays pending until the disconnect.
    fake.setMethod(1, {3, 6}, [](const Ocp1::Command&) { return std::nullopt; });
    const auto description = device->getModelDescription();
    // Waits until the command has actually gone out, so the disconnect ends a call that is in
    // flight rather than one still queued.
    ASSERT_TRUE(waitFor([&] { return fake.receivedCommandsTo(1).size() == 1; }));
    EXPECT_FALSE(description.isFinished());
    device->disconnectFromDevice();
    // The pending call ends synchronously inside disconnectFromDevice.
    EXPECT_TRUE(description.isFinished());
    EXPECT_EQ(errorOf(description), RequestError::ConnectionLost);
}

TEST_F(CallsTest, rawSendsGiveTheHandleAndRegisterNothing)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // Raw sends return their handle synchronously. Later sends get larger handles, and the handle
    // returned is the one the fake sees on the wire.
    const auto first = device->sendRequest(SetGain::method, parametersOf(OcaUint8(1)));
    const auto second = device->sendRequestWithRetries(SetGain::method, parametersOf(OcaUint8(2)),
                                                       UnreliableTransportSession::Supersede, 0);
    ASSERT_TRUE(std::holds_alternative<OcaUint32>(first));
    ASSERT_TRUE(std::holds_alternative<OcaUint32>(second));
    EXPECT_LT(std::get<OcaUint32>(first), std::get<OcaUint32>(second));
    // Raw sends register no response handler, so nothing waits for their answers.
    EXPECT_EQ(device->session()->responseHandlerCount(), 0);
    ASSERT_TRUE(waitFor([&] { return fake.receivedCommandsTo(gainObject).size() == 2; }));
    EXPECT_EQ(fake.receivedCommandsTo(gainObject).at(0).handle, std::get<OcaUint32>(first));
}

// The table of pending-response handlers, on its own.
TEST(OcaSessionHandlers, destructionEndsHandlersInAscendingHandleOrder)
{
    QList<QPair<quint32, RequestError>> calls;
    auto handlerFor = [&calls](quint32 handle) {
        return [&calls, handle](const oca::Session::Outcome& outcome) {
            calls.append({handle, std::get<RequestError>(outcome)});
        };
    };
    int replacedCalls = 0;
    {
        // A session that is never connected: a 5 s keep-alive time, the two optional heartbeat
        // timings left empty, and a 20 ms interval between messages.
        oca::Session session(QHostAddress(QHostAddress::LocalHost), 9, 5s, std::nullopt,
                             std::nullopt, 20ms);
        session.addResponseHandler(7, handlerFor(7));
        // This handler for 3 is replaced by the next line and must never run.
        session.addResponseHandler(3, [&](const oca::Session::Outcome&) { ++replacedCalls; });
        session.addResponseHandler(3, handlerFor(3));
        session.addResponseHandler(5, handlerFor(5));
        session.addResponseHandler(9, handlerFor(9));
        // Four distinct handles: 7, 3, 5 and 9. The second add for 3 replaced the first rather
        // than adding another entry.
        EXPECT_EQ(session.responseHandlerCount(), 4);
        // A taken handler leaves the table. It is not called at destruction, and a second take of
        // the same handle returns an empty handler.
        const oca::Session::ResponseHandler taken = session.takeResponseHandler(9);
        EXPECT_TRUE(bool(taken));
        EXPECT_FALSE(bool(session.takeResponseHandler(9)));
        EXPECT_EQ(session.responseHandlerCount(), 3);
    }
    EXPECT_EQ(replacedCalls, 0);
    // Added in the order 7, 3, 5, the handlers are ended by the session's destructor in ascending
    // order 3, 5, 7. Each gets ConnectionLost.
    const QList<QPair<quint32, RequestError>> expected = {{3, RequestError::ConnectionLost},
                                                          {5, RequestError::ConnectionLost},
                                                          {7, RequestError::ConnectionLost}};
    EXPECT_EQ(calls, expected);
}

TEST(OcaSessionHandlers, buildsTheTransportStackWithTheGivenSettings)
{
    // Constructor order: address, port, keep-alive time, keep-alive interval, first-message
    // timeout, interval between messages. The checks below map each argument to where it ends up.
    oca::Session session(QHostAddress(QHostAddress::LocalHost), 4711, 2s, 300ms, 900ms, 7ms);
    EXPECT_EQ(session.connection()->address(), QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(session.connection()->port(), 4711);
    EXPECT_EQ(session.connection()->intervalBetweenMessages(), 7ms);
    EXPECT_EQ(session.session()->session(), session.ocaSession());
    auto* const heartbeat = static_cast<Ocp1Heartbeat*>(session.ocaSession()->keepAlive());
    EXPECT_EQ(heartbeat->keepAliveTimeInSeconds(), 2);
    EXPECT_EQ(heartbeat->keepAliveInterval(), 300ms);
    EXPECT_EQ(heartbeat->firstMessageTimeout(), 900ms);
}

TEST(OcaMethodDescriptors, subscriptionCallsEncodeTheirFixedLayout)
{
    using namespace oca::object_model::subscription_manager;
    const Ocp1::Parameters add = oca::encodeParameters(
        AddSubscription::Parameters{OcaEvent{5, Ocp1::PropertyChangedEventId}, OcaMethod{0, {0, 0}},
                                    OcaBlob{}, reliableDelivery, OcaBlob{}});
    EXPECT_EQ(add.count, 5);
    EXPECT_EQ(add.data, hex("00000005 0001 0001 00000000 0000 0000 0000 01 0000"));

    const Ocp1::Parameters remove = oca::encodeParameters(
        RemoveSubscription::Parameters{OcaEvent{5, Ocp1::PropertyChangedEventId}, OcaMethod{}});
    EXPECT_EQ(remove.count, 2);
    // The remove block is the first two values of the add block, so both encode the event and the
    // method the same way.
    EXPECT_EQ(remove.data, hex("00000005 0001 0001 00000000 0000 0000"));

    EXPECT_EQ(AddSubscription::method, (OcaMethod{4, {3, 1}}));
    EXPECT_EQ(RemoveSubscription::method, (OcaMethod{4, {3, 2}}));
    EXPECT_EQ(oca::object_model::device_manager::GetSerialNumber::method, (OcaMethod{1, {3, 3}}));
    EXPECT_EQ(oca::object_model::device_manager::GetDeviceName::method, (OcaMethod{1, {3, 4}}));
    EXPECT_EQ(oca::object_model::device_manager::GetModelDescription::method,
              (OcaMethod{1, {3, 6}}));
}

TEST(OcaDeviceValues, compareStreamAndPrint)
{
    EXPECT_EQ(oca::DeviceSerialNumber{"A1"}, oca::DeviceSerialNumber{"A1"});
    EXPECT_NE(oca::DeviceSerialNumber{"A1"}, oca::DeviceSerialNumber{"A2"});
    EXPECT_EQ(oca::DeviceName{"x"}, oca::DeviceName{"x"});
    EXPECT_NE(oca::DeviceName{"x"}, oca::DeviceName{"y"});

    // A string is written as a 2-byte length followed by its bytes.
    EXPECT_EQ(Ocp1::encodePdu(oca::DeviceSerialNumber{"A1"}), hex("0002 4131"));
    EXPECT_EQ(Ocp1::encodePdu(oca::DeviceName{"Bo"}), hex("0002 426f"));
    // The three strings are written in the order manufacturer, model, version, each with its own
    // length.
    EXPECT_EQ(Ocp1::encodePdu(oca::ModelDescription{"V", "L5", "1"}),
              hex("0001 56 0002 4c35 0001 31"));

    QString text;
    QDebug(&text) << oca::ModelDescription{"Velt", "Lumo 5", "2.4.1"};
    EXPECT_EQ(text.trimmed(),
              QStringLiteral(R"(manufacturer: "Velt" model: "Lumo 5" version: "2.4.1")"));
    text.clear();
    QDebug(&text) << oca::DeviceSerialNumber{"LM5"} << oca::DeviceName{"Left"};
    EXPECT_EQ(text.trimmed(), QStringLiteral(R"("LM5" "Left")"));
}

TEST(OcaResponsePromise, isStartedAndFinishesWithExactlyOneResult)
{
    oca::ResponsePromise<oca::DeviceName, RequestError> promise;
    const QFuture<oca::Response<oca::DeviceName, RequestError>> future = promise.future();
    // The future counts as started as soon as the promise exists, before any result.
    EXPECT_TRUE(future.isStarted());
    EXPECT_FALSE(future.isFinished());
    promise.finish(RequestError::Timeout);
    EXPECT_TRUE(future.isFinished());
    EXPECT_EQ(future.resultCount(), 1);
    EXPECT_EQ(errorOf(future), RequestError::Timeout);
}

// A caller that cancels a call ends it: the command is not resent, and a
// late answer finds nobody.
TEST_F(CallsTest, canceledCallIsNotResent)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    fake.setMethod(SetGain::method.oNo, SetGain::method.methodId,
                   [](const Ocp1::Command&) { return std::nullopt; });
    // Supersede mode with 5 resends, so a silent method would be sent several times if the cancel
    // did not stop it.
    const OcaDeviceImpl::RetryContext resent{UnreliableTransportSession::Supersede, 5};
    auto future = device->call<SetGain>({4}, resent);
    ASSERT_TRUE(waitFor([this] { return fake.receivedCommandsTo(gainObject).size() == 1; }));
    // Cancelling from the caller's side ends the call. The checks below show it leaves no result,
    // no pending entry in the inner session and no response handler.
    future.cancel();
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(future.resultCount(), 0);
    EXPECT_EQ(device->session()->session()->pendingCount(), 0);
    EXPECT_EQ(device->session()->responseHandlerCount(), 0);

    // A call sent after the canceled one's resends would have gone out
    // arrives alone.
    fake.setMethodReply(Identify::method.oNo, Identify::method.methodId, {0, {}});
    // Identify goes to the same object, so if any SetGain resend had gone out, it would appear
    // before Identify in the fake's list.
    const auto later = device->call<Identify>(once);
    ASSERT_TRUE(waitForFinished(later));
    ASSERT_TRUE(waitFor([this] { return fake.receivedCommandsTo(gainObject).size() == 2; }));
    EXPECT_EQ(fake.receivedCommandsTo(gainObject).at(1).methodId, Identify::method.methodId);
}

// A canceled call whose datagram still waits for its turn never leaves.
TEST_F(CallsTest, canceledCallLeavesTheQueue)
{
    ASSERT_NO_FATAL_FAILURE(connectQuietly());
    // Spacing datagrams 40 ms apart keeps the second call in the send queue when it is cancelled.
    device->setCommandInterval(40ms);
    fake.setMethodReply(SetGain::method.oNo, SetGain::method.methodId, {0, {}});
    fake.setMethodReply(Identify::method.oNo, Identify::method.methodId, {0, {}});
    const auto first = device->call<SetGain>({1}, once);
    auto dropped = device->call<Identify>(once);
    const auto last = device->call<SetGain>({3}, once);
    dropped.cancel();
    ASSERT_TRUE(waitForFinished(last));
    EXPECT_EQ(errorOf(first), std::nullopt);
    // The cancelled call gets no result at all, not an error.
    EXPECT_EQ(dropped.resultCount(), 0);
    const QList<Ocp1::Command> sent = fake.receivedCommandsTo(gainObject);
    // Only the two SetGain commands reached the fake. The cancelled Identify was taken out of the
    // queue.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent.at(0).methodId, SetGain::method.methodId);
    EXPECT_EQ(sent.at(1).methodId, SetGain::method.methodId);
}
