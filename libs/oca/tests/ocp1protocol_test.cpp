// The framing layer: handles, message types, keep-alives and the records
// made of received messages.

#include "testsupport.h"

#include <oca/ocaserverlogging.h>
#include <oca/ocp1protocol.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>

using oca_test::hex;

namespace {

// Collects each messageSent payload in order, so tests can check the exact bytes sent.
class ProtocolFixture : public testing::Test
{
protected:
    ProtocolFixture()
    {
        QObject::connect(&protocol, &Ocp1Protocol::messageSent,
                         [this](const QByteArray& bytes) { sent.append(bytes); });
    }

    Ocp1Protocol protocol;
    QList<QByteArray> sent;
};

TEST_F(ProtocolFixture, handlesStartAtOneAndCount)
{
    // Before any command the last handle is 0. Each sendCommand takes the next handle and
    // getNextHandle also takes one, so handle 4 goes to the third command.
    EXPECT_EQ(protocol.lastHandle(), 0u);
    EXPECT_EQ(protocol.sendCommand(OcaCommand(1, {3, 6})), 1u);
    EXPECT_EQ(protocol.sendCommand(OcaCommand(1, {3, 6})), 2u);
    EXPECT_EQ(protocol.getNextHandle(), 3u);
    EXPECT_EQ(protocol.sendCommand(OcaCommand(1, {3, 6})), 4u);
}

TEST_F(ProtocolFixture, handleWrapsToOneNeverZero)
{
    // Starting at max − 1, the next command gets 0xFFFFFFFF and the one after wraps to 1, skipping
    // 0.
    protocol.setLastHandle(std::numeric_limits<OcaUint32>::max() - 1);
    EXPECT_EQ(protocol.sendCommand(OcaCommand(1, {3, 6})), 0xFFFFFFFFu);
    EXPECT_EQ(protocol.sendCommand(OcaCommand(1, {3, 6})), 1u);
    ASSERT_EQ(sent.size(), 2);
    // Bytes 14 to 17 hold the handle, as the exact bytes of the next test show with handle 1 in
    // that place.
    EXPECT_EQ(sent.at(0).mid(14, 4), hex("ff ff ff ff"));
    EXPECT_EQ(sent.at(1).mid(14, 4), hex("00 00 00 01"));
}

TEST_F(ProtocolFixture, firstCommandIsExactBytes)
{
    protocol.sendCommand(OcaCommand(1, {3, 6}));
    ASSERT_EQ(sent.size(), 1);
    // The message is 27 bytes. The size field 0x1a is 26, one less than the total, and 0x11 is 17,
    // the bytes from the command size to the end. The command has handle 1, target 1, method {3,
    // 6} and a zero parameter count.
    EXPECT_EQ(sent.at(0),
              hex("3b 00 01 00 00 00 1a 01 00 01"
                  "00 00 00 11 00 00 00 01 00 00 00 01 00 03 00 06 00"));
}

// A response mode and the message-type byte it must give.
struct TypeCase
{
    const char* name;
    friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
    OcaCommand::Response response;
    quint8 messageType;
};

class ProtocolMessageTypeTest : public ProtocolFixture, public testing::WithParamInterface<TypeCase>
{};

TEST_P(ProtocolMessageTypeTest, followsTheResponseField)
{
    // Both rows send the same command, so from byte 10 on the bytes are identical and only the
    // type byte at offset 7 differs.
    protocol.sendCommand(
        OcaCommand(0x03040033, {5, 2}, Ocp1::Parameters{1, hex("00 01 61")}, GetParam().response));
    ASSERT_EQ(sent.size(), 1);
    // at() gives a char, so the cast makes the comparison unsigned.
    EXPECT_EQ(quint8(sent.at(0).at(7)), GetParam().messageType);
    EXPECT_EQ(sent.at(0).mid(10),
              hex("00 00 00 14 00 00 00 01 03 04 00 33 00 05 00 02 01 00 01 61"));
}

INSTANTIATE_TEST_SUITE_P(
    Framing, ProtocolMessageTypeTest,
    testing::Values(TypeCase{"responseRequired", OcaCommand::ResponseRequired, 1},
                    TypeCase{"noResponse", OcaCommand::NoResponse, 0}),
    [](const testing::TestParamInfo<TypeCase>& info) { return info.param.name; });

// Keep-alives carry only the heartbeat and take no handle, so the first command afterwards still
// gets 1.
TEST_F(ProtocolFixture, keepAliveTakesNoHandle)
{
    protocol.sendKeepAlive(3);
    protocol.sendKeepAlive(5);
    EXPECT_EQ(sent,
              (QList<QByteArray>{hex("3b 00 01 00 00 00 0b 04 00 01 00 03"),
                                 hex("3b 00 01 00 00 00 0b 04 00 01 00 05")}));
    EXPECT_EQ(protocol.sendCommand(OcaCommand(1, {3, 6})), 1u);
}

TEST_F(ProtocolFixture, responseBecomesHandleAndRecord)
{
    QSignalSpy spy(&protocol, &Ocp1Protocol::responseReceived);
    // Handle 7, status 6 and one parameter with bytes 2a 2b. The handle goes out as its own
    // argument, and the status and parameters go out as the OcaResponse.
    protocol.onMessagesReceived(
        hex("3b 00 01 00 00 00 15 03 00 01 00 00 00 0c 00 00 00 07 06 01 2a 2b"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<OcaUint32>(), 7u);
    EXPECT_EQ(spy.at(0).at(1).value<OcaResponse>(),
              (OcaResponse{6, Ocp1::Parameters{1, hex("2a 2b")}}));
}

// Parameters are read into the buffer of the response before when no one
// kept that; kept ones must not change.
TEST_F(ProtocolFixture, keptParametersSurviveTheResponsesAfter)
{
    // A copy of each response is kept; the second datagram must leave the first copy's data as it
    // was.
    QList<OcaResponse> kept;
    QObject::connect(&protocol, &Ocp1Protocol::responseReceived,
                     [&](OcaUint32, const OcaResponse& response) { kept.append(response); });
    protocol.onMessagesReceived(
        hex("3b 00 01 00 00 00 15 03 00 01 00 00 00 0c 00 00 00 07 00 01 2a 2b"));
    protocol.onMessagesReceived(
        hex("3b 00 01 00 00 00 15 03 00 01 00 00 00 0c 00 00 00 08 00 01 3c 3d"));
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept.at(0).parameters.data, hex("2a 2b"));
    EXPECT_EQ(kept.at(1).parameters.data, hex("3c 3d"));
}

// Builds a notification from emitter 0x10000001 with the given event id and data; the size is 23
// plus the data length.
Ocp1::Notification notification(OcaEventID eventId, const QByteArray& data)
{
    Ocp1::Notification n;
    n.targetONo = 0x100;
    n.methodId = {3, 1};
    n.parameterCount = 2;
    n.event = {0x10000001, eventId};
    n.data = data;
    n.notificationSize = 23 + OcaUint32(data.size());
    return n;
}

TEST_F(ProtocolFixture, propertyChangedNotificationKeepsTheWholeEventData)
{
    QSignalSpy spy(&protocol, &Ocp1Protocol::notificationReceived);
    // Event {1, 1}: the property id {3, 5} is read from the first four bytes, and the data passed
    // on still holds all eight, id included.
    const QByteArray data = hex("00 03 00 05 00 00 00 01");
    protocol.onMessagesReceived(
        Ocp1::encodeMessage(Ocp1::MessageType::Notification, notification({1, 1}, data)));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<OcaNotification>(),
              (OcaNotification{0x10000001, {3, 5}, data}));
}

TEST_F(ProtocolFixture, shortPropertyChangedDataReadsMissingIdAsZero)
{
    QSignalSpy spy(&protocol, &Ocp1Protocol::notificationReceived);
    // Only two data bytes arrive: the missing second half of the property id reads as 0, giving
    // {3, 0}, and the notification is still reported.
    protocol.onMessagesReceived(
        Ocp1::encodeMessage(Ocp1::MessageType::Notification, notification({1, 1}, hex("00 03"))));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<OcaNotification>().propertyId, (OcaPropertyID{3, 0}));
}

TEST_F(ProtocolFixture, otherEventsAndCommandsAreDropped)
{
    QSignalSpy notifications(&protocol, &Ocp1Protocol::notificationReceived);
    QSignalSpy responses(&protocol, &Ocp1Protocol::responseReceived);
    QSignalSpy keepAlives(&protocol, &Ocp1Protocol::keepAliveReceived);
    // Event {1, 2} is not passed on, and a command from the device is not reported on any signal.
    protocol.onMessagesReceived(Ocp1::encodeMessage(Ocp1::MessageType::Notification,
                                                    notification({1, 2}, hex("00 03 00 05"))));
    protocol.onMessagesReceived(Ocp1::encodeMessage(Ocp1::MessageType::CommandResponseRequired,
                                                    Ocp1::Command{5, 1, {3, 6}, {}}));
    EXPECT_EQ(notifications.count(), 0);
    EXPECT_EQ(responses.count(), 0);
    EXPECT_EQ(keepAlives.count(), 0);
}

TEST_F(ProtocolFixture, keepAliveFromDeviceIsReported)
{
    QSignalSpy spy(&protocol, &Ocp1Protocol::keepAliveReceived);
    // A keep-alive arriving from the device is passed on, once.
    protocol.onMessagesReceived(hex("3b 00 01 00 00 00 0b 04 00 01 00 03"));
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(ProtocolFixture, logLinesAreInfoInOcaServer)
{
    // Captures "ocaserver" lines: the sent command, the sent keep-alive, then the two received
    // messages, each logged at info level in that order.
    oca_test::OcaServerLog log;
    protocol.sendCommand(OcaCommand(1, {3, 6}));
    protocol.sendKeepAlive(3);
    protocol.onMessagesReceived(
        hex("3b 00 01 00 00 00 14 03 00 01 00 00 00 0b 00 00 00 07 00 01 2a"));
    protocol.onMessagesReceived(hex("3b 00 01 00 00 00 0b 04 00 01 00 03"));
    EXPECT_EQ(log.infoLines(),
              (QStringList{"Sent command - handle: 1", "Sent keep alive",
                           "Received response - handle: 7", "Received keep alive"}));
}

TEST(OcaServerCategoryTest, warningsOnInfoOff)
{
    // By default the category shows warnings only; info and debug are off.
    const QLoggingCategory& category = OCAServer();
    EXPECT_STREQ(category.categoryName(), "ocaserver");
    EXPECT_TRUE(category.isWarningEnabled());
    EXPECT_FALSE(category.isInfoEnabled());
    EXPECT_FALSE(category.isDebugEnabled());
}

} // namespace

namespace {

// A response and a keep-alive in one datagram.
const QByteArray responseThenKeepAlive =
    oca_test::hex("3b 00 01 00 00 00 13 03 00 01 00 00 00 0a 00 00 00 07 00 00") +
    oca_test::hex("3b 00 01 00 00 00 0b 04 00 01 00 03");

// A deletion scenario. When nested is set, a second read runs inside the first before the protocol
// is deleted.
struct DeletionCase
{
    const char* name;
    bool nested; // the receiver first reads another datagram, which deletes
    friend void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }
};

class ProtocolDeletionTest : public testing::TestWithParam<DeletionCase>
{};

// A receiver may delete the protocol: the rest of the datagram is dropped,
// also in a read further out when the deletion happens in a nested read.
TEST_P(ProtocolDeletionTest, receiverMayDeleteTheProtocol)
{
    // The raw pointer stays usable for connecting and calling while owned is reset inside a slot.
    auto owned = std::make_unique<Ocp1Protocol>();
    Ocp1Protocol* const raw = owned.get();
    int responses = 0;
    int keepAlives = 0;
    // Direct: the first response deletes the protocol. Nested: the first response re-reads the
    // same datagram and the inner response deletes it, so two responses are seen.
    QObject::connect(raw, &Ocp1Protocol::responseReceived, [&] {
        if (++responses == 1 && GetParam().nested)
            raw->onMessagesReceived(responseThenKeepAlive);
        else
            owned.reset();
    });
    QObject::connect(raw, &Ocp1Protocol::keepAliveReceived, [&] { ++keepAlives; });
    raw->onMessagesReceived(responseThenKeepAlive);
    EXPECT_FALSE(owned);
    EXPECT_EQ(responses, GetParam().nested ? 2 : 1);
    // No keep-alive is reported: deleting the protocol drops the rest of the inner datagram and of
    // the outer one.
    EXPECT_EQ(keepAlives, 0);
}

INSTANTIATE_TEST_SUITE_P(Deletion, ProtocolDeletionTest,
                         testing::Values(DeletionCase{"direct", false},
                                         DeletionCase{"nested", true}),
                         [](const testing::TestParamInfo<DeletionCase>& info) {
                             return info.param.name;
                         });

// A protocol that reads a datagram inside another goes on with the outer one.
TEST_F(ProtocolFixture, nestedReadLeavesTheOuterOneGoing)
{
    int responses = 0;
    int keepAlives = 0;
    // The outer read's response triggers an inner read of the same datagram. The inner response is
    // the second one, so the recursion stops there.
    QObject::connect(&protocol, &Ocp1Protocol::responseReceived, [&] {
        if (++responses == 1)
            protocol.onMessagesReceived(responseThenKeepAlive);
    });
    QObject::connect(&protocol, &Ocp1Protocol::keepAliveReceived, [&] { ++keepAlives; });
    protocol.onMessagesReceived(responseThenKeepAlive);
    // The inner read reports its response and keep-alive, and the outer read then goes on to its
    // own keep-alive, giving two of each.
    EXPECT_EQ(responses, 2);
    EXPECT_EQ(keepAlives, 2);
}

} // namespace
