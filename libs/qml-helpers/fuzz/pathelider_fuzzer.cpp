// Runs arbitrary text, as the user may pick it, through the path
// decomposition and back through combine with several elision masks: no
// crash, and parts that hold together.

#include <qml-helpers/pathelider.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const PathElider elider;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const PathEliderDecomposition parts = elider.decomposePath(text);

    const std::size_t n = std::size_t(parts.subdirs.size());
    // A matched text is the concatenation of its parts, when one separator
    // kind joins them all; the name's end may stop before a final line break.
    const bool mixed = text.contains(QLatin1Char('/')) && text.contains(QLatin1Char('\\'));
    if (!mixed && (!parts.name.isEmpty() || n != 0 || !parts.protocol.isEmpty())) {
        const QString whole = parts.combine({});
        if (whole != text && whole + QLatin1Char('\n') != text)
            std::abort();
    }
    if (n != 0 && !parts.separator)
        std::abort();

    std::vector<bool> all(n, true);
    std::vector<bool> fromInput(n, false);
    for (std::size_t i = 0; i < n; ++i)
        fromInput[i] = size != 0 && (data[i % size] & 1);
    const QString allElided = parts.combine(all);
    parts.combine(fromInput);
    parts.combine(std::vector<bool>(n / 2, true));
    // With every directory elided, one "..." stands for all of them.
    if (n != 0 &&
        allElided != parts.protocol + QLatin1String("...") + *parts.separator + parts.name)
        std::abort();
    return 0;
}
