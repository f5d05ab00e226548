/*
 * Checks the public builders of QtTools::JsonValidator on the software-update manifest schema and
 * on the node trees they return. Each manifest row parses a JSON text with parseJson and runs the
 * schema with a fresh Logger while MessageRecorder captures Critical messages. A row then expects
 * either a clean pass with no messages, or exactly two Critical lines: the failing path and the
 * error text. The builder tests cast the returned nodes to their Internal types to read flags and
 * child order. They also show that the tree keeps its nodes alive after callers drop their
 * references, and that one node can sit under two parents.
 */
#include "jsontestsupport.h"

#include <qml-helpers/jsonvalidator.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include "messagerecorder.h"

namespace {

namespace JV = QtTools::JsonValidator;

// The software-update manifest, as the update check builds it.
std::shared_ptr<JV::Internal::RootValidator> manifestSchema()
{
    // Both fields are required. Only info-url must be non-empty, and members outside these two are
    // not examined.
    return JV::Root(JV::Object(JV::Field("latest-version", JV::String()),
                               JV::Field("info-url", JV::String(JV::NonEmpty))));
}

using json_test::parseJson;

struct ManifestCase
{
    const char* name;
    const char* document;
    // A null path marks a passing row. error is read only when path is set.
    const char* path; // nullptr: the document passes
    const char* error;
};

void PrintTo(const ManifestCase& c, std::ostream* os)
{
    *os << c.name;
}

class ManifestSchema : public testing::TestWithParam<ManifestCase>
{};

TEST_P(ManifestSchema, ResultAndCriticalLines)
{
    const ManifestCase& c = GetParam();
    const auto schema = manifestSchema();
    MessageRecorder critical(QtCriticalMsg);
    JV::Logger logger;

    // parseJson wraps the text in an array before parsing, so top-level scalars such as "1.0" can
    // be checked as well.
    const bool passed = schema->check(logger, parseJson(c.document));

    if (!c.path) {
        EXPECT_TRUE(passed);
        EXPECT_FALSE(logger.hasErrors());
        EXPECT_TRUE(critical.messages().isEmpty()) << critical.messages().join('\n').toStdString();
        return;
    }
    EXPECT_FALSE(passed);
    EXPECT_TRUE(logger.hasErrors());
    // The error line has two spaces after "Error:".
    EXPECT_EQ(critical.messages(),
              QStringList({QStringLiteral("Validation failed at path: \"%1\"").arg(c.path),
                           QStringLiteral("Error:  ") + QString::fromUtf8(c.error)}));
}

// The rows show that fields are checked in declaration order and that checking stops at the first
// failure. {"info-url": 7} reports only the missing "latest-version" and never reaches the wrong
// type of info-url. Failures in the object itself, such as a missing field or a non-object, are
// reported at path "/".
const ManifestCase manifestCases[] = {
    {"Valid", R"({"latest-version": "1.2.3", "info-url": "https://example.invalid/notes"})",
     nullptr, nullptr},
    {"ExtraMembersIgnored",
     R"({"latest-version": "1.2.3", "info-url": "u", "channel": 3, "notes": [1, {}]})", nullptr,
     nullptr},
    {"EmptyVersionPasses", R"({"latest-version": "", "info-url": "u"})", nullptr, nullptr},
    {"EmptyObject", "{}", "/", R"(Expected field "latest-version", but it's missing!)"},
    {"VersionMissingUrlNotLookedAt", R"({"info-url": 7})", "/",
     R"(Expected field "latest-version", but it's missing!)"},
    {"UrlMissing", R"({"latest-version": "1.0"})", "/",
     R"(Expected field "info-url", but it's missing!)"},
    {"EmptyUrl", R"({"latest-version": "1.0", "info-url": ""})", "/info-url",
     "Expected non-empty string, but it's empty"},
    {"NumericVersion", R"({"latest-version": 2, "info-url": "u"})", "/latest-version",
     R"(Expected value of "String" type, but it's of type "Number")"},
    {"NullUrl", R"({"latest-version": "1.0", "info-url": null})", "/info-url",
     R"(Expected value of "String" type, but it's of type "Null")"},
    {"Array", R"([{"latest-version": "1.0", "info-url": "u"}])", "/",
     R"(Object expected, but it's of type "Array")"},
    {"Text", R"("1.0")", "/", R"(Object expected, but it's of type "String")"},
};

INSTANTIATE_TEST_SUITE_P(Documents, ManifestSchema, testing::ValuesIn(manifestCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JsonSchemaBuilders, NodesCarryTheirSettingsAndChildrenInOrder)
{
    const auto first = JV::String();
    // The String flags combine with |, and each flag sets its own boolean on the node.
    const auto second = JV::String(JV::NonEmpty | JV::HexNumber);
    const auto field = JV::Field("k", first, second);
    // Field keeps its child validators in argument order. A Field made by this builder is not
    // optional.
    const auto* node = dynamic_cast<const JV::Internal::Field*>(field.get());
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->optional);
    EXPECT_EQ(node->name, "k");
    ASSERT_EQ(node->validators.size(), 2u);
    EXPECT_EQ(node->validators[0], first);
    EXPECT_EQ(node->validators[1], second);

    const auto* plain = dynamic_cast<const JV::Internal::String*>(first.get());
    const auto* both = dynamic_cast<const JV::Internal::String*>(second.get());
    ASSERT_TRUE(plain && both);
    EXPECT_FALSE(plain->nonEmpty);
    EXPECT_FALSE(plain->hexNumber);
    EXPECT_TRUE(both->nonEmpty);
    EXPECT_TRUE(both->hexNumber);
    // A String built without children has an empty validator list.
    EXPECT_TRUE(plain->validators.empty());

    const auto object = JV::Object(field, first);
    ASSERT_NE(dynamic_cast<const JV::Internal::Object*>(object.get()), nullptr);
    ASSERT_EQ(object->validators.size(), 2u);
    // Object keeps its children in the order given, just as Field does.
    EXPECT_EQ(object->validators[0], field);
}

// The schema owns its nodes: the caller's references may go at once.
TEST(JsonSchemaBuilders, SchemaOutlivesTheCallersReferences)
{
    std::shared_ptr<JV::Internal::RootValidator> schema;
    {
        auto field = JV::Field("id", JV::String(JV::HexNumber));
        // Moving the only local reference into the schema leaves the schema's shared pointers as
        // the sole owners once the block ends.
        schema = JV::Root(JV::Object(std::move(field)));
    }
    MessageRecorder critical(QtCriticalMsg);
    JV::Logger passing;
    EXPECT_TRUE(schema->check(passing, parseJson(R"({"id": "0x1f"})")));

    JV::Logger failing;
    // "1f" lacks the 0x prefix, so the HexNumber check rejects it.
    EXPECT_FALSE(schema->check(failing, parseJson(R"({"id": "1f"})")));
    EXPECT_EQ(critical.messages(),
              QStringList({QStringLiteral("Validation failed at path: \"/id\""),
                           QStringLiteral("Error:  Expected HEX-number string, but isn't")}));
}

TEST(JsonSchemaBuilders, OneNodeSharedByTwoParents)
{
    const auto nonEmpty = JV::String(JV::NonEmpty);
    // The same String node checks both fields. The reported path is "/b", so the path comes from
    // the field being checked, not from the shared node.
    const auto schema = JV::Root(JV::Object(JV::Field("a", nonEmpty), JV::Field("b", nonEmpty)));
    MessageRecorder critical(QtCriticalMsg);
    JV::Logger logger;
    EXPECT_FALSE(schema->check(logger, parseJson(R"({"a": "x", "b": ""})")));
    // One failure gives two Critical lines: the path, then the error.
    ASSERT_EQ(critical.messages().size(), 2);
    EXPECT_EQ(critical.messages().at(0), QStringLiteral("Validation failed at path: \"/b\""));
}

} // namespace
