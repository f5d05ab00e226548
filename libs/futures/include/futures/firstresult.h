#pragma once

#include <QFuture>

#include <optional>

namespace QtTools {
namespace FutureResultInternal {

// The outcome of a finished future: its first result, or nothing when it was
// canceled. A future may also finish uncanceled without any result; Qt
// crashes when result 0 of such a future is read, so it yields nothing too.
template <typename T>
std::optional<T> firstResult(const QFuture<T>& future)
{
    if (future.isCanceled() || !future.isResultReadyAt(0))
        return std::nullopt;
    return future.resultAt(0);
}

} // namespace FutureResultInternal
} // namespace QtTools
