// The biquad filter bank read and written whole through the feature, as a
// SoundID profile does: the twenty filters read at once, and a profile's
// flag, twenty filters and the apply written, against the fake loudspeaker
// on 127.0.0.1 answering at once. The lines go through the program's
// synchronous logger into a sink that drops them.

#include <L03-features/DeviceFeatures/biquadssettings.h>

#include <feature_device/featuretestdevice.h>

#include <logging/modulelogger.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Takes every record and keeps nothing, so each logged line still passes through the synchronous
// logger and its pipeline, but nothing is written to a file or console.
class DroppingSink : public Logging::ISink
{
public:
    void write(const std::vector<unsigned char>&, const Logging::Record&) override {}
};

// Waits for the future by running a local event loop until the watcher reports it finished or ten
// seconds pass. A future that is already finished skips the loop. The result is true only for a
// finished, uncancelled future, so the timeout case gives false.
template <typename T>
bool finished(const QFuture<T>& future)
{
    if (!future.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        watcher.setFuture(future);
        loop.exec();
    }
    return future.isFinished() && !future.isCanceled();
}

// The application, its logger and a connected loudspeaker with the feature.
class Bench
{
public:
    Bench()
        : m_app(m_argc, m_argv)
    {
        m_logger.logger()->setMode(Logging::Logger::Synchronous);
        m_logger.logger()->pipeline().sinks().set(std::make_shared<DroppingSink>());
        m_logger.setReady();
        m_connected = m_device.connect();
        m_device.wrapper()->setCommandInterval(std::chrono::milliseconds(0));
        feature =
            std::make_shared<DeviceFeatures::BiquadsSettings>(m_device.wrapper(), m_device.uid());
        FeatureTestDevice::settle();
    }

    // feature is declared before the application and the device, so it would otherwise be
    // destroyed after them. Releasing it here first lets settle() run while both still exist.
    ~Bench()
    {
        feature.reset();
        FeatureTestDevice::settle();
    }

    bool connected() const { return m_connected; }

    std::shared_ptr<DeviceFeatures::BiquadsSettings> feature;

private:
    // These are declared before m_app, so argc and argv are initialised before QCoreApplication,
    // which keeps references to them, is constructed. m_name is a writable array because argv
    // needs char*.
    int m_argc = 1;
    char m_name[24] = "L03_features_bench";
    char* m_argv[2] = {m_name, nullptr};
    QCoreApplication m_app;
    Logging::Internal::DefaultLoggerHolder m_logger;
    FeatureTestDevice m_device;
    bool m_connected = false;
};

// Builds twenty filters with indices 0 to 19. Only the second value varies: it rises from -1.8 by
// 0.01 per index, so filter 19 gets -1.61.
QVector<lumo_oca::BiquadDirect> profile()
{
    QVector<lumo_oca::BiquadDirect> filters;
    for (quint32 index = 0; index < 20; ++index)
        filters.append({index, -1.8f + float(index) * 0.01f, 0.81f, 1.0f, -1.8f, 0.81f});
    return filters;
}

void BM_ReadWholeBank(benchmark::State& state)
{
    Bench bench;
    if (!bench.connected()) {
        state.SkipWithError("the fake loudspeaker did not connect");
        return;
    }
    for (auto _ : state) {
        const auto future = bench.feature->getAllFiltersDirectCoeffs();
        if (!finished(future)) {
            state.SkipWithError("the bank was not read");
            return;
        }
    }
    // Counts twenty filters per iteration, so the reported rate is in filters rather than whole
    // banks.
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_ReadWholeBank)->Unit(benchmark::kMillisecond);

void BM_WriteProfile(benchmark::State& state)
{
    Bench bench;
    if (!bench.connected()) {
        state.SkipWithError("the fake loudspeaker did not connect");
        return;
    }
    const QVector<lumo_oca::BiquadDirect> filters = profile();
    for (auto _ : state) {
        // The three writes go in order: flag, coefficients, apply. && stops at the first one that
        // fails or times out, so the later steps are not sent.
        const bool written = finished(bench.feature->setFilterProfileFlag(
                                 DeviceFeatures::IBiquadsSettings::SoundID)) &&
            finished(bench.feature->setAllFiltersDirectCoeffs(filters)) &&
            finished(bench.feature->applySentCoeffsToDSP(0));
        if (!written) {
            state.SkipWithError("the profile was not written");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * 20);
}
BENCHMARK(BM_WriteProfile)->Unit(benchmark::kMillisecond);

} // namespace
