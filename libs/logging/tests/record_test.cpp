/*
 * Tests Record, the log entry that holds position, thread, times, flags and a message built piece
 * by piece with operator<<. Its inline-then-heap Buffer, fileNameOf, thread numbers and names, and
 * the separator-symbol check are tested here as well. The parameterized MessageBuilding suite
 * traces how flags decide separators and quotes: by default, literals go in bare and other strings
 * are quoted, Separators puts the separator between pieces, and request bits such as
 * SeparatorOnce, NoQuotes and NoSeparators act once and are not kept. Other tests check that moves
 * keep the heap pointer, copies duplicate the text, floats match printf %f, QStrings appear as
 * their UTF-8, and a thread reuses its heap block.
 */
#include "testsupport.h"

#include <logging/threadtools.h>

#include <gmock/gmock.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>

using namespace Logging;
using LoggingTest::makeRecord;

namespace {

struct MessageCase
{
    const char* name;
    // Runs inside the test, so each case builds a fresh record.
    std::function<Record()> build;
    std::string expected;
};

void PrintTo(const MessageCase& c, std::ostream* os)
{
    *os << c.name;
}

class MessageBuilding : public testing::TestWithParam<MessageCase>
{};

TEST_P(MessageBuilding, JoinsPiecesByTheSeparatorAndQuotingRules)
{
    const Record record = GetParam().build();
    EXPECT_EQ(std::string(record.messageView()), GetParam().expected);
    // messageSize counts the bytes before the terminator; strlen agreeing with it shows a zero
    // right after the text and none inside it.
    EXPECT_EQ(std::strlen(record.message()), record.messageSize()) << "text is zero-terminated";
}

INSTANTIATE_TEST_SUITE_P(
    Record, MessageBuilding,
    testing::Values(
        MessageCase{"DefaultFlagsQuoteOnlyNonLiterals",
                    [] {
                        // Literal pieces go in as they are, the QString is quoted and the integer
                        // is printed bare. Separators are off, so the literals supply their own
                        // blanks.
                        return makeRecord() << "[OCA notification] Device-ID: " << QString("ab12")
                                            << "; Call-ID: " << 17;
                    },
                    R"([OCA notification] Device-ID: "ab12"; Call-ID: 17)"},
        MessageCase{"EmptyQStringGivesTwoQuotes", [] { return makeRecord() << QString(); },
                    R"("")"},
        MessageCase{"EmptyCStringGivesNothing",
                    [] {
                        // An empty literal adds nothing, and with separators off nothing comes
                        // between it and "x".
                        return makeRecord() << ""
                                            << "x";
                    },
                    "x"},
        MessageCase{"NullCStringGivesNothing",
                    [] { return makeRecord() << static_cast<const char*>(nullptr) << "x"; }, "x"},
        MessageCase{"StdStringIsQuoted", [] { return makeRecord() << std::string("s"); }, R"("s")"},
        MessageCase{"QStringRefIsQuoted",
                    [] {
                        const QString whole("abcdef");
                        // midRef(1, 3) takes three characters from index 1 of "abcdef", which
                        // gives bcd.
                        return makeRecord() << whole.midRef(1, 3);
                    },
                    R"("bcd")"},
        MessageCase{"QuoteInsideTextIsNotEscaped", [] { return makeRecord() << QString("a\"b"); },
                    R"("a"b")"},
        MessageCase{
            "SeparatorsAndNoQuotesJoinByBlanks",
            [] { return makeRecord() << separators << noQuotes << "a" << QString("b") << 3; },
            "a b 3"},
        MessageCase{"SeparatorGoesBeforeTheOpeningQuote",
                    [] { return makeRecord() << separators << "x" << QString("y") << "z"; },
                    R"(x "y" z)"},
        MessageCase{"NoSeparatorBeforeFirstPiece",
                    [] { return makeRecord() << separators << QString("q"); }, R"("q")"},
        MessageCase{"SeparatorOnceIsUsedOnceThenRestored",
                    [] {
                        // SeparatorOnce is set before the separator changes, so "; " applies to
                        // one gap and the earlier state then returns. Separators were off before,
                        // so this gives "a", "; ", "b", then "c" touching: "a; bc".
                        Record r = makeRecord();
                        r.flagsOn(Record::SeparatorOnce);
                        r.setSeparator("; ");
                        r.flagsOn(Record::Separators);
                        return std::move(r) << "a"
                                            << "b"
                                            << "c";
                    },
                    "a; bc"},
        MessageCase{"SeparatorOnceKeepsTheSavedSeparatorOn",
                    [] {
                        // Here separators were already on with a blank, so after the single "|"
                        // the blank returns: "a|b c".
                        Record r = makeRecord() << separators << "a";
                        r.flagsOn(Record::SeparatorOnce);
                        r.setSeparator("|");
                        r.flagsOn(Record::Separators);
                        return std::move(r) << "b"
                                            << "c";
                    },
                    "a|b c"},
        MessageCase{"SkipCountSwallowsSeparatorPoints",
                    [] {
                        Record r = makeRecord() << separators << "a";
                        // skip(1) swallows only the next separator point, so a and b touch while c
                        // still gets its blank.
                        r.skip(1);
                        return std::move(r) << "b"
                                            << "c";
                    },
                    "ab c"},
        MessageCase{"SuspendSeparators",
                    [] {
                        // After SuspendSeparators no separator is added before b or c, which gives
                        // "abc".
                        return makeRecord()
                            << separators << "a" << FlagsOn{Record::SuspendSeparators} << "b"
                            << "c";
                    },
                    "abc"},
        MessageCase{"NoSeparatorsRequestSwitchesOff",
                    [] {
                        return makeRecord()
                            << separators << "a" << FlagsOn{Record::NoSeparators} << "b";
                    },
                    "ab"},
        MessageCase{"QuoteAllQuotesLiterals",
                    [] { return makeRecord() << FlagsOn{Record::QuoteAll} << "lit"; }, R"("lit")"},
        MessageCase{"BoolsAndIntegers",
                    [] {
                        // Bools print as words, and integers of each width print in full,
                        // including the 64-bit signed minimum and unsigned maximum.
                        return makeRecord() << separators << true << false
                                            << std::numeric_limits<std::int64_t>::min()
                                            << std::numeric_limits<std::uint64_t>::max()
                                            << std::int8_t(-5) << std::uint16_t(65535);
                    },
                    "true false -9223372036854775808 18446744073709551615 -5 65535"},
        MessageCase{"FloatsUsePrintfF",
                    [] { return makeRecord() << separators << 1.5f << -0.25 << 1e300; },
                    "1.500000 -0.250000 " + std::string(std::to_string(1e300))},
        MessageCase{
            "RawIsNeverQuoted",
            [] { return makeRecord() << FlagsOn{Record::QuoteAll} << Raw(QByteArray("raw")); },
            "raw"},
        MessageCase{"AppendMessagePadsOnTheLeft",
                    [] {
                        Record r = makeRecord();
                        // The third argument acts as a minimum width filled from the left: "7"
                        // padded to 3 with '0' gives "007", while "long" is already wider than 2
                        // and is kept whole.
                        r.appendMessage("7", 1, 3, '0');
                        r.appendMessage("long", 4, 2, '.');
                        return r;
                    },
                    "007long"},
        MessageCase{"WideTextBecomesUtf8",
                    [] {
                        Record r = makeRecord();
                        const wchar_t text[] = L"a\u00e9\U0001F600";
                        // Each wide code point becomes its UTF-8 bytes.
                        r.appendMessage(text, 3, 0, ' ');
                        return r;
                    },
                    "a\xC3\xA9\xF0\x9F\x98\x80"},
        MessageCase{"InvalidWideCodePointBecomesReplacement",
                    [] {
                        Record r = makeRecord();
                        // 0x110000 lies above the Unicode range and 0xD800 is a lone surrogate;
                        // each is replaced by the replacement character.
                        const wchar_t text[] = {L'x', wchar_t(0x110000), wchar_t(0xD800)};
                        r.appendMessage(text, 3, 0, ' ');
                        return r;
                    },
                    "x\xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const testing::TestParamInfo<MessageCase>& info) { return std::string(info.param.name); });

TEST(Record, CreateStampsPositionThreadAndTimes)
{
    const char* path = "/a/b\\c.cpp";
    const auto before = Internal::steadyNowNs();
    const Record record = Record::create(Warn, 42, path, Internal::fileNameOf(path), "func");
    EXPECT_EQ(record.severity(), Warn);
    EXPECT_EQ(record.line(), 42);
    // file keeps the caller's pointer itself, so it is compared by address.
    EXPECT_EQ(record.file(), path);
    EXPECT_STREQ(record.fileName(), "c.cpp");
    EXPECT_STREQ(record.function(), "func");
    // The module name stays null until it is set.
    EXPECT_EQ(record.moduleName(), nullptr);
    EXPECT_EQ(record.threadId(), Internal::ThreadTools::currentThreadId());
    EXPECT_GE(record.creationTime(), before);
    EXPECT_GT(record.systemTime(), 0);
    EXPECT_EQ(record.loggerStartTime(), 0);
    // A fresh record has only Quotes on, which gives the default quoting of non-literal strings.
    EXPECT_EQ(record.flags(), Record::Quotes);
    EXPECT_EQ(record.separator(), " ");
    EXPECT_EQ(record.messageSize(), 0u);
}

TEST(Record, BareRecordCarriesOnlyItsFlags)
{
    // The flags-only form gives Verb severity, zero times and a null function, and keeps the given
    // flags exactly.
    const Record record = Record::create(Record::Flags(3));
    EXPECT_EQ(record.severity(), Verb);
    EXPECT_EQ(record.flags(), 3u);
    EXPECT_EQ(record.creationTime(), 0);
    EXPECT_EQ(record.systemTime(), 0);
    EXPECT_EQ(record.messageSize(), 0u);
    EXPECT_EQ(record.separator(), " ");
    EXPECT_EQ(record.function(), nullptr);
}

TEST(Record, FileNameOfFindsTheLastSeparator)
{
    EXPECT_STREQ(Internal::fileNameOf("plain.cpp"), "plain.cpp");
    EXPECT_STREQ(Internal::fileNameOf("C:\\work\\Panel.qml"), "Panel.qml");
    // A path that ends in a separator gives an empty name, and null gives null.
    EXPECT_STREQ(Internal::fileNameOf("/dir/"), "");
    EXPECT_EQ(Internal::fileNameOf(nullptr), nullptr);
}

TEST(Record, MessageMovesToTheHeapIntactAndMovesWithoutCopy)
{
    Record record = makeRecord();
    // 79 bytes still stay inline, and one more byte moves the whole text to the heap intact.
    const std::string first(79, 'a');
    record.appendMessage(first);
    EXPECT_TRUE(record.messageBuffer().isInline());
    record.appendMessage("b");
    EXPECT_FALSE(record.messageBuffer().isInline());
    ASSERT_EQ(record.messageSize(), 80u);
    EXPECT_EQ(std::string(record.messageView()), first + "b");

    const char* heapText = record.message();
    Record moved(std::move(record));
    EXPECT_EQ(moved.message(), heapText) << "the heap vector changes owner";
    EXPECT_EQ(std::string(moved.messageView()), first + "b");

    Record assigned = makeRecord() << "old";
    // Move assignment takes over the heap block as well, replacing the old inline "old".
    assigned = std::move(moved);
    EXPECT_EQ(assigned.message(), heapText);
    EXPECT_EQ(assigned.messageSize(), 80u);
}

TEST(Record, CopyKeepsFieldsAndCopiesText)
{
    // The 250 quoted characters force the text onto the heap; the copy gets a buffer of its own
    // but the same text, flags, severity, line, times and module.
    Record original = makeRecord(Error, 7, "g") << separators << "head" << QString(250, QChar('x'));
    original.setModuleName("Mod");
    const Record copy(original);
    EXPECT_NE(copy.message(), original.message());
    EXPECT_EQ(copy.messageView(), original.messageView());
    EXPECT_EQ(copy.flags(), original.flags());
    EXPECT_EQ(copy.severity(), Error);
    EXPECT_EQ(copy.line(), 7);
    EXPECT_EQ(copy.creationTime(), original.creationTime());
    EXPECT_STREQ(copy.moduleName(), "Mod");

    // A copy extended and sent again leaves the original as it was.
    Record extended(copy);
    std::move(extended) << " finished";
    EXPECT_EQ(original.messageView(), copy.messageView());
}

TEST(Record, ClearedHeapBufferIsReused)
{
    // Ten bytes do not stay inline in a Buffer<8>. clear makes it inline, empty and
    // zero-terminated again but keeps the heap block, so the next long append lands at the same
    // address.
    Internal::Buffer<8> buffer;
    buffer.append("0123456789", 10);
    const char* heap = buffer.data();
    buffer.clear();
    EXPECT_TRUE(buffer.isInline());
    EXPECT_STREQ(buffer.data(), "");
    buffer.append("abcdefghij", 10);
    EXPECT_EQ(buffer.data(), heap);
    EXPECT_STREQ(buffer.data(), "abcdefghij");
}

TEST(Record, SettersForSeverityAndTimeStamps)
{
    Record record = makeRecord(Debug);
    record.setSeverity(Warn);
    record.setCreationTime(123);
    record.setSystemTime(456);
    EXPECT_EQ(record.severity(), Warn);
    EXPECT_EQ(record.creationTime(), 123);
    EXPECT_EQ(record.systemTime(), 456);
}

TEST(Record, RequestBitsNeverStaySet)
{
    Record record = makeRecord();
    // NoQuotes and SeparatorOnce are requests: they act on the flags and then clear themselves.
    // NoQuotes turns Quotes off. SeparatorOnce saves the flags, which here already include
    // Separators, and sets RestoreSeparator so the saved state returns after one piece.
    record.flagsOn(Record::Separators | Record::NoQuotes | Record::SeparatorOnce);
    EXPECT_FALSE(record.flags() &
                 (Record::NoQuotes | Record::SeparatorOnce | Record::NoSeparators));
    EXPECT_FALSE(record.flags() & Record::Quotes);
    EXPECT_TRUE(record.flags() & Record::RestoreSeparator);
    EXPECT_TRUE(record.savedFlags() & Record::Separators);
}

TEST(ThreadTools, NumbersAreStablePerThreadAndDistinct)
{
    const auto mine = Internal::ThreadTools::currentThreadId();
    EXPECT_EQ(Internal::ThreadTools::currentThreadId(), mine);
    std::int32_t first = -1;
    std::int32_t second = -1;
    // Each thread is joined before the next starts, which fixes the order of first use that the
    // numbering follows.
    std::thread([&] { first = makeRecord().threadId(); }).join();
    std::thread([&] { second = makeRecord().threadId(); }).join();
    EXPECT_NE(first, mine);
    EXPECT_EQ(second, first + 1) << "numbers are handed out in order of first use";
}

TEST(ThreadTools, NameIsStoredAsPointer)
{
    char name[] = "worker";
    std::string seen;
    std::thread([&] {
        // Only the pointer is kept, so changing name[0] afterwards shows in the record as
        // "Worker". The main thread was never named, so its records have null.
        Internal::ThreadTools::setCurrentThreadName(name);
        name[0] = 'W';
        const Record record = makeRecord();
        seen = record.threadName();
        // Each call returns a reference to the same slot of the current thread.
        EXPECT_EQ(&Internal::ThreadTools::accessThreadName(),
                  &Internal::ThreadTools::accessThreadName());
    }).join();
    EXPECT_EQ(seen, "Worker");
    EXPECT_EQ(makeRecord().threadName(), nullptr);
}

TEST(SeparatorSymbol, PunctuationExceptColon)
{
    // Printable ASCII punctuation counts as a separator symbol, except the colon; letters, digits,
    // control characters, DEL and bytes above 0x7F do not.
    for (const char c : {',', '.', ';', '"', ' ', '!', '/', '@', '[', '`', '{', '~'})
        EXPECT_TRUE(Internal::isSeparatorSymbol(c)) << c;
    for (const char c : {':', 'a', 'Z', '0', '9', '\n', char(0x7F), char(0x80)})
        EXPECT_FALSE(Internal::isSeparatorSymbol(c)) << int(c);
}

} // namespace

TEST(Record, FloatingPointItemsMatchPrintfF)
{
    // Covers signed zero, rounding at the sixth decimal, large values, denormals, both infinities
    // and NaNs of both signs.
    const double values[] = {0.0,
                             -0.0,
                             0.0000005,
                             0.0000015,
                             0.0000025,
                             -0.00000049999,
                             1.0 / 3.0,
                             0.1 + 0.2,
                             123456789.123456789,
                             1e300,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::nan(""),
                             -std::nan("")};
    for (const double value : values) {
        // %f of the largest double has 309 digits before the point, so a large buffer is needed.
        char expected[1024];
        std::snprintf(expected, sizeof expected, "%f", value);
        // Without Separators, the single piece is the whole message.
        const Record record = makeRecord() << value;
        EXPECT_EQ(std::string(record.messageView()), expected);
    }
}

TEST(Record, QStringItemsAreTheirUtf8)
{
    // Valid text, lone and reversed surrogates and embedded zeros must all match QString::toUtf8,
    // both as a whole QString and through a midRef view of it; the quotes come from the default
    // quoting.
    const QString texts[] = {
        QStringLiteral("plain"),
        QString::fromUtf8("\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBF"),
        QString::fromUtf8("\xF0\x9F\x98\x80 pair"),
        QString(QChar(0xD83D)) + "lone high",
        "lone low" + QString(QChar(0xDE00)),
        "high last" + QString(QChar(0xDBFF)),
        QString(QChar(0xDC00)) + QString(QChar(0xD800)),
        QString(3, QChar(0)),
    };
    for (const QString& text : texts) {
        const std::string expected = '"' + text.toUtf8().toStdString() + '"';
        const Record whole = makeRecord() << text;
        EXPECT_EQ(std::string(whole.messageView()), expected);
        const Record part = makeRecord() << text.midRef(0);
        EXPECT_EQ(std::string(part.messageView()), expected);
    }
}

TEST(Record, LongMessagesOfOneThreadReuseOneHeapBlock)
{
    // 150 bytes need the heap. After the first record is destroyed its block stays with the
    // thread, so the next long record on the same thread gets the same address.
    const std::string message(150, 'l');
    const char* first = nullptr;
    {
        const Record record = makeRecord() << message.c_str();
        ASSERT_FALSE(record.messageBuffer().isInline());
        first = record.message();
    }
    const Record next = makeRecord() << "next: " << message.c_str();
    EXPECT_EQ(next.message(), first);
    EXPECT_EQ(std::string(next.messageView()), "next: " + message);
}
