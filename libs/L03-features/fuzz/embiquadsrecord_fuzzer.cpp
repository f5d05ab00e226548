// Arbitrary JSON through the reader of the emulated filter bank's stored
// record, as stored and with a matching hash: nothing may crash or escape
// as an exception, and whatever is read is written and read back the same.

#include "embiquadsrecord_p.h"

#include <tessel_test/fuzzjson.h>
#include <tessel_test/silentlogger.h>
#include <logging/modulelogger.h>

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using EmDeviceFeatures::EmBiquadsSettings;
namespace BiquadsRecord = EmDeviceFeatures::BiquadsRecord;

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

void check(const QJsonValue& json)
{
    const std::optional<EmBiquadsSettings::StoredState> state = BiquadsRecord::read(json);
    if (!state)
        return;
    const QJsonValue written = BiquadsRecord::write(*state);
    const std::optional<EmBiquadsSettings::StoredState> again = BiquadsRecord::read(written);
    if (!again || BiquadsRecord::write(*again) != written)
        std::abort();
}

} // namespace

// QJsonDocument::fromJson of Qt 5.15 leaks on some texts with repeated keys;
// the unit tests check the reader for leaks under the same sanitizer.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(ignoreMessages);
    // The reader logs every damaged record: the lines go nowhere instead of
    // piling up for a logger that never comes.
    static const tessel_test::SilentLogger logger;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QJsonValue> parsed = tessel_test::fuzzJson(data, size);
    if (!parsed)
        return 0;
    const QJsonValue& json = *parsed;
    check(json);
    // The same value under a matching hash reaches the reader past the check.
    check(StructIO::Internal::jsonProtect(json));
    return 0;
}
