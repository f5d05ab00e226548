// Key texts of enumeration values, as log lines and messages show them.

#include "testsupport.h"

#include <oca/enumkeys.h>
#include <oca/requesterror.h>

#include <gtest/gtest.h>

namespace {

using oca::RequestError;

struct KeyCase
{
    const char* name;
    RequestError value;
    QString key;
    QString keys;
    friend void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }
};

class EnumKeysTest : public testing::TestWithParam<KeyCase>
{};

TEST_P(EnumKeysTest, givesTheKeyOfAValue)
{
    EXPECT_EQ(oca::enumKey(GetParam().value), GetParam().key);
    EXPECT_EQ(oca::enumKeys(GetParam().value), GetParam().keys);
}

// A value without a key of its own has no key; its keys are those of the
// values whose bits it holds.
INSTANTIATE_TEST_SUITE_P(
    Values, EnumKeysTest,
    testing::Values(KeyCase{"first", RequestError::NotConnected, "NotConnected", "NotConnected"},
                    KeyCase{"middle", RequestError::Timeout, "Timeout", "Timeout"},
                    KeyCase{"last", RequestError::OcaOther, "OcaOther", "OcaOther"},
                    KeyCase{"bitsOfTwoKeys", RequestError(21), QString(),
                            "ConnectionLost|OcaOther"},
                    KeyCase{"noKey", RequestError(64), QString(), QString()}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

} // namespace
