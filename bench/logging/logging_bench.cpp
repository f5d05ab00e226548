// Records per second through the synchronous logger with autoflush, the
// program's configuration, to a plain file sink and to the rotating sink.

#include <logging/filerotated.h>
#include <logging/logger.h>

#include <QString>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void configure(Logging::Logger& logger, std::shared_ptr<Logging::ISink> sink)
{
    logger.setMode(Logging::Logger::Synchronous);
    logger.setAutoflush(true);
    logger.pipeline().sinks().set(std::move(sink));
}

void writeRecords(benchmark::State& state, Logging::Logger& logger)
{
    const QString device = QStringLiteral("2f1c0a9e");
    std::uint32_t callId = 0;
    for (auto _ : state) {
        Logging::Record record = Logging::Record::create(Logging::Debug, __LINE__, __FILE__,
                                                         "logging_bench.cpp", __func__)
            << "[OCA call] Device-ID: " << device << "; Call-ID: " << ++callId
            << "; getSignalDelay() call";
        record.setModuleName("DF_Delay");
        logger.addRecord(std::move(record));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_SynchronousFileSinkAutoflush(benchmark::State& state)
{
    QTemporaryDir dir;
    Logging::Logger logger;
    const std::string path = dir.filePath(QStringLiteral("bench.log")).toStdString();
    configure(logger, std::make_shared<Logging::Sinks::File>(path.c_str(), false));
    writeRecords(state, logger);
}
BENCHMARK(BM_SynchronousFileSinkAutoflush);

void BM_SynchronousRotatingSinkAutoflush(benchmark::State& state)
{
    QTemporaryDir dir;
    Logging::Logger logger;
    const std::string path = dir.filePath(QStringLiteral("Tessel.log")).toStdString();
    // The program's limits, with a smaller size so that rotations happen
    // during the run.
    configure(logger,
              std::make_shared<Logging::Sinks::FileRotated>(
                  path, false, static_cast<unsigned long>(state.range(0)), 30ul, 3ul));
    writeRecords(state, logger);
}
BENCHMARK(BM_SynchronousRotatingSinkAutoflush)->Arg(1048576)->Arg(65536);

} // namespace
