// Saving and loading a snapshot-sized record, protected as the application
// stores it, in both forms.

#include "snapshotrecords.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

using namespace StructIOBench;

namespace {

void jsonSave(benchmark::State& state)
{
    // The snapshot is built once, so only the save itself is timed.
    const Snapshot snapshot = makeSnapshot();
    for (auto _ : state)
        benchmark::DoNotOptimize(StructIO::ssJsonSave(snapshot, true));
}
BENCHMARK(jsonSave);

void jsonLoad(benchmark::State& state)
{
    // Each iteration loads into a fresh Snapshot, so nothing left over from an earlier load can
    // shorten the work.
    const QJsonValue stored = StructIO::ssJsonSave(makeSnapshot(), true);
    for (auto _ : state) {
        Snapshot snapshot;
        StructIO::ssJsonLoad(stored, snapshot, true);
        benchmark::DoNotOptimize(snapshot);
    }
}
BENCHMARK(jsonLoad);

// Including the text, as settings files hold it.
void jsonLoadFromText(benchmark::State& state)
{
    // The text is produced once; each iteration parses it and then loads, and the byte rate is
    // taken over the text size.
    const QByteArray text =
        QJsonDocument(StructIO::ssJsonSave(makeSnapshot(), true).toObject()).toJson();
    for (auto _ : state) {
        Snapshot snapshot;
        StructIO::ssJsonLoad(QJsonDocument::fromJson(text).object(), snapshot, true);
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(jsonLoadFromText);

void binarySave(benchmark::State& state)
{
    const Snapshot snapshot = makeSnapshot();
    std::size_t size = 0;
    for (auto _ : state) {
        const StructIO::Buffer saved = StructIO::ssSave(snapshot, true);
        // Every save of the same snapshot is taken to have the same size, so the last size stands
        // for all iterations.
        size = saved.size();
        benchmark::DoNotOptimize(saved.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(size));
}
BENCHMARK(binarySave);

void binaryLoad(benchmark::State& state)
{
    const StructIO::Buffer stored = StructIO::ssSave(makeSnapshot(), true);
    for (auto _ : state) {
        // A new reader per iteration starts each load at the beginning of the stored buffer.
        StructIO::BufferReader reader(stored);
        Snapshot snapshot;
        StructIO::ssLoad(reader, snapshot, true);
        benchmark::DoNotOptimize(snapshot);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(stored.size()));
}
BENCHMARK(binaryLoad);

} // namespace
