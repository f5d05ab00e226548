// Saving the snapshots record of a large studio: 50 set-ups of 20
// loudspeakers each, every loudspeaker with its four mode records (a
// SoundID profile of 20 filters included). Each round is one save(), which
// rebuilds the whole protected JSON form and writes it to the settings.

#include <L11-snapshots-controller/snapshotscontroller.h>
#include <L11-snapshots-controller/snapshotssettings.h>

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include <L09-b-audio-system-settings/audiosystemsettings.h>
#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>
#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>
#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>
#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/modecontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>
#include <L04-subcontroller-base/crossmodefunctionsubcontrollerdata.h>
#include <L02-features-base/devicefeaturesfactorysingleton.h>
#include <L02-features-base/ibiquadssettings.h>
#include <L01-base-types/devicedetector.h>

#include <fake_mdns_transport/fakemdnstransport.h>
#include <tessel_test/silentlogger.h>
#include <logging/modulelogger.h>
#include <serialisation/structio.h>

#include <QCoreApplication>
#include <QJsonObject>
#include <QSettings>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Together these give 50 × 20 = 1000 device records in the saved record.
constexpr int SetUps = 50;
constexpr int LoudspeakersPerSetUp = 20;

// Builds one device's four mode records under ModeController's key names, with values taken from n
// so devices differ. For example, n = 9 gives gain -9, bass 9 % 7 = 2 and band gains of 0.9.
QJsonValue deviceSnapshot(int n)
{
    CrossModeFunctionSubcontrollerData::Settings cross;
    cross.gain = -n;
    BackplateModeSubcontrollerData::Settings backplate;
    backplate.bass = n % 7;
    // Six bands, indexed 0 to 5, each at its default frequency with q 0.7.
    QVector<IBiquadsSettingsData::BandParameter> bands(6);
    for (int i = 0; i < bands.size(); ++i) {
        bands[i].index = i;
        bands[i].f = IBiquadsSettingsData::BandParameter::defaultF(i);
        bands[i].g = float(n) / 10.0f;
        bands[i].q = 0.7f;
    }
    SoundIdModeSubcontrollerData::ChannelProfile profile;
    profile.profileName = QStringLiteral("Control room");
    profile.channelName = QStringLiteral("Channel %1").arg(n);
    // Twenty direct biquads; the i-th has index i and first coefficient 0.1 × i, and the rest are
    // the same for all.
    for (int i = 0; i < 20; ++i)
        profile.biquads.append(
            lumo_oca::BiquadDirect{quint32(i), 0.1f * i, -0.2f, 1.0f, 0.5f, 0.25f});
    QJsonObject device;
    device.insert(ModeController::JsonKeysVocabulary::crossKey, StructIO::ssJsonSave(cross, true));
    device.insert(ModeController::JsonKeysVocabulary::backplateKey,
                  StructIO::ssJsonSave(backplate, true));
    device.insert(ModeController::JsonKeysVocabulary::advanceKey,
                  StructIO::ssJsonSave(bands, true));
    device.insert(ModeController::JsonKeysVocabulary::soundIdKey,
                  StructIO::ssJsonSave(profile, true));
    return device;
}

// Makes 50 entries named "Set-up 0" to "Set-up 49". Each holds default system and plug-in grid
// settings and 20 device records.
SnapshotsSettings largeRecord()
{
    SnapshotsSettings record;
    for (int s = 0; s < SetUps; ++s) {
        AudioSystemController::SnapshotData data;
        data.systemConfig = StructIO::ssJsonSave(AudioSystemSettingsData::Settings(), true);
        data.plugInsList = StructIO::ssJsonSave(PluginsListModelData::GridData(), true);
        for (int n = 0; n < LoudspeakersPerSetUp; ++n)
            data.deviceConfigs.insert(QStringLiteral("%1").arg(n + 1, 32, 16, QLatin1Char('0')),
                                      deviceSnapshot(n + s));
        record.entries.append(SnapshotEntry{QStringLiteral("Set-up %1").arg(s),
                                            AudioSystemController::SnapshotData::toJson(data)});
    }
    // entries is non-empty here because SetUps is positive, so first() has an element.
    record.lastSettings = record.entries.first().data;
    return record;
}

// The application's objects below the snapshots controller, without
// loudspeakers, the browser kept off the network.
struct Studio
{
    tessel_test::SilentLogger logger;
    DeviceFeaturesFactorySingleton features;
    DeviceInfoCollection catalogue;
    DevicesFactory factory;
    DeviceDetector detector{FakeMdnsTransport::offNetworkBrowser()};
    DevicesList list{detector};
    DevicesListModel devices;
    PluginsListModel panels;
    ExtendedDevicesLists lists{devices, panels};
    QStandardItemModel updateList;
    FwUpdateController updates{updateList};
    AudioSystemSettings settings;
    // Declared after lists and settings, so both exist when the controller is built over the
    // online-in-system list.
    AudioSystemController system{*lists.onlineInSystemReady(), settings};
};

// The organisation and application names must be set before the QSettings() below, which relies on
// them. XDG_CONFIG_HOME points into a temporary folder before the application is created.
void BM_SaveFiftySetUpsOfTwentyLoudspeakers(benchmark::State& state)
{
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessel"));
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    Studio studio;
    // The record is written before SnapshotsController is built, so the controller reads it at
    // construction; the entry count check below confirms that it did.
    QSettings().setValue(QStringLiteral("snapshots"),
                         QVariant::fromValue(StructIO::ssJsonSave(largeRecord(), true)));
    SnapshotsController::Timings timings;
    // The startup store delay is pushed to an hour, far beyond a benchmark run.
    timings.startupStoreDelay = std::chrono::hours(1);
    SnapshotsController snapshots(studio.system, studio.devices, timings);
    if (snapshots.settings().entries.size() != SetUps) {
        state.SkipWithError("the record was not read");
        return;
    }
    // Each iteration is one complete save() of all 50 set-ups.
    for (auto _ : state)
        snapshots.save();
    // Reports the entry count still held after the saves.
    state.counters["setups"] = snapshots.settings().entries.size();
}
BENCHMARK(BM_SaveFiftySetUpsOfTwentyLoudspeakers)->Unit(benchmark::kMillisecond);

} // namespace
