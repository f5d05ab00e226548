#include <serialisation/enums.h>

#include <algorithm>

namespace StructIO {
namespace Internal {

bool enumRangeContains(const QMetaEnum& metaEnum, long long value)
{
    // The values an enumeration without a fixed type can hold: 0 to 2^M - 1
    // when no enumerator is negative, else -2^M to 2^M - 1, for the smallest
    // M that covers every enumerator.
    long long smallest = 0;
    long long largest = 0;
    for (int i = 0; i < metaEnum.keyCount(); ++i) {
        const long long enumerator = metaEnum.value(i);
        if (i == 0) {
            smallest = enumerator;
            largest = enumerator;
        } else {
            smallest = std::min(smallest, enumerator);
            largest = std::max(largest, enumerator);
        }
    }
    const long long magnitude =
        std::max(smallest < 0 ? -smallest - 1 : 0LL, largest < 0 ? -largest : largest);
    long long top = 0;
    while (top < magnitude)
        top = top * 2 + 1;
    const long long bottom = smallest < 0 ? -top - 1 : 0;
    return value >= bottom && value <= top;
}

} // namespace Internal
} // namespace StructIO
