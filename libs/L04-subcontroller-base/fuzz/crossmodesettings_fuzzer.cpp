// Feeds arbitrary JSON, under a hash that matches, to the cross-mode
// subcontroller's record reading: as the record's fields and as its
// version envelope, through unpack() and applyLastSettings(). Neither may
// crash, whatever the values.

#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>

#include <fake_features/fakefeatures.h>

#include <tessel_test/fuzzjson.h>
#include <tessel_test/silentlogger.h>
#include <logging/modulelogger.h>
#include <serialisation/structio.h>

#include <QCoreApplication>
#include <QJsonObject>

#include <cstdint>
#include <memory>
#include <optional>

namespace {

void ignoreMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

struct Environment
{
    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    tessel_test::SilentLogger logger;
    fake_features::FakeFeatureSet device;
    CrossModeFunctionSubcontroller subcontroller{QJsonValue(), device.pool};
};

Environment* environment = nullptr;

void feed(const QJsonValue& json)
{
    const QFuture<QStringList> unpacked = environment->subcontroller.unpack(json);
    environment->subcontroller.applyLastSettings(json);
    QCoreApplication::processEvents();
    (void)unpacked;
    environment->device.log->clear();
}

} // namespace

// QJsonDocument::fromJson of Qt 5.15 leaks on some texts with repeated keys;
// the unit tests check the subcontroller for leaks under the same sanitizer.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(ignoreMessages);
    environment = new Environment;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::optional<QJsonValue> parsed = tessel_test::fuzzJson(data, size);
    if (!parsed)
        return 0;
    const QJsonValue& json = *parsed;
    feed(StructIO::Internal::jsonProtect(QJsonObject{{"content", json}, {"version", 0}}));
    feed(StructIO::Internal::jsonProtect(json));
    return 0;
}
