#pragma once

#include <logging/record.h>

#include <vector>

namespace Logging {

class IFormatter
{
public:
    virtual ~IFormatter() = default;
    // The record as one log line, without a line end.
    virtual std::vector<unsigned char> format(const Record& record) const = 0;
    // The same line, written over line so that its storage is reused.
    virtual void formatInto(const Record& record, std::vector<unsigned char>& line) const;
};

namespace Formatters {

// The program's log line:
// "[    s.mmm] T#n  (thread) [Severity] [Module               ] [::function:line]  message"
// followed by " (file)" for records that request a throw or an abort.
class Default : public IFormatter
{
public:
    Default();
    ~Default() override;

    std::vector<unsigned char> format(const Record& record) const override;
    void formatInto(const Record& record, std::vector<unsigned char>& line) const override;
};

} // namespace Formatters
} // namespace Logging
