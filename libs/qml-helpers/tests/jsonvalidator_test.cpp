/*
 * Drives the Internal node classes of QtTools::JsonValidator directly, building trees with small
 * factory helpers instead of the public builders. The central table pairs a schema factory and a
 * JSON text with the expected outcome. Each run checks the result, Logger::hasErrors and the
 * Critical lines MessageRecorder captures: none on a pass, a path line and an error line on a
 * failure. The rows cover type checks, field and array paths, hex strings, include and exclude
 * filters, the Or and And combinators, and the Ctx* nodes that record lists and array lengths
 * during a run. Separate tests cover an empty Or, Undefined values, the context reset between
 * runs, valueToString and OrProxyLogger.
 */
#include "jsontestsupport.h"

#include <qml-helpers/jsonvalidator.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "messagerecorder.h"

namespace {

using namespace QtTools::JsonValidator;
namespace In = QtTools::JsonValidator::Internal;
using Node = std::shared_ptr<Validator>;
using Root = std::shared_ptr<In::RootValidator>;

Root root(Validator::List nodes)
{
    return std::make_shared<In::RootValidator>(std::move(nodes));
}
Node object(Validator::List nodes)
{
    return std::make_shared<In::Object>(std::move(nodes));
}
Node array(Validator::List nodes)
{
    return std::make_shared<In::Array>(std::move(nodes));
}
// field and optionalField differ only in the optional flag passed first. An absent optional field
// skips its nested validators.
Node field(const QString& name, Validator::List nodes = {})
{
    return std::make_shared<In::Field>(false, name, std::move(nodes));
}
Node optionalField(const QString& name, Validator::List nodes = {})
{
    return std::make_shared<In::Field>(true, name, std::move(nodes));
}
Node anyOf(Validator::List nodes)
{
    return std::make_shared<In::Or>(false, std::move(nodes));
}
// The Or flag selects exclusive mode. With true, more than one passing alternative counts as a
// failure.
Node oneOf(Validator::List nodes)
{
    return std::make_shared<In::Or>(true, std::move(nodes));
}
Node allOf(Validator::List nodes)
{
    return std::make_shared<In::And>(std::move(nodes));
}
// String takes nonEmpty and hexNumber positionally. Nested validators then run on the same value
// once the string checks pass.
Node string(bool nonEmpty = false, bool hexNumber = false, Validator::List nodes = {})
{
    return std::make_shared<In::String>(nonEmpty, hexNumber, std::move(nodes));
}
Node boolean(Validator::List nodes = {})
{
    return std::make_shared<In::Bool>(std::move(nodes));
}
Node number(Validator::List nodes = {})
{
    return std::make_shared<In::Number>(std::move(nodes));
}
Node include(const QList<QJsonValue>& values)
{
    return std::make_shared<In::Include>(values);
}
Node exclude(const QList<QJsonValue>& values)
{
    return std::make_shared<In::Exclude>(values);
}

// The software-update manifest check.
Root manifest()
{
    // The same manifest schema that jsonschema_test builds with the public builders.
    return root({object({field("latest-version", {string(false, false)}),
                         field("info-url", {string(true, false)})})});
}

using json_test::parseJson;

struct Case
{
    const char* name;
    // A factory rather than a tree, so each row runs on freshly built nodes.
    std::function<Root()> schema;
    const char* document;
    bool passes;
    // path and error are read only on failing rows. Passing rows give empty strings.
    const char* path; // the two Critical lines of a failure
    const char* error;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class JsonValidatorRun : public testing::TestWithParam<Case>
{};

TEST_P(JsonValidatorRun, ResultAndReportedError)
{
    const Case& c = GetParam();
    const Root schema = c.schema();
    MessageRecorder critical(QtCriticalMsg);
    Logger logger;
    const bool result = schema->check(logger, parseJson(c.document));
    EXPECT_EQ(result, c.passes);
    // hasErrors must be the exact inverse of the returned result.
    EXPECT_EQ(logger.hasErrors(), !c.passes);
    if (c.passes) {
        EXPECT_TRUE(critical.messages().isEmpty()) << critical.messages().join('\n').toStdString();
    } else {
        EXPECT_EQ(critical.messages(),
                  QStringList({QStringLiteral("Validation failed at path: \"%1\"").arg(c.path),
                               QStringLiteral("Error:  ") + QString::fromUtf8(c.error)}));
    }
}

// Paths add "/name" for each field and "[i]" for each array element, with no slash before the
// brackets: "/items[2]/id", or "[1]" at the top level. A Field applied to an array or a scalar
// reports the field as missing. The hex rows require a lowercase 0x followed by at least one hex
// digit, with a value that fits a signed 64-bit integer: 0x7fffffffffffffff passes and
// 0x8000000000000000 fails. The non-empty check runs before the hex check, so "" reports
// emptiness.
const Case cases[] = {
    {"ManifestWrongType", manifest, R"({"latest-version": 5, "info-url": "x"})", false,
     "/latest-version", R"(Expected value of "String" type, but it's of type "Number")"},
    {"ManifestNotAnObject", manifest, "[]", false, "/",
     R"(Object expected, but it's of type "Array")"},
    {"ManifestMissingField", manifest, R"({"latest-version": "1.2"})", false, "/",
     R"(Expected field "info-url", but it's missing!)"},
    {"ManifestEmptyUrl", manifest, R"({"latest-version": "1.2", "info-url": ""})", false,
     "/info-url", "Expected non-empty string, but it's empty"},
    {"ManifestValid", manifest, R"({"latest-version": "", "info-url": "https://x", "more": 1})",
     true, "", ""},
    {"FieldOnArrayIsMissing", [] { return root({field("a")}); }, "[1]", false, "/",
     R"(Expected field "a", but it's missing!)"},
    {"FieldOnScalarIsMissing", [] { return root({object({field("o", {field("a")})})}); },
     R"({"o": 3})", false, "/o", R"(Expected field "a", but it's missing!)"},
    {"OptionalFieldAbsentSkipsNested", [] { return root({optionalField("a", {include({})})}); },
     "{}", true, "", ""},
    {"OptionalFieldPresentIsChecked", [] { return root({optionalField("a", {include({})})}); },
     R"({"a": 1})", false, "/a", R"(This value doesn't match to 'include' filter: {"value":1})"},
    {"ArrayElementPath",
     [] { return root({object({field("items", {array({object({field("id", {number()})})})})})}); },
     R"({"items": [{"id": 1}, {"id": 2}, {"id": "x"}, {"id": null}]})", false, "/items[2]/id",
     R"(Expected value of "Number" type, but it's of type "String")"},
    {"TopArrayElementPath", [] { return root({array({boolean()})}); }, "[true, null]", false, "[1]",
     R"(Expected value of "Boolean" type, but it's of type "Null")"},
    {"EmptyArrayPasses", [] { return root({array({include({})})}); }, "[]", true, "", ""},
    {"ArrayExpected", [] { return root({array({})}); }, R"({"a": 1})", false, "/",
     R"(Array expected, but it's of type "Object")"},
    {"BoolExpected", [] { return root({boolean()}); }, "1", false, "/",
     R"(Expected value of "Boolean" type, but it's of type "Number")"},
    {"NumberExpected", [] { return root({number()}); }, "\"1\"", false, "/",
     R"(Expected value of "Number" type, but it's of type "String")"},
    {"NestedUnderString", [] { return root({string(false, false, {exclude({"no"})})}); }, "\"no\"",
     false, "/", R"(Value shouldn't be equal to: {"value":"no"})"},
    {"HexLowerX", [] { return root({string(false, true)}); }, "\"0x1f\"", true, "", ""},
    {"HexMaximum", [] { return root({string(false, true)}); }, "\"0x7fffffffffffffff\"", true, "",
     ""},
    {"HexUpperX", [] { return root({string(false, true)}); }, "\"0X1F\"", false, "/",
     "Expected HEX-number string, but isn't"},
    {"HexPrefixOnly", [] { return root({string(false, true)}); }, "\"0x\"", false, "/",
     "Expected HEX-number string, but isn't"},
    {"HexNoPrefix", [] { return root({string(false, true)}); }, "\"1f\"", false, "/",
     "Expected HEX-number string, but isn't"},
    {"HexBadDigit", [] { return root({string(false, true)}); }, "\"0x1g\"", false, "/",
     "Expected HEX-number string, but isn't"},
    {"HexBeyond64Bits", [] { return root({string(false, true)}); }, "\"0x8000000000000000\"", false,
     "/", "Expected HEX-number string, but isn't"},
    {"NonEmptyBeforeHex", [] { return root({string(true, true)}); }, "\"\"", false, "/",
     "Expected non-empty string, but it's empty"},
    {"ExcludeArrayValue",
     [] {
         // Exclude compares whole values, arrays included, so [1,2] matches the listed array.
         // Arrays and objects print as themselves, while scalars print wrapped as {"value":...}.
         return root({exclude({1, QJsonArray{1, 2}})});
     },
     "[1, 2]", false, "/", "Value shouldn't be equal to: [1,2]"},
    {"ExcludeOtherValue",
     [] {
         // 2 equals neither listed value, so exclude passes.
         return root({exclude({1, QJsonArray{1, 2}})});
     },
     "2", true, "", ""},
    {"IncludeObjectValue",
     [] {
         // The include list holds 1 and "a". An object equals neither, so it fails and its own
         // JSON appears in the message.
         return root({include({1, "a"})});
     },
     R"({"k": true})", false, "/", R"(This value doesn't match to 'include' filter: {"k":true})"},
    {"IncludeMatch",
     [] {
         // "a" equals a listed value, so include passes.
         return root({include({1, "a"})});
     },
     "\"a\"", true, "", ""},
    {"IncludeEmptyFailsAll", [] { return root({include({})}); }, "null", false, "/",
     R"(This value doesn't match to 'include' filter: {"value":null})"},
    {"OrReportsLastAlternative",
     [] {
         // true fails both alternatives. The reported error is the last alternative's (Number),
         // not the first one's (String).
         return root({object({field("v", {anyOf({string(), number()})})})});
     },
     R"({"v": true})", false, "/v",
     R"(Expected value of "Number" type, but it's of type "Boolean")"},
    {"OrStopsAtFirstPass",
     [] {
         // number() passes on 5, so Or stops there and CtxAppendToList never runs. The later
         // not-in-list check on "k" therefore finds nothing and passes.
         return root({anyOf({number(), CtxAppendToList("k")}), CtxCheckNotInList("k")});
     },
     "5", true, "", ""},
    {"ExclusiveOrSeveral",
     [] {
         // Both alternatives pass on 5, because appending to a list accepts any value. Exclusive
         // mode then fails with its own message.
         return root({oneOf({number(), CtxAppendToList("k")})});
     },
     "5", false, "/", "Exclusive OR-condition expected, but several items are matching!"},
    {"ExclusiveOrOne",
     [] {
         return root({oneOf({string(), number()})});
     },
     "5", true, "", ""},
    {"ExclusiveOrNone",
     [] {
         // Neither alternative matches an array, and the error again comes from the last
         // alternative, Number.
         return root({oneOf({string(), number()})});
     },
     "[]", false, "/", R"(Expected value of "Number" type, but it's of type "Array")"},
    {"FailedAlternativeKeepsItsRecord",
     [] {
         // Inside the first alternative, 5 is appended to "k" before string() fails. The recording
         // is not undone when the alternative fails, so the in-list check after the Or finds 5 and
         // passes.
         return root(
             {anyOf({allOf({CtxAppendToList("k"), string()}), number()}), CtxCheckInList("k")});
     },
     "5", true, "", ""},
    {"AndStopsAtFirstFailure",
     [] {
         // And stops at the first failing child: include({2}) fails on 1, and exclude({1}) never
         // gets to report.
         return root({allOf({number(), include({2}), exclude({1})})});
     },
     "1", false, "/", R"(This value doesn't match to 'include' filter: {"value":1})"},
    {"ArrayLengthWithoutRecord", [] { return root({CtxCheckArrayLength("n")}); }, "[1, 2]", false,
     "/", "Expected 0 items in array, but there are 2"},
    {"ArrayLengthNoneOfTwo",
     [] {
         // Fields run in declaration order, so "a" records its length before "b" is compared. With
         // no record at all, the expected length is 0, as in the row above. The wording follows
         // the count: 2 gives "there are 2", while 0 and 1 give "there is".
         return root({object(
             {field("a", {CtxWriteArrayLength("n")}), field("b", {CtxCheckArrayLength("n")})})});
     },
     R"({"a": [1, 2], "b": []})", false, "/b", "Expected 2 items in array, but there is 0"},
    {"ArrayLengthOneOfThree",
     [] {
         // Three recorded items against one present gives "Expected 3 items in array, but there is
         // 1".
         return root({object(
             {field("a", {CtxWriteArrayLength("n")}), field("b", {CtxCheckArrayLength("n")})})});
     },
     R"({"a": [1, 2, 3], "b": [4]})", false, "/b", "Expected 3 items in array, but there is 1"},
    {"ArrayLengthMatches",
     [] {
         // Only the length is compared, not the element types, so numbers against strings passes.
         return root({object(
             {field("a", {CtxWriteArrayLength("n")}), field("b", {CtxCheckArrayLength("n")})})});
     },
     R"({"a": [1, 2], "b": ["x", "y"]})", true, "", ""},
    {"UniqueElementsRepeated",
     [] {
         // Each element is checked before it is appended, so it is compared only with earlier
         // elements. The string "1" differs from the number 1, and only the second 1 at index 3
         // fails.
         return root({array({CtxCheckNotInList("ids"), CtxAppendToList("ids")})});
     },
     R"([1, 2, "1", 1])", false, "[3]", R"(This value failed not-in-list check: {"value":1})"},
    {"UniqueElements",
     [] {
         // An object and an array that contain 1 are distinct from 1 itself, so every element is
         // unique.
         return root({array({CtxCheckNotInList("ids"), CtxAppendToList("ids")})});
     },
     R"([1, 2, {"a": 1}, [1]])", true, "", ""},
    {"InListMissing",
     [] {
         // The list is filled while the "known" array is walked and read later at "pick". "c" was
         // never appended.
         return root({object({field("known", {array({CtxAppendToList("k")})}),
                              field("pick", {CtxCheckInList("k")})})});
     },
     R"({"known": ["a", "b"], "pick": "c"})", false, "/pick",
     R"(This value failed in-list check: {"value":"c"})"},
    {"InListPresent",
     [] {
         return root({object({field("known", {array({CtxAppendToList("k")})}),
                              field("pick", {CtxCheckInList("k")})})});
     },
     R"({"known": ["a", "b"], "pick": "b"})", true, "", ""},
    {"ClearedRecord",
     [] {
         // The clear runs after the array inside the same field, which empties "k" before "pick"
         // is checked. "a" is then no longer listed.
         return root({object({field("known", {array({CtxAppendToList("k")}), CtxClearRecord("k")}),
                              field("pick", {CtxCheckNotInList("k")})})});
     },
     R"({"known": ["a"], "pick": "a"})", true, "", ""},
    {"ClearingNothing", [] { return root({CtxClearRecord("none")}); }, "1", true, "", ""},
    {"LengthRecordIsNoList",
     [] {
         // The row expects a name that holds a length record to still behave as a list: append
         // then in-list check passes on {}.
         return root({CtxWriteArrayLength("k"), CtxAppendToList("k"), CtxCheckInList("k")});
     },
     "{}", true, "", ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, JsonValidatorRun, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(JsonValidator, OrWithoutAlternativesFails)
{
    MessageRecorder critical(QtCriticalMsg);
    Logger logger;
    // An Or with no alternatives fails. Only the "Error: " prefix of the second line is pinned,
    // not its text.
    EXPECT_FALSE(root({anyOf({})})->check(logger, QJsonValue(1)));
    ASSERT_EQ(critical.messages().size(), 2);
    EXPECT_EQ(critical.messages().at(0), "Validation failed at path: \"/\"");
    EXPECT_TRUE(critical.messages().at(1).startsWith("Error: "));
}

TEST(JsonValidator, UndefinedValueIsNamed)
{
    MessageRecorder critical(QtCriticalMsg);
    Logger logger;
    // An Undefined value is named "Undefined" in the type mismatch message.
    EXPECT_FALSE(root({string()})->check(logger, QJsonValue(QJsonValue::Undefined)));
    EXPECT_EQ(critical.messages().value(1),
              R"(Error:  Expected value of "String" type, but it's of type "Undefined")");
}

TEST(JsonValidator, RunsShareNoContext)
{
    // One tree, several runs: each starts with an empty context.
    const Root schema = root({array({CtxCheckNotInList("ids"), CtxAppendToList("ids")})});
    MessageRecorder critical(QtCriticalMsg);
    for (int run = 0; run < 3; ++run) {
        Logger logger;
        EXPECT_TRUE(schema->check(logger, parseJson("[1, 2]"))) << run;
    }
    EXPECT_TRUE(critical.messages().isEmpty());
}

TEST(JsonValidator, ValueToString)
{
    // Scalars and null print wrapped as {"value":...}, while arrays and objects print as compact
    // JSON of themselves.
    EXPECT_EQ(In::valueToString(QJsonValue(5)), R"({"value":5})");
    EXPECT_EQ(In::valueToString(QJsonValue("s")), R"({"value":"s"})");
    EXPECT_EQ(In::valueToString(QJsonValue::Null), R"({"value":null})");
    EXPECT_EQ(In::valueToString(QJsonArray{1, "a"}), R"([1,"a"])");
    EXPECT_EQ(In::valueToString(QJsonObject{{"k", true}}), R"({"k":true})");
}

TEST(JsonValidator, OrProxyLoggerKeepsTheLastErrorSilently)
{
    MessageRecorder critical(QtCriticalMsg);
    // OrProxyLogger keeps only the most recent path and message and writes no Critical line. This
    // matches the Or rows above, which report the last alternative's error.
    In::OrProxyLogger proxy;
    EXPECT_FALSE(proxy.hasErrors());
    proxy.notifyError("/a", "first");
    proxy.notifyError("/b", "second");
    EXPECT_TRUE(proxy.hasErrors());
    EXPECT_EQ(proxy.path, "/b");
    EXPECT_EQ(proxy.message, "second");
    EXPECT_TRUE(critical.messages().isEmpty());
}

} // namespace
