// Encrypts each input with the test pass phrase first, so that the bytes
// reach the XML reader through the decryption of an encrypted profile file.

#include "fuzzenvironment.h"

#include <cstddef>
#include <cstdint>

namespace {

const QByteArray fuzzIv = QByteArrayLiteral("fuzz-init-vector");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static profile_fuzz::Environment environment;
    const QByteArray plain(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // An input that looks like plain XML would not be encrypted by the
    // exporting software either; it is read as such.
    environment.load(soundid_test::encrypt(plain, soundid_test::testPassPhrase, fuzzIv));
    return 0;
}
