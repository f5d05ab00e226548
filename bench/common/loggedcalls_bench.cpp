// The logging cost of one tracked loudspeaker call: its head, the copy kept
// for the result, the call line and the result line, written by the
// program's synchronous logger with its line formatter into a sink that
// drops every line.

#include <common/loggedocacalls.h>

#include <futures/readyfuture.h>
#include <lumo-oca/lumodevice.h>

#include <QCoreApplication>

#include <benchmark/benchmark.h>

LOG_MODULE("DF_Voicing")

namespace {

class DroppingSink : public Logging::ISink
{
public:
    void write(const std::vector<unsigned char>&, const Logging::Record&) override {}
};

using VoicingResult = lumo_oca::LumoDevice::Result<lumo_oca::Voicing>;

void BM_TrackedCallLogging(benchmark::State& state)
{
    int argc = 1;
    char name[] = "common_bench";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    Logging::Internal::DefaultLoggerHolder holder;
    holder.logger()->setMode(Logging::Logger::Synchronous);
    holder.logger()->pipeline().sinks().set(std::make_shared<DroppingSink>());
    holder.setReady();

    lumo_oca::LumoDevice device;
    QObject feature;
    const LoggedOcaCalls::Context context{QStringLiteral("2f1c0a9e"), &feature, &device};
    // An answer already there: the result line follows the call line at once.
    const QFuture<VoicingResult> answer =
        QtTools::createReadyFuture(VoicingResult(lumo_oca::Voicing::ZEL));

    for (auto _ : state) {
        benchmark::DoNotOptimize(LoggedOcaCalls::trackedCall(
            tesselLogModule, LOGGED_OCA_CALL_SITE, context, "getVoicing",
            [&answer](lumo_oca::LumoDevice&) { return answer; }));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TrackedCallLogging);

} // namespace
