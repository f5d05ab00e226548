// Call results: the error numbering, the status translation and the resend
// count taken from the environment.

#include "testsupport.h"

#include <oca/requesterror.h>
#include <oca/retrycontext.h>

#include <QMetaEnum>
#include <QVariant>

#include <gtest/gtest.h>

#include <optional>

namespace {

using oca::RequestError;

// One row of the status translation: a raw device status and the RequestError it must become.
struct StatusCase
{
    OcaStatus status;
    RequestError error;
    // Prints the status as an integer so that a failing instance names its number.
    friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << int(c.status); }
};

class FromOcaStatusTest : public testing::TestWithParam<StatusCase>
{};

TEST_P(FromOcaStatusTest, mapsTheDeviceStatus)
{
    EXPECT_EQ(oca::fromOcaStatus(GetParam().status), GetParam().error);
}

// Besides the mapped statuses, 0, 16 and 255 all come out as OcaOther, so values outside the
// mapped set collapse into one error instead of being rejected.
INSTANTIATE_TEST_SUITE_P(Results, FromOcaStatusTest,
                         testing::Values(StatusCase{1, RequestError::OcaProtocolVersionError},
                                         StatusCase{2, RequestError::OcaDeviceError},
                                         StatusCase{5, RequestError::OcaBadObjectNumber},
                                         StatusCase{9, RequestError::OcaInvalidRequest},
                                         StatusCase{11, RequestError::OcaBadMethod},
                                         StatusCase{13, RequestError::OcaTimeout},
                                         StatusCase{15, RequestError::OcaPermissionDenied},
                                         StatusCase{0, RequestError::OcaOther},
                                         StatusCase{16, RequestError::OcaOther},
                                         StatusCase{255, RequestError::OcaOther}));

// Fixes both the names and the numbering: value i must have key keys[i] for every i from 0 to 20,
// so inserting or reordering a key breaks this check.
TEST(RequestErrorTest, numbersAndKeysAreFixed)
{
    const QMetaEnum meta = QMetaEnum::fromType<RequestError>();
    EXPECT_STREQ(meta.name(), "RequestError");
    const char* const keys[] = {"NotConnected",
                                "ConnectionLost",
                                "Timeout",
                                "InvalidReturnParameter",
                                "Superseded",
                                "OcaProtocolVersionError",
                                "OcaDeviceError",
                                "OcaLocked",
                                "OcaBadFormat",
                                "OcaBadObjectNumber",
                                "OcaParameterError",
                                "OcaParameterOutOfRange",
                                "OcaMethodNotImplemented",
                                "OcaInvalidRequest",
                                "OcaProcessingFailed",
                                "OcaBadMethod",
                                "OcaPartiallySucceeded",
                                "OcaTimeout",
                                "OcaBufferOverflow",
                                "OcaPermissionDenied",
                                "OcaOther"};
    ASSERT_EQ(meta.keyCount(), 21);
    for (int value = 0; value < 21; ++value)
        EXPECT_STREQ(meta.valueToKey(value), keys[value]) << value;
    // Device status 13 becomes OcaTimeout, which is kept distinct from the transport's own
    // Timeout.
    EXPECT_NE(oca::fromOcaStatus(13), RequestError::Timeout);
}

TEST(RequestErrorTest, debugOutputIsTheKeyName)
{
    QString out;
    // QDebug puts a space after every streamed item, which is why the expected text ends in a
    // space.
    QDebug(&out) << RequestError::Superseded << 1;
    EXPECT_EQ(out, QStringLiteral("Superseded 1 "));
}

TEST(RequestErrorTest, debugOutputOfAValueWithoutKeyIsItsNumber)
{
    QString out;
    // 64 has no key, so the enum is printed as its type name with the number.
    QDebug(&out) << RequestError(64);
    EXPECT_EQ(out, QStringLiteral("RequestError(64) "));
}

TEST(RequestErrorTest, variantConvertsToTheKeyName)
{
    // Relies on the enum being registered with the meta-object system, so that QVariant::toString
    // yields the key name rather than a number.
    EXPECT_EQ(QVariant::fromValue(RequestError::Timeout).toString(), QStringLiteral("Timeout"));
    EXPECT_EQ(QVariant::fromValue(RequestError::OcaOther).toString(), QStringLiteral("OcaOther"));
}

// Response behaves as a variant: index 0 holds the value and index 1 the error. A
// default-constructed Response<std::monostate, …> holds the empty success.
TEST(ResponseTest, holdsValueOrError)
{
    const oca::Response<std::monostate, RequestError> success;
    EXPECT_EQ(success.index(), 0u);
    const oca::Response<QString, RequestError> value = QStringLiteral("Lumo");
    EXPECT_EQ(std::get<0>(value), QStringLiteral("Lumo"));
    const oca::Response<QString, RequestError> error = RequestError::Superseded;
    EXPECT_EQ(error.index(), 1u);
    EXPECT_EQ(std::get<1>(error), RequestError::Superseded);
}

// Sets LUMO_DEFAULT_RETRY_ATTEMPTS (or unsets it) for one test.
class RetryAttemptsVariable
{
public:
    // Sets the variable when a value is given and unsets it when none is given. The destructor
    // always unsets it, so the next case starts unset whatever this one did.
    explicit RetryAttemptsVariable(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(oca::RetryContext::retryAttemptsVariable, *value);
        else
            qunsetenv(oca::RetryContext::retryAttemptsVariable);
    }
    ~RetryAttemptsVariable() { qunsetenv(oca::RetryContext::retryAttemptsVariable); }
};

// One retry-count case: variable is the environment value (nullopt means unset), retryAttempts is
// an explicit count on the context, and expected is the count numberOfRetryAttempts must return.
struct RetryCase
{
    const char* name;
    // Prints only the case's name in gtest failure messages.
    friend void PrintTo(const RetryCase& c, std::ostream* os) { *os << c.name; }
    std::optional<QByteArray> variable;
    std::optional<int> retryAttempts;
    int expected;
};

class RetryAttemptsTest : public testing::TestWithParam<RetryCase>
{};

TEST_P(RetryAttemptsTest, numberOfRetryAttempts)
{
    const RetryAttemptsVariable variable(GetParam().variable);
    oca::RetryContext context;
    // Assigned after construction, so an explicit count, when given, sits on the context beside
    // whatever the environment holds.
    context.retryAttempts = GetParam().retryAttempts;
    EXPECT_EQ(context.numberOfRetryAttempts(), GetParam().expected);
}

// Traced cases: " 4x" gives 4 because the leading space is skipped and the trailing letter is
// ignored, while "x4" gives 7. Only 0 to 100 is accepted, so "-2", "101" and both eleven-digit
// values fall back to 7. An explicit count beats the variable even at -1 or 0.
INSTANTIATE_TEST_SUITE_P(
    Results, RetryAttemptsTest,
    testing::Values(RetryCase{"unset", std::nullopt, std::nullopt, 7},
                    RetryCase{"empty", QByteArray(""), std::nullopt, 7},
                    RetryCase{"digit", QByteArray("3"), std::nullopt, 3},
                    RetryCase{"leadingSpaceTrailingLetter", QByteArray(" 4x"), std::nullopt, 4},
                    RetryCase{"leadingLetter", QByteArray("x4"), std::nullopt, 7},
                    RetryCase{"negativeGivesSeven", QByteArray("-2"), std::nullopt, 7},
                    RetryCase{"hundred", QByteArray("100"), std::nullopt, 100},
                    RetryCase{"aboveHundredGivesSeven", QByteArray("101"), std::nullopt, 7},
                    RetryCase{"explicitNegativeWins", QByteArray("3"), -1, -1},
                    RetryCase{"plusSign", QByteArray("+5"), std::nullopt, 5},
                    RetryCase{"outOfRange", QByteArray("99999999999"), std::nullopt, 7},
                    RetryCase{"belowRange", QByteArray("-99999999999"), std::nullopt, 7},
                    RetryCase{"explicitZeroWins", QByteArray("3"), 0, 0},
                    RetryCase{"explicitFive", std::nullopt, 5, 5}),
    [](const testing::TestParamInfo<RetryCase>& info) { return info.param.name; });

// The context is built before the variable changes, yet it sees the new value, so nothing is
// cached at construction.
TEST(RetryAttemptsTest, variableIsReadAnewOnEveryCall)
{
    const RetryAttemptsVariable variable(QByteArray("2"));
    const oca::RetryContext context;
    EXPECT_EQ(context.numberOfRetryAttempts(), 2);
    qputenv(oca::RetryContext::retryAttemptsVariable, "9");
    EXPECT_EQ(context.numberOfRetryAttempts(), 9);
}

// The variable is read on every call: a bad value is named once, not once
// per call, and a newly set bad value is named again.
TEST(RetryAttemptsTest, unusableCountIsNamedOnce)
{
    // Captures warnings from the library's category while this case runs.
    const oca_test::OcaServerLog log;
    const RetryAttemptsVariable variable(QByteArray("-1"));
    const oca::RetryContext context;
    // Two calls with the same bad value -1 produce one warning between them. The good value 5
    // produces none, and the new bad value 1000 is warned about again.
    EXPECT_EQ(context.numberOfRetryAttempts(), 7);
    EXPECT_EQ(context.numberOfRetryAttempts(), 7);
    qputenv(oca::RetryContext::retryAttemptsVariable, "5");
    EXPECT_EQ(context.numberOfRetryAttempts(), 5);
    qputenv(oca::RetryContext::retryAttemptsVariable, "1000");
    EXPECT_EQ(context.numberOfRetryAttempts(), 7);
    EXPECT_EQ(log.warnings(),
              QStringList({"LUMO_DEFAULT_RETRY_ATTEMPTS is -1, outside 0 to 100: 7 retry "
                           "attempts are used instead",
                           "LUMO_DEFAULT_RETRY_ATTEMPTS is 1000, outside 0 to 100: 7 retry "
                           "attempts are used instead"}));
}

// An unset variable comes back as nullopt and one set to an empty value as an empty string, so
// callers can tell the two apart. The variable is unset again at the end.
TEST(EnvironmentTest, getVariableTellsUnsetFromEmpty)
{
    qunsetenv("TESSEL_OCA_TEST_VARIABLE");
    EXPECT_EQ(oca::environment::getVariable("TESSEL_OCA_TEST_VARIABLE"), std::nullopt);
    qputenv("TESSEL_OCA_TEST_VARIABLE", "");
    EXPECT_EQ(oca::environment::getVariable("TESSEL_OCA_TEST_VARIABLE"), std::string());
    qputenv("TESSEL_OCA_TEST_VARIABLE", "abc");
    EXPECT_EQ(oca::environment::getVariable("TESSEL_OCA_TEST_VARIABLE"), std::string("abc"));
    qunsetenv("TESSEL_OCA_TEST_VARIABLE");
}

} // namespace
