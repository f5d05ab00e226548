/*
 * Checks that the Default formatter writes each Record as one line, byte for byte. The line holds
 * elapsed seconds, a thread column, an optional thread name, severity, module, function and line,
 * then the message with control bytes escaped. A table of LineCase rows fixes the layout. Further
 * tests probe escaping at every position, negative times, wide thread numbers, lines around 80
 * bytes, and formatInto reusing a vector. The last tests cover converters: Attention prepends a
 * marker, a Chain applies its members in order, and each converter's own filters decide whether it
 * runs at all.
 */
#include "testsupport.h"

#include <logging/converters.h>
#include <logging/filters.h>
#include <logging/formatter.h>
#include <logging/threadtools.h>

#include <gmock/gmock.h>

#include <map>
#include <thread>

using namespace Logging;
using LoggingTest::bytes;
using LoggingTest::text;

namespace {

// One expected line together with the record fields that produce it; elapsedNs is the creation
// time minus the logger start time.
struct LineCase
{
    const char* name;
    Severity severity;
    const char* module;
    const char* threadName;
    const char* function;
    int line;
    std::string message;
    Record::Flags extraFlags;
    std::int64_t elapsedNs;
    // "{T}" stands for the thread field "T#n" padded to two columns.
    std::string expected;
};

void PrintTo(const LineCase& c, std::ostream* os)
{
    *os << c.name;
}

// "%-2d" left-aligns the id in two columns: id 5 gives "T#5 ", while 12 gives "T#12" and 123 gives
// "T#123", which grow past the padding.
std::string threadField(std::int32_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "T#%-2d", id);
    return text;
}

// Only the first "{T}" is replaced; each expected pattern holds exactly one.
std::string expand(std::string pattern, std::int32_t id)
{
    const auto at = pattern.find("{T}");
    if (at != std::string::npos)
        pattern.replace(at, 3, threadField(id));
    return pattern;
}

// Fixing the start time and offsetting the creation time from it makes the time field depend on
// elapsedNs alone.
Record recordFor(const LineCase& c)
{
    Record record =
        Record::create(c.severity, c.line, "/src/x/Device.cpp", "Device.cpp", c.function);
    record.setModuleName(c.module);
    record.setLoggerStartTime(1'000'000'000'000);
    record.setCreationTime(1'000'000'000'000 + c.elapsedNs);
    record.appendRaw(c.message.data(), c.message.size());
    record.flagsOn(c.extraFlags);
    return record;
}

class LogLine : public testing::TestWithParam<LineCase>
{};

// The thread name is taken when the record is created: the name is restored before formatting, yet
// the ThreadName row still expects "(mdns)". Restoring it keeps the name from leaking into later
// tests on this thread.
TEST_P(LogLine, IsFormattedByteForByte)
{
    const LineCase& c = GetParam();
    const char* previousName = Internal::ThreadTools::currentThreadName();
    Internal::ThreadTools::setCurrentThreadName(c.threadName);
    const Record record = recordFor(c);
    Internal::ThreadTools::setCurrentThreadName(previousName);

    const Formatters::Default formatter;
    EXPECT_EQ(text(formatter.format(record)), expand(c.expected, record.threadId()));
}

const std::string LongMessage(200, 'm');

// Seconds are cut, not rounded: 83'456'789'012 ns gives 83.456, and 999'999'999 gives 0.999. A
// null module drops its field, and a missing thread name drops the parentheses. Throw or Abort
// appends the file name, but Flush alone does not. Wider seconds stretch the time field.
INSTANTIATE_TEST_SUITE_P(
    Formatter, LogLine,
    testing::Values(
        LineCase{
            "Example", Info, "DevicesList", nullptr, "addDevice", 57, "Device added", 0,
            83'456'789'012,
            "[   83.456] {T} [Info    ] [DevicesList          ] [::addDevice:57]  Device added"},
        LineCase{"NoModuleNoThreadName", Debug, nullptr, nullptr, "f", 10, "text", 0, 0,
                 "[    0.000] {T} [Debug   ] [::f:10]  text"},
        LineCase{"ThreadName", Warn, "M", "mdns", "run", 3, "x", 0, 0,
                 "[    0.000] {T} (mdns) [Warn    ] [M                    ] [::run:3]  x"},
        LineCase{"CriticalFillsTheField", Critical, nullptr, nullptr, "f", 1, "c", 0, 0,
                 "[    0.000] {T} [Critical] [::f:1]  c"},
        LineCase{"VerbAndError", Verb, nullptr, nullptr, "f", 1, "", 0, 0,
                 "[    0.000] {T} [Verb    ] [::f:1]  "},
        LineCase{"LongModulePrintedWhole", Error, "ABCDEFGHIJKLMNOPQRSTUVWXY", nullptr, "f", 1, "e",
                 0, 0, "[    0.000] {T} [Error   ] [ABCDEFGHIJKLMNOPQRSTUVWXY] [::f:1]  e"},
        LineCase{"EmptyMessageEndsWithTwoBlanks", Info, nullptr, nullptr, "ctor", 9, "", 0, 0,
                 "[    0.000] {T} [Info    ] [::ctor:9]  "},
        LineCase{"ThrowAddsFileName", Error, nullptr, nullptr, "f", 1, "t", Record::Throw, 0,
                 "[    0.000] {T} [Error   ] [::f:1]  t (Device.cpp)"},
        LineCase{"AbortHandledAddsFileName", Critical, nullptr, nullptr, "f", 1, "a",
                 Record::Abort | Record::Handled, 0,
                 "[    0.000] {T} [Critical] [::f:1]  a (Device.cpp)"},
        LineCase{"FlushAloneAddsNoFileName", Info, nullptr, nullptr, "f", 1, "n", Record::Flush, 0,
                 "[    0.000] {T} [Info    ] [::f:1]  n"},
        LineCase{"OneSecond", Info, nullptr, nullptr, "f", 1, "", 0, 1'000'000'000,
                 "[    1.000] {T} [Info    ] [::f:1]  "},
        LineCase{"JustBelowOneSecond", Info, nullptr, nullptr, "f", 1, "", 0, 999'999'999,
                 "[    0.999] {T} [Info    ] [::f:1]  "},
        LineCase{"WideSecondsWidenTheField", Info, nullptr, nullptr, "f", 1, "", 0,
                 123'456'007'000'000, "[123456.007] {T} [Info    ] [::f:1]  "},
        LineCase{"NegativeElapsedTime", Info, nullptr, nullptr, "f", 1, "", 0, -1'500'000'000,
                 "[   -1.500] {T} [Info    ] [::f:1]  "},
        LineCase{"NegativeBelowOneSecond", Info, nullptr, nullptr, "f", 1, "", 0, -250'000'000,
                 "[   -0.250] {T} [Info    ] [::f:1]  "},
        LineCase{"NullFunctionCountsAsEmpty", Info, nullptr, nullptr, nullptr, 4, "n", 0, 0,
                 "[    0.000] {T} [Info    ] [:::4]  n"},
        LineCase{"LongLineUsesOverflowStorage", Info, "Mod", nullptr, "f", 1, LongMessage, 0, 0,
                 "[    0.000] {T} [Info    ] [Mod                  ] [::f:1]  " + LongMessage},
        // Values from the network cannot split the record or forge a line.
        LineCase{"LineBreaksAndControlsEscaped", Info, nullptr, nullptr, "f", 1,
                 "name: \"a\nb\rc\x01"
                 "d\"",
                 0, 0, "[    0.000] {T} [Info    ] [::f:1]  name: \"a\\nb\\rc\\x01d\""},
        LineCase{"ForgedLineStaysInItsRecord", Info, nullptr, nullptr, "f", 1,
                 "x\n[    0.000] T#0  [Warn    ] [OCA call]", 0, 0,
                 "[    0.000] {T} [Info    ] [::f:1]  x\\n[    0.000] T#0  [Warn    ] [OCA call]"},
        LineCase{"EveryControlCharacterEscaped", Info, nullptr, nullptr, "f", 1,
                 std::string("\0\t\x1b\x1f\x7f", 5), 0, 0,
                 "[    0.000] {T} [Info    ] [::f:1]  \\x00\\x09\\x1B\\x1F\\x7F"},
        LineCase{"Utf8AndBackslashUnchanged", Info, nullptr, nullptr, "f", 1,
                 "Gr\xc3\xbc\xc3\x9f"
                 "e \xe2\x82\xac C:\\x",
                 0, 0,
                 "[    0.000] {T} [Info    ] [::f:1]  Gr\xc3\xbc\xc3\x9f"
                 "e \xe2\x82\xac C:\\x"},
        LineCase{"EscapesInALongLine", Info, nullptr, nullptr, "f", 1,
                 LongMessage + std::string(100, '\n'), 0, 0,
                 "[    0.000] {T} [Info    ] [::f:1]  " + LongMessage +
                     [] {
                         // One "\\n" escape for each of the 100 newlines, so the message grows by
                         // 100 bytes past the long part.
                         std::string escapes;
                         for (int i = 0; i < 100; ++i)
                             escapes += "\\n";
                         return escapes;
                     }()}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Messages are searched for control characters several bytes at a time;
// none may slip through at any place, and the bytes next to the control
// range stay as they are.
TEST(Formatter, EscapesControlCharactersAtEveryPlace)
{
    // Each of five control bytes is placed at each of 19 positions in an otherwise plain message.
    const Formatters::Default formatter;
    for (const unsigned char c : {0x00, 0x01, 0x0a, 0x1f, 0x7f}) {
        for (std::size_t at = 0; at < 19; ++at) {
            std::string message(19, 'a');
            message[at] = char(c);
            Record record = Record::create(Info, 1, "/src/x/Device.cpp", "Device.cpp", "f");
            record.setLoggerStartTime(record.creationTime());
            record.appendRaw(message.data(), message.size());
            // A newline becomes "\\n"; every other control byte becomes "\\x" with two upper-case
            // hex digits, so 0x1f gives "\\x1F".
            const std::string escape = c == 0x0a ? std::string("\\n") : [c] {
                char text[8];
                std::snprintf(text, sizeof text, "\\x%02X", unsigned(c));
                return std::string(text);
            }();
            std::string expected = message;
            expected.replace(at, 1, escape);
            const std::string line = text(formatter.format(record));
            // The message starts after the first "]  ", which ends the function-and-line field;
            // the plain 'a' bytes cannot contain it.
            EXPECT_EQ(line.substr(line.find("]  ") + 3), expected) << int(c) << " at " << at;
        }
    }
    // The bytes just outside the escaped ranges are 0x20, 0x7e, 0x80, 0x9f, 0xa0 and 0xff. Each
    // appears twice and must come out unchanged.
    const std::string neighbours("\x20\x7e\x80\x9f\xa0\xff\x20\x7e\x80\x9f\xa0\xff", 12);
    Record record = Record::create(Info, 1, "/src/x/Device.cpp", "Device.cpp", "f");
    record.appendRaw(neighbours.data(), neighbours.size());
    const std::string line = text(formatter.format(record));
    EXPECT_EQ(line.substr(line.find("]  ") + 3), neighbours);
}

TEST(Formatter, NegativeTimeFromARecordMadeBeforeTheLogger)
{
    Record record = LoggingTest::makeRecord(Info, 1, "f");
    // The logger started 2 seconds after the record was created, so the elapsed time is -2 s and
    // prints as "-2.000".
    record.setLoggerStartTime(record.creationTime() + 2'000'000'000);
    const std::string line = text(Formatters::Default().format(record));
    EXPECT_EQ(line.substr(0, 11), "[   -2.000]");
}

TEST(Formatter, ThreadNumberColumn)
{
    // Thread numbers are handed out in order; make threads until the
    // numbers under test come up.
    std::map<std::int32_t, std::string> lines;
    // Each thread is joined before the loop checks id again, so id is written by one thread at a
    // time.
    std::int32_t id = 0;
    while (id < 123) {
        std::thread([&] {
            id = Internal::ThreadTools::currentThreadId();
            if (id == 12 || id == 123) {
                const Record record = LoggingTest::makeRecord(Info, 1, "f");
                lines[id] = text(Formatters::Default().format(record));
            }
        }).join();
    }
    // The time field "[    0.000] " takes 12 bytes, so the thread column starts at index 12.
    // "T#12" fills both columns and leaves one blank, while "T#123" overruns them.
    EXPECT_EQ(lines[12].substr(12, 6), "T#12 [");
    EXPECT_EQ(lines[123].substr(12, 7), "T#123 [");
}

TEST(Formatter, LinesAroundTheLocalBufferBoundary)
{
    const Formatters::Default formatter;
    // The header length depends on the current thread id. With a four-column thread field it is 37
    // bytes, so a total of 78 leaves 41 'z' bytes.
    const std::string header = "[    0.000] " +
        threadField(Internal::ThreadTools::currentThreadId()) + " [Info    ] [::f:1]  ";
    // The totals sit around 80 bytes and also include long lines. 80 is asked again after 500, so
    // a short line on the same formatter follows a long one.
    for (const std::size_t total : {78u, 79u, 80u, 81u, 500u, 80u, 1000u}) {
        const std::string message(total - header.size(), 'z');
        Record record = LoggingTest::makeRecord(Info, 1, "f");
        // Setting the start time to the creation time makes the time field read "0.000", as the
        // header expects.
        record.setLoggerStartTime(record.creationTime());
        record.appendRaw(message.data(), message.size());
        const std::string line = text(formatter.format(record));
        EXPECT_EQ(line.size(), total);
        EXPECT_EQ(line, header + message);
    }
}

TEST(Formatter, FormatIntoGivesTheSameLineOverAnEarlierOne)
{
    const Formatters::Default formatter;
    std::vector<unsigned char> line;
    // The same vector is filled again with shorter and longer lines. Each call must give exactly
    // the line format returns, with nothing left over from the earlier one. Even lengths use the
    // long module name, and length 0 also sets Throw, which appends the file name.
    for (const std::size_t length : {300u, 0u, 1000u, 5u}) {
        Record record = LoggingTest::makeRecord(Critical, 4711, "g");
        record.setModuleName(length % 2 ? "Odd" : "AModuleNameLongerThanItsField");
        record.appendRaw(std::string(length, 'm').data(), length);
        record.flagsOn(length == 0 ? Record::Throw : 0);
        formatter.formatInto(record, line);
        EXPECT_EQ(text(line), text(formatter.format(record)));
    }
}

// Appends its tag to the bytes it gets, so the output shows which converters ran and in what
// order.
class NamedConverter : public IConverter
{
public:
    explicit NamedConverter(std::string tag)
        : m_tag(std::move(tag))
    {
    }

protected:
    std::vector<unsigned char> convertImpl(const std::vector<unsigned char>& data,
                                           const Record&) const override
    {
        std::vector<unsigned char> line = data;
        line.insert(line.end(), m_tag.begin(), m_tag.end());
        return line;
    }

private:
    std::string m_tag;
};

TEST(Converters, AttentionPutsTheMarkerInFront)
{
    const Converters::Attention attention;
    const Record record = LoggingTest::makeRecord();
    // The marker goes in front even of empty input.
    EXPECT_EQ(text(attention.convert({}, record)), "  !!!  ");
    EXPECT_EQ(text(attention.convert(bytes("[line]"), record)), "  !!!  [line]");
}

TEST(Converters, AttentionRestrictedToWarnAndAbove)
{
    Converters::Attention attention;
    attention.filters().add(std::make_shared<Filters::Severity>(Warn, 1, IFilter::UseResult));
    EXPECT_EQ(text(attention.convert(bytes("i"), LoggingTest::makeRecord(Info))), "i");
    for (const Severity severity : {Warn, Error, Critical})
        EXPECT_EQ(text(attention.convert(bytes("w"), LoggingTest::makeRecord(severity))),
                  "  !!!  w");
}

// "x13" shows that the converter refused by its own filter is skipped, while the ones after it
// still run. A filter on the chain itself returns the input unchanged.
TEST(Converters, ChainAppliesInOrderAndEachFilterDecidesForItself)
{
    Converters::Chain chain;
    const Record record = LoggingTest::makeRecord(Info);
    EXPECT_EQ(text(chain.convert(bytes("x"), record)), "x") << "an empty chain changes nothing";

    chain.add(std::make_shared<NamedConverter>("1"));
    EXPECT_EQ(text(chain.convert(bytes("x"), record)), "x1");

    auto refusing = std::make_shared<NamedConverter>("2");
    refusing->filters().add(std::make_shared<Filters::Always>(false));
    chain.add(refusing);
    chain.add(std::make_shared<NamedConverter>("3"));
    EXPECT_EQ(text(chain.convert(bytes("x"), record)), "x13");

    chain.filters().add(std::make_shared<Filters::Always>(false));
    EXPECT_EQ(text(chain.convert(bytes("x"), record)), "x") << "the chain's own filter rejects";
}

TEST(Converters, TwoAttentionMarkersStandTogetherBeforeTheLine)
{
    // Each Attention puts its marker in front of what it receives, so the two markers stand side
    // by side before the line.
    Converters::Chain chain{std::make_shared<Converters::Attention>(),
                            std::make_shared<Converters::Attention>()};
    EXPECT_EQ(text(chain.convert(bytes("[    0.000] T#0"), LoggingTest::makeRecord())),
              "  !!!    !!!  [    0.000] T#0");
}

// Counts how often it is asked to convert.
class CountingConverter : public IConverter
{
public:
    // Mutable because convertImpl is const and still has to count.
    mutable int calls = 0;

protected:
    std::vector<unsigned char> convertImpl(const std::vector<unsigned char>& data,
                                           const Record&) const override
    {
        ++calls;
        return data;
    }
};

TEST(Converters, RejectingChainDoesNotAskItsConverters)
{
    auto counting = std::make_shared<CountingConverter>();
    Converters::Chain chain{counting};
    chain.filters().add(std::make_shared<Filters::Always>(false));
    // The input comes back unchanged, and the zero count shows the member was never called.
    EXPECT_EQ(text(chain.convert(bytes("x"), LoggingTest::makeRecord())), "x");
    EXPECT_EQ(counting->calls, 0);
}

TEST(Converters, NoDecisionLetsTheConverterRun)
{
    NamedConverter converter("!");
    // An Always filter with no value decides nothing, and the converter runs as if it had no
    // filter.
    converter.filters().add(std::make_shared<Filters::Always>(Internal::optional_bool()));
    EXPECT_EQ(text(converter.convert(bytes("a"), LoggingTest::makeRecord())), "a!");
}

} // namespace
