/*
 * Checks SwVersion from outside. fromString must accept only three dot-separated runs of ASCII
 * digits and give nothing for any other shape. It throws std::out_of_range with its own message
 * when a part exceeds 32 bits. Further tests cover part-by-part ordering, text round trips and the
 * type's use in QVariant and as a gadget.
 */
#include <sw-update-controller/swversion.h>

#include <QMetaMethod>
#include <QVariant>

#include <gmock/gmock.h>

#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// One parse case: the input text and the version it must give, or nullopt when the text must be
// refused.
struct TextCase
{
    std::string text;
    std::optional<SwVersion> expected;
};

// Lets gtest show a failing case by its quoted text rather than by the struct's raw bytes.
void PrintTo(const TextCase& textCase, std::ostream* os)
{
    *os << '"' << textCase.text << '"';
}

class SwVersionFromText : public testing::TestWithParam<TextCase>
{};

TEST_P(SwVersionFromText, GivesTheVersionOrNothing)
{
    const TextCase& textCase = GetParam();
    EXPECT_EQ(SwVersion::fromString(textCase.text), textCase.expected);
}

// The largest part a version holds; the literal "4294967295" in the cases assumes a 32-bit
// unsigned int.
constexpr unsigned int Max = std::numeric_limits<unsigned int>::max();

INSTANTIATE_TEST_SUITE_P(
    Texts, SwVersionFromText,
    testing::Values(TextCase{"1.2.3", SwVersion(1, 2, 3)}, TextCase{"0.0.0", SwVersion(0, 0, 0)},
                    TextCase{"007.01.10", SwVersion(7, 1, 10)},
                    TextCase{"4294967295.4294967295.4294967295", SwVersion(Max, Max, Max)},
                    // Leading zeros do not count towards the range.
                    TextCase{std::string(100000, '0') + "4294967295.0.1", SwVersion(Max, 0, 1)},
                    TextCase{"1.2", std::nullopt}, TextCase{"1.2.3.4", std::nullopt},
                    TextCase{"", std::nullopt}, TextCase{"1..3", std::nullopt},
                    TextCase{".1.2", std::nullopt}, TextCase{"1.2.", std::nullopt},
                    TextCase{"a.b.c", std::nullopt}, TextCase{"v1.2.3", std::nullopt},
                    TextCase{" 1.2.3", std::nullopt}, TextCase{"1.2.3 ", std::nullopt},
                    TextCase{"1.2.3\n", std::nullopt}, TextCase{"1.2.3-beta", std::nullopt},
                    TextCase{"+1.2.3", std::nullopt}, TextCase{"-1.2.3", std::nullopt},
                    TextCase{std::string("1.2.3\0", 6), std::nullopt},
                    // Digits of other scripts are not ASCII digits.
                    TextCase{"1.2.\xd9\xa3", std::nullopt},
                    TextCase{"\xef\xbc\x91.2.3", std::nullopt}));

TEST(SwVersion, RaisesItsOwnErrorForAPartBeyond32Bits)
{
    // Each text has one part just past the range, each in a different position; the 32-digit part
    // shows that a long overflow is still reported rather than wrapped.
    for (const std::string text : {"4294967296.0.0", "1.2.99999999999", "1.4294967296.0",
                                   "1.2.99999999999999999999999999999"}) {
        SCOPED_TRACE(text);
        try {
            SwVersion::fromString(text);
            // Reached only when fromString returned instead of throwing, so a nullopt result fails
            // here too.
            ADD_FAILURE() << "no error";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "Version value is out-of-range!");
        }
    }
}

TEST(SwVersion, StopsAtTheFirstPartOutOfRange)
{
    // The malformed tail is never looked at: the range error comes first.
    EXPECT_THROW(SwVersion::fromString("99999999999.0.0"), std::out_of_range);
    // With only two parts the text gives nullopt even though its first part is out of range, so
    // the number of parts is judged before any part's range.
    EXPECT_EQ(SwVersion::fromString("99999999999.0"), std::nullopt);
}

TEST(SwVersion, OrdersPartByPart)
{
    // Comparison runs from the first part on, numerically: 10 beats 9, and a larger major part
    // wins over any minor and patch.
    EXPECT_GT(SwVersion(1, 10, 0), SwVersion(1, 9, 99));
    EXPECT_GT(SwVersion(2, 0, 0), SwVersion(1, Max, Max));
    EXPECT_LT(SwVersion(1, 2, 3), SwVersion(1, 2, 4));
    EXPECT_LT(SwVersion(0, Max, 0), SwVersion(1, 0, 0));
    EXPECT_EQ(SwVersion(1, 2, 3), SwVersion(1, 2, 3));
    EXPECT_NE(SwVersion(1, 2, 3), SwVersion(3, 2, 1));
    EXPECT_LE(SwVersion(1, 2, 3), SwVersion(1, 2, 3));
    EXPECT_GE(SwVersion(1, 2, 3), SwVersion(1, 2, 3));
    EXPECT_FALSE(SwVersion(1, 2, 3) < SwVersion(1, 2, 3));
    EXPECT_EQ(SwVersion(), SwVersion(0, 0, 0));
}

TEST(SwVersion, TextRoundTrips)
{
    for (const SwVersion& version :
         {SwVersion(), SwVersion(1, 10, 0), SwVersion(10, 0, 7), SwVersion(Max, 0, Max)}) {
        // Parsing a version's own text gives it back; the streamed text names the version that
        // failed.
        EXPECT_EQ(SwVersion::fromString(version.toString()), version) << version.toString();
        EXPECT_EQ(version.toQString(), QString::fromStdString(version.toString()));
    }
    EXPECT_EQ(SwVersion(1, 10, 0).toString(), "1.10.0");
    EXPECT_EQ(SwVersion(10, 0, 7).toQString(), "10.0.7");
    EXPECT_EQ(SwVersion(Max, Max, Max).toString(), "4294967295.4294967295.4294967295");
}

TEST(SwVersion, TravelsInAVariantAndOffersItsTextToQml)
{
    const QVariant variant = QVariant::fromValue(SwVersion(3, 4, 5));
    // The type is registered under the name SwVersion, so a QVariant can carry it and hand back an
    // equal value.
    EXPECT_EQ(QMetaType::typeName(variant.userType()), std::string("SwVersion"));
    EXPECT_EQ(variant.value<SwVersion>(), SwVersion(3, 4, 5));

    const QMetaObject& meta = SwVersion::staticMetaObject;
    // The gadget offers no properties and exactly one method, so its text is reachable through the
    // meta-object only by calling toQString().
    EXPECT_EQ(meta.propertyCount(), 0);
    ASSERT_EQ(meta.methodCount(), 1);
    EXPECT_EQ(meta.method(0).methodSignature(), "toQString()");
    QString text;
    SwVersion version(3, 4, 5);
    ASSERT_TRUE(meta.method(0).invokeOnGadget(&version, Q_RETURN_ARG(QString, text)));
    EXPECT_EQ(text, "3.4.5");
}

} // namespace
