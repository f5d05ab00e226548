// The reassembling parser: messages split over chunks, chunks holding
// several messages, stray bytes, oversized headers and its log lines.

#include "testsupport.h"

#include <oca/ocp1messageparser.h>

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

using oca_test::hex;

namespace {

// Encodes the keep-alive through the library, so the tests follow its layout; the split test below
// relies on it being 12 bytes.
QByteArray keepAliveMessage(OcaUint16 seconds = 5)
{
    return Ocp1::encodeMessage(Ocp1::MessageType::KeepAlive, Ocp1::KeepAlive{seconds});
}

// The parameter count is 1 when data is given and 0 otherwise. The bytes go in as they are, so the
// recorder's hex shows exactly them.
Ocp1::Response response(OcaUint32 handle, OcaStatus status, const QByteArray& data = {})
{
    return Ocp1::Response{handle, status, Ocp1::Parameters{quint8(data.isEmpty() ? 0 : 1), data}};
}

QByteArray responseMessage(const Ocp1::Response& r)
{
    return Ocp1::encodeMessage(Ocp1::MessageType::Response, r);
}

// The notification size is 23 plus the data length; the data is an encoded property id followed by
// two 0x07 bytes. Only the emitter is recorded.
QByteArray notificationMessage(OcaONo emitter)
{
    Ocp1::Notification notification;
    notification.event = OcaEvent{emitter, Ocp1::PropertyChangedEventId};
    notification.data = Ocp1::encodePdu(OcaPropertyID{4, 1}) + QByteArray(2, '\x07');
    notification.notificationSize = 23 + OcaUint32(notification.data.size());
    return Ocp1::encodeMessage(Ocp1::MessageType::Notification, notification);
}

// Every message the parser reports, as text, in order.
class Recorder
{
public:
    // Each connection uses m_context as its context object, so Qt cuts them when the recorder is
    // destroyed and no lambda runs on a dead this.
    explicit Recorder(Ocp1::MessageParser* parser)
    {
        QObject::connect(parser, &Ocp1::MessageParser::keepAliveReceived, &m_context,
                         [this](const Ocp1::KeepAlive& k) {
                             m_lines << QStringLiteral("keepAlive %1").arg(k.heartBeatTime);
                         });
        QObject::connect(parser, &Ocp1::MessageParser::responseReceived, &m_context,
                         [this](const Ocp1::Response& r, OcaStatus status) {
                             // A line holds the handle, the record's status, the status passed
                             // with the signal and the parameter bytes as hex. An empty payload
                             // leaves a trailing space, as in "response 21 0 0 ".
                             m_lines << QStringLiteral("response %1 %2 %3 %4")
                                            .arg(r.handle)
                                            .arg(r.status)
                                            .arg(status)
                                            .arg(QString::fromLatin1(r.parameters.data.toHex()));
                         });
        QObject::connect(parser, &Ocp1::MessageParser::notificationReceived, &m_context,
                         [this](const Ocp1::Notification& n) {
                             m_lines << QStringLiteral("notification %1").arg(n.event.emitterONo);
                         });
    }

    QStringList lines() const { return m_lines; }

private:
    QObject m_context;
    QStringList m_lines;
};

class MessageParserTest : public testing::Test
{
protected:
    // Members are built in declaration order, so the parser exists before the recorder connects to
    // it and is destroyed after it.
    Ocp1::MessageParser parser;
    Recorder recorder{&parser};
};

} // namespace

TEST_F(MessageParserTest, keepAliveSplitElevenAndOne)
{
    // Split eleven plus one: the first chunk only leaves the parser collecting, and the last byte
    // completes and reports the message.
    const QByteArray message = keepAliveMessage(7);
    ASSERT_EQ(message.size(), 12);
    parser.processMessage(message.left(11));
    EXPECT_TRUE(recorder.lines().isEmpty());
    EXPECT_TRUE(parser.isCollecting());
    parser.processMessage(message.mid(11));
    EXPECT_EQ(recorder.lines(), QStringList({"keepAlive 7"}));
    EXPECT_FALSE(parser.isCollecting());
}

TEST_F(MessageParserTest, severalMessagesInOneChunkInOrder)
{
    // Three messages in one chunk come out in stream order and leave nothing pending.
    parser.processMessage(responseMessage(response(3, 0, hex("aa"))) + notificationMessage(9) +
                          keepAliveMessage(2));
    EXPECT_EQ(recorder.lines(),
              QStringList({"response 3 0 0 aa", "notification 9", "keepAlive 2"}));
    EXPECT_FALSE(parser.isCollecting());
}

// Every way of cutting a stream of three messages into two or three chunks
// gives the same three messages; so does feeding it byte by byte.
TEST_F(MessageParserTest, anySplitGivesTheSameMessages)
{
    const QByteArray stream = responseMessage(response(4, 9, hex("0102"))) + keepAliveMessage(1) +
        notificationMessage(77);
    const QStringList expected = {"response 4 9 9 0102", "keepAlive 1", "notification 77"};

    for (int first = 1; first < stream.size(); ++first) {
        // The second cut either equals the first, making the middle chunk empty, or lies three
        // bytes later, clamped to the end. For first = 5 the chunks are 5, 0 and the rest, then 5,
        // 3 and the rest.
        for (const int second : {first, std::min(first + 3, int(stream.size()))}) {
            // A fresh parser and recorder per split keep pending bytes of one split from leaking
            // into the next.
            Ocp1::MessageParser fresh;
            Recorder lines(&fresh);
            fresh.processMessage(stream.left(first));
            fresh.processMessage(stream.mid(first, second - first));
            fresh.processMessage(stream.mid(second));
            ASSERT_EQ(lines.lines(), expected) << "cut at " << first << " and " << second;
            EXPECT_FALSE(fresh.isCollecting());
        }
    }

    // The fixture's parser gets one byte per call, the extreme of splitting.
    for (const char byte : stream)
        parser.processMessage(QByteArray(1, byte));
    EXPECT_EQ(recorder.lines(), expected);
}

// A chunk ending inside the header is kept until the header is whole; it is
// not read as a message with a zero header.
TEST_F(MessageParserTest, partialHeaderIsKeptUntilWhole)
{
    const QByteArray message = responseMessage(response(21, 0));
    // Each cut lies inside the sync byte and header, which take 1 + 9 bytes by the count in the
    // largest-message test. The parser must hold these bytes rather than read the missing ones as
    // zero.
    for (const int cut : {1, 2, 5, 9}) {
        SCOPED_TRACE(cut);
        Ocp1::MessageParser fresh;
        Recorder lines(&fresh);
        fresh.processMessage(message.left(cut));
        EXPECT_TRUE(lines.lines().isEmpty());
        EXPECT_TRUE(fresh.isCollecting());
        fresh.processMessage(message.mid(cut));
        EXPECT_EQ(lines.lines(), QStringList({"response 21 0 0 "}));
    }
}

TEST_F(MessageParserTest, bytesWithoutSyncAreDropped)
{
    // None of these bytes begins a message, so they are dropped and nothing is left pending.
    parser.processMessage(hex("00 01 02 ff 10"));
    EXPECT_TRUE(recorder.lines().isEmpty());
    EXPECT_FALSE(parser.isCollecting());
    // Stray bytes before a message are skipped.
    parser.processMessage(hex("00 01 02") + keepAliveMessage(3));
    EXPECT_EQ(recorder.lines(), QStringList({"keepAlive 3"}));
}

struct ImplausibleHeader
{
    const char* name;
    OcaUint32 messageSize;
    friend void PrintTo(const ImplausibleHeader& c, std::ostream* os) { *os << c.name; }
};

class ImplausibleHeaderTest : public MessageParserTest,
                              public testing::WithParamInterface<ImplausibleHeader>
{};

// A header claiming more than a datagram can carry, or less than itself, is
// not waited for: parsing resyncs on the next sync byte.
TEST_P(ImplausibleHeaderTest, isSkippedAndParsingResyncs)
{
    // The header is written with a stream configured like the codec and placed after the sync
    // value, so only its size field is implausible.
    QByteArray bogus;
    QDataStream stream(&bogus, QIODevice::WriteOnly);
    Ocp1::configureStream(stream);
    stream << Ocp1::SyncValue
           << Ocp1::Header{1, GetParam().messageSize, Ocp1::MessageType::Response, 1};
    // Two filler bytes then a keep-alive: the parser must drop the bogus header and the filler and
    // still find the keep-alive in the same chunk.
    parser.processMessage(bogus + hex("00 00") + keepAliveMessage(6));
    EXPECT_EQ(recorder.lines(), QStringList({"keepAlive 6"}));
    EXPECT_FALSE(parser.isCollecting());
}

// The four sizes test the limit from above (65507 and the largest 32-bit value) and from below (3
// and 0).
INSTANTIATE_TEST_SUITE_P(MessageParser, ImplausibleHeaderTest,
                         testing::Values(ImplausibleHeader{"beyondOneDatagram", 65507},
                                         ImplausibleHeader{"huge", 0xFFFFFFFF},
                                         ImplausibleHeader{"shorterThanTheHeader", 3},
                                         ImplausibleHeader{"zero", 0}),
                         [](const testing::TestParamInfo<ImplausibleHeader>& info) {
                             return info.param.name;
                         });

TEST_F(MessageParserTest, largestDatagramSizedMessageIsWaitedFor)
{
    // The data length is maximumMessageSize less 1, 9 and 10, so with the rest of the encoding the
    // message is exactly maximumMessageSize long, as the assert checks.
    const QByteArray data(Ocp1::MessageParser::maximumMessageSize - 1 - 9 - 10, '\x11');
    const QByteArray message = responseMessage(response(8, 0, data));
    ASSERT_EQ(message.size(), Ocp1::MessageParser::maximumMessageSize);
    // The first 30000 bytes alone leave the parser waiting: the largest allowed size is collected,
    // not rejected.
    parser.processMessage(message.left(30000));
    EXPECT_TRUE(parser.isCollecting());
    parser.processMessage(message.mid(30000));
    ASSERT_EQ(recorder.lines().size(), 1);
    // Only the start of the line is compared, since the hex of the data is very long.
    EXPECT_TRUE(recorder.lines().at(0).startsWith(QStringLiteral("response 8 0 0 1111")));
}

TEST_F(MessageParserTest, receiverMayDeleteTheParser)
{
    QPointer<Ocp1::MessageParser> doomed(new Ocp1::MessageParser);
    int keepAlives = 0;
    // The slot deletes the parser on the first keep-alive, which turns the QPointer null. The
    // second keep-alive of the same chunk must never be reported.
    QObject::connect(doomed, &Ocp1::MessageParser::keepAliveReceived, [&] {
        ++keepAlives;
        delete doomed.data();
    });
    doomed->processMessage(keepAliveMessage() + keepAliveMessage());
    EXPECT_TRUE(doomed.isNull());
    EXPECT_EQ(keepAlives, 1);
}

// These lines go to Qt's default category, not to the library's "ocaserver".
TEST_F(MessageParserTest, logsEachMessageWithTheStatusText)
{
    // Captures lines of Qt's default category for the rest of the test.
    oca_test::DefaultLog log;
    // Handle and status pairs 7/9, 8/0 and 9/42: statuses 9 and 0 have texts, while 42 has none
    // and logs "Unknown status.". The command message is not reported and logs one warning with
    // its type, 1.
    parser.processMessage(responseMessage(response(7, 9)) + responseMessage(response(8, 0)) +
                          responseMessage(response(9, 42)) + keepAliveMessage() +
                          notificationMessage(1) +
                          Ocp1::encodeMessage(Ocp1::MessageType::CommandResponseRequired,
                                              Ocp1::Command{1, 2, {3, 4}, {}}));
    EXPECT_EQ(
        log.infoLines(),
        QStringList({"Received response: handle=7, status=Invalid request for current context.",
                     "Received response: handle=8, status=Operation succeeded.",
                     "Received response: handle=9, status=Unknown status.", "Received keep alive.",
                     "Received notification."}));
    EXPECT_EQ(log.warnings(), QStringList({"Unexpected message type: 1"}));
    // Five reports: three responses, a keep-alive and a notification; the command adds none.
    EXPECT_EQ(recorder.lines().size(), 5);
}
