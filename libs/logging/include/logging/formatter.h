#pragma once

#include <logging/record.h>

#include <vector>

namespace Logging {

class IFormatter
{
public:
    virtual ~IFormatter() = default;
    // The record as one log line, without a line end.
    virtual std::vector<unsigned char> format(const Record &record) const = 0;
};

namespace Formatters {

// The program's log line:
// "[    s.mmm] T#n  (thread) [Severity] [Module               ] [::function:line]  message"
// followed by " (file)" for records that request a throw or an abort.
// Not reentrant: the logger never formats two records at once.
class Default : public IFormatter
{
public:
    Default();
    ~Default() override;

    std::vector<unsigned char> format(const Record &record) const override;

private:
    // Overflow storage for lines longer than the local buffer; its capacity
    // only grows, so long lines stop allocating once seen.
    mutable std::vector<char> m_overflow;
};

} // namespace Formatters
} // namespace Logging
