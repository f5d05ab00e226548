// The lists of a full studio: 64 emulated loudspeakers, each on a panel of
// the system, joined with the panels, stamped, and passed through the seven
// derived lists. Each round changes every loudspeaker's state, lets the
// lists follow, and reads the sorted list through.

#include <L08-extended-devices-lists/extendeddeviceslists.h>

#include <L07-a-devices-list-model/deviceslistmodel.h>
#include <L07-b-plugins-list-model/pluginslistmodel.h>

#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <L03-features/DeviceFeatures/registrator.h>

#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <L01-base-types/devicedetector.h>

#include <fake_mdns_transport/fakemdnstransport.h>
#include <tessel_test/silentlogger.h>
#include <logging/modulelogger.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Sixty-four emulated loudspeakers, one per panel; allReady() waits for exactly this many
// controllers.
constexpr int Loudspeakers = 64;

// The application's objects in the order main() makes them, the browser
// kept off the network.
struct Studio
{
    // Each loudspeaker gets the uid "be" followed by n in four digits, so n = 7 gives "be0007",
    // and the same uid is added as a panel. The constructor then spins events for up to 60 seconds
    // until all are ready. The benchmark checks allReady() again, because a timeout does not stop
    // the constructor.
    Studio()
    {
        DeviceFeatures::Registrator::registerAll();
        for (int n = 0; n < Loudspeakers; ++n) {
            const UidType uid =
                UidType::fromString(QStringLiteral("be%1").arg(n, 4, 10, QLatin1Char('0')));
            detector.injectEmulatedDevice(LowEmulatedDeviceId{
                QStringLiteral("EmulatedLumo-%1").arg(n), QStringLiteral("Heron"),
                QHostAddress(QStringLiteral("10.0.0.7")), uid});
            panels.addItem(uid);
        }
        const QDeadlineTimer deadline(60000);
        while (!allReady() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    bool allReady() const
    {
        const QList<DeviceControllerPtr> controllers = list.devices();
        if (controllers.size() != Loudspeakers)
            return false;
        for (const DeviceControllerPtr& controller : controllers) {
            if (controller->stateHandler()->state() != StateHandler::IsReady)
                return false;
        }
        return true;
    }

    // Declaration order is construction order. The list is built on the detector, and the extended
    // lists on the devices and panels models, so each is made after what it uses and destroyed
    // before it.
    tessel_test::SilentLogger logger;
    DeviceFeaturesFactorySingleton features;
    DeviceInfoCollection catalogue;
    DevicesFactory factory;
    DeviceDetector detector{FakeMdnsTransport::offNetworkBrowser()};
    DevicesList list{detector};
    DevicesListModel devices;
    PluginsListModel panels;
    ExtendedDevicesLists lists{devices, panels};
};

void BM_EveryStateChangedAndSortedListRead(benchmark::State& state)
{
    // The config directory is set before the first call constructs the static application. Each
    // benchmark run builds a fresh Studio on that one application.
    static QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    Studio studio;
    if (!studio.allReady()) {
        state.SkipWithError("the loudspeakers did not become ready");
        return;
    }

    QAbstractItemModel& sorted = *studio.lists.sorted();
    // Roles are looked up by name. A name missing from roleNames() would give role 0.
    const int sectionRole = sorted.roleNames().key("listSection");
    const int nameRole = sorted.roleNames().key("displayName");
    const QList<DeviceControllerPtr> controllers = studio.list.devices();
    bool ready = true;
    for (auto _ : state) {
        // ready starts true, so the first round sets every controller to SendCommandError and the
        // next back to IsReady. Each round changes every state.
        ready = !ready;
        for (const DeviceControllerPtr& controller : controllers)
            controller->stateHandler()->setState(ready ? StateHandler::IsReady
                                                       : StateHandler::SendCommandError);
        // The devices list model follows its controllers one pass later.
        QCoreApplication::processEvents();
        // The section numbers and name lengths are summed and passed to DoNotOptimize, so the
        // reads of every row cannot be dropped.
        qint64 sum = 0;
        for (int row = 0; row < sorted.rowCount(); ++row) {
            const QModelIndex index = sorted.index(row, 0);
            sum += sorted.data(index, sectionRole).toInt();
            sum += sorted.data(index, nameRole).toString().size();
        }
        benchmark::DoNotOptimize(sum);
    }
    // The sorted list's row count after the last round.
    state.counters["rows"] = sorted.rowCount();
}
BENCHMARK(BM_EveryStateChangedAndSortedListRead)->Unit(benchmark::kMicrosecond);

} // namespace
