#include <oca/retrycontext.h>

#include <oca/ocaserverlogging.h>

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace oca {

namespace environment {

std::optional<std::string> getVariable(const std::string& name)
{
    if (!qEnvironmentVariableIsSet(name.c_str()))
        return std::nullopt;
    return qgetenv(name.c_str()).toStdString();
}

} // namespace environment

namespace {

// Reads a leading decimal int the way std::stoi does, without throwing.
std::optional<int> leadingInt(const std::string& text)
{
    const char* const begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin || errno == ERANGE || value < std::numeric_limits<int>::min() ||
        value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

// A count read from the environment that would resend without end, or
// flood the link, gives way to the default. The warning comes once per
// value, as the variable is read on every call.
int sensibleCount(int count)
{
    if (count >= 0 && count <= RetryContext::maxRetryAttempts)
        return count;
    static std::mutex mutex;
    static std::optional<int> warned;
    const std::lock_guard<std::mutex> lock(mutex);
    if (warned != count) {
        warned = count;
        qCWarning(OCAServer, "%s is %d, outside 0 to %d: %d retry attempts are used instead",
                  RetryContext::retryAttemptsVariable, count, RetryContext::maxRetryAttempts,
                  RetryContext::defaultRetryAttempts);
    }
    return RetryContext::defaultRetryAttempts;
}

} // namespace

int RetryContext::numberOfRetryAttempts() const
{
    if (retryAttempts)
        return *retryAttempts;
    const std::optional<std::string> variable = environment::getVariable(retryAttemptsVariable);
    if (!variable || variable->empty())
        return defaultRetryAttempts;
    return sensibleCount(leadingInt(*variable).value_or(defaultRetryAttempts));
}

} // namespace oca
