// Feeds arbitrary JSON text to the JSON loader: a load either succeeds or
// throws the library's integrity or range error, and whatever loads can be
// saved and loaded again.

#include "fuzzrecords.h"

#include <tessel_test/fuzzjson.h>

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

namespace {

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

template <typename T>
bool tryLoad(const QJsonValue& json, T& target, bool protect)
{
    try {
        StructIO::ssJsonLoad(json, target, protect);
        return true;
    } catch (const std::out_of_range&) {
    } catch (const std::runtime_error&) {
    }
    return false;
}

template <typename T>
void check(const QJsonValue& json)
{
    T loaded;
    if (tryLoad(json, loaded, false)) {
        T again;
        if (!tryLoad(StructIO::ssJsonSave(loaded, true), again, true))
            std::abort();
    }
    tryLoad(json, loaded, true);
    // The same value under a matching hash reaches the reader past the check.
    tryLoad(StructIO::Internal::jsonProtect(json), loaded, true);
}

} // namespace

// QJsonDocument::fromJson of Qt 5.15 leaks on some texts with repeated keys,
// and matching those leaks to a suppression is slow enough to starve the
// run. The unit tests check the loader for leaks under the same sanitizer.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Qt warns about out-of-range colour components; the noise is useless here.
    qInstallMessageHandler(ignoreMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QJsonValue> parsed = tessel_test::fuzzJson(data, size);
    if (!parsed)
        return 0;
    const QJsonValue& json = *parsed;
    check<StructIOFuzz::JsonRecord>(json);
    check<QVector<StructIOFuzz::FilterBank>>(json);
    return 0;
}
