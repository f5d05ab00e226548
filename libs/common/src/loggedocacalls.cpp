#include <common/loggedocacalls.h>

#include <atomic>

LOG_MODULE("LoggedOcaCalls")

namespace LoggedOcaCalls {

CallId getNextCallId()
{
    static std::atomic<CallId> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace LoggedOcaCalls
