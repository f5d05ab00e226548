#pragma once

#include <oca/requesterror.h>

#include <futures/promise.h>

namespace oca {

// The producing side of a QFuture<Response<T, E>>, for code that builds a
// call's result by hand. Started on construction; a promise abandoned
// unfinished leaves its future canceled.
template <typename T, typename E>
using ResponsePromise = QtTools::Promise<Response<T, E>>;

} // namespace oca
