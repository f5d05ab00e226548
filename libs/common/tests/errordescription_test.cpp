/*
 * Checks that getErrorDescription turns each kind of call result into an ErrorDescription with the
 * expected error flag and text. The result kinds are responses, optionals, bools, field-update
 * statuses and lists of optional responses. A parameterised suite covers the common cases under
 * the source name "setSignalDelay". Separate tests cover a longer list, a missing source, every
 * RequestError key, the status result text, the first call ids of the process and cutString.
 */
#include <common/cutstring.h>
#include <common/errordescription.h>
#include <common/loggedocacalls.h>

#include <oca/devicevalues.h>

#include <QMetaEnum>

#include <gmock/gmock.h>

#include <functional>

namespace {

using oca::RequestError;
using Status = oca_dfu_field_update::FieldUpdateStatus;
using Response = oca::Response<oca::ModelDescription, RequestError>;
using Empty = oca::Response<std::monostate, RequestError>;

// One result, the description getErrorDescription makes of it under the
// name "setSignalDelay", and that description's text.
struct DescriptionCase
{
    // Used both by PrintTo and by the suite's name generator, so it must be a unique valid test
    // name.
    std::string name;
    // Deferred, so getErrorDescription runs inside the test body rather than while the suite is
    // being built.
    std::function<ErrorDescription()> describe;
    bool isError;
    QString text;

    // Lets failure messages show the case name instead of the raw bytes of the struct.
    friend void PrintTo(const DescriptionCase& c, std::ostream* os) { *os << c.name; }
};

class ErrorDescriptions : public testing::TestWithParam<DescriptionCase>
{};

TEST_P(ErrorDescriptions, DescribeTheResult)
{
    const DescriptionCase& c = GetParam();
    const ErrorDescription description = c.describe();
    EXPECT_EQ(description.isError(), c.isError);
    EXPECT_EQ(description.errorText(), c.text);
}

template <typename R>
std::function<ErrorDescription()> described(R result)
{
    // The result is captured by copy, and the call is resolved for the concrete type R, so each
    // case reaches the overload for its own result type.
    return [result] { return getErrorDescription("setSignalDelay", result); };
}

using EmptyList = QList<std::optional<Empty>>;

// Errors read as "[source, detail]". A RequestError outside the enumeration, such as 77, leaves
// the detail empty. A list reports only its failing items, numbered from zero, and an empty list
// counts as fine.
INSTANTIATE_TEST_SUITE_P(
    Results, ErrorDescriptions,
    testing::Values(
        DescriptionCase{"value", described(Response(oca::ModelDescription{})), false,
                        "Everything is fine!"},
        DescriptionCase{"success", described(Empty(std::monostate{})), false,
                        "Everything is fine!"},
        DescriptionCase{"timeout", described(Empty(RequestError::Timeout)), true,
                        "[setSignalDelay, Timeout]"},
        DescriptionCase{"deviceStatus", described(Response(RequestError::OcaParameterOutOfRange)),
                        true, "[setSignalDelay, OcaParameterOutOfRange]"},
        DescriptionCase{"errorOutsideTheEnumeration", described(Empty(RequestError(77))), true,
                        "[setSignalDelay, ]"},
        DescriptionCase{"emptyOptional", described(std::optional<Empty>()), true,
                        "[setSignalDelay, Optional is empty (future canceled?)]"},
        DescriptionCase{"optionalWithError",
                        described(std::optional<Empty>(RequestError::Superseded)), true,
                        "[setSignalDelay, Superseded]"},
        DescriptionCase{"optionalWithValue", described(std::optional<Empty>(std::monostate{})),
                        false, "Everything is fine!"},
        DescriptionCase{"true", described(true), false, "Everything is fine!"},
        DescriptionCase{"false", described(false), true, "[setSignalDelay, Result is negative]"},
        DescriptionCase{"statusOk", described(Status{}), false, "Everything is fine!"},
        DescriptionCase{"statusWithMessage",
                        described(Status{oca_dfu_field_update::FieldUpdateResponse::NothingToDo,
                                         QStringLiteral("Nothing to do.")}),
                        true, "[setSignalDelay, Result is negative (Nothing to do.)]"},
        DescriptionCase{
            "statusWithoutMessage",
            described(Status{oca_dfu_field_update::FieldUpdateResponse::ParseError, std::nullopt}),
            true, "[setSignalDelay, Result is negative]"},
        DescriptionCase{"emptyStatusOptional", described(std::optional<Status>()), true,
                        "[setSignalDelay, Optional is empty (future canceled?)]"},
        DescriptionCase{"listAllFine", described(EmptyList{Empty(), Empty()}), false,
                        "Everything is fine!"},
        DescriptionCase{"emptyList", described(EmptyList{}), false, "Everything is fine!"},
        DescriptionCase{"listItemsOneAndFour",
                        described(EmptyList{Empty(), Empty(RequestError::NotConnected), Empty(),
                                            Empty(), std::nullopt}),
                        true,
                        "[setSignalDelay, (Item #1: NotConnected), (Item #4: Optional is empty "
                        "(future canceled?))]"}),
    [](const testing::TestParamInfo<DescriptionCase>& info) { return info.param.name; });

TEST(ErrorDescription, ListOfFailedBandsReadsAsTheFilterFeatureLogsIt)
{
    using Direct = oca::Response<oca::ModelDescription, RequestError>;
    // Item 0 timed out and item 3 is missing, so only those two positions appear in the text, in
    // list order.
    const QList<std::optional<Direct>> bands{
        Direct(RequestError::Timeout), Direct(oca::ModelDescription{}),
        Direct(oca::ModelDescription{}), std::nullopt, Direct(oca::ModelDescription{})};
    const ErrorDescription description =
        getErrorDescription("BiquadSettings::getAllFiltersDirectCoeffs", bands);
    EXPECT_EQ(description.errorText(),
              "[BiquadSettings::getAllFiltersDirectCoeffs, (Item #0: Timeout), (Item #3: Optional "
              "is empty (future canceled?))]");
}

TEST(ErrorDescription, WithoutSourceTheTextStandsAlone)
{
    // With a null source the detail is returned bare, without brackets or a leading name.
    EXPECT_EQ(getErrorDescription(nullptr, Empty(RequestError::Timeout)).errorText(), "Timeout");
    EXPECT_EQ(getErrorDescription(nullptr, std::optional<Empty>()).errorText(),
              "Optional is empty (future canceled?)");
    // A default ErrorDescription has no source, so produceErrorText returns its argument
    // unchanged, while a source of "s" wraps it as "[s, x]".
    EXPECT_EQ(ErrorDescription{}.produceErrorText(QStringLiteral("x")), "x");
    EXPECT_EQ((ErrorDescription{QStringLiteral("s"), {}}).produceErrorText(QStringLiteral("x")),
              "[s, x]");
}

// The keys themselves are pinned by the OCA library's own tests.
TEST(ErrorDescription, EveryRequestErrorHasItsKey)
{
    const QMetaEnum meta = QMetaEnum::fromType<RequestError>();
    // Pinning the count at 21 makes the loop below cover values 0 to 20 exactly; a value added to
    // the enumeration fails here instead of going unchecked.
    ASSERT_EQ(meta.keyCount(), 21);
    for (int value = 0; value <= 20; ++value) {
        EXPECT_EQ(getErrorDescription(nullptr, Empty(RequestError(value))).errorText(),
                  QString::fromLatin1(meta.valueToKey(value)))
            << value;
    }
}

TEST(ErrorDescription, StatusResultTextIsSuccess)
{
    // A default-constructed status is reported as the plain word "success", not as a negative
    // result.
    EXPECT_EQ(extractResultImpl(Status{}), "success");
}

// Nothing else in this test binary takes call ids.
TEST(CallIds, FirstIdOfTheProcessIsOne)
{
    // Ids start at one in a fresh process and each call to getNextCallId takes the next one.
    EXPECT_EQ(LoggedOcaCalls::getNextCallId(), 1u);
    EXPECT_EQ(LoggedOcaCalls::getNextCallId(), 2u);
}

TEST(CutString, RemovesTheLastCharacters)
{
    // Removing as many or more characters than the string holds yields an empty string rather than
    // failing, and a null string stays empty.
    EXPECT_EQ(cutString(QStringLiteral("a, b, "), 2), "a, b");
    EXPECT_EQ(cutString(QStringLiteral("abc"), 0), "abc");
    EXPECT_EQ(cutString(QStringLiteral("abc"), 3), "");
    EXPECT_EQ(cutString(QStringLiteral("abc"), 7), "");
    EXPECT_EQ(cutString(QString(), 2), "");
}

} // namespace
