// Feeds arbitrary bytes to the binary loader: a load either succeeds or
// throws the library's integrity, size or range error, and whatever loads
// can be saved and loaded again.

#include "fuzzrecords.h"

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace {

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

template <typename T>
bool tryLoad(const StructIO::Buffer& buffer, T& target, bool protect)
{
    StructIO::BufferReader reader(buffer);
    try {
        StructIO::ssLoad(reader, target, protect);
        return true;
    } catch (const std::out_of_range&) {
    } catch (const std::runtime_error&) {
    }
    return false;
}

template <typename T>
void check(const StructIO::Buffer& input)
{
    T loaded;
    if (tryLoad(input, loaded, false)) {
        T again;
        if (!tryLoad(StructIO::ssSave(loaded, true), again, true))
            std::abort();
    }
    tryLoad(input, loaded, true);
    // The same bytes under a matching hash reach the reader past the check.
    tryLoad(StructIO::Internal::protect(StructIO::Buffer(input)), loaded, true);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(ignoreMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    StructIO::Buffer input;
    input.write(data, size);
    check<StructIOFuzz::BinaryRecord>(input);
    check<QVector<StructIOFuzz::FilterBank>>(input);
    return 0;
}
