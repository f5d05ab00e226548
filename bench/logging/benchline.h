#pragma once

#include "allocationcounter.h"

#include <QString>

#include <benchmark/benchmark.h>

#include <cstdint>

// The log statement that every benchmark writes: an OCA call line of the
// program, with the same header fields on every side.
namespace benchline {

constexpr const char* Module = "DF_Delay";
constexpr const char* Function = "writeRecords";
constexpr int Line = 57;
// 0: the statement's line as it stands (about 140 bytes).
constexpr int TypicalLength = 0;
// The largest call number a run reaches, for lines that must not outgrow
// their length.
constexpr std::uint32_t LongestCallId = 9999999;

inline QString deviceId()
{
    return QStringLiteral("2f1c0a9e");
}

// One run: the first thread sets up, every thread calls write() once per
// iteration, and the first thread clears up after. Reports the heap
// allocations per record and the records per second, for write() writing
// recordsPerWrite records.
template <typename SetUp, typename Write, typename TearDown>
void run(benchmark::State& state, SetUp setUp, Write write, TearDown tearDown,
         int recordsPerWrite = 1)
{
    if (state.thread_index() == 0)
        setUp();
    AllocationCount allocations;
    for (auto _ : state)
        write();
    allocations.report(state, recordsPerWrite);
    state.SetItemsProcessed(state.iterations() * recordsPerWrite);
    if (state.thread_index() == 0)
        tearDown();
}

// The line lengths of the plain file sink runs, on one thread and on four.
inline void lineLengths(benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName("line")
        ->Arg(TypicalLength)
        ->Arg(200)
        ->Arg(1000)
        ->Threads(1)
        ->Threads(4)
        ->UseRealTime();
}

} // namespace benchline
