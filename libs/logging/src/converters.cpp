/*
 * Runs per-converter filters and chains converters that rewrite a finished log line. A converter
 * whose filters reject a record hands the line back unchanged. A chain passes each item's output
 * to the next item.
 */
#include <logging/converters.h>

#include <algorithm>

namespace Logging {

std::vector<unsigned char> IConverter::convert(const std::vector<unsigned char>& data,
                                               const Record& record) const
{
    if (m_filters.canPass(record).rejects())
        return data;
    return convertImpl(data, record);
}

bool IConverter::mayChange(const Record& record) const
{
    return !m_filters.canPass(record).rejects();
}

namespace Converters {

bool Chain::mayChange(const Record& record) const
{
    // The chain's own filters come first: when they reject the record, no item is asked.
    if (!IConverter::mayChange(record))
        return false;
    for (const auto& converter : m_items) {
        if (converter->mayChange(record))
            return true;
    }
    return false;
}

std::vector<unsigned char> Chain::convertImpl(const std::vector<unsigned char>& data,
                                              const Record& record) const
{
    if (m_items.empty())
        return data;
    // Each item applies its own filters, so an item that rejects the record passes the line on as
    // it received it.
    std::vector<unsigned char> line = m_items.front()->convert(data, record);
    for (auto it = m_items.begin() + 1; it != m_items.end(); ++it)
        line = (*it)->convert(line, record);
    return line;
}

std::vector<unsigned char> Attention::convertImpl(const std::vector<unsigned char>& data,
                                                  const Record&) const
{
    static constexpr unsigned char Marker[] = {' ', ' ', '!', '!', '!', ' ', ' '};
    // Sized at once and filled in place: after reserve(), inserts make gcc
    // warn of an overflow that cannot happen.
    std::vector<unsigned char> line(sizeof Marker + data.size());
    // E.g. the line "abc" becomes the seven marker bytes followed by "abc", ten bytes in all.
    const auto afterMarker = std::copy(std::begin(Marker), std::end(Marker), line.begin());
    std::copy(data.begin(), data.end(), afterMarker);
    return line;
}

} // namespace Converters
} // namespace Logging
