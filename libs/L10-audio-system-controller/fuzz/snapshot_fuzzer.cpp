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
#include <logging/logger.h>
#include <logging/modulelogger.h>
#include <mdns-discover/mdnsdiscover.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<DeviceDetector> makeDetector()
{
    auto browser = std::make_unique<mdns_discover::MdnsDiscover>(
        QStringList{QStringLiteral("_oca._udp.local")}, std::make_unique<FakeMdnsTransport>(),
        mdns_discover::steadyClock());
    return std::make_unique<DeviceDetector>(std::move(browser));
}

struct Environment
{
    Environment()
    {
        holder.logger()->setMode(Logging::Logger::Synchronous);
        holder.logger()->pipeline().reset();
        holder.setReady();
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("TesselFuzz"));
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    }

    int argc = 1;
    char name[8] = "fuzzer";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    Logging::Internal::DefaultLoggerHolder holder;
    QTemporaryDir dir;
    std::unique_ptr<DeviceDetector> detector = makeDetector();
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

QJsonValue valueOf(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QString::fromUtf8(bytes));
    if (document.isArray())
        return document.array();
    return document.object();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Environment environment;
    const QJsonValue snapshot = valueOf(data, size);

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
