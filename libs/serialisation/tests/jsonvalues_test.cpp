/*
 * Checks the leaf JSON conversions ssJsonSaveImpl and ssJsonLoadImpl for each supported scalar and
 * Qt value type, with no content/version wrapper. Write cases fix the exact compact JSON each
 * value saves to and require both the saved value and its reparsed text to load back. Read cases
 * feed hand-made JSON and expect either a given value or a named failure. Both lists become
 * parameterised tests, and a few plain tests cover loads that must leave the target unchanged.
 */
#include "testsupport.h"
#include "testtypes.h"

#include <serialisation/jsonvalues.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QtNumeric>

#include <functional>
#include <limits>

using namespace StructIO;
using namespace StructIOTest;

namespace {

// A leaf value, its exact JSON form, and whether it loads back unchanged.
struct WriteCase
{
    std::string name;
    // Produces the saved JSON. Type-erased lambdas let one vector hold cases of different value
    // types.
    std::function<QJsonValue()> save;
    std::string json;
    // Loads a JSON value into a fresh T and compares it with the original through sameValue.
    std::function<bool(const QJsonValue&)> loadsBack;

    friend void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }
};

// Both lambdas capture value by copy, so a case stays valid after the caller's value is gone.
// Loading starts from a value-initialised T, so a reader that left the target untouched would pass
// only when value equals that default.
template <typename T>
WriteCase written(std::string name, const T& value, std::string json)
{
    return {std::move(name), [value] { return ssJsonSaveImpl(value); }, std::move(json),
            [value](const QJsonValue& stored) {
                T loaded{};
                ssJsonLoadImpl(stored, loaded);
                return sameValue(loaded, value);
            }};
}

// Unsigned ints are always written as decimal text, and long long is a number only while it fits
// an int: 2147483647 stays a number, 2147483648 becomes text. Named enum values use their name,
// while unnamed values and plain enums use the number. Byte arrays are hex with a 0x prefix, or
// empty text when empty.
std::vector<WriteCase> writeCases()
{
    // Colours are objects keyed by spec, with the members that spec uses. Date-times hold date,
    // time and timeSpec, plus offset-from-UTC or timezone when the spec needs one. Null dates,
    // times and invalid zones are written as empty text.
    return {
        written("int", 5, "5"),
        written("negativeInt", -7, "-7"),
        written("unsignedInt", 5u, "\"5\""),
        written("unsignedIntMax", 4294967295u, "\"4294967295\""),
        written("longLongFitsInt", 2147483647LL, "2147483647"),
        written("longLongBeyondInt", 2147483648LL, "\"2147483648\""),
        written("longLongBelowInt", -2147483649LL, "\"-2147483649\""),
        written("unsignedLongLongMax", 18446744073709551615ULL, "\"18446744073709551615\""),
        written("boolTrue", true, "true"),
        written("boolFalse", false, "false"),
        written("float", 0.5f, "0.5"),
        written("double", 2.5, "2.5"),
        written("namedEnum", Enums::Output::Wide, "\"Wide\""),
        written("unnamedEnumValue", Enums::Output(9), "9"),
        written("unfixedEnum", Enums::Presence, "\"Presence\""),
        written("plainEnum", Plain::Two, "2"),
        written("char", QChar('x'), "\"x\""),
        written("string", QStringLiteral("text"), "\"text\""),
        written("stdString", std::string("h\xc3\xa9"), "\"h\xc3\xa9\""),
        written("byteArray", QByteArray("\x01\xab", 2), "\"0x01ab\""),
        written("emptyByteArray", QByteArray(""), "\"\""),
        written("point", QPoint(10, 2), "{\"x\":10,\"y\":2}"),
        written("jsonValue", QJsonValue(QJsonArray{1, "a", QJsonValue::Null}), "[1,\"a\",null]"),
        written("utcZone", QTimeZone::utc(), "\"UTC\""),
        written("offsetZone", QTimeZone("UTC+01:00"), "\"UTC+01:00\""),
        written("invalidZone", QTimeZone(), "\"\""),
        written("date", Date, "\"2024-01-15\""),
        written("nullDate", QDate(), "\"\""),
        written("time", Time, "\"01:02:03.004\""),
        written("invalidColor", QColor(), "{\"spec\":0}"),
        written("rgbColor", QColor(255, 0, 0, 200),
                "{\"a\":200,\"b\":0,\"g\":0,\"r\":255,\"spec\":1}"),
        written("hsvColor", QColor::fromHsv(120, 255, 255),
                "{\"a\":255,\"h\":120,\"s\":255,\"spec\":2,\"v\":255}"),
        written("cmykColor", QColor::fromCmyk(0, 255, 255, 0, 128),
                "{\"a\":128,\"c\":0,\"k\":0,\"m\":255,\"spec\":3,\"y\":255}"),
        written("hslColor", QColor::fromHsl(240, 255, 128),
                "{\"a\":255,\"h\":240,\"l\":128,\"s\":255,\"spec\":4}"),
        written("localDateTime", QDateTime(Date, Time, Qt::LocalTime),
                "{\"date\":\"2024-01-15\",\"time\":\"01:02:03.004\",\"timeSpec\":\"LocalTime\"}"),
        written("utcDateTime", QDateTime(Date, Time, Qt::UTC),
                "{\"date\":\"2024-01-15\",\"time\":\"01:02:03.004\",\"timeSpec\":\"UTC\"}"),
        written("offsetDateTime", QDateTime(Date, Time, Qt::OffsetFromUTC, 3600),
                "{\"date\":\"2024-01-15\",\"offset-from-UTC\":3600,\"time\":\"01:02:03.004\","
                "\"timeSpec\":\"OffsetFromUTC\"}"),
        written("zoneDateTime", QDateTime(Date, Time, QTimeZone("UTC+01:00")),
                "{\"date\":\"2024-01-15\",\"time\":\"01:02:03.004\",\"timeSpec\":\"TimeZone\","
                "\"timezone\":\"UTC+01:00\"}"),
        written("nullDateTime", QDateTime(),
                "{\"date\":\"\",\"time\":\"\",\"timeSpec\":\"LocalTime\"}"),
    };
}

class JsonLeafWriter : public testing::TestWithParam<WriteCase>
{};

// Reloading from parsed text checks that the form still loads when its JSON value types come from
// the parser rather than the writer.
TEST_P(JsonLeafWriter, WritesTheStoredFormAndReadsItBack)
{
    const WriteCase& c = GetParam();
    const QJsonValue saved = c.save();
    EXPECT_EQ(compactJson(saved), c.json);
    EXPECT_TRUE(c.loadsBack(saved));
    // The form survives being stored as text.
    EXPECT_TRUE(c.loadsBack(parseJson(c.json.c_str())));
}

// Each case name becomes the test-name suffix, so names must be unique and valid gtest
// identifiers.
INSTANTIATE_TEST_SUITE_P(Forms, JsonLeafWriter, testing::ValuesIn(writeCases()),
                         [](const testing::TestParamInfo<WriteCase>& info) {
                             return info.param.name;
                         });

// A stored JSON value and what a reader makes of it: a value or a failure.
struct ReadCase
{
    std::string name;
    // Returns Read on a match, the failure name on a failure, or "another value" when the load
    // succeeds with a different result.
    std::function<std::string()> read;
    std::string expected;

    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

// Success marker compared as text alongside failure names, so one string type covers both
// outcomes.
const std::string Read = "read";

// A failure is returned as it is, so a case that expects a value shows the failure name in the
// gtest message.
template <typename T>
ReadCase reads(std::string name, const QJsonValue& json, const T& expected)
{
    return {std::move(name),
            [json, expected] {
                T loaded{};
                const std::string failure = failureOf([&] { ssJsonLoadImpl(json, loaded); });
                if (!failure.empty())
                    return failure;
                return sameValue(loaded, expected) ? Read : std::string("another value");
            },
            Read};
}

// Only the failure name is compared; the loaded value is ignored.
template <typename T>
ReadCase fails(std::string name, const QJsonValue& json, std::string failure)
{
    return {std::move(name),
            [json] {
                T loaded{};
                return failureOf([&] { ssJsonLoadImpl(json, loaded); });
            },
            std::move(failure)};
}

// Builds a colour object from spec and the listed integer members. A member left out of the list
// is simply absent, which the missing-alpha case relies on.
QJsonObject colorObject(int spec, std::initializer_list<std::pair<const char*, int>> members)
{
    QJsonObject object{{"spec", spec}};
    for (const auto& member : members)
        object.insert(QLatin1String(member.first), member.second);
    return object;
}

// Shared values for the two empty JSON kinds, so cases can name them.
const QJsonValue Undefined(QJsonValue::Undefined);
const QJsonValue Null(QJsonValue::Null);

// Integer text is cut to the target width: "4294967297" is 2^32 + 1 and reads as 1, and "-1" into
// unsigned int reads as 4294967295. A number must fit, though, so -1 into unsigned int is
// OutOfRange, while unsigned long long accepts it. 3.0000000000001 reads as 3 but 1e-13 fails,
// although each is about 1e-13 from an integer, so the integral check is not a fixed absolute
// tolerance.
std::vector<ReadCase> readCases()
{
    // Doubles ignore text and give 0, and a float from 1e300 becomes infinity. Byte arrays skip
    // their first two characters unchecked, so one character gives an empty array. A path-like
    // zone id yields an invalid zone. Spec 5 colours read 16-bit components and reject 70000 with
    // OutOfRange. A colour spec written as text, or an unknown spec, gives an invalid colour. A
    // numeric timeSpec is accepted but a fractional one fails.
    return {
        // Integers: integral numbers in range, or decimal text cut to width.
        reads("intFromIntegralDouble", QJsonValue(3.0), 3),
        reads("intFromText", QJsonValue("-12"), -12),
        reads("intFromOtherText", QJsonValue("twelve"), 0),
        reads("intFromTextCutToWidth", QJsonValue("4294967297"), 1),
        reads("intAlmostIntegral", QJsonValue(3.0000000000001), 3),
        fails<int>("intFromFraction", QJsonValue(3.5), IntegrityFailure),
        fails<int>("intFromTinyFraction", QJsonValue(1e-13), IntegrityFailure),
        fails<int>("intFromNaN", QJsonValue(qQNaN()), IntegrityFailure),
        fails<int>("intAboveRange", QJsonValue(2147483648.0), OutOfRange),
        fails<int>("intBelowRange", QJsonValue(-2147483649.0), OutOfRange),
        fails<int>("intFromNull", Null, IntegrityFailure),
        fails<int>("intFromUndefined", Undefined, IntegrityFailure),
        fails<int>("intFromBool", QJsonValue(true), IntegrityFailure),
        fails<int>("intFromObject", QJsonObject(), IntegrityFailure),
        reads("unsignedFromNumber", QJsonValue(5), 5u),
        reads("unsignedFromText", QJsonValue("5"), 5u),
        reads("unsignedFromMinusOneText", QJsonValue("-1"), 4294967295u),
        fails<unsigned int>("unsignedFromMinusOne", QJsonValue(-1), OutOfRange),
        fails<unsigned int>("unsignedAboveRange", QJsonValue(4294967296.0), OutOfRange),
        reads("longLongFromText", QJsonValue("2147483648"), 2147483648LL),
        reads("longLongFromLargeNumber", QJsonValue(1e15), 1000000000000000LL),
        fails<long long>("longLongBeyondSixtyFourBits", QJsonValue(1e19), OutOfRange),
        fails<long long>("longLongFromInfinity", QJsonValue(qInf()), OutOfRange),
        reads("unsignedLongLongFromText", QJsonValue("18446744073709551615"),
              18446744073709551615ULL),
        reads("unsignedLongLongFromMinusOne", QJsonValue(-1), 18446744073709551615ULL),
        reads("unsignedLongLongFromOtherText", QJsonValue("x"), 0ULL),

        // Booleans accept only booleans and the numbers 0 and 1.
        reads("boolFromOne", QJsonValue(1), true),
        reads("boolFromZero", QJsonValue(0), false),
        fails<bool>("boolFromTwo", QJsonValue(2), IntegrityFailure),
        fails<bool>("boolFromText", QJsonValue("true"), IntegrityFailure),
        fails<bool>("boolFromNull", Null, IntegrityFailure),

        // Floating-point numbers never fail.
        reads("doubleFromText", QJsonValue("2.5"), 0.0),
        reads("doubleFromUndefined", Undefined, 0.0),
        reads("floatFromNumber", QJsonValue(0.25), 0.25f),
        reads("floatFromHugeNumber", QJsonValue(1e300), std::numeric_limits<float>::infinity()),

        // Enumerations: names, decimal text, integral numbers.
        reads("enumFromName", QJsonValue("Wide"), Enums::Output::Wide),
        reads("enumFromDecimalText", QJsonValue("42"), Enums::Output::Wide),
        reads("enumFromOtherText", QJsonValue("Loud"), Enums::Output::Stereo),
        reads("enumFromNumber", QJsonValue(7), Enums::Output::Off),
        reads("enumFromUnnamedNumber", QJsonValue(9), Enums::Output(9)),
        fails<Enums::Output>("enumFromFraction", QJsonValue(7.5), IntegrityFailure),
        reads("unfixedEnumFromName", QJsonValue("Treble"), Enums::Treble),
        fails<Enums::Band>("unfixedEnumBeyondItsRange", QJsonValue(4), OutOfRange),
        reads("plainEnumFromNumber", QJsonValue(2), Plain::Two),
        reads("plainEnumFromText", QJsonValue("2"), Plain::Two),
        fails<Plain>("plainEnumFromNull", Null, IntegrityFailure),

        // Texts fall back to empty values.
        reads("charFromEmptyText", QJsonValue(""), QChar()),
        reads("charFromNumber", QJsonValue(5), QChar()),
        reads("charFromLongerText", QJsonValue("xyz"), QChar('x')),
        reads("stringFromNumber", QJsonValue(5), QString()),
        reads("stdStringFromNull", Null, std::string()),
        reads("byteArrayPrefixUnchecked", QJsonValue("zz01ab"), QByteArray("\x01\xab", 2)),
        reads("byteArrayFromNumber", QJsonValue(5), QByteArray("")),
        reads("byteArrayFromOneCharacter", QJsonValue("0"), QByteArray("")),

        // Points need both coordinates.
        reads("pointFromTexts", QJsonObject{{"x", "1"}, {"y", -2}}, QPoint(1, -2)),
        fails<QPoint>("pointWithoutY", QJsonObject{{"x", 1}}, IntegrityFailure),
        fails<QPoint>("pointFromNumber", QJsonValue(5), IntegrityFailure),

        reads("jsonValueUndefined", Undefined, Undefined),
        reads("zoneFromNumber", QJsonValue(5), QTimeZone()),
        reads("zoneOutsideTheZoneFolder", QJsonValue("../../../etc/hostname"), QTimeZone()),
        reads("dateFromGarbage", QJsonValue("15.01.2024"), QDate()),
        reads("dateFromNumber", QJsonValue(5), QDate()),
        reads("timeFromGarbage", QJsonValue("25:00:00.000"), QTime()),
        reads("timeWithoutMilliseconds", QJsonValue("01:02:03"), QTime(1, 2, 3)),

        // Colours.
        reads("extendedColorAsSixteenBitRgb",
              colorObject(5, {{"r", 65535}, {"g", 0}, {"b", 257}, {"a", 65535}}),
              QColor::fromRgba64(65535, 0, 257, 65535)),
        reads("colorSpecAsText", QJsonObject{{"spec", "0"}}, QColor()),
        reads("colorWithUnknownSpec", colorObject(9, {}), QColor()),
        fails<QColor>("extendedColorComponentTooLarge",
                      colorObject(5, {{"r", 70000}, {"g", 0}, {"b", 0}, {"a", 0}}), OutOfRange),
        fails<QColor>("colorWithoutAlpha", colorObject(1, {{"r", 1}, {"g", 2}, {"b", 3}}),
                      IntegrityFailure),
        fails<QColor>("colorWithoutSpec", QJsonObject{{"r", 1}}, IntegrityFailure),
        fails<QColor>("colorFromText", QJsonValue("red"), IntegrityFailure),

        // Date-times.
        reads("dateTimeSpecAsNumber",
              QJsonObject{{"timeSpec", 1}, {"date", "2024-01-15"}, {"time", "01:02:03.004"}},
              QDateTime(Date, Time, Qt::UTC)),
        // A name Qt::TimeSpec lacks is read as text: 0, local time.
        reads("dateTimeSpecUnknownName",
              QJsonObject{{"timeSpec", "Martian"}, {"date", "2024-01-15"}},
              QDateTime(Date, QTime(), Qt::LocalTime)),
        reads("dateTimeWithoutDateAndTime", QJsonObject{{"timeSpec", "UTC"}},
              QDateTime(QDate(), QTime(), Qt::UTC)),
        fails<QDateTime>("dateTimeWithoutOffset",
                         QJsonObject{{"timeSpec", "OffsetFromUTC"}, {"date", "2024-01-15"}},
                         IntegrityFailure),
        fails<QDateTime>("dateTimeWithFractionalSpec", QJsonObject{{"timeSpec", 1.5}},
                         IntegrityFailure),
    };
}

class JsonLeafReader : public testing::TestWithParam<ReadCase>
{};

// Compares strings, so a mismatch prints the failure name or "another value" next to the expected
// text.
TEST_P(JsonLeafReader, AcceptsWhatStoredSettingsMayHold)
{
    const ReadCase& c = GetParam();
    EXPECT_EQ(c.read(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Tolerance, JsonLeafReader, testing::ValuesIn(readCases()),
                         [](const testing::TestParamInfo<ReadCase>& info) {
                             return info.param.name;
                         });

// A QEnum target given null, undefined, a boolean or an array keeps Mono instead of failing or
// resetting. In contrast, plainEnumFromNull and enumFromFraction above fail.
TEST(JsonValuesTest, QEnumOfAnotherJsonTypeKeepsItsValue)
{
    for (const QJsonValue& json : {Null, Undefined, QJsonValue(true), QJsonValue(QJsonArray())}) {
        Enums::Output output = Enums::Output::Mono;
        ssJsonLoadImpl(json, output);
        EXPECT_EQ(output, Enums::Output::Mono);
    }
}

// An unknown numeric spec, a missing spec, or a spec of the wrong JSON type leaves the whole
// date-time as it was, date and time included, even when date and time keys are present.
TEST(JsonValuesTest, DateTimeWithAnUnknownOrMissingSpecKeepsItsValue)
{
    // An offset spec of -7200 differs from anything the stored objects describe, so any partial
    // update would show.
    const QDateTime before(Date, Time, Qt::OffsetFromUTC, -7200);
    for (const QJsonObject& stored :
         {QJsonObject{{"timeSpec", 9}, {"date", "2000-01-01"}, {"time", "00:00:00.000"}},
          QJsonObject{{"date", "2000-01-01"}, {"time", "00:00:00.000"}},
          QJsonObject{{"timeSpec", QJsonArray()}}}) {
        QDateTime value = before;
        ssJsonLoadImpl(stored, value);
        EXPECT_TRUE(sameValue(value, before)) << compactJson(stored);
    }
}

// fromRgbF with a component above 1 gives an ExtendedRgb colour. It is written with spec 5 and
// 16-bit components, so the 1.5 red comes out as 65535 and the part above 1 is not kept.
TEST(JsonValuesTest, ExtendedRgbIsWrittenAsSixteenBitComponents)
{
    const QColor extended = QColor::fromRgbF(1.5, 0, 0);
    ASSERT_EQ(extended.spec(), QColor::ExtendedRgb);
    EXPECT_EQ(compactJson(ssJsonSaveImpl(extended)),
              "{\"a\":65535,\"b\":0,\"g\":0,\"r\":65535,\"spec\":5}");
}

} // namespace
