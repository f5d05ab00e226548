// Message boundaries, read the same way by the datagram parser and by the
// reassembling parser: several PDUs in one message, both keep-alive forms,
// sizes that disagree with the PDUs, unknown types and runs of stray bytes.

#include "testsupport.h"

#include <oca/ocp1messageparser.h>
#include <oca/ocp1parser.h>

#include <gtest/gtest.h>

using oca_test::hex;

namespace {

QString responseText(const Ocp1::Response& r)
{
    return QStringLiteral("response %1 %2")
        .arg(r.handle)
        .arg(QString::fromLatin1(r.parameters.data.toHex()));
}

QString notificationText(const Ocp1::Notification& n)
{
    return QStringLiteral("notification %1").arg(n.event.emitterONo);
}

QString keepAliveText(const Ocp1::KeepAlive& k)
{
    return QStringLiteral("keepalive %1 ms").arg(k.interval().count());
}

// Every message the reassembling parser reads, as text, into events.
void collectEvents(Ocp1::MessageParser& parser, QStringList& events)
{
    QObject::connect(&parser, &Ocp1::MessageParser::responseReceived,
                     [&](const Ocp1::Response& r, OcaStatus) { events << responseText(r); });
    QObject::connect(&parser, &Ocp1::MessageParser::notificationReceived,
                     [&](const Ocp1::Notification& n) { events << notificationText(n); });
    QObject::connect(&parser, &Ocp1::MessageParser::keepAliveReceived,
                     [&](const Ocp1::KeepAlive& k) { events << keepAliveText(k); });
}

QString skippedStray(int bytes)
{
    return QStringLiteral(
               "Received a message that doesn't start with sync value! Skipped %1 byte(s).")
        .arg(bytes);
}

QString skippedInside(int bytes)
{
    return QStringLiteral("Skipped %1 byte(s) after the PDUs of a message.").arg(bytes);
}

// Response PDUs: handle 7 with parameter 2a, handle 8 with parameter 2b.
const char* const response7Pdu = "00 00 00 0b 00 00 00 07 00 01 2a";
const char* const response8Pdu = "00 00 00 0b 00 00 00 08 00 01 2b";

// A complete response message to handle 99 (0x63), as it would stand on its own.
const char* const response99Message =
    "3b 00 01 00 00 00 14 03 00 01 00 00 00 0b 00 00 00 63 00 01 2a";

// PropertyChanged notification PDUs of the emitters 42 and 43.
const char* const notification42Pdu =
    "00 00 00 1b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 2a 00 01 00 01 00 03 00 05";
const char* const notification43Pdu =
    "00 00 00 1b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 2b 00 01 00 01 00 03 00 05";

const char* const keepAlive5Message = "3b 00 01 00 00 00 0b 04 00 01 00 05";

QByteArray join(std::initializer_list<const char*> parts)
{
    QByteArray bytes;
    for (const char* part : parts)
        bytes += hex(part);
    return bytes;
}

struct BoundaryCase
{
    const char* name;
    friend void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }
    QByteArray bytes;
    QStringList events;
    QStringList datagramWarnings; // category "ocaserver"
    QStringList streamWarnings;   // Qt's default category
};

const BoundaryCase boundaryCases[] = {
    {"twoResponsesInOneMessage",
     join({"3b 00 01 00 00 00 1f 03 00 02", response7Pdu, response8Pdu}),
     {"response 7 2a", "response 8 2b"},
     {},
     {}},
    {"twoNotificationsInOneMessage",
     join({"3b 00 01 00 00 00 3f 02 00 02", notification42Pdu, notification43Pdu}),
     {"notification 42", "notification 43"},
     {},
     {}},
    // The 4-byte form: 0x05dc = 1500 ms.
    {"keepAliveInMilliseconds",
     hex("3b 00 01 00 00 00 0d 04 00 01 00 00 05 dc"),
     {"keepalive 1500 ms"},
     {},
     {}},
    {"keepAliveInSeconds", hex(keepAlive5Message), {"keepalive 5000 ms"}, {}, {}},
    // The second PDU's parameters hold a whole response message to handle
    // 99: it is data, never a message of its own.
    {"syncByteInsideSecondPdu",
     join({"3b 00 01 00 00 00 33 03 00 02", response7Pdu, "00 00 00 1f 00 00 00 08 00 01",
           response99Message}),
     {"response 7 2a",
      QStringLiteral("response 8 ") +
          QString::fromLatin1(response99Message).remove(QLatin1Char(' '))},
     {},
     {}},
    // messageSize covers three bytes more than the PDU: they are skipped,
    // sync values and all, and the next message is read.
    {"messageLargerThanItsPdus",
     join({"3b 00 01 00 00 00 17 03 00 01", response7Pdu, "3b 3b 3b", keepAlive5Message}),
     {"response 7 2a", "keepalive 5000 ms"},
     {skippedInside(3)},
     {skippedInside(3)}},
    // messageSize ends the message inside its PDU: the PDU is read up to the
    // end of the message with zeros after it, and what follows is stray.
    {"messageSmallerThanItsPdu",
     join({"3b 00 01 00 00 00 11 03 00 01", response7Pdu, keepAlive5Message}),
     {"response 7 ", "keepalive 5000 ms"},
     {skippedStray(3)},
     {skippedStray(3)}},
    {"unknownTypeSkippedBySize",
     join({"3b 00 01 00 00 00 0e 05 00 01 3b 00 01 00 00", keepAlive5Message}),
     {"keepalive 5000 ms"},
     {},
     {"Unexpected message type: 5"}},
    {"runOfGarbage",
     QByteArray(1000, '\x55') + hex(keepAlive5Message),
     {"keepalive 5000 ms"},
     {skippedStray(1000)},
     {skippedStray(1000)}},
    // A count beyond what the message holds reads the PDUs that are there.
    {"messageCountBeyondItsPdus",
     join({"3b 00 01 00 00 00 14 03 ff ff", response7Pdu, keepAlive5Message}),
     {"response 7 2a", "keepalive 5000 ms"},
     {},
     {}},
    {"emptyMessageCountReadsNoPdu",
     join({"3b 00 01 00 00 00 09 03 00 00", keepAlive5Message}),
     {"keepalive 5000 ms"},
     {},
     {}},
};

class BoundaryTest : public testing::TestWithParam<BoundaryCase>
{};

TEST_P(BoundaryTest, datagramParser)
{
    oca_test::OcaServerLog log;
    Ocp1Parser parser;
    QStringList events;
    QObject::connect(&parser, &Ocp1Parser::responseReceived,
                     [&](const Ocp1::Response& r) { events << responseText(r); });
    QObject::connect(&parser, &Ocp1Parser::notificationReceived,
                     [&](const Ocp1::Notification& n) { events << notificationText(n); });
    QObject::connect(&parser, &Ocp1Parser::keepAliveReceived,
                     [&](const Ocp1::KeepAlive& k) { events << keepAliveText(k); });

    parser.parse(GetParam().bytes);
    EXPECT_EQ(events, GetParam().events);
    EXPECT_EQ(log.warnings(), GetParam().datagramWarnings);
}

TEST_P(BoundaryTest, reassemblingParser)
{
    oca_test::DefaultLog log;
    Ocp1::MessageParser parser;
    QStringList events;
    collectEvents(parser, events);

    parser.processMessage(GetParam().bytes);
    EXPECT_EQ(events, GetParam().events);
    EXPECT_EQ(log.warnings(), GetParam().streamWarnings);
    EXPECT_FALSE(parser.isCollecting());
}

// Cut into two chunks anywhere, the stream gives the same messages (stray
// runs cut in two are reported as two runs, so warnings are not compared).
TEST_P(BoundaryTest, reassemblingParserInTwoChunks)
{
    const QByteArray& bytes = GetParam().bytes;
    for (int cut = 1; cut < bytes.size(); cut += (bytes.size() > 100 ? 97 : 1)) {
        Ocp1::MessageParser parser;
        QStringList events;
        collectEvents(parser, events);
        parser.processMessage(bytes.left(cut));
        parser.processMessage(bytes.mid(cut));
        ASSERT_EQ(events, GetParam().events) << "cut at " << cut;
    }
}

INSTANTIATE_TEST_SUITE_P(Ocp1, BoundaryTest, testing::ValuesIn(boundaryCases),
                         [](const testing::TestParamInfo<BoundaryCase>& info) {
                             return info.param.name;
                         });

TEST(KeepAliveTest, formsRoundTripAndGiveTheirInterval)
{
    const Ocp1::KeepAlive seconds{3};
    const Ocp1::KeepAlive milliseconds{1500, true};
    EXPECT_EQ(Ocp1::encodePdu(seconds), hex("00 03"));
    EXPECT_EQ(Ocp1::encodePdu(milliseconds), hex("00 00 05 dc"));
    EXPECT_EQ(seconds.interval(), std::chrono::milliseconds(3000));
    EXPECT_EQ(milliseconds.interval(), std::chrono::milliseconds(1500));
    EXPECT_NE(seconds, (Ocp1::KeepAlive{3, true}));
}

} // namespace
