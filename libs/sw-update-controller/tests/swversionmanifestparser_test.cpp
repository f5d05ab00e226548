/*
 * Runs SwVersionManifestParser::parseManifest on raw bodies. Each case compares the optional
 * SwUpdateInfo, the parser's own log lines and the critical Qt messages from the validator. Every
 * refused body yields nullopt and exactly one error line, and every accepted body yields two
 * verbose lines. Further tests cover a very long version string and SwUpdateInfo's gadget
 * properties.
 */
#include "logtestsupport.h"

#include <sw-update-controller/swversionmanifestparser.h>

#include <QMetaProperty>
#include <QVariant>

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// One case: its gtest name, the body, the parser's expected records in order (level letter, then
// text), the validator's messages if any, and the expected result.
struct ManifestCase
{
    std::string name;
    QByteArray body;
    // The parser's own records.
    std::vector<std::string> log;
    // The validator's two messages, when it is the one that refuses.
    QStringList validator = {};
    std::optional<SwUpdateInfo> expected = std::nullopt;
};

void PrintTo(const ManifestCase& manifestCase, std::ostream* os)
{
    *os << manifestCase.name;
}

class ParseManifest : public testing::TestWithParam<ManifestCase>
{};

TEST_P(ParseManifest, GivesTheInformationOrOneErrorLine)
{
    const ManifestCase& manifestCase = GetParam();
    // The capture is shared by the whole process, so it is emptied first; otherwise records from
    // earlier cases would be compared too.
    tessel_test::LogCapture::instance().clear();
    // Made before the call so that critical messages raised while parsing are collected.
    SwUpdateTest::QtCriticalMessages qtMessages;

    const std::optional<SwUpdateInfo> info =
        SwVersionManifestParser::parseManifest(manifestCase.body);

    // Presence is compared first; the fields are compared one by one only when both sides hold a
    // value.
    EXPECT_EQ(info.has_value(), manifestCase.expected.has_value());
    if (info && manifestCase.expected) {
        EXPECT_EQ(info->version, manifestCase.expected->version);
        EXPECT_EQ(info->infoUrl, manifestCase.expected->infoUrl);
    }
    // Only records of the parser's own category count, and they must match in number and order.
    EXPECT_THAT(SwUpdateTest::logOf("SwVersionManifestParser"), ElementsAreArray(manifestCase.log));
    // The validator field defaults to empty, so for every other case no critical message may
    // appear.
    EXPECT_EQ(qtMessages.messages(), manifestCase.validator);
}

const std::string WrongJson = "E Wrong json structure";
const std::string NotObject = "E Sw version manifest is not a json object";
const std::string Unexpected = "E Sw version manifest: unexpected json structure";
const std::string BadVersion = "E Failed to parse latest sw version";

// Inserts version and url as raw JSON text, so callers supply the quotes; manifest("1.2", ...)
// makes latest-version a number.
QByteArray manifest(const QByteArray& version, const QByteArray& url)
{
    return R"({"latest-version": )" + version + R"(, "info-url": )" + url + "}";
}

// A valid version with a refused info-url: the parser logs only its Unexpected line, and no
// critical message is expected.
ManifestCase refusedUrl(const std::string& name, const QByteArray& url)
{
    return {name, manifest(R"("1.2.3")", url), {Unexpected}};
}

// An empty body, plain text, truncated JSON and a bare string are all wrong JSON, while an array
// parses but is not an object. A missing field, a wrong type or an empty url also make the
// validator print a path and an error line. Refused urls and versions that fromString rejects by
// shape or range give only the parser's line. Accepted bodies ignore unknown fields, log the
// version in its normalized form ("01.002.0003" becomes "1.2.3") and keep the url's port, query
// and fragment. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Bodies, ParseManifest,
    testing::Values(
        ManifestCase{"Empty", "", {WrongJson}},
        ManifestCase{"NotJson", "latest-version: 1.2.3", {WrongJson}},
        ManifestCase{
            "TruncatedJson", R"({"latest-version": "1.2.3", "info-url": "https://)", {WrongJson}},
        ManifestCase{"TopLevelString", R"("1.2.3")", {WrongJson}},
        ManifestCase{"Array", R"([{"latest-version": "1.2.3"}])", {NotObject}},
        ManifestCase{"NoInfoUrl",
                     R"({"latest-version": "1.2.3"})",
                     {Unexpected},
                     {"Validation failed at path: \"/\"",
                      "Error: Expected field \"info-url\", but it's missing!"}},
        ManifestCase{"NoVersion",
                     R"({"info-url": "https://example.com/"})",
                     {Unexpected},
                     {"Validation failed at path: \"/\"",
                      "Error: Expected field \"latest-version\", but it's missing!"}},
        ManifestCase{"VersionIsANumber",
                     manifest("1.2", R"("https://example.com/")"),
                     {Unexpected},
                     {"Validation failed at path: \"/latest-version\"",
                      "Error: Expected value of \"String\" type, but it's of type \"Number\""}},
        ManifestCase{"EmptyInfoUrl",
                     manifest(R"("1.2.3")", R"("")"),
                     {Unexpected},
                     {"Validation failed at path: \"/info-url\"",
                      "Error: Expected non-empty string, but it's empty"}},
        refusedUrl("HttpInfoUrl", R"("http://example.com/release")"),
        refusedUrl("FileInfoUrl", R"("file:///etc/passwd")"),
        refusedUrl("JavascriptInfoUrl", R"x("javascript:alert(1)")x"),
        refusedUrl("RelativeInfoUrl", R"("release/notes.html")"),
        refusedUrl("HostRelativeInfoUrl", R"("//example.com/release")"),
        refusedUrl("InfoUrlWithoutHost", R"("https:///release")"),
        refusedUrl("InfoUrlSchemeOnly", R"("https:")"),
        refusedUrl("InfoUrlWithSpace", R"(" https://example.com/")"),
        refusedUrl("InfoUrlWithBadPercent", R"("https://example.com/%zz")"),
        ManifestCase{"EmptyVersion", manifest(R"("")", R"("https://example.com/")"), {BadVersion}},
        ManifestCase{
            "TwoPartVersion", manifest(R"("1.2")", R"("https://example.com/")"), {BadVersion}},
        ManifestCase{"PreReleaseVersion",
                     manifest(R"("1.2.3-beta")", R"("https://example.com/")"),
                     {BadVersion}},
        ManifestCase{"OversizedVersion",
                     manifest(R"("1.2.4294967296")", R"("https://a.example/")"),
                     {BadVersion}},
        ManifestCase{
            "Accepted",
            R"({"info-url": "https://example.com/tessel?v=1#notes", "extra": [1, {"a": null}],
                         "latest-version": "1.2.3", "latest": 7})",
            {"V Parsed latest sw version: \"1.2.3\"",
             "V Parsed info url: \"https://example.com/tessel?v=1#notes\""},
            {},
            SwUpdateInfo{SwVersion(1, 2, 3), "https://example.com/tessel?v=1#notes"}},
        ManifestCase{"LeadingZeros",
                     manifest(R"("01.002.0003")", R"("https://example.com:8443/")"),
                     {"V Parsed latest sw version: \"1.2.3\"",
                      "V Parsed info url: \"https://example.com:8443/\""},
                     {},
                     SwUpdateInfo{SwVersion(1, 2, 3), "https://example.com:8443/"}}),
    [](const testing::TestParamInfo<ManifestCase>& info) { return info.param.name; });

// 60000 leading zeros still parse as 1.2.3, since they do not count toward the range. 60000 nines
// overflow the first part, and parseManifest turns that range error into nullopt instead of
// letting it escape.
TEST(ParseManifest, SurvivesAVersionOfHugeLength)
{
    // As long as the body cap allows: read without recursion or overflow.
    const QByteArray zeros(60000, '0');
    tessel_test::LogCapture::instance().clear();
    const auto info = SwVersionManifestParser::parseManifest(
        manifest('"' + zeros + R"(1.2.3")", R"("https://a.b/")"));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->version, SwVersion(1, 2, 3));
    EXPECT_FALSE(SwVersionManifestParser::parseManifest(
                     manifest('"' + QByteArray(60000, '9') + R"(.2.3")", R"("https://a.b/")"))
                     .has_value());
}

TEST(SwUpdateInfo, IsAGadgetWithTwoWritableProperties)
{
    const QMetaObject& meta = SwUpdateInfo::staticMetaObject;
    // Property indices follow the gadget's declaration order, so these checks depend on version
    // coming before infoUrl.
    ASSERT_EQ(meta.propertyCount(), 2);
    EXPECT_STREQ(meta.property(0).name(), "version");
    EXPECT_STREQ(meta.property(0).typeName(), "SwVersion");
    EXPECT_STREQ(meta.property(1).name(), "infoUrl");
    EXPECT_TRUE(meta.property(0).isWritable());
    EXPECT_TRUE(meta.property(1).isWritable());

    SwUpdateInfo info{SwVersion(2, 0, 1), "https://example.com/"};
    // Reading through the meta-object gives infoUrl as a string variant and version as a SwVersion
    // variant.
    EXPECT_EQ(meta.property(1).readOnGadget(&info), QVariant("https://example.com/"));
    EXPECT_EQ(meta.property(0).readOnGadget(&info).value<SwVersion>(), SwVersion(2, 0, 1));
    const QVariant variant = QVariant::fromValue(info);
    // SwUpdateInfo is itself a registered type, so a whole info can travel in a QVariant.
    EXPECT_EQ(QMetaType::typeName(variant.userType()), std::string("SwUpdateInfo"));
}

} // namespace
