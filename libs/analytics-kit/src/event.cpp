/*
 * Holds one usage event and turns it into the JSON object the kit stores and sends.
 */
#include <analytics-kit/event.h>

namespace cly {

Event::Event(const std::string& key, int count, double sum, double duration)
    : m_key(key)
    , m_count(count)
    , m_sum(sum)
    , m_duration(duration)
{
}

void Event::addSegmentation(const std::string& key, const std::string& value)
{
    m_segmentation[key] = value;
}

nlohmann::json Event::toJson() const
{
    // The duration goes out under the key "dur".
    nlohmann::json json{{"key", m_key}, {"count", m_count}, {"sum", m_sum}, {"dur", m_duration}};
    if (!m_segmentation.empty())
        json["segmentation"] = m_segmentation;
    return json;
}

} // namespace cly
