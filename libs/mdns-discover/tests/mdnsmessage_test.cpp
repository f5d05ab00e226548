// The query writer and the response reader: exact bytes of queries, name
// encoding limits, packing into packets, and a table of received messages,
// well-formed and hostile.

#include "mdnstestsupport.h"

#include <mdns-discover/mdnsdiscover.h>
#include <mdns-discover/mdnsmessage.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace mdns_discover;
using namespace mdns_test;

namespace {

// count copies of label joined by dots.
QString labels(int count, const QString& label)
{
    // Builds the dotted text only. With count 0 the result is empty, and labels(3, "a") gives
    // "a.a.a"; tests use it to reach the name length limits.
    QStringList parts;
    for (int i = 0; i < count; ++i)
        parts.append(label);
    return parts.join(QLatin1Char('.'));
}

// Runs addNameToStream on a fresh big-endian stream and returns whatever bytes it wrote, even when
// it refused part way. Tests can then check both the refusal, through ok, and any partial output
// left behind.
QByteArray encodedName(const QString& text, bool* ok = nullptr)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::BigEndian);
    const bool written = addNameToStream(stream, text);
    if (ok)
        *ok = written;
    return bytes;
}

// The expected message is a 12-byte header whose only nonzero field is the question count 1 at
// offset 4, then 17 bytes of name (4 "_oca", 4 "_udp", 5 "local", root 0), then type 0x000C and
// class 1: 12 + 17 + 4 = 33.
TEST(QueryWriter, browseQueryIsThe33Bytes)
{
    const QList<QByteArray> packets =
        buildQueryPackets({{QStringLiteral("_oca._udp.local"), RecordType::PTR, 1}}, 1380);
    ASSERT_EQ(packets.size(), 1);
    EXPECT_EQ(packets.first(),
              hex("00 00 00 00 00 01 00 00 00 00 00 00"
                  "04 5F 6F 63 61 04 5F 75 64 70 05 6C 6F 63 61 6C 00"
                  "00 0C 00 01"));
}

// The argument lands in bytes 4 and 5 as the big-endian question count; id, flags and the other
// three counts stay zero.
TEST(QueryWriter, headerCarriesOnlyTheQuestionCount)
{
    EXPECT_EQ(buildHeader(0x1234), hex("0000 0000 1234 0000 0000 0000"));
}

// One row of the name table: a test name used by PrintTo and as the instance suffix, the input
// text, the expected return of addNameToStream and the exact bytes expected in the stream.
struct NameCase
{
    const char* name;
    QString text;
    bool ok;
    QByteArray bytes;
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }
};

class NameEncoding : public testing::TestWithParam<NameCase>
{};

// Both the flag and the bytes are compared, so what the writer leaves in the stream before
// refusing is part of the checked behaviour.
TEST_P(NameEncoding, writesLabelsOrRefuses)
{
    bool ok = false;
    const QByteArray bytes = encodedName(GetParam().text, &ok);
    EXPECT_EQ(ok, GetParam().ok);
    EXPECT_EQ(bytes, GetParam().bytes);
}

// 63 bytes is the longest label the writer accepts; label64 is one byte over.
const QString label63(63, QLatin1Char('x'));
const QString label64(64, QLatin1Char('x'));
// 21 three-byte characters: 63 bytes; 22 of them: 66 bytes in 22 characters.
const QString euro21(21, QChar(0x20ac));
const QString euro22(22, QChar(0x20ac));

// An empty label from a trailing or doubled dot is written as a zero length byte, not skipped. A
// refusal leaves the earlier labels behind with no root byte ("01 61"). The 22 euro signs are
// refused before anything is written, because the limit counts UTF-8 bytes, not characters.
INSTANTIATE_TEST_SUITE_P(
    Names, NameEncoding,
    testing::Values(
        NameCase{"plain", QStringLiteral("a.bc"), true, hex("01 61 02 62 63 00")},
        NameCase{"trailingDot", QStringLiteral("a.bc."), true, hex("01 61 02 62 63 00 00")},
        NameCase{"doubledDot", QStringLiteral("a..bc"), true, hex("01 61 00 02 62 63 00")},
        NameCase{"label63", label63 + QStringLiteral(".a"), true,
                 QByteArray(1, char(63)) + label63.toLatin1() + hex("01 61 00")},
        NameCase{"label64AfterAWrittenLabel", QStringLiteral("a.") + label64, false, hex("01 61")},
        NameCase{"utf8Of63Bytes", euro21, true,
                 QByteArray(1, char(63)) + euro21.toUtf8() + hex("00")},
        NameCase{"utf8Of66BytesIn22Characters", euro22, false, QByteArray()}),
    [](const testing::TestParamInfo<NameCase>& info) { return info.param.name; });

// A name that cannot be encoded gives an empty question. The second check shows the layout: name
// "a" as 01 61 00, then type 33 as 00 21, then the class 0x8001 copied as given.
TEST(QueryWriter, questionWithAnOverlongLabelIsEmpty)
{
    EXPECT_TRUE(buildQuestion({label64, RecordType::PTR, 1}).isEmpty());
    EXPECT_EQ(buildQuestion({QStringLiteral("a"), RecordType::SRV, 0x8001}),
              hex("01 61 00 00 21 80 01"));
}

// Fourteen characters: 16 bytes of name and 4 of type and class.
QList<Question> questionsOf20Bytes(int count)
{
    // Each name differs by its index, so the order inside and across packets can be checked.
    QList<Question> questions;
    for (int i = 0; i < count; ++i)
        questions.append(
            {QStringLiteral("q%1").arg(i, 13, 10, QLatin1Char('0')), RecordType::PTR, 1});
    return questions;
}

// Reads the big-endian question count at header offset 4; the packet must hold at least six bytes.
quint16 questionCount(const QByteArray& packet)
{
    return qFromBigEndian<quint16>(packet.constData() + 4);
}

// The 1380 limit covers the questions alone: 69 questions of 20 bytes fill exactly 1380, so with
// the header each packet is 1392 bytes. Since 300 = 4 × 69 + 24, the fifth packet holds 24
// questions, 12 + 480 bytes.
TEST(QueryWriter, packs300QuestionsOf20BytesIntoFivePackets)
{
    const QList<QByteArray> packets = buildQueryPackets(questionsOf20Bytes(300), 1380);
    ASSERT_EQ(packets.size(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(questionCount(packets[i]), 69);
        EXPECT_EQ(packets[i].size(), 1392);
    }
    EXPECT_EQ(questionCount(packets[4]), 24);
    EXPECT_EQ(packets[4].size(), 12 + 24 * 20);
    // Order kept: the last packet ends with the last question.
    EXPECT_TRUE(packets[4].endsWith(buildQuestion(questionsOf20Bytes(300).last())));
}

TEST(QueryWriter, leavesOutQuestionsTooLongOrUnencodable)
{
    QList<Question> questions = questionsOf20Bytes(3);
    // 4 labels of 63 bytes: 260 bytes, more than the 100 allowed.
    questions.insert(1, {labels(4, label63), RecordType::PTR, 1});
    questions.insert(3, {label64, RecordType::PTR, 1});
    // With a limit of 100, the three 20-byte questions share one packet. The two unusable ones,
    // placed among them at positions 1 and 3, are dropped without disturbing the order of the
    // rest.
    const QList<QByteArray> packets = buildQueryPackets(questions, 100);
    ASSERT_EQ(packets.size(), 1);
    EXPECT_EQ(questionCount(packets.first()), 3);
    EXPECT_EQ(packets.first(),
              buildHeader(3) + buildQuestion(questionsOf20Bytes(3)[0]) +
                  buildQuestion(questionsOf20Bytes(3)[1]) +
                  buildQuestion(questionsOf20Bytes(3)[2]));
    // An empty list yields no packets at all, not a packet holding a header alone.
    EXPECT_TRUE(buildQueryPackets({}, 1380).isEmpty());
}

// Input text and the short name expected for it, with a test name for PrintTo.
struct ShortNameCase
{
    const char* name;
    QString text;
    QString expected;
    friend void PrintTo(const ShortNameCase& c, std::ostream* os) { *os << c.name; }
};

class ShortServiceName : public testing::TestWithParam<ShortNameCase>
{};

TEST_P(ShortServiceName, dropsTheLastThreeLabels)
{
    EXPECT_EQ(getShortServiceName(GetParam().text), GetParam().expected);
}

// The cases show the cut is made before the third dot counted from the end.
// "Lumo.A._oca._udp.local" keeps "Lumo.A". A trailing dot counts as one, so
// "Lumo._oca._udp.local." keeps "Lumo._oca". When that dot sits at index 0 the result is empty,
// and text with fewer than three dots comes back whole.
INSTANTIATE_TEST_SUITE_P(
    Names, ShortServiceName,
    testing::Values(ShortNameCase{"instance", QStringLiteral("Lumo-1234._oca._udp.local"),
                                  QStringLiteral("Lumo-1234")},
                    ShortNameCase{"dotInInstance", QStringLiteral("Lumo.A._oca._udp.local"),
                                  QStringLiteral("Lumo.A")},
                    ShortNameCase{"onlyTheType", QStringLiteral("_oca._udp.local"),
                                  QStringLiteral("_oca._udp.local")},
                    ShortNameCase{"noDot", QStringLiteral("Lumo"), QStringLiteral("Lumo")},
                    ShortNameCase{"empty", QString(), QString()},
                    ShortNameCase{"lastDotAtIndex1", QStringLiteral("a.b"), QStringLiteral("a.b")},
                    ShortNameCase{"secondDotAtIndex1", QStringLiteral("a.bc.d"),
                                  QStringLiteral("a.bc.d")},
                    ShortNameCase{"thirdDotAtIndex0", QStringLiteral(".ab.cd.ef"), QString()},
                    ShortNameCase{"trailingDot", QStringLiteral("Lumo._oca._udp.local."),
                                  QStringLiteral("Lumo._oca")}),
    [](const testing::TestParamInfo<ShortNameCase>& info) { return info.param.name; });

// Received messages.

const QString lowerCaseHost = QStringLiteral("lumo-1234.local");

// ignored means readResponse returns no value. complete means every record the header counts was
// read. records holds the describe() lines of the records kept, in message order.
struct ReadCase
{
    const char* name;
    QByteArray message;
    bool ignored;
    bool complete;
    QStringList records;
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class ResponseReading : public testing::TestWithParam<ReadCase>
{};

// A reader that meets a bad record keeps the records before it and reports complete as false, so
// each row lists only the records up to the first failure.
TEST_P(ResponseReading, readsRecordsUpToTheFirstBadOne)
{
    const std::optional<Response> response = readResponse(GetParam().message);
    ASSERT_EQ(!response, GetParam().ignored);
    if (!response)
        return;
    EXPECT_EQ(response->complete, GetParam().complete);
    QStringList records;
    for (const ResourceRecord& record : response->records)
        records.append(describe(record));
    EXPECT_EQ(records, GetParam().records);
}

// Expected describe() lines for the three records of full; the SRV line shows owner, port, target
// and TTL.
const QString ptrLine = QStringLiteral("PTR _oca._udp.local Lumo-1234._oca._udp.local 120");
const QString srvLine = QStringLiteral("SRV Lumo-1234._oca._udp.local 50001 lumo-1234.local 120");
const QString aLine = QStringLiteral("A lumo-1234.local 192.168.1.20 120");

// Offsets of a message that starts with the PTR record of ptr(type,
// instance): the type's name at 12, the instance's at 39.
const QByteArray typeAt12 = response({ptr(type, instance)});
// 12 header bytes, 17 bytes for the encoded "_oca._udp.local" (1+4+1+4+1+5+1), and 10 for type,
// class, TTL and data length.
constexpr int instanceOffset = 12 + 17 + 10;

std::vector<ReadCase> readCases()
{
    // A well-formed answer set: a PTR record, then SRV and A for the lower-case host, all with TTL
    // 120.
    const QByteArray full = response({ptr(type, instance), srv(instance, 50001, lowerCaseHost),
                                      a(lowerCaseHost, QStringLiteral("192.168.1.20"))});
    QByteArray withQuestion = full;
    // Byte 5 is the low byte of the question count. Setting it to 1 makes the header claim a
    // question although none follows, and the table expects the message to be ignored.
    withQuestion[5] = 1;
    QByteArray query = full;
    // Byte 2 is the high flag byte, 0x84 from responseFlags; clearing it clears QR, so the message
    // reads as a query.
    query[2] = 0;

    // A name of a label, then a pointer back to the label.
    const QByteArray backwards = header(responseFlags, 0, 2) + ptr(type, instance) +
        record(hex("03 6f 6e 65") + pointer(12), typeA, 120, u32(0xc0a80114));
    // The owner points forward to a name stored in the record's own data.
    const QByteArray forwardOwner = pointer(12 + 2 + 10);
    const QByteArray forwards =
        header(responseFlags, 0, 1) + record(forwardOwner, typePtr, 120, name(instance));
    // Owner: "x" then a pointer to "y" + pointer to the type: three parts.
    const QByteArray chained = typeAt12 + record(hex("01 79") + pointer(12), typeTxt, 1, "t") +
        record(hex("01 78") + pointer(typeAt12.size()), typeA, 7, u32(0x0a000001));
    // typeAt12 has a header counting one answer. Byte 7, the low byte of the answer count, is
    // raised to 3 to cover the two records appended after it.
    QByteArray chainedMessage = chained;
    chainedMessage[7] = 3;

    // The following stop reading with complete false: an OPT record, a cut record header, data
    // shorter than its length, an A shorter than 4 bytes, a short SRV, or an unreadable PTR
    // target. Empty data and other types are skipped without ending. A zero byte inside a label
    // cuts the label ("ho"), and label lengths above 63 are read. A pointer past the end after a
    // label leaves "abc.", but on its own it makes the record fail. A 3-byte message is ignored
    // like a query.
    return {
        {"fullResponse", full, false, true, {ptrLine, srvLine, aLine}},
        {"queryIgnored", query, true, false, {}},
        {"questionsIgnored", withQuestion, true, false, {}},
        {"opcodeIgnored", response({ptr(type, instance)}, responseFlags | 0x2000), true, false, {}},
        {"responseCodeIgnored",
         response({ptr(type, instance)}, responseFlags | 0x0003),
         true,
         false,
         {}},
        {"truncatedHeaderReadsAsQuery", hex("0000 84"), true, false, {}},
        {"headerOnly", header(responseFlags, 0, 0), false, true, {}},
        {"authorityAndAdditionalRead",
         header(responseFlags, 0, 1, 1, 1) + ptr(type, instance) +
             srv(instance, 50001, lowerCaseHost) + a(lowerCaseHost, QStringLiteral("192.168.1.20")),
         false,
         true,
         {ptrLine, srvLine, aLine}},
        {"optRecordWithRootOwnerEnds",
         header(responseFlags, 0, 1, 0, 1) + ptr(type, instance) +
             record(hex("00"), typeOpt, 0, u16(0)),
         false,
         false,
         {ptrLine}},
        {"recordHeaderCutShort",
         response({ptr(type, instance), name(lowerCaseHost) + u16(typeA) + u16(1)}),
         false,
         false,
         {ptrLine}},
        {"dataShorterThanItsLength",
         response({ptr(type, instance),
                   name(lowerCaseHost) + u16(typeA) + u16(1) + u32(120) + u16(4) + hex("c0a8")}),
         false,
         false,
         {ptrLine}},
        {"countBeyondTheRecords",
         header(responseFlags, 0, 2) + ptr(type, instance),
         false,
         false,
         {ptrLine}},
        {"cacheFlushAndOtherClassesRead",
         response({record(name(type), typePtr, 120, name(instance), 0x8001),
                   record(name(lowerCaseHost), typeA, 120, u32(0xc0a80114), 3)}),
         false,
         true,
         {ptrLine, aLine}},
        {"aWithLength6UsesFirst4Bytes",
         response({record(name(lowerCaseHost), typeA, 120, hex("c0a80114 ffff"))}),
         false,
         true,
         {aLine}},
        {"aWithLength3Ends",
         response({ptr(type, instance), record(name(lowerCaseHost), typeA, 120, hex("c0a801"))}),
         false,
         false,
         {ptrLine}},
        {"emptyDataSkipped",
         response({record(name(lowerCaseHost), typeA, 120, {}), ptr(type, instance)}),
         false,
         true,
         {ptrLine}},
        {"otherTypesSkipped",
         response({record(name(instance), typeTxt, 120, hex("00")), ptr(type, instance)}),
         false,
         true,
         {ptrLine}},
        {"srvShorterThanItsNumbers",
         response({ptr(type, instance), record(name(instance), typeSrv, 120, hex("0000 0000"))}),
         false,
         false,
         {ptrLine}},
        {"ptrNameRunningPastItsData",
         response({record(name(type), typePtr, 120, hex("05 4c 75 6d"))}),
         false,
         false,
         {}},
        {"ptrNameOfRootOnly",
         response({record(name(type), typePtr, 120, hex("00"))}),
         false,
         false,
         {}},
        {"zeroByteCutsALabel",
         response(
             {record(hex("04 68 6f 00 78 05 6c 6f 63 61 6c 00"), typeA, 120, u32(0xc0a80114))}),
         false,
         true,
         {QStringLiteral("A ho.local 192.168.1.20 120")}},
        {"labelLengthOver63Read",
         response({record(QByteArray(1, char(0x41)) + QByteArray(0x41, 'h') + hex("00"), typeA, 120,
                          u32(0xc0a80114))}),
         false,
         true,
         {QStringLiteral("A %1 192.168.1.20 120").arg(QString(0x41, QLatin1Char('h')))}},
        {"pointerToItself",
         header(responseFlags, 0, 1) + record(pointer(12), typeA, 1, u32(1)),
         false,
         false,
         {}},
        {"pointerCycleOfTwo",
         header(responseFlags, 0, 1) +
             record(hex("01 61") + pointer(16) + pointer(12), typeA, 1, u32(1)),
         false,
         false,
         {}},
        {"pointerBackwards",
         backwards,
         false,
         true,
         {ptrLine, QStringLiteral("A one._oca._udp.local 192.168.1.20 120")}},
        {"pointerForwards", forwards, false, true, {QStringLiteral("PTR %1 %1 120").arg(instance)}},
        {"pointerChain",
         chainedMessage,
         false,
         true,
         {ptrLine, QStringLiteral("A x.y._oca._udp.local 10.0.0.1 7")}},
        {"ptrTargetByPointer",
         header(responseFlags, 0, 2) + ptr(type, instance) +
             record(pointer(12), typePtr, 120, hex("03 61 62 63") + pointer(instanceOffset)),
         false,
         true,
         {ptrLine, QStringLiteral("PTR _oca._udp.local abc.") + instance + " 120"}},
        {"pointerPastTheEndAfterALabel",
         response({record(hex("03 61 62 63") + pointer(0x3fff), typeA, 120, u32(0xc0a80114))}),
         false,
         true,
         {QStringLiteral("A abc. 192.168.1.20 120")}},
        {"onlyAPointerPastTheEnd",
         response({record(pointer(0x3fff), typeA, 120, u32(0xc0a80114))}),
         false,
         false,
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Messages, ResponseReading, testing::ValuesIn(readCases()),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return info.param.name;
                         });

// A name of count pointers, each to the next, the last to "end".
QByteArray pointerChain(int count)
{
    // Offsets start after a 12-byte zero header. Pointer i sits at 12 + 2i and points at 12 + 2(i
    // + 1), so the last one points just past the chain, where "end" is stored. For count 2:
    // pointers at 12 and 14 point to 14 and 16, and "end" is at 16.
    QByteArray message(12, '\0');
    for (int i = 0; i < count; ++i)
        message += pointer(12 + 2 * (i + 1));
    return message + name(QStringLiteral("end"));
}

// Reading from offset 12 follows every pointer: 64 jumps still give "end", but 65 make readName
// return an empty string.
TEST(NameReading, followsAtMost64Pointers)
{
    EXPECT_EQ(readName(pointerChain(64), 12), QStringLiteral("end"));
    EXPECT_EQ(readName(pointerChain(65), 12), QString());
}

TEST(NameReading, endsAtTheLongestName)
{
    // 127 labels of one byte take 255 bytes with the root; one more is too long.
    const QString longest = labels(127, QStringLiteral("a"));
    EXPECT_EQ(readName(name(longest), 0), longest);
    EXPECT_EQ(readName(name(longest + QStringLiteral(".b")), 0), QString());
    // The same length counted across a pointer.
    const QString half = labels(64, QStringLiteral("a"));
    const QByteArray tail = name(half);
    const QByteArray message = tail + name(half).chopped(1) + pointer(0);
    EXPECT_EQ(readName(message, tail.size()), QString());
    const QByteArray shorter = tail + name(labels(63, QStringLiteral("a"))).chopped(1) + pointer(0);
    EXPECT_EQ(readName(shorter, tail.size()).size(), 2 * 127 - 1);
}

} // namespace
