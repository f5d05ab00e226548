#include <oca/retrycontext.h>

#include <QtGlobal>

#include <cerrno>
#include <cstdlib>
#include <limits>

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

} // namespace

int RetryContext::numberOfRetryAttempts() const
{
    if (retryAttempts)
        return *retryAttempts;
    const std::optional<std::string> variable = environment::getVariable(retryAttemptsVariable);
    if (!variable || variable->empty())
        return defaultRetryAttempts;
    return leadingInt(*variable).value_or(defaultRetryAttempts);
}

} // namespace oca
