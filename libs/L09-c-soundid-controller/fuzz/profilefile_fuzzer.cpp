// Feeds arbitrary bytes through the whole load of a profile file: the
// detection of plain XML, the decryption under the test pass phrase and the
// parser. No input may crash it or load a profile a loudspeaker cannot
// take.

#include "fuzzenvironment.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static profile_fuzz::Environment environment;
    environment.load(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    return 0;
}
