#pragma once

#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace Logging {
namespace Internal {

// The ordered list behind the filter, converter and sink chains: items stay
// in the order in which they were added, duplicates allowed.
template <typename Item, typename Derived>
class IChain
{
public:
    using ItemPtr = std::shared_ptr<Item>;

    IChain() = default;
    IChain(std::initializer_list<ItemPtr> items)
        : m_items(items)
    {
    }
    virtual ~IChain() = default;

    // Releases the items from the last to the first.
    virtual void clear()
    {
        while (!m_items.empty())
            m_items.pop_back();
    }

    void add(ItemPtr item) { m_items.push_back(std::move(item)); }

    void set(ItemPtr item)
    {
        clear();
        add(std::move(item));
    }

    const std::vector<ItemPtr>& items() const noexcept { return m_items; }
    bool isEmpty() const noexcept { return m_items.empty(); }

protected:
    std::vector<ItemPtr> m_items;
};

} // namespace Internal
} // namespace Logging
