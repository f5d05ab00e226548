// Feeds arbitrary bytes to the reader of the update check's stored record:
// it gives a date, no date, or the serialisation library's error, never a
// crash or an out-of-bounds read. A date read back is written out again
// unchanged.

#include "swupdatenotifier_p.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    std::optional<QDate> date;
    try {
        date = SwUpdateNotifierInternal::decodeRecord(bytes);
    } catch (const std::exception&) {
        return 0;
    }
    if (date && date->isValid() &&
        SwUpdateNotifierInternal::decodeRecord(SwUpdateNotifierInternal::encodeRecord(date)) !=
            date)
        std::abort();
    return 0;
}
