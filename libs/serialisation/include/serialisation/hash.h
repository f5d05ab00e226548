#pragma once

#include <cstddef>

namespace StructIO {

// The 32-bit integrity hash of the binary form, returned in the low bits of a
// size_t. Stored data carries hashes made by exactly this function, including
// its unusual treatment of the bytes after the last whole 4-byte group: they
// are never mixed in; the first one or two bytes of the input are mixed in a
// second time instead. Do not "fix" it.
std::size_t ssHashRaw(const void* data, std::size_t count) noexcept;

} // namespace StructIO
