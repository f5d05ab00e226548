// Feeds arbitrary JSON, under a hash that matches, to the records of the
// system settings and of the SoundID controller: as a record's own object
// and as its versioned envelope. Neither may crash, whatever the values.

#include <L09-c-soundid-controller/soundidcontroller.h>

#include <L09-b-audio-system-settings/audiosystemsettings.h>
#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>
#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>

#include <L01-base-types/devicedetector.h>

#include <fake_mdns_transport/fakemdnstransport.h>
#include <tessel_test/silentlogger.h>
#include <logging/modulelogger.h>
#include <serialisation/structio.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardItemModel>

#include <cstdint>
#include <memory>

namespace {

// A system without loudspeakers, as the application builds it.
struct Environment
{
    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    tessel_test::SilentLogger logger;
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
    std::unique_ptr<DeviceDetector> detector =
        std::make_unique<DeviceDetector>(FakeMdnsTransport::offNetworkBrowser());
    DevicesList devices{*detector};
    DevicesListModel devicesModel;
    PluginsListModel panels;
    ExtendedDevicesLists lists{devicesModel, panels};
    QStandardItemModel updateList;
    FwUpdateController updates{updateList};
    AudioSystemSettings settings;
    SoundIdController controller;
};

Environment* environment = nullptr;

void feed(const QJsonValue& content)
{
    const QJsonValue wrapped = StructIO::Internal::jsonProtect(content);
    environment->settings.unpack(wrapped);
    environment->controller.unpack(wrapped);
    // What was taken must be written back as a record.
    (void)environment->settings.pack();
    (void)environment->controller.pack();
    (void)environment->settings.modeString();
    QCoreApplication::processEvents();
}

} // namespace

// QJsonDocument::fromJson of Qt 5.15 leaks on some texts with repeated keys.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!environment)
        environment = new Environment; // kept for the life of the process
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<int>(size)));
    const QJsonValue value =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    feed(value);
    feed(QJsonObject{{QStringLiteral("content"), value}, {QStringLiteral("version"), 0}});
    return 0;
}
