#pragma once

#include <logging/filters.h>
#include <logging/ichain.h>
#include <logging/record.h>

#include <vector>

namespace Logging {

// Rewrites a formatted line; its own filter chain decides for which records.
class IConverter
{
public:
    IConverter() = default;
    virtual ~IConverter() = default;
    IConverter(const IConverter&) = delete;
    IConverter& operator=(const IConverter&) = delete;

    std::vector<unsigned char> convert(const std::vector<unsigned char>& data,
                                       const Record& record) const;
    // False when convert() would hand this record's line back unchanged,
    // so that the caller can keep the line instead of taking a copy.
    virtual bool mayChange(const Record& record) const;

    Filters::Chain& filters() noexcept { return m_filters; }
    const Filters::Chain& filters() const noexcept { return m_filters; }

protected:
    virtual std::vector<unsigned char> convertImpl(const std::vector<unsigned char>& data,
                                                   const Record& record) const = 0;

private:
    Filters::Chain m_filters;
};

namespace Converters {

// Applies its converters in the order they were added.
class Chain : public IConverter, public Internal::IChain<IConverter, Chain>
{
public:
    Chain() = default;
    Chain(std::initializer_list<std::shared_ptr<IConverter>> converters)
        : Internal::IChain<IConverter, Chain>(converters)
    {
    }

    bool mayChange(const Record& record) const override;

protected:
    std::vector<unsigned char> convertImpl(const std::vector<unsigned char>& data,
                                           const Record& record) const override;
};

// Puts "  !!!  " in front of the line.
class Attention : public IConverter
{
protected:
    std::vector<unsigned char> convertImpl(const std::vector<unsigned char>& data,
                                           const Record& record) const override;
};

} // namespace Converters
} // namespace Logging
