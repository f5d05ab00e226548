#pragma once

#include <cstdint>

namespace Logging {
namespace Internal {

// Per-thread numbers and names that records carry. Numbers are handed out
// in the order in which threads first ask, starting at 0, never reused.
class ThreadTools
{
public:
    static std::int32_t currentThreadId() noexcept;
    static const char* currentThreadName() noexcept;
    // Stores the pointer, not the text: the caller keeps the text alive.
    static void setCurrentThreadName(const char* name) noexcept;
    static const char*& accessThreadName() noexcept;
};

} // namespace Internal
} // namespace Logging
