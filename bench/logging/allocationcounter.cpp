#include "allocationcounter.h"

#include <cstdlib>
#include <new>

// Without AddressSanitizer (which brings its own malloc) every malloc,
// calloc and realloc of the process is counted, so that allocations made
// by C code and by Qt's containers count too; operator new ends in malloc.
// Under AddressSanitizer only operator new is counted.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_BENCH_COUNT_NEW_ONLY
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_BENCH_COUNT_NEW_ONLY
#endif

namespace {

thread_local std::uint64_t allocations = 0;

} // namespace

#ifdef TESSEL_BENCH_COUNT_NEW_ONLY

namespace {

void* allocate(std::size_t size)
{
    ++allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    ++allocations;
    return std::malloc(size ? size : 1);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

#else

extern "C" {

void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);

void* malloc(std::size_t size)
{
    ++allocations;
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    ++allocations;
    return __libc_calloc(count, size);
}

void* realloc(void* p, std::size_t size)
{
    ++allocations;
    return __libc_realloc(p, size);
}

} // extern "C"

#endif

AllocationCount::AllocationCount() noexcept
    : m_start(allocations)
{
}

std::uint64_t AllocationCount::count() const noexcept
{
    return allocations - m_start;
}

void AllocationCount::report(benchmark::State& state, int recordsPerIteration) const
{
    state.counters["allocs"] = benchmark::Counter(double(count()) / recordsPerIteration,
                                                  benchmark::Counter::kAvgIterations);
}
