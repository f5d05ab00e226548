/*
 * Tests the text that Logging::Record writes for values streamed into it with operator<<: string
 * lists, JSON, Qt meta-enumerations, optionals, durations, host addresses, directories, points,
 * raw memory blocks and object pointers. Each case builds a record with makeRecord(), streams
 * values into it and compares the message text with the expected form. Many cases stream
 * `separators` first. This shows where the separator goes around a formatted value, where it is
 * left out inside one, and that quoting and separator flags in force before a value are in force
 * again after it.
 */
#include "testsupport.h"

#include <logging/networkvalues.h>
#include <logging/values.h>

#include <QDir>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPoint>

#include <gmock/gmock.h>

#include <cinttypes>
#include <functional>

using namespace Logging;
using LoggingTest::makeRecord;

// Q_GADGET and Q_ENUM give these enumerations meta-object data, from which the formatter takes the
// type name and the key. Their underlying types cover signed 8, unsigned 16, unsigned 32 and
// signed 32 bits.
class EnumHolder
{
    Q_GADGET
public:
    // Low = -1 checks that a signed 8-bit value is written as the number -1, as the
    // EnumerationSigned8 case expects.
    enum class Band : std::int8_t { Low = -1, Mid = 0, High = 1 };
    Q_ENUM(Band)
    enum class Input : std::uint16_t { Analog = 0, Digital = 1, Wide = 65535 };
    Q_ENUM(Input)
    enum DeviceMode : std::uint32_t { Invalid = 0, Backplate = 1, Advance = 2 };
    Q_ENUM(DeviceMode)
    enum class Signed32 : std::int32_t { Minus = -2, Plus = 2 };
    Q_ENUM(Signed32)
};

namespace test_ns {
// Q_NAMESPACE lets Q_ENUM_NS register an enumeration that is declared outside any class.
Q_NAMESPACE
enum class SleepState : std::uint16_t { Awake = 0, Sleeping = 1 };
Q_ENUM_NS(SleepState)
} // namespace test_ns

// An empty type whose mangled name, 16DeviceController, appears in the pointer output tested
// below.
class DeviceController
{};

namespace {

// Copies the record's message view into a std::string, so that EXPECT_EQ can compare it with
// string literals and print it on failure.
std::string messageOf(const Record& record)
{
    return std::string(record.messageView());
}

// Builds the address form the tests expect: lowercase hex, a 0x prefix and no zero padding, so
// that null gives "0x0". 32 chars hold the 18 a 64-bit pointer needs, with the terminator.
std::string pointerText(const void* pointer)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<std::uintptr_t>(pointer));
    return text;
}

// The record is built lazily, inside the running test. The name becomes the test's suffix through
// the name generator at the end of the instantiation.
struct ValueCase
{
    const char* name;
    std::function<Record()> build;
    std::string expected;
};

// gtest calls this to show a failing parameter. Printing only the name keeps it from dumping the
// std::function's raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class ValueFormatting : public testing::TestWithParam<ValueCase>
{};

TEST_P(ValueFormatting, WritesTheValueForm)
{
    EXPECT_EQ(messageOf(GetParam().build()), GetParam().expected);
}

// A bare JSON value is written as an object that holds it under an empty key, indented four
// spaces, with a trailing newline.
const QString IndentedFive = QStringLiteral("{\n    \"\": 5\n}\n");

INSTANTIATE_TEST_SUITE_P(
    Values, ValueFormatting,
    testing::Values(
        ValueCase{"StringList",
                  [] {
                      // Items are quoted and joined by ", ", and the size comes first. An empty
                      // list gives "No data" in place of the items.
                      return makeRecord() << QStringList{"a1", "b2"};
                  },
                  R"({Container; Size: 2; Data = "a1", "b2"})"},
        ValueCase{"StringListEmpty", [] { return makeRecord() << QStringList{}; },
                  "{Container; Size: 0; No data}"},
        ValueCase{"StringListOneElementQuotedAfterNoQuotes",
                  [] { return makeRecord() << noQuotes << QStringList{"x"} << QString("y"); },
                  R"({Container; Size: 1; Data = "x"}y)"},
        ValueCase{"StringListWithSeparatorsOnlyBefore",
                  [] {
                      // The separator goes between "l", the list and "r", but the list's own items
                      // keep ", " and gain no separator.
                      return makeRecord() << separators << "l" << QStringList{"a", "b"} << "r";
                  },
                  R"(l {Container; Size: 2; Data = "a", "b"} r)"},
        ValueCase{"JsonObject",
                  [] {
                      // The content is the indented JSON text, trailing newline included, between
                      // quotes. The quotes inside it are not escaped.
                      return makeRecord() << QJsonObject{{"k", 1}};
                  },
                  "{Json; Object; Content = \"{\n    \"k\": 1\n}\n\"}"},
        ValueCase{"JsonArray",
                  [] {
                      return makeRecord() << QJsonArray{1, 2};
                  },
                  "{Json; Array; Content = \"[\n    1,\n    2\n]\n\"}"},
        ValueCase{"JsonValueNumber", [] { return makeRecord() << QJsonValue(5); },
                  "{Json; Value; Content = \"" + IndentedFive.toStdString() + "\"}"},
        ValueCase{"JsonValueHoldingObject",
                  [] {
                      // A QJsonValue that holds an object is reported as Object, not Value.
                      return makeRecord() << QJsonValue(QJsonObject{{"k", true}});
                  },
                  "{Json; Object; Content = \"{\n    \"k\": true\n}\n\"}"},
        ValueCase{"JsonDocument", [] { return makeRecord() << QJsonDocument(QJsonArray{}); },
                  "{Json; JsonDocument; Content = \"[\n]\n\"}"},
        ValueCase{"JsonWithSeparatorsOnlyBefore",
                  [] { return makeRecord() << separators << "j" << QJsonArray{} << "r"; },
                  "j {Json; Array; Content = \"[\n]\n\"} r"},
        ValueCase{"EnumerationWithKey", [] { return makeRecord() << EnumHolder::Advance; },
                  "DeviceMode(2, Advance)"},
        ValueCase{"EnumerationOutOfRange", [] { return makeRecord() << EnumHolder::DeviceMode(9); },
                  "DeviceMode(9, out-of-range)"},
        ValueCase{"EnumerationSigned8", [] { return makeRecord() << EnumHolder::Band::Low; },
                  "Band(-1, Low)"},
        ValueCase{"EnumerationUnsigned16", [] { return makeRecord() << EnumHolder::Input::Wide; },
                  "Input(65535, Wide)"},
        ValueCase{"EnumerationUnsigned32Large",
                  [] { return makeRecord() << EnumHolder::DeviceMode(0xFFFFFFFFu); },
                  "DeviceMode(4294967295, out-of-range)"},
        ValueCase{"EnumerationSigned32", [] { return makeRecord() << EnumHolder::Signed32::Minus; },
                  "Signed32(-2, Minus)"},
        ValueCase{"EnumerationOfNamespace",
                  [] { return makeRecord() << test_ns::SleepState::Sleeping; },
                  "SleepState(1, Sleeping)"},
        ValueCase{"EnumerationSeparatorBetweenPieces",
                  [] { return makeRecord() << separators << EnumHolder::Backplate; },
                  "DeviceMode ( 1 ,  Backplate )"},
        ValueCase{"OptionalBool", [] { return makeRecord() << std::optional<bool>(true); },
                  "std::optional(true)"},
        ValueCase{"OptionalEmpty", [] { return makeRecord() << std::optional<bool>(); },
                  "std::optional()"},
        ValueCase{"OptionalQString",
                  [] { return makeRecord() << std::optional<QString>(QString("v")); },
                  R"(std::optional("v"))"},
        ValueCase{"OptionalEnumeration",
                  [] {
                      // Inside an optional, the enumeration loses the spaced form it gets with
                      // separators alone (see EnumerationSeparatorBetweenPieces). The separator
                      // comes back before "r".
                      return makeRecord()
                          << separators
                          << std::optional<EnumHolder::DeviceMode>(EnumHolder::Advance) << "r";
                  },
                  "std::optional(DeviceMode(2, Advance)) r"},
        ValueCase{"HostAddress", [] { return makeRecord() << QHostAddress("192.168.1.20"); },
                  "QHostAddress(192.168.1.20)"},
        ValueCase{"HostAddressWithSeparators",
                  [] { return makeRecord() << separators << "a" << QHostAddress("::1") << "b"; },
                  "a QHostAddress(::1) b"},
        ValueCase{"Dir", [] { return makeRecord() << QDir("/tmp/pkg"); }, "QDir(/tmp/pkg)"},
        ValueCase{"DirWithSeparators",
                  [] { return makeRecord() << separators << "d" << QDir("/a b") << QString("q"); },
                  R"(d QDir(/a b) "q")"},
        ValueCase{"DirQuotingRestoredAfter",
                  [] { return makeRecord() << QDir("/x") << QString("q"); }, "QDir(/x)\"q\""},
        ValueCase{"Point", [] { return makeRecord() << QPoint(3, -1); }, "QPoint(3, -1)"},
        ValueCase{"PointWithSeparators",
                  [] { return makeRecord() << separators << "p" << QPoint(0, 0); },
                  "p QPoint(0, 0)"}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

// Whole seconds, turned into std::chrono::seconds by the test.
struct DurationCase
{
    long long seconds;
    const char* expected;
};

class DurationFormatting : public testing::TestWithParam<DurationCase>
{};

TEST_P(DurationFormatting, SplitsIntoReadableUnits)
{
    // Expected forms: under a minute, seconds with three decimals; then m:ss, then h:mm:ss; from a
    // day, days and hours only. For example 90061 = 86400 + 3600 + 61 gives "1d 1h". Zero and
    // negative values are written in milliseconds, and the minimum long long times 1000 appears in
    // full, past the 64-bit range.
    const Record record = makeRecord() << std::chrono::seconds(GetParam().seconds);
    EXPECT_EQ(messageOf(record), std::string("std::chrono::duration(") + GetParam().expected + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Values, DurationFormatting,
    testing::Values(
        DurationCase{3, "3.000 sec"}, DurationCase{59, "59.000 sec"}, DurationCase{60, "1:00"},
        DurationCase{65, "1:05"}, DurationCase{3599, "59:59"}, DurationCase{3600, "1:00:00"},
        DurationCase{3725, "1:02:05"}, DurationCase{86399, "23:59:59"}, DurationCase{86400, "1d"},
        DurationCase{90061, "1d 1h"}, DurationCase{0, "0.000 ms"}, DurationCase{-2, "-2000.000 ms"},
        DurationCase{std::numeric_limits<long long>::min(), "-9223372036854775808000.000 ms"}),
    [](const testing::TestParamInfo<DurationCase>& info) {
        // Test names need letters and digits, so "Minus" replaces "-". -(s + 1) + 1 in unsigned
        // never negates the minimum itself. For s = -2: -(-1) = 1, then 2 gives "Minus2s". For the
        // minimum: the maximum plus 1 gives 9223372036854775808.
        const long long s = info.param.seconds;
        return (s < 0 ? "Minus" + std::to_string(static_cast<unsigned long long>(-(s + 1)) + 1)
                      : std::to_string(s)) +
            "s";
    });

TEST(ValueFormatting, DurationHasNoSeparatorsInside)
{
    const Record record = makeRecord() << separators << "t" << std::chrono::seconds(90061) << "e";
    EXPECT_EQ(messageOf(record), "t std::chrono::duration(1d 1h) e");
}

TEST(ValueFormatting, EnumerationOutOfRangeRaisesSeverityToWarn)
{
    // std::max needs Severity ordered from Verb to Critical. An out-of-range value lifts Debug to
    // Warn and leaves Error as Error, while a value with a key leaves every severity as it is.
    for (const Severity severity : {Verb, Debug, Info, Warn, Error, Critical}) {
        const Record withKey = makeRecord(severity) << EnumHolder::Advance;
        EXPECT_EQ(withKey.severity(), severity);
        const Record withoutKey = makeRecord(severity) << EnumHolder::DeviceMode(9);
        EXPECT_EQ(withoutKey.severity(), std::max(severity, Warn));
    }
}

TEST(ValueFormatting, MemoryBlockAsHexadecimal)
{
    const unsigned char data[] = {0x01, 0xAB, 0x10};
    // Bytes are written as uppercase two-digit hex with nothing between them: 0x01, 0xAB, 0x10
    // give "01AB10". The pointer stays lowercase.
    const Record record = makeRecord() << Record::RawData{data, sizeof data};
    EXPECT_EQ(messageOf(record),
              "{Buffer; Size: 3, Ptr = " + pointerText(data) + ", Data = 0x01AB10}");
}

TEST(ValueFormatting, MemoryBlockEmptyAndNull)
{
    // One element, because a zero-length array is not standard C++. Only the size 0 passed below
    // is used.
    const unsigned char data[] = {0};
    EXPECT_EQ(messageOf(makeRecord() << Record::RawData{data, 0}),
              "{Buffer; Size: 0, Ptr = " + pointerText(data) + ". No data}");
    EXPECT_EQ(messageOf(makeRecord() << Record::RawData{nullptr, 0}),
              "{Buffer; Size: 0, Ptr = 0x0. No data}");
}

TEST(ValueFormatting, MemoryBlockOf33BytesIsOneUnbrokenRun)
{
    // i * 7 wraps in unsigned char, so i = 32 gives 224, written E0.
    std::vector<unsigned char> data(33);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<unsigned char>(i * 7);
    Record record = makeRecord() << separators << "pre";
    // The separator is changed after "pre". As the expectation shows, none goes before the block,
    // and "|" goes between the block and "post".
    record.setSeparator("|");
    // The operator takes the record as an rvalue, and the result is discarded. The test reads
    // `record` afterwards, so the text must land in that same object.
    std::move(record) << Record::RawData{data.data(), data.size()} << "post";
    std::string hex;
    for (const unsigned char byte : data) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", byte);
        hex += pair;
    }
    // 33 bytes give 66 hex digits, and the expectation holds them as one run, with no line or
    // group breaks.
    EXPECT_EQ(hex.size(), 66u);
    EXPECT_EQ(messageOf(record),
              "pre{Buffer; Size: 33, Ptr = " + pointerText(data.data()) + ", Data = 0x" + hex +
                  "}|post");
    EXPECT_EQ(record.separator(), "|") << "the separator in force before is in force after";
}

TEST(ValueFormatting, ObjectPointerUsesMangledNameAndLowercaseHex)
{
    const DeviceController controller;
    // The pointer is written as the mangled type name in parentheses, then the address, with no
    // separator after "at".
    const Record record = makeRecord() << separators << "at" << &controller;
    EXPECT_EQ(messageOf(record), "at(16DeviceController*)" + pointerText(&controller));
    // The address starts with 0x and holds no second 0x.
    EXPECT_EQ(pointerText(&controller).rfind("0x", 0), 0u);
    EXPECT_EQ(pointerText(&controller).find("0x", 1), std::string::npos);

    const DeviceController* none = nullptr;
    // A null pointer keeps its type name and is written as 0x0.
    EXPECT_EQ(messageOf(makeRecord() << none), "(16DeviceController*)0x0");
}

TEST(ValueFormatting, FlagsAreRestoredAfterEachFormatter)
{
    // The flags are taken after `separators`, so the check covers that flag being kept across
    // every formatter.
    Record record = makeRecord() << separators;
    const auto flags = record.flags();
    std::move(record) << QStringList{"a"} << QJsonArray{} << std::optional<bool>(false)
                      << std::chrono::seconds(5) << QHostAddress("1.2.3.4") << QDir("d")
                      << QPoint(1, 2);
    EXPECT_EQ(record.flags(), flags);
    // A skip count of 0 shows that no formatter left a pending skip of the next separator.
    EXPECT_EQ(record.skipCount(), 0u);
}

} // namespace

#include "values_test.moc"
