#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

// Counts the calling thread's heap allocations (malloc, or operator new
// under AddressSanitizer) from its construction on; report() adds them as
// the "allocs" counter, per record over all threads, an iteration writing
// recordsPerIteration records.
class AllocationCount
{
public:
    AllocationCount() noexcept;

    std::uint64_t count() const noexcept;
    void report(benchmark::State& state, int recordsPerIteration = 1) const;

private:
    std::uint64_t m_start;
};
