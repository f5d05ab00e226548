// Exact bytes of the OCA value types and OCP.1 messages, and the readers'
// behaviour on short, hostile and malformed input.

#include "testsupport.h"

#include <oca/ocatypes.h>
#include <oca/ocp1.h>

#include <gtest/gtest.h>

using oca_test::decode;
using oca_test::encode;
using oca_test::hex;

namespace {

struct StringCase
{
    const char* name;
    friend void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }
    QString text;
    const char* bytes;
};

class OcaStringTest : public testing::TestWithParam<StringCase>
{};

// The count is of code points, not bytes or UTF-16 units: U+1F600 is two UTF-16 units and four
// UTF-8 bytes, yet its count is 00 01. In mixedWidths, characters of 1, 2, 3 and 4 bytes give a
// count of 4 over 10 bytes.
TEST_P(OcaStringTest, encodesCodePointCountAndUtf8)
{
    EXPECT_EQ(encode(OcaString(GetParam().text)), hex(GetParam().bytes));
}

// Two foreign bytes are appended, so a reader that ran to the end of the buffer would report size
// + 2 consumed. The reader has to stop after the counted characters, and still report Ok.
TEST_P(OcaStringTest, readsBackTheTextConsumingExactlyItsBytes)
{
    QByteArray bytes = hex(GetParam().bytes);
    const int size = bytes.size();
    bytes.append(hex("ee ff")); // what follows must stay unread
    qint64 consumed = 0;
    QDataStream::Status status = QDataStream::Ok;
    EXPECT_EQ(decode<OcaString>(bytes, &consumed, &status).value, GetParam().text);
    EXPECT_EQ(consumed, size);
    EXPECT_EQ(status, QDataStream::Ok);
}

// The lambda turns each case's name into its test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Wire, OcaStringTest,
    testing::Values(StringCase{"ascii", QStringLiteral("abc"), "00 03 61 62 63"},
                    StringCase{"empty", QString(), "00 00"},
                    StringCase{"twoByteCharacter", QString(QChar(0x00E9)), "00 01 c3 a9"},
                    StringCase{"outsideBasicPlane", QString::fromUcs4(U"\U0001F600"),
                               "00 01 f0 9f 98 80"},
                    StringCase{"mixedWidths", QString::fromUcs4(U"a\u00e9\u20ac\U0001F600"),
                               "00 04 61 c3 a9 e2 82 ac f0 9f 98 80"}),
    [](const testing::TestParamInfo<StringCase>& info) { return info.param.name; });

// Unlike StringCase, each case gives the bytes to read, the text expected and the exact consumed
// count and status that end the read.
struct StringReadCase
{
    const char* name;
    friend void PrintTo(const StringReadCase& c, std::ostream* os) { *os << c.name; }
    const char* bytes;
    QString text;
    qint64 consumed;
    QDataStream::Status status;
};

class OcaStringReadTest : public testing::TestWithParam<StringReadCase>
{};

TEST_P(OcaStringReadTest, readsBoundedByTheData)
{
    const StringReadCase& c = GetParam();
    qint64 consumed = 0;
    QDataStream::Status status = QDataStream::Ok;
    EXPECT_EQ(decode<OcaString>(hex(c.bytes), &consumed, &status).value, c.text);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(status, c.status);
}

// countBeyondData claims 65,535 characters over two bytes, so it keeps both and reports
// ReadPastEnd. truncatedCharacter holds two of the three bytes of U+20AC and yields one U+FFFD. In
// strayContinuationByte, the lone 80 counts as one character, so 'a' is still read as the second.
// missingCount has only half of the count.
INSTANTIATE_TEST_SUITE_P(
    Wire, OcaStringReadTest,
    testing::Values(
        // Characters after a NUL are consumed but dropped.
        StringReadCase{"stopsAtNul", "00 03 61 00 62", QStringLiteral("a"), 5, QDataStream::Ok},
        StringReadCase{"countBeyondData", "ff ff 61 62", QStringLiteral("ab"), 4,
                       QDataStream::ReadPastEnd},
        StringReadCase{"truncatedCharacter", "00 01 e2 82", QString(QChar(0xFFFD)), 4,
                       QDataStream::ReadPastEnd},
        StringReadCase{"strayContinuationByte", "00 02 80 61", QString(QChar(0xFFFD)) + 'a', 4,
                       QDataStream::Ok},
        // An overlong form of NUL is no NUL: it neither ends the text nor
        // slips a NUL into it.
        StringReadCase{"overlongNul", "00 02 c0 80 61", QString(QChar(0xFFFD)) + 'a', 5,
                       QDataStream::Ok},
        StringReadCase{"encodedSurrogate", "00 01 ed a0 80", QString(QChar(0xFFFD)), 5,
                       QDataStream::Ok},
        StringReadCase{"badContinuation", "00 02 c3 41 62", QString(QChar(0xFFFD)) + 'b', 5,
                       QDataStream::Ok},
        StringReadCase{"missingCount", "00", QString(), 1, QDataStream::ReadPastEnd}),
    [](const testing::TestParamInfo<StringReadCase>& info) { return info.param.name; });

TEST(OcaStringTest, longTextIsCutOnACodePointBoundary)
{
    // 65,534 'a' and two characters outside the basic plane: the count may
    // hold 65,535 characters, so the last one is cut, never half of a pair.
    QString text(65534, QLatin1Char('a'));
    // The count reaches exactly 65,535 code points at the first of these two characters.
    text += QString::fromUcs4(U"\U0001F600\U0001F601");
    const QByteArray bytes = encode(OcaString(text));
    EXPECT_EQ(bytes.left(2), hex("ff ff"));
    // 2 count bytes, 65,534 one-byte characters and the four UTF-8 bytes of U+1F600: the 65,535th
    // code point fits and U+1F601 is dropped.
    EXPECT_EQ(bytes.size(), 2 + 65534 + 4);
    // 65,534 'a' plus one surrogate pair is 65,536 UTF-16 units, which is 65,535 code points.
    EXPECT_EQ(decode<OcaString>(bytes).value, text.left(65536));
}

// A blob is a two-byte big-endian length followed by its raw bytes, so an empty blob is just 00
// 00.
TEST(OcaBlobTest, encodesLengthAndBytes)
{
    EXPECT_EQ(encode(OcaBlob{}), hex("00 00"));
    EXPECT_EQ(encode(OcaBlob{hex("01 02 03")}), hex("00 03 01 02 03"));
    EXPECT_EQ(decode<OcaBlob>(hex("00 03 01 02 03")).value, hex("01 02 03"));
}

// The length claims 65,535 bytes but two follow. The value holds only those two, all four input
// bytes are consumed, and the status is ReadPastEnd.
TEST(OcaBlobTest, hostileLengthReadsOnlyWhatIsThere)
{
    qint64 consumed = 0;
    QDataStream::Status status = QDataStream::Ok;
    EXPECT_EQ(decode<OcaBlob>(hex("ff ff 01 02"), &consumed, &status).value, hex("01 02"));
    EXPECT_EQ(consumed, 4);
    EXPECT_EQ(status, QDataStream::ReadPastEnd);
}

// 70,000 bytes are cut to 65,535, the largest length two bytes can hold, written as ff ff.
TEST(OcaBlobTest, longValueIsCut)
{
    const QByteArray bytes = encode(OcaBlob{QByteArray(70000, 'x')});
    EXPECT_EQ(bytes.size(), 2 + 65535);
    EXPECT_EQ(bytes.left(2), hex("ff ff"));
}

// Setting the first and last bytes checks that their order survives. The bytes are written and
// read back with no length prefix.
TEST(OcaFixedBlobTest, isExactlyItsSizeWithoutLength)
{
    OcaFixedBlob<256> blob;
    blob.value[0] = 0xAB;
    blob.value[255] = 0xCD;
    const QByteArray bytes = encode(blob);
    ASSERT_EQ(bytes.size(), 256);
    EXPECT_EQ(quint8(bytes.at(0)), 0xAB);
    EXPECT_EQ(quint8(bytes.at(255)), 0xCD);
    EXPECT_EQ(decode<OcaFixedBlob<256>>(bytes).value, blob.value);

    // Reading four bytes from two leaves the missing ones zero and sets ReadPastEnd.
    QDataStream::Status status = QDataStream::Ok;
    const auto shortBlob = decode<OcaFixedBlob<4>>(hex("01 02"), nullptr, &status);
    EXPECT_EQ(shortBlob.value, (std::array<quint8, 4>{1, 2, 0, 0}));
    EXPECT_EQ(status, QDataStream::ReadPastEnd);
}

// Each field is written big-endian in declaration order. OcaMethod is a four-byte number and then
// the two 16-bit halves of its method ID. The model description is three OcaStrings back to back,
// with counts 4, 4 and 3.
TEST(OcaValueTest, compositeTypesAreBigEndianFieldsInOrder)
{
    EXPECT_EQ(encode(OcaMethodID{3, 6}), hex("00 03 00 06"));
    EXPECT_EQ(encode(OcaMethod{0x01020304, {3, 6}}), hex("01 02 03 04 00 03 00 06"));
    EXPECT_EQ(encode(OcaEventID{1, 1}), hex("00 01 00 01"));
    EXPECT_EQ(encode(OcaEvent{0x10000001, {1, 1}}), hex("10 00 00 01 00 01 00 01"));
    EXPECT_EQ(encode(OcaPropertyID{3, 5}), hex("00 03 00 05"));
    const OcaModelDescription description{QStringLiteral("Velt"), QStringLiteral("Lumo"),
                                          QStringLiteral("1.0")};
    const QByteArray bytes = hex("00 04 56 65 6c 74 00 04 4c 75 6d 6f 00 03 31 2e 30");
    EXPECT_EQ(encode(description), bytes);
    EXPECT_EQ(decode<OcaModelDescription>(bytes), description);
    EXPECT_EQ((decode<OcaMethod>(hex("01 02 03 04 00 03 00 06"))), (OcaMethod{0x01020304, {3, 6}}));
    EXPECT_EQ(decode<OcaEvent>(hex("10 00 00 01 00 01 00 01")), (OcaEvent{0x10000001, {1, 1}}));
}

// Each pair differs in a single field, which shows equality compares every field.
// Parameters::empty is a count of 0 with no data.
TEST(OcaValueTest, equality)
{
    EXPECT_EQ((OcaMethod{1, {3, 6}}), (OcaMethod{1, {3, 6}}));
    EXPECT_NE((OcaMethod{1, {3, 6}}), (OcaMethod{2, {3, 6}}));
    EXPECT_NE((OcaMethod{1, {3, 6}}), (OcaMethod{1, {3, 7}}));
    EXPECT_NE((OcaMethodID{3, 6}), (OcaMethodID{4, 6}));
    EXPECT_NE((OcaEventID{1, 1}), (OcaEventID{1, 2}));
    EXPECT_EQ(OcaString(QStringLiteral("x")), OcaString(QStringLiteral("x")));
    EXPECT_NE(OcaString(QStringLiteral("x")), OcaString(QStringLiteral("y")));
    EXPECT_EQ((Ocp1::Parameters{1, hex("01")}), (Ocp1::Parameters{1, hex("01")}));
    EXPECT_NE((Ocp1::Parameters{1, hex("01")}), (Ocp1::Parameters{2, hex("01")}));
    EXPECT_EQ(Ocp1::Parameters::empty, (Ocp1::Parameters{0, {}}));
}

// After the sync byte 3b come 00 01, a messageSize of 11 and type 04. 11 is the 9 header bytes
// after the sync byte (2 + 4 + 1 + 2) plus the 2-byte PDU, and 00 01 is the message count.
TEST(Ocp1MessageTest, keepAliveMessageBytes)
{
    EXPECT_EQ(Ocp1::encodeMessage(Ocp1::MessageType::KeepAlive, Ocp1::KeepAlive{3}),
              hex("3b 00 01 00 00 00 0b 04 00 01 00 03"));
}

// The same Command can be framed as type 00 (Command) or 01 (CommandResponseRequired). The
// expected bytes are the whole message, header included.
struct CommandCase
{
    const char* name;
    friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }
    Ocp1::MessageType type;
    Ocp1::Command command;
    const char* bytes;
};

class Ocp1CommandMessageTest : public testing::TestWithParam<CommandCase>
{};

TEST_P(Ocp1CommandMessageTest, encodesExactBytes)
{
    EXPECT_EQ(Ocp1::encodeMessage(GetParam().type, GetParam().command), hex(GetParam().bytes));
}

// Only the PDU is encoded here, without a message header. Reading it back must give an equal
// Command and consume every byte.
TEST_P(Ocp1CommandMessageTest, pduReadsBack)
{
    const QByteArray pdu = encode(GetParam().command);
    qint64 consumed = 0;
    EXPECT_EQ(decode<Ocp1::Command>(pdu, &consumed), GetParam().command);
    EXPECT_EQ(consumed, pdu.size());
}

// In noParameters the command size 0x11 = 17 is 4 size + 4 handle + 4 target + 4 method ID + 1
// parameter count, and messageSize 0x1a = 26 is 9 + 17. In stringParameter the 5 parameter bytes,
// an OcaString "éa", raise these to 0x16 = 22 and 0x1f = 31.
INSTANTIATE_TEST_SUITE_P(
    Wire, Ocp1CommandMessageTest,
    testing::Values(
        CommandCase{"noParameters", Ocp1::MessageType::CommandResponseRequired,
                    Ocp1::Command{1, 1, {3, 6}, Ocp1::Parameters::empty},
                    "3b 00 01 00 00 00 1a 01 00 01"
                    "00 00 00 11 00 00 00 01 00 00 00 01 00 03 00 06 00"},
        CommandCase{"stringParameter", Ocp1::MessageType::Command,
                    Ocp1::Command{
                        0x01020304, 0x03040033, {5, 2}, Ocp1::Parameters{1, hex("00 02 c3 a9 61")}},
                    "3b 00 01 00 00 00 1f 00 00 01"
                    "00 00 00 16 01 02 03 04 03 04 00 33 00 05 00 02 01 00 02 c3 a9 61"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

TEST(Ocp1MessageTest, responseMessageBytes)
{
    // Handle 7 and status 0 are followed by one parameter: the OcaString "abc".
    const Ocp1::Response response{7, 0, Ocp1::Parameters{1, hex("00 03 61 62 63")}};
    // PDU size 0x0f = 15 is 4 size + 4 handle + 1 status + 1 count + 5 parameter bytes, and
    // messageSize 0x18 = 24 is 9 + 15.
    const QByteArray bytes = hex("3b 00 01 00 00 00 18 03 00 01"
                                 "00 00 00 0f 00 00 00 07 00 01 00 03 61 62 63");
    EXPECT_EQ(Ocp1::encodeMessage(Ocp1::MessageType::Response, response), bytes);
    qint64 consumed = 0;
    // mid(10) skips the sync byte and the 9 header bytes, leaving just the PDU.
    EXPECT_EQ(decode<Ocp1::Response>(bytes.mid(10), &consumed), response);
    EXPECT_EQ(consumed, 15);
}

TEST(Ocp1MessageTest, notificationMessageBytes)
{
    // PropertyChanged of object 0x10000001, property {3,5}, value 1 (u32):
    // event data of 4 + 4 bytes, so notificationSize is 27 + 4.
    Ocp1::Notification notification;
    // The size is set by hand, so it has to match what is encoded. messageSize 0x28 = 40 is 9 +
    // 31.
    notification.notificationSize = 31;
    notification.targetONo = 0x00000100;
    notification.methodId = {3, 1};
    notification.parameterCount = 2;
    notification.event = {0x10000001, {1, 1}};
    notification.data = hex("00 03 00 05 00 00 00 01");
    const QByteArray bytes = hex("3b 00 01 00 00 00 28 02 00 01"
                                 "00 00 00 1f 00 00 01 00 00 03 00 01 02 00 00"
                                 "10 00 00 01 00 01 00 01 00 03 00 05 00 00 00 01");
    EXPECT_EQ(Ocp1::encodeMessage(Ocp1::MessageType::Notification, notification), bytes);

    qint64 consumed = 0;
    const auto read = decode<Ocp1::Notification>(bytes.mid(10), &consumed);
    EXPECT_EQ(consumed, 31);
    EXPECT_EQ(read.notificationSize, 31u);
    EXPECT_EQ(read.targetONo, 0x100u);
    EXPECT_EQ(read.methodId, (OcaMethodID{3, 1}));
    EXPECT_EQ(read.parameterCount, 2);
    // The context blob's length is 00 00 in the bytes, so it reads back empty.
    EXPECT_EQ(read.context.value, QByteArray());
    EXPECT_EQ(read.event, (OcaEvent{0x10000001, {1, 1}}));
    EXPECT_EQ(read.data, notification.data);
}

TEST(Ocp1MessageTest, notificationWithContextCountsItInTheFixedPart)
{
    Ocp1::Notification notification;
    notification.context.value = hex("aa bb");
    notification.event = {9, {1, 1}};
    notification.data = hex("00 01 00 02");
    // 23 fixed bytes (4 size, 4 target, 4 method ID, 1 count, 2 context length, 8 event) plus 2
    // context bytes plus 4 data bytes.
    notification.notificationSize = 23 + 2 + 4;
    const QByteArray pdu = encode(notification);
    ASSERT_EQ(pdu.size(), 29);
    // The trailing 3b must stay out of data. The reader takes data as notificationSize minus the
    // fixed part and the context, 29 − 23 − 2 = 4 bytes.
    const auto read = decode<Ocp1::Notification>(pdu + hex("3b"));
    EXPECT_EQ(read.context.value, hex("aa bb"));
    EXPECT_EQ(read.data, hex("00 01 00 02"));
}

// A response PDU whose size field disagrees with the bytes given, with the parameter bytes,
// consumed count and status expected.
struct HostileSizeCase
{
    const char* name;
    friend void PrintTo(const HostileSizeCase& c, std::ostream* os) { *os << c.name; }
    const char* pdu; // a response PDU, then maybe more bytes
    QByteArray parameters;
    qint64 consumed;
    QDataStream::Status status;
};

class Ocp1HostileSizeTest : public testing::TestWithParam<HostileSizeCase>
{};

TEST_P(Ocp1HostileSizeTest, responseReaderIsBoundedByTheData)
{
    const HostileSizeCase& c = GetParam();
    qint64 consumed = 0;
    QDataStream::Status status = QDataStream::Ok;
    const auto response = decode<Ocp1::Response>(hex(c.pdu), &consumed, &status);
    EXPECT_EQ(response.parameters.data, c.parameters);
    EXPECT_EQ(consumed, c.consumed);
    EXPECT_EQ(status, c.status);
}

// The fixed part of a response is 10 bytes: 4 size, 4 handle, 1 status, 1 parameter count. In
// endsInsideFixedPart the size says 10 but only 6 bytes exist, so all 6 are consumed with
// ReadPastEnd.
INSTANTIATE_TEST_SUITE_P(
    Wire, Ocp1HostileSizeTest,
    testing::Values(
        // 4 GiB claimed, 2 parameter bytes held.
        HostileSizeCase{"sizeNearFourGiB", "ff ff ff ff 00 00 00 01 00 01 aa bb", hex("aa bb"), 12,
                        QDataStream::ReadPastEnd},
        // Smaller than the fixed part: no parameter bytes, the rest is left
        // for the next message.
        HostileSizeCase{"sizeBelowFixedPart", "00 00 00 02 00 00 00 01 00 01 aa bb", QByteArray(),
                        10, QDataStream::Ok},
        HostileSizeCase{"endsInsideFixedPart", "00 00 00 0a 00 00", QByteArray(), 6,
                        QDataStream::ReadPastEnd}),
    [](const testing::TestParamInfo<HostileSizeCase>& info) { return info.param.name; });

// The command PDU has its 17 fixed bytes and one parameter byte aa. Its size is 4 GiB, yet the
// read stops at the data's end: 18 bytes.
TEST(Ocp1MessageTest, hostileSizesInCommandAndNotificationAreBounded)
{
    qint64 consumed = 0;
    const auto command = decode<Ocp1::Command>(
        hex("ff ff ff ff 00 00 00 01 00 00 00 01 00 03 00 06 01 aa"), &consumed);
    EXPECT_EQ(command.parameters.data, hex("aa"));
    EXPECT_EQ(consumed, 18);

    // A context blob claiming 65,535 bytes and a size claiming 4 GiB.
    const auto notification = decode<Ocp1::Notification>(
        hex("ff ff ff ff 00 00 00 01 00 03 00 01 00 ff ff 01 02 03"), &consumed);
    // The context takes the three bytes there are, the event is missing and data stays empty,
    // again 18 bytes consumed.
    EXPECT_EQ(notification.context.value, hex("01 02 03"));
    EXPECT_TRUE(notification.data.isEmpty());
    EXPECT_EQ(consumed, 18);
}

TEST(Ocp1MessageTest, messageTypeDebugText)
{
    // QDebug separates items with spaces by default, so the text is trimmed before comparing.
    const auto text = [](Ocp1::MessageType type) {
        QString out;
        QDebug(&out) << type;
        return out.trimmed();
    };
    EXPECT_EQ(text(Ocp1::MessageType::Command), QStringLiteral("MessageType::Command"));
    EXPECT_EQ(text(Ocp1::MessageType::CommandResponseRequired),
              QStringLiteral("MessageType::CommandResponseRequired"));
    EXPECT_EQ(text(Ocp1::MessageType::Notification), QStringLiteral("MessageType::Notification"));
    EXPECT_EQ(text(Ocp1::MessageType::Response), QStringLiteral("MessageType::Response"));
    EXPECT_EQ(text(Ocp1::MessageType::KeepAlive), QStringLiteral("MessageType::KeepAlive"));
    // A value with no named type prints nothing.
    EXPECT_EQ(text(Ocp1::MessageType(9)), QString());
}

} // namespace
