// A soak of twenty loudspeakers on a link that loses datagrams each way:
// from the detector's report until every one has its device settings read
// (ready_s) and until every one is Ready with its modes read, taken into the
// system as it became ready, as the system controller takes in a ready
// loudspeaker of the grid (system_s); then from the start of a set-up (a new
// cross-mode record handed to every loudspeaker) until every loudspeaker
// holds it. init_errors counts the loudspeakers that were in
// InitializingError on the way. One round per loss level and seed of the
// loss draws; the figures are seconds of wall time.

#include <L06-devices-container/deviceinfocollection.h>
#include <L06-devices-container/devicesfactory.h>
#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/modecontroller.h>
#include <L05-device-controller/statehandler.h>
#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>
#include <L04-subcontroller-base/crossmodefunctionsubcontrollerdata.h>
#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/devicesettingssubcontroller.h>
#include <L03-features/DeviceFeatures/biquadssettings.h>
#include <L03-features/DeviceFeatures/bpeq.h>
#include <L03-features/DeviceFeatures/delay.h>
#include <L03-features/DeviceFeatures/deviceinfo.h>
#include <L03-features/DeviceFeatures/deviceservices.h>
#include <L03-features/DeviceFeatures/inputgain.h>
#include <L03-features/DeviceFeatures/inputselection.h>
#include <L03-features/DeviceFeatures/outputmode.h>
#include <L03-features/DeviceFeatures/sleep.h>
#include <L03-features/DeviceFeatures/voicing.h>
#include <L02-features-base/devicefeaturesfactorysingleton.h>
#include <L01-base-types/devicedetector.h>

#include <fake_loudspeaker/fakedfuobject.h>
#include <fake_mdns_transport/fakemdnstransport.h>
#include <feature_device/featuretestdevice.h>
#include <oca-dfu/dfuprotocol.h>
#include <futures/onfinished.h>
#include <oca/retrycontext.h>
#include <serialisation/structio.h>
#include <tessel_test/eventloop.h>
#include <tessel_test/silentlogger.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The number of fake loudspeakers in each round. all() also requires exactly this many listed
// controllers.
constexpr int loudspeakerCount = 20;
// Ten minutes, the limit for each of the three waits in a round.
constexpr int timeoutMs = 600000;

// The real features, registered as the application registers them.
class RealFeatures
{
public:
    // Registers ten feature types with the factory. Every wrapper the devices factory builds can
    // then be given these implementations.
    RealFeatures()
    {
        add<DeviceFeatures::BPEQ>();
        add<DeviceFeatures::Delay>();
        add<DeviceFeatures::DeviceInfo>();
        add<DeviceFeatures::DeviceServices>();
        add<DeviceFeatures::InputSelection>();
        add<DeviceFeatures::InputGain>();
        add<DeviceFeatures::BiquadsSettings>();
        add<DeviceFeatures::Voicing>();
        add<DeviceFeatures::OutputMode>();
        add<DeviceFeatures::Sleep>();
    }

private:
    // Registers T under its own names, with a maker that builds a T from the wrapper and uid it is
    // handed.
    template <typename T>
    void add()
    {
        factory.registerFeature(T::GetNames(),
                                [](const std::shared_ptr<LumoWrapper>& wrapper,
                                   const UidType& uid) -> std::shared_ptr<IDeviceFeature> {
                                    return std::make_shared<T>(wrapper, uid);
                                });
    }

    DeviceFeaturesFactorySingleton factory;
};

// A Lumo Heron with up-to-date firmware on 127.0.0.1.
class Loudspeaker
{
public:
    // dfu is declared after device, so device is constructed first and dfu can attach to its fake.
    // The serial is "A1B2C3" followed by n as two upper-case hex digits, so n = 10 gives
    // "A1B2C30A". The name counts from one, so n = 0 gives "Lumo-Heron-01".
    explicit Loudspeaker(int n)
        : dfu(&device.fake())
    {
        using oca_dfu::DfuFlashSegment;
        dfu.setNotificationDelay(1ms);
        dfu.setPacketRequestDelay(0ms);
        dfu.setSegmentVersion(DfuFlashSegment::Bootloader, 0x08E888C9);
        dfu.setSegmentVersion(DfuFlashSegment::Tuning, 0x0C82988F);
        dfu.setSegmentVersion(DfuFlashSegment::App, 0x12BEC6C0);
        device.fake().addDeviceManager(
            QStringLiteral("A1B2C3%1").arg(n, 2, 16, QLatin1Char('0')).toUpper(),
            QStringLiteral("Studio"),
            OcaModelDescription{QStringLiteral("Velt"), QStringLiteral("Heron"),
                                QStringLiteral("2.4.1")});
        name = QStringLiteral("Lumo-Heron-%1").arg(n + 1, 2, 10, QLatin1Char('0'));
    }

    // Builds the zero-conf id the detector reports, from the fake's address and port, the name and
    // the device's wrapper.
    SomeLowDeviceId id() const
    {
        return SomeLowDeviceId(LowZeroConfDeviceId{device.fake().address(), device.fake().port(),
                                                   name, device.wrapper()});
    }

    // mutable, so that id(), a const method, can reach the device.
    mutable FeatureTestDevice device;
    FakeDfuObject dfu;
    QString name;
};

// The config directory is pointed at a temporary folder before the first call constructs the
// application. The folder and the application are statics, kept until exit.
QCoreApplication& application()
{
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Every loudspeaker listed and passing test.
template <typename Test>
bool all(const DevicesList& list, Test test)
{
    // False unless exactly twenty controllers are listed; otherwise each of them must pass test.
    const QList<DeviceControllerPtr> devices = list.devices();
    if (devices.size() != loudspeakerCount)
        return false;
    return std::all_of(devices.cbegin(), devices.cend(), test);
}

// A loudspeaker counts for ready_s once both its common settings and its settings subcontrollers
// are ready.
bool settingsRead(const DeviceControllerPtr& device)
{
    return device->subcontrollerIsReady(device->commonSettings()) &&
        device->subcontrollerIsReady(device->settings());
}

// A loudspeaker counts for system_s once it is Ready and its mode controller's subcontroller is
// ready.
bool readyInSystem(const DeviceControllerPtr& device)
{
    return device->stateHandler()->state() == StateHandler::IsReady &&
        device->modeController()->subcontrollerIsReady();
}

// Takes every listed loudspeaker into the system once it is ready, and
// counts those that were ever in InitializingError.
class SystemIntake : public QObject
{
public:
    // For each added controller, two handlers watch its state. The first records its uid whenever
    // the state is InitializingError; as a set, a loudspeaker that fails several times counts
    // once. The second takes it into the system through a weak pointer, so a removed controller is
    // not kept alive.
    explicit SystemIntake(DevicesList& list)
    {
        connect(&list, &IDevicesList::deviceAdded, this, [this](const DeviceControllerPtr& added) {
            StateHandler* state = added->stateHandler();
            const DeviceControllerWPtr weak = added;
            const UidType uid = added->uid();
            connect(state, &StateHandler::stateChanged, this, [this, uid, state] {
                if (state->state() == StateHandler::InitializingError)
                    failed.insert(uid);
            });
            // As the system hears of it: later, through the lists.
            const auto takeIn = [weak] {
                const DeviceControllerPtr device = weak.lock();
                if (device && device->stateHandler()->state() == StateHandler::IsReady)
                    device->initialAudioSystemSubcontroller();
            };
            // Queued, so the intake happens on a later pass of the event loop rather than inside
            // the state change. The direct call that follows covers a controller that is already
            // Ready when it is added.
            connect(state, &StateHandler::stateChanged, this, takeIn, Qt::QueuedConnection);
            takeIn();
        });
    }

    QSet<UidType> failed;
};

void BM_TwentyLoudspeakersOnALossyLink(benchmark::State& state)
{
    application();
    // Static, so it is made on the first round and kept for every later one.
    static tessel_test::SilentLogger logger;
    // Percent becomes a fraction: 20 gives 0.2. The seeds start at 4711 for seed 1 and 5711 for
    // seed 2, and loudspeaker i adds i, so seed 2, loudspeaker 3 draws with 5714.
    const double loss = double(state.range(0)) / 100.0;
    const quint32 seedBase = 4711 + 1000 * quint32(state.range(1) - 1);

    for (auto _ : state) {
        RealFeatures features;
        DeviceInfoCollection catalogue;
        DevicesFactory factory;
        factory.setRetryDelay(20ms);
        auto detector = std::make_unique<DeviceDetector>(FakeMdnsTransport::offNetworkBrowser());
        std::vector<std::unique_ptr<Loudspeaker>> speakers;
        for (int i = 0; i < loudspeakerCount; ++i) {
            speakers.push_back(std::make_unique<Loudspeaker>(i));
            // Connecting happens before any loss is set, so only the timed part runs on the lossy
            // link.
            if (!speakers.back()->device.connect()) {
                state.SkipWithError("a loudspeaker did not connect");
                return;
            }
        }
        // The application's own resends and command timeout.
        qunsetenv(oca::RetryContext::retryAttemptsVariable);
        auto list = std::make_unique<DevicesList>(*detector);
        // Made right after the list and before any report, so every deviceAdded is seen.
        SystemIntake intake(*list);

        QElapsedTimer clock;
        clock.start();
        // The clock starts before loss is set and before the reports, so the first wait counts
        // from the detector's report.
        for (int i = 0; i < loudspeakerCount; ++i) {
            speakers.at(std::size_t(i))->device.fake().setLoss(loss, seedBase + quint32(i));
            Q_EMIT detector->connected(speakers.at(std::size_t(i))->id());
        }
        // Both waits run on the same clock, so system_s includes the time up to ready_s.
        const bool ready =
            tessel_test::waitFor([&] { return all(*list, settingsRead); }, timeoutMs);
        const double readySeconds = double(clock.elapsed()) / 1000.0;
        const bool inSystem =
            tessel_test::waitFor([&] { return all(*list, readyInSystem); }, timeoutMs);
        const double systemSeconds = double(clock.elapsed()) / 1000.0;

        // The set-up record is serialised once and handed to every loudspeaker.
        CrossModeFunctionSubcontrollerData::Settings setUp;
        setUp.gain = -4.5;
        setUp.delay = 1.5;
        setUp.input = 1;
        setUp.mode = 1;
        const QJsonValue record = StructIO::ssJsonSave(setUp, true);
        clock.restart();
        int applied = 0;
        for (const DeviceControllerPtr& device : list->devices()) {
            const QFuture<QStringList> errors =
                device->modeController()->bpSubcontroller()->crossModeFunctions()->unpack(record);
            // A loudspeaker counts as applied only when the result is present and holds no error
            // texts. The list is the context, so a late result after the list is gone is not
            // delivered.
            FutureTools::onFinished(errors, list.get(),
                                    [&applied](const std::optional<QStringList>& texts) {
                                        applied += texts && texts->isEmpty() ? 1 : 0;
                                    });
        }
        // Checks that every fake's InputGain object holds -9.
        const auto held = [&] {
            for (const auto& speaker : speakers) {
                if (speaker->device.lumo().value(FakeLumoObjects::InputGain) != -9)
                    return false;
            }
            return true;
        };
        // Done only when every unpack reported no errors and every fake holds the value.
        const bool setUpDone =
            tessel_test::waitFor([&] { return applied == loudspeakerCount && held(); }, timeoutMs);
        const double setUpSeconds = double(clock.elapsed()) / 1000.0;

        // The iteration time is the system wait plus the set-up. ready_s is not added, because it
        // lies within system_s.
        state.SetIterationTime(systemSeconds + setUpSeconds);
        // -1 marks a wait that timed out.
        state.counters["ready_s"] = ready ? readySeconds : -1.0;
        state.counters["system_s"] = inSystem ? systemSeconds : -1.0;
        state.counters["setup_s"] = setUpDone ? setUpSeconds : -1.0;
        // Counts listed controllers, whatever their state.
        state.counters["ready"] = double(list->devices().size());
        const QList<DeviceControllerPtr> devices = list->devices();
        state.counters["in_system"] =
            double(std::count_if(devices.cbegin(), devices.cend(), readyInSystem));
        state.counters["init_errors"] = double(intake.failed.size());

        // The list is built on the detector, so it is destroyed first. Five settles then let the
        // deletions run before the next round.
        list.reset();
        detector.reset();
        speakers.clear();
        tessel_test::settle(5);
    }
}
// Loss levels 0, 5 and 20 percent, with four seeds at 20 percent. Each case runs one iteration,
// timed manually in seconds.
BENCHMARK(BM_TwentyLoudspeakersOnALossyLink)
    ->ArgNames({"loss_percent", "seed"})
    ->Args({0, 1})
    ->Args({5, 1})
    ->Args({20, 1})
    ->Args({20, 2})
    ->Args({20, 3})
    ->Args({20, 4})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

} // namespace
