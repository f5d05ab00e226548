#pragma once

#include <cstdint>

// Counts the heap allocations of the whole process: every operator new and
// every malloc, calloc or realloc, so Qt's containers (which allocate with
// malloc) are counted as well as objects. Not available under the address
// sanitizer, which owns the allocator; enabled() then says so.
namespace allocation_counter {

bool enabled();
std::uint64_t count();

} // namespace allocation_counter
