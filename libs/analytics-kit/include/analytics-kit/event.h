#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace cly {

// One usage event: a key, how often it happened, a sum and a duration, and
// optional segmentation entries.
class Event
{
public:
    Event(const std::string& key, int count, double sum = 0.0, double duration = 0.0);

    // A later entry under the same key replaces the earlier one.
    void addSegmentation(const std::string& key, const std::string& value);

    const std::string& key() const noexcept { return m_key; }
    int count() const noexcept { return m_count; }
    double sum() const noexcept { return m_sum; }
    double duration() const noexcept { return m_duration; }
    const std::map<std::string, std::string>& segmentation() const noexcept
    {
        return m_segmentation;
    }

    // The event as the kit sends it; "segmentation" only when entries exist.
    nlohmann::json toJson() const;

private:
    std::string m_key;
    int m_count;
    double m_sum;
    double m_duration;
    std::map<std::string, std::string> m_segmentation;
};

} // namespace cly
