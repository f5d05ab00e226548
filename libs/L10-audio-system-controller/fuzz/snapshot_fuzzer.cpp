// A system without loudspeakers takes arbitrary JSON as a snapshot: every
// record is handed to its owner, which refuses what it cannot read, and the
// apply always ends. The snapshot's reader and writer agree on whatever the
// reader made of the input.

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include <L09-c-soundid-controller/soundidcontroller.h>
#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>
#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L06-devices-container/deviceslist.h>

#include <L01-base-types/devicedetector.h>

#include <fake_mdns_transport/fakemdnstransport.h>
#include <tessel_test/silentlogger.h>
#include <logging/modulelogger.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

struct Environment
{
    Environment()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("TesselFuzz"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    }

    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    tessel_test::SilentLogger logger;
    QTemporaryDir dir;
    std::unique_ptr<DeviceDetector> detector =
        std::make_unique<DeviceDetector>(FakeMdnsTransport::offNetworkBrowser());
    DevicesList devices{*detector};
    DevicesListModel devicesModel;
    PluginsListModel panels;
    ExtendedDevicesLists lists{devicesModel, panels};
    QStandardItemModel updateList;
    FwUpdateController updates{updateList};
    AudioSystemSettings settings;
    AudioSystemController controller{*lists.onlineInSystemReady(), settings,
                                     std::chrono::milliseconds(0)};
    SoundIdController soundId;
};

// The input as JSON, or nothing when it is none. Qt 5.15's reader leaks on
// some malformed texts with repeated keys, so the bytes are read here first
// and Qt only ever reads well-formed JSON with every key once.
std::optional<QJsonValue> valueOf(const uint8_t* data, size_t size)
{
    const nlohmann::json parsed = nlohmann::json::parse(data, data + size, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    const std::string text =
        "[" + parsed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "]";
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    if (!document.isArray() || document.array().size() != 1)
        return std::nullopt;
    return document.array().at(0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Environment environment;
    const std::optional<QJsonValue> json = valueOf(data, size);
    if (!json)
        return 0;
    const QJsonValue& snapshot = *json;

    using SnapshotData = AudioSystemController::SnapshotData;
    SnapshotData read;
    SnapshotData::fromJson(read, snapshot);
    const QJsonValue written = SnapshotData::toJson(read);
    SnapshotData again;
    SnapshotData::fromJson(again, written);
    if (SnapshotData::toJson(again) != written || again.deviceConfigs != read.deviceConfigs)
        abort();

    const auto applied = environment.controller.applySnapshot(snapshot);
    // No loudspeaker to wait for: the apply ends before it returns.
    if (!applied.isFinished() || applied.isCanceled() || !applied.result().isEmpty() ||
        environment.controller.busy())
        abort();
    QCoreApplication::processEvents();
    return 0;
}
