/*
 * Replaces the process's malloc, calloc, realloc and every form of operator new with versions that
 * add one to a single relaxed atomic counter and then forward to glibc's __libc_* entry points, so
 * count() reports how many allocation calls have been made so far. A benchmark reads count()
 * before and after its loop and subtracts. free and every operator delete forward without
 * counting, so the counter only grows and counts calls, not bytes. When the address sanitizer is
 * detected at compile time, no replacement is compiled, the counter stays at zero and enabled()
 * returns false.
 */
#include "allocationcounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSEL_NO_ALLOCATION_COUNTER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TESSEL_NO_ALLOCATION_COUNTER
#endif

namespace {

// Relaxed ordering is enough here, because only the running total is ever read and no other memory
// is published through it.
std::atomic<std::uint64_t> allocations{0};

} // namespace

namespace allocation_counter {

bool enabled()
{
#ifdef TESSEL_NO_ALLOCATION_COUNTER
    return false;
#else
    return true;
#endif
}

std::uint64_t count()
{
    return allocations.load(std::memory_order_relaxed);
}

} // namespace allocation_counter

#ifndef TESSEL_NO_ALLOCATION_COUNTER

// glibc's own allocator under the names every library calls.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);

void* malloc(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}

void* realloc(void* pointer, std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

void free(void* pointer)
{
    __libc_free(pointer);
}
}

// operator new is counted once, here, not again by the malloc above.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-size request is turned into one byte, so that each new expression still gets a
    // distinct non-null pointer; a null result becomes std::bad_alloc.
    if (void* pointer = __libc_malloc(size ? size : 1))
        return pointer;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    // The array form goes through the scalar one, so it is counted exactly once.
    return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // The nothrow form counts the call even when the allocation fails and null is returned.
    return __libc_malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}

void operator delete(void* pointer) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void* pointer) noexcept
{
    __libc_free(pointer);
}

void operator delete(void* pointer, std::size_t) noexcept
{
    // The size argument is ignored, because glibc's free does not need it.
    __libc_free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}

#endif
