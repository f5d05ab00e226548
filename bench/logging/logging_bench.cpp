// Records per second through the synchronous logger with autoflush, the
// program's configuration, to a plain file sink and to the rotating sink,
// also behind the rate limit, and through the asynchronous logger to the
// plain file sink; heap allocations per record (the "allocs" counter).

#include "allocationcounter.h"
#include "benchline.h"

#include <logging/filerotated.h>
#include <logging/formatter.h>
#include <logging/logger.h>
#include <logging/ratelimiter.h>

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

struct Bench
{
    QTemporaryDir dir;
    Logging::Logger logger;
    std::string filler;
};

// Set up by the first thread, used by all threads of a run.
std::unique_ptr<Bench> bench;

void configure(std::shared_ptr<Logging::ISink> sink,
               Logging::Logger::LoggerMode mode = Logging::Logger::Synchronous)
{
    bench->logger.setMode(mode);
    bench->logger.setAutoflush(mode == Logging::Logger::Synchronous);
    // The program marks warnings and worse; the benchmark's Debug lines
    // pass unmarked, as most lines do.
    auto attention = std::make_shared<Logging::Converters::Attention>();
    attention->filters().add(std::make_shared<Logging::Filters::Severity>(
        Logging::Warn, 1, Logging::IFilter::UseResult));
    bench->logger.pipeline().converters().set(std::move(attention));
    bench->logger.pipeline().sinks().set(std::move(sink));
}

Logging::Record makeRecord(const QString& device, std::uint32_t callId, const std::string& filler)
{
    Logging::Record record = Logging::Record::create(Logging::Debug, benchline::Line, __FILE__,
                                                     "logging_bench.cpp", benchline::Function)
        << "[OCA call] Device-ID: " << device << "; Call-ID: " << callId
        << "; getSignalDelay() call" << filler.c_str();
    record.setModuleName(benchline::Module);
    return record;
}

// Filler that makes the record's line exactly length bytes (at least the
// line without filler).
std::string fillerFor(std::size_t length)
{
    Logging::Record record = makeRecord(benchline::deviceId(), benchline::LongestCallId, {});
    record.setLoggerStartTime(record.creationTime());
    const std::size_t bare = Logging::Formatters::Default().format(record).size();
    return std::string(length > bare ? length - bare : 0, '.');
}

// The program's call line from every thread, each numbering its own calls.
template <typename SetUp>
void writeRecords(benchmark::State& state, SetUp setUp)
{
    const QString device = benchline::deviceId();
    std::uint32_t callId = 0;
    benchline::run(
        state, setUp, [&] { bench->logger.addRecord(makeRecord(device, ++callId, bench->filler)); },
        [] { bench.reset(); });
}

void BM_FileSink(benchmark::State& state)
{
    writeRecords(state, [&] {
        bench = std::make_unique<Bench>();
        bench->filler = fillerFor(std::size_t(state.range(0)));
        const std::string path = bench->dir.filePath(QStringLiteral("bench.log")).toStdString();
        configure(std::make_shared<Logging::Sinks::File>(path.c_str(), false));
    });
}
BENCHMARK(BM_FileSink)->Apply(benchline::lineLengths);

// Every record is of one kind: with an allowance that no run reaches the
// limiter's own cost shows, with the program's nearly all are left out.
void BM_FileSinkRateLimited(benchmark::State& state)
{
    writeRecords(state, [&] {
        bench = std::make_unique<Bench>();
        bench->filler = fillerFor(benchline::TypicalLength);
        const std::string path = bench->dir.filePath(QStringLiteral("bench.log")).toStdString();
        configure(std::make_shared<Logging::Sinks::File>(path.c_str(), false));
        bench->logger.pipeline().rateLimiter() =
            std::make_shared<Logging::RateLimiter>(std::uint32_t(state.range(0)));
    });
}
BENCHMARK(BM_FileSinkRateLimited)
    ->ArgName("allowance")
    ->Arg(4294967295)
    ->Arg(20)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

void BM_RotatingSink(benchmark::State& state)
{
    writeRecords(state, [&] {
        bench = std::make_unique<Bench>();
        bench->filler = fillerFor(benchline::TypicalLength);
        const std::string path = bench->dir.filePath(QStringLiteral("Tessel.log")).toStdString();
        // The program's limits; the smaller size makes rotations happen
        // during the run.
        configure(std::make_shared<Logging::Sinks::FileRotated>(
            path, false, static_cast<unsigned long>(state.range(0)), 30ul, 3ul));
    });
}
// The worker thread writes the records; each batch ends in a flush, so a
// batch's time covers its writing, not only its queueing.
constexpr int AsyncBatch = 1000;

void BM_AsyncFileSink(benchmark::State& state)
{
    const QString device = benchline::deviceId();
    std::uint32_t callId = 0;
    benchline::run(
        state,
        [&] {
            bench = std::make_unique<Bench>();
            bench->filler = fillerFor(benchline::TypicalLength);
            const std::string path = bench->dir.filePath(QStringLiteral("bench.log")).toStdString();
            configure(std::make_shared<Logging::Sinks::File>(path.c_str(), false),
                      Logging::Logger::LoggerMode(state.range(0)));
        },
        [&] {
            for (int i = 0; i < AsyncBatch; ++i)
                bench->logger.addRecord(makeRecord(device, ++callId, bench->filler));
            bench->logger.flush();
        },
        [] { bench.reset(); }, AsyncBatch);
}
BENCHMARK(BM_AsyncFileSink)
    ->ArgName("mode")
    ->Arg(Logging::Logger::Asynchronous)
    ->Arg(Logging::Logger::AsynchronousSort)
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime();

BENCHMARK(BM_RotatingSink)->ArgName("maxSize")->Arg(1048576)->Arg(65536)->UseRealTime();

} // namespace
