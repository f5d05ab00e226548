#pragma once

// The three failures a load can report. Callers catch std::exception (or the
// two standard types below) and keep their previous state.

namespace StructIO {
namespace Internal {

// std::runtime_error "Integrity check failed!": a hash mismatch or a stored
// value of a type the reader does not accept.
[[noreturn]] void throwIntegrity();

// std::out_of_range "Out of range": a read past the end of a reader's window
// or a number outside the range of its target.
[[noreturn]] void throwOutOfRange();

// std::runtime_error "Can't load! Buffer is too large!": a byte string longer
// than a QByteArray can hold.
[[noreturn]] void throwTooLarge();

} // namespace Internal
} // namespace StructIO
