#pragma once

#include <oca/unreliabletransportsession.h>

#include <optional>
#include <string>

namespace oca {

namespace environment {

// The value of the environment variable when it is set (an empty value
// included), else nothing.
std::optional<std::string> getVariable(const std::string& name);

} // namespace environment

// The resend settings of one typed call. A call made without a context is
// sent once, Independent.
struct RetryContext
{
    static constexpr int defaultRetryAttempts = 7;
    // The largest count taken from the environment.
    static constexpr int maxRetryAttempts = 100;
    static constexpr const char* retryAttemptsVariable = "LUMO_DEFAULT_RETRY_ATTEMPTS";

    UnreliableTransportSession::RetryPolicy retryPolicy = UnreliableTransportSession::Independent;
    // Empty: the default count.
    std::optional<int> retryAttempts;

    // Resends after the first send: retryAttempts when set; else the decimal
    // number at the start of LUMO_DEFAULT_RETRY_ATTEMPTS (read anew on every
    // call, leading blanks and a sign allowed, the rest ignored); else, or
    // when that is empty, not a number or out of int's range, 7. A count
    // from the environment below 0 or above 100 gives 7 and a warning. An
    // explicit negative count resends until the command is answered.
    int numberOfRetryAttempts() const;
};

} // namespace oca
