// The system controller over a full studio: 64 loudspeakers over fake
// features that answer at once, in a list with the roles the controller
// reads. One benchmark makes a system snapshot; the other runs one full sync
// pass, each round sending every loudspeaker a new sleep state.

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include "devicerows.h"

#include <L08-extended-devices-lists/extendeddeviceslists.h>
#include <L08-extended-devices-lists/fwupdatecontroller.h>
#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>
#include <L06-devices-container/deviceslist.h>
#include <L05-device-controller/statehandler.h>

#include <L01-base-types/devicedetector.h>

#include <fake_features/fakefeatures.h>
#include <fake_mdns_transport/fakemdnstransport.h>
#include <tessel_test/silentlogger.h>
#include <logging/modulelogger.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QStandardItemModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// Number of loudspeakers the Studio builds; each gets a uid from "be0000" up to "be0063" and a
// name from "spk-0" up to "spk-63".
constexpr int Loudspeakers = 64;

// Both benchmarks call this, and the function-local statics give the process one QCoreApplication
// over one temporary settings folder. XDG_CONFIG_HOME is set on every call, but the folder and the
// application are made only on the first call, so the variable is already in place before the
// application exists.
QCoreApplication& application()
{
    static QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using systemcontroller_test::DeviceRows;

// The controller member is built by its initialiser before the constructor body runs, so it is
// made over an empty rows object and sees the loudspeakers appended afterwards.
struct Studio
{
    Studio()
    {
        for (int n = 0; n < Loudspeakers; ++n) {
            auto features = std::make_unique<fake_features::FakeFeatureSet>();
            DeviceControllerInfo info;
            // The number is padded to four decimal digits, so n = 7 gives "be0007".
            info.uid = UidType::fromString(QStringLiteral("be%1").arg(n, 4, 10, QLatin1Char('0')));
            info.codename = QStringLiteral("lumo-8");
            info.canonicalName = QStringLiteral("spk-%1").arg(n);
            info.address = QHostAddress(QStringLiteral("127.0.0.1"));
            auto controller = std::make_shared<DeviceController>(info, features->pool);
            rows.append(controller, info.canonicalName);
            // The feature set whose pool the controller was given is kept in fakes for the
            // studio's whole life.
            fakes.push_back(std::move(features));
            controllers.push_back(controller);
        }
        // One 60-second deadline covers both waits. If it runs out, construction still completes,
        // and each benchmark checks allReady() and skips.
        const QDeadlineTimer deadline(60000);
        const auto waitUntil = [&deadline](const auto& condition) {
            while (!condition() && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        };
        // Every device must reach IsReady before initialAudioSystemSubcontroller() is called on
        // it. The second wait then also needs each mode controller's subcontroller to be ready.
        waitUntil([this] {
            for (const DeviceControllerPtr& device : controllers) {
                if (device->stateHandler()->state() != StateHandler::IsReady)
                    return false;
            }
            return true;
        });
        for (const DeviceControllerPtr& device : controllers)
            device->initialAudioSystemSubcontroller();
        waitUntil([this] { return allReady(); });
    }

    // The audio system controller is dropped first, then the rows, then the device controllers,
    // before the remaining members are destroyed in reverse declaration order.
    ~Studio()
    {
        controller.reset();
        rows.clear();
        controllers.clear();
    }

    // Returns true only when every device is IsReady and its subcontroller is ready. With no
    // controllers it returns true.
    bool allReady() const
    {
        for (const DeviceControllerPtr& device : controllers) {
            if (device->stateHandler()->state() != StateHandler::IsReady ||
                !device->modeController()->subcontrollerIsReady())
                return false;
        }
        return true;
    }

    tessel_test::SilentLogger logger;
    DeviceDetector detector{FakeMdnsTransport::offNetworkBrowser()};
    DevicesList list{detector};
    DevicesListModel devices;
    PluginsListModel panels;
    ExtendedDevicesLists lists{devices, panels};
    QStandardItemModel updateList;
    FwUpdateController updates{updateList};
    AudioSystemSettings settings;
    std::vector<std::unique_ptr<fake_features::FakeFeatureSet>> fakes;
    std::vector<DeviceControllerPtr> controllers;
    DeviceRows rows;
    std::unique_ptr<AudioSystemController> controller =
        std::make_unique<AudioSystemController>(rows, settings);
};

void BM_MakeSnapshot(benchmark::State& state)
{
    application();
    Studio studio;
    if (!studio.allReady()) {
        state.SkipWithError("the loudspeakers did not become ready");
        return;
    }
    // Only makeSnapshot() is timed; DoNotOptimize keeps its result from being discarded.
    for (auto _ : state)
        benchmark::DoNotOptimize(studio.controller->makeSnapshot());
}
BENCHMARK(BM_MakeSnapshot)->Unit(benchmark::kMicrosecond);

void BM_FullSyncPass(benchmark::State& state)
{
    application();
    Studio studio;
    if (!studio.allReady()) {
        state.SkipWithError("the loudspeakers did not become ready");
        return;
    }
    // Counts syncDevicesFinished emissions, and so the sync passes the controller completes.
    int passes = 0;
    QObject::connect(studio.controller.get(), &AudioSystemController::syncDevicesFinished,
                     [&passes] { ++passes; });
    bool asleep = false;
    for (auto _ : state) {
        // The flag flips every round (true, false, true, …), so each setSleepState() call differs
        // from the previous round's.
        asleep = !asleep;
        const int before = passes;
        studio.settings.setSleepState(asleep);
        // The round ends only once the controller reports a finished pass. Until then, events are
        // pumped so that the pass can progress.
        while (passes == before)
            QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_FullSyncPass)->Unit(benchmark::kMicrosecond);

} // namespace
