// The datagram parser: messages in order, resync on stray bytes, skipping of
// unknown message types, short datagrams and hostile size fields. The
// message boundaries both parsers share are in ocp1boundaries_test.cpp.

#include "testsupport.h"

#include <oca/ocp1parser.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using oca_test::hex;

namespace {

const QByteArray keepAlive3 = hex("3b 00 01 00 00 00 0b 04 00 01 00 03");
const QByteArray keepAlive5 = hex("3b 00 01 00 00 00 0b 04 00 01 00 05");
// Response to handle 7, status 0, one parameter byte 2a.
const QByteArray response7 = hex("3b 00 01 00 00 00 14 03 00 01 00 00 00 0b 00 00 00 07 00 01 2a");

// What one parse() reported, in order.
class ParserFixture : public testing::Test
{
protected:
    ParserFixture()
    {
        QObject::connect(&parser, &Ocp1Parser::commandReceived, [this](const Ocp1::Command& c) {
            events.append(QStringLiteral("command %1").arg(c.handle));
            commands.append(c);
        });
        QObject::connect(&parser, &Ocp1Parser::responseReceived, [this](const Ocp1::Response& r) {
            events.append(QStringLiteral("response %1").arg(r.handle));
            responses.append(r);
        });
        QObject::connect(
            &parser, &Ocp1Parser::notificationReceived, [this](const Ocp1::Notification& n) {
                events.append(QStringLiteral("notification %1").arg(n.event.emitterONo));
            });
        QObject::connect(&parser, &Ocp1Parser::keepAliveReceived, [this](const Ocp1::KeepAlive& k) {
            events.append(QStringLiteral("keepalive %1 %2")
                              .arg(k.heartBeatTime)
                              .arg(k.inMilliseconds ? "ms" : "s"));
        });
    }

    oca_test::OcaServerLog log;
    Ocp1Parser parser;
    QStringList events;
    QList<Ocp1::Command> commands;
    QList<Ocp1::Response> responses;
};

QString skippedWarning(int bytes)
{
    return QStringLiteral("Received a message that doesn't start with sync value! "
                          "Skipped %1 byte(s).")
        .arg(bytes);
}

struct ParseCase
{
    const char* name;
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
    QByteArray datagram;
    QStringList events;
    QStringList warnings;
};

class ParserTableTest : public ParserFixture, public testing::WithParamInterface<ParseCase>
{};

TEST_P(ParserTableTest, reportsMessagesInOrder)
{
    parser.parse(GetParam().datagram);
    EXPECT_EQ(events, GetParam().events);
    EXPECT_EQ(log.warnings(), GetParam().warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Parse, ParserTableTest,
    testing::Values(
        ParseCase{"empty", QByteArray(), {}, {}},
        ParseCase{"twoKeepAlivesInOneDatagram",
                  keepAlive3 + keepAlive5,
                  {"keepalive 3 s", "keepalive 5 s"},
                  {}},
        ParseCase{
            "strayByteBeforeResponse", hex("00") + response7, {"response 7"}, {skippedWarning(1)}},
        // One warning per run of stray bytes, not per byte.
        ParseCase{"garbageBetweenMessages",
                  keepAlive3 + hex("01 02") + response7,
                  {"keepalive 3 s", "response 7"},
                  {skippedWarning(2)}},
        // Type 5 is unknown: the message is skipped whole by its size.
        ParseCase{"unknownTypeThenBytes", hex("3b 00 01 00 00 00 0c 05 00 01 00 01 02"), {}, {}},
        // Its size covers the start of a keep-alive, which therefore is no
        // message; the keep-alive's remaining ten bytes are stray.
        ParseCase{"unknownTypeHidingAMessage",
                  hex("3b 00 01 00 00 00 0c 05 00 01 00") + keepAlive3,
                  {},
                  {skippedWarning(10)}},
        ParseCase{"commandFromDevice",
                  hex("3b 00 01 00 00 00 1a 01 00 01"
                      "00 00 00 11 00 00 00 09 00 00 00 01 00 03 00 06 00"),
                  {"command 9"},
                  {}},
        ParseCase{"notification",
                  hex("3b 00 01 00 00 00 24 02 00 01"
                      "00 00 00 1b 00 00 00 00 00 00 00 00 00 00 00"
                      "00 00 00 2a 00 01 00 01 00 03 00 05"),
                  {"notification 42"},
                  {}},
        // A datagram that ends inside the header: the rest reads as zero,
        // messageCount included, so no PDU is read.
        ParseCase{"endsInsideHeader", hex("3b 00 01 00"), {}, {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST_F(ParserFixture, shortDatagramEmitsTheRecordWithZeros)
{
    parser.parse(hex("3b 00 01 00 00 00 14 03 00 01 00 00 00 0b 00 00"));
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.at(0).handle, 0u);
    EXPECT_TRUE(responses.at(0).parameters.data.isEmpty());
}

TEST_F(ParserFixture, hostileSizeFieldEndsTheDatagram)
{
    // A response claiming 4 GiB of parameters followed by what looks like a
    // keep-alive: the reader takes what remains and the datagram ends there.
    const QByteArray datagram =
        hex("3b 00 01 ff ff ff ff 03 00 01 ff ff ff ff 00 00 00 07 00 01") + keepAlive3;
    parser.parse(datagram);
    EXPECT_EQ(events, QStringList{"response 7"});
    ASSERT_EQ(responses.size(), 1);
    EXPECT_EQ(responses.at(0).parameters.data, keepAlive3);
}

TEST_F(ParserFixture, sizeBelowFixedPartContinuesAfterTheFixedFields)
{
    parser.parse(hex("3b 00 01 00 00 00 13 03 00 01 00 00 00 01 00 00 00 07 00 00") + keepAlive5);
    EXPECT_EQ(events, (QStringList{"response 7", "keepalive 5 s"}));
    EXPECT_TRUE(log.warnings().isEmpty());
}

TEST_F(ParserFixture, receiverMayDeleteTheParser)
{
    auto owned = std::make_unique<Ocp1Parser>();
    Ocp1Parser* const raw = owned.get();
    int keepAlives = 0;
    QObject::connect(raw, &Ocp1Parser::keepAliveReceived, [&] {
        ++keepAlives;
        owned.reset();
    });
    raw->parse(keepAlive3 + keepAlive5);
    EXPECT_EQ(keepAlives, 1);
}

TEST_F(ParserFixture, signalsReachQueuedReceivers)
{
    QSignalSpy spy(&parser, &Ocp1Parser::responseReceived);
    parser.parse(response7);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<Ocp1::Response>().handle, 7u);
}

} // namespace
