// Feeds arbitrary JSON, under a hash that matches, to the grid record's
// reading: as the record's fields and as its version envelope. Whatever
// loads must leave a layout the model can work with.

#include <L07-b-plugins-list-model/pluginslistmodel.h>

#include <tessel_test/fuzzjson.h>
#include <tessel_test/silentlogger.h>
#include <logging/modulelogger.h>
#include <serialisation/structio.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

struct Environment
{
    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    tessel_test::SilentLogger logger;
    PluginsListModel model;
};

Environment* environment = nullptr;

void feed(const QJsonValue& json)
{
    PluginsListModel& model = environment->model;
    model.unpack(json);
    // Whatever was taken must work at other widths and read back as it was
    // packed.
    const QJsonValue packed = model.pack();
    model.resizeByWidth(1);
    model.resizeByWidth(5);
    model.addItem(UidType());
    model.moveInsert(QPoint(0, 0), QPoint(4, 0), true);
    model.resizeByWidth(packed["content"]["content"]["gridWidth"].toInt());
    model.unpack(packed);
    if (model.pack() != packed)
        std::abort();
}

} // namespace

// QJsonDocument::fromJson of Qt 5.15 leaks on some texts with repeated keys.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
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
