// Device controllers of a whole system over fakes that answer at once:
// built and initialised, the mode controllers' subcontrollers started, and
// a gain written from each mode controller down to its feature. The lines
// go through the program's synchronous logger into a sink that drops them.

#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>

#include <fake_features/fakefeatures.h>

#include <logging/modulelogger.h>

#include <QCoreApplication>
#include <QEvent>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using fake_features::FakeFeatureSet;

// Accepts every record and keeps nothing, so logging costs the synchronous pipeline but produces
// no output.
class DroppingSink : public Logging::ISink
{
public:
    void write(const std::vector<unsigned char>&, const Logging::Record&) override {}
};

// The application and its logger, for the whole run.
class Environment
{
public:
    // A function-local static, built on the first call from either benchmark and kept until exit,
    // because a process can hold only one QCoreApplication.
    static Environment& instance()
    {
        static Environment environment;
        return environment;
    }

private:
    Environment()
        : m_app(m_argc, m_argv)
    {
        m_logger.logger()->setMode(Logging::Logger::Synchronous);
        m_logger.logger()->pipeline().sinks().set(std::make_shared<DroppingSink>());
        m_logger.setReady();
    }

    // Declared before m_app, so argc and argv exist before QCoreApplication, which keeps
    // references to them, is constructed.
    int m_argc = 1;
    char m_name[32] = "L05_device_controller_bench";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app;
    Logging::Internal::DefaultLoggerHolder m_logger;
};

// Runs pending events, then the deferred deletions that processEvents leaves behind outside an
// event loop, so objects released with deleteLater are gone before the next step.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// One loudspeaker: its fakes, reporting Advance mode, and its controller.
struct Loudspeaker
{
    // The fakes answer the profile flag query with Advance and the voicing query with Ext at once,
    // so initialisation never waits for replies.
    Loudspeaker()
    {
        features.biquadsSettings
            ->reply<DeviceFeatures::IBiquadsSettings::ProfileFlag>(
                QStringLiteral("getFilterProfileFlag"))
            .answerNow(DeviceFeatures::IBiquadsSettings::Advance);
        features.voicing->reply<DeviceFeatures::IVoicing::Option>(QStringLiteral("getVoicing"))
            .answerNow(DeviceFeatures::IVoicing::Ext);
        info.canonicalName = QStringLiteral("bench");
    }

    // Creates the controller and starts the mode subcontroller straight away, without the settle
    // between the two steps that BM_BuildAndInitialise keeps.
    void build()
    {
        controller = std::make_shared<DeviceController>(info, features.pool);
        controller->initialAudioSystemSubcontroller();
    }

    bool ready() const
    {
        return controller->stateHandler()->state() == StateHandler::IsReady &&
            controller->modeController()->subcontrollerIsReady();
    }

    FakeFeatureSet features;
    DeviceControllerInfo info;
    std::shared_ptr<DeviceController> controller;
};

// Checks readiness before each settle, for up to 100 passes. If a controller is still not ready
// after the hundredth settle, the result is false.
bool allReady(const std::vector<std::unique_ptr<Loudspeaker>>& system)
{
    for (int pass = 0; pass < 100; ++pass) {
        bool ready = true;
        for (const auto& loudspeaker : system)
            ready = ready && loudspeaker->ready();
        if (ready)
            return true;
        settle();
    }
    return false;
}

// Makes only the fakes; each controller stays null until it is built.
std::vector<std::unique_ptr<Loudspeaker>> makeSystem(int size)
{
    std::vector<std::unique_ptr<Loudspeaker>> system;
    for (int i = 0; i < size; ++i)
        system.push_back(std::make_unique<Loudspeaker>());
    return system;
}

void BM_BuildAndInitialise(benchmark::State& state)
{
    Environment::instance();
    const int size = int(state.range(0));
    for (auto _ : state) {
        // Making the fakes stays out of the timing. Constructing the controllers, the settle,
        // initialising and the wait for readiness are timed.
        state.PauseTiming();
        std::vector<std::unique_ptr<Loudspeaker>> system = makeSystem(size);
        state.ResumeTiming();

        for (const auto& loudspeaker : system) {
            // The settings first, as the device list builds them; the system
            // starts the modes once they are ready.
            loudspeaker->controller =
                std::make_shared<DeviceController>(loudspeaker->info, loudspeaker->features.pool);
        }
        settle();
        for (const auto& loudspeaker : system)
            loudspeaker->controller->initialAudioSystemSubcontroller();
        if (!allReady(system)) {
            state.SkipWithError("a device controller did not get ready");
            return;
        }

        // Teardown is untimed. The settle runs the deferred deletions so they do not fall into the
        // next round's timing.
        state.PauseTiming();
        system.clear();
        settle();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_BuildAndInitialise)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_GainWrite(benchmark::State& state)
{
    Environment::instance();
    const int size = int(state.range(0));
    // The system is built and brought to readiness once, so the loop times only the gain writes
    // and the settle after them.
    std::vector<std::unique_ptr<Loudspeaker>> system = makeSystem(size);
    for (const auto& loudspeaker : system)
        loudspeaker->build();
    if (!allReady(system)) {
        state.SkipWithError("a device controller did not get ready");
        return;
    }

    double gain = -10.0;
    for (auto _ : state) {
        // Alternates between 2.5 and -10, starting with 2.5, so every write changes the value the
        // controllers hold.
        gain = gain < 0.0 ? 2.5 : -10.0;
        for (const auto& loudspeaker : system) {
            const QFuture<bool> written = loudspeaker->controller->modeController()->setGain(gain);
            // The fakes answer at once, so each write must already be finished and true when
            // setGain returns. Anything else ends the benchmark with an error.
            if (!written.isFinished() || written.isCanceled() || !written.result()) {
                state.SkipWithError("the gain was not written");
                return;
            }
        }
        settle();
        state.PauseTiming();
        // The fakes' logs are cleared outside the timing so they do not grow across iterations.
        for (const auto& loudspeaker : system)
            loudspeaker->features.log->clear();
        state.ResumeTiming();
    }
    // Only the first loudspeaker is checked against the last gain written.
    if (system.front()->controller->modeController()->gain() != QVariant(gain))
        state.SkipWithError("the written gain was not kept");
    state.SetItemsProcessed(state.iterations() * size);
}
BENCHMARK(BM_GainWrite)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);

} // namespace
