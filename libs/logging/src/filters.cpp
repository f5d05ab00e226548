/*
 * Filters decide whether a record passes, and each answer can be pass, reject or undecided.
 * IFilter::canPass runs a subclass's canPassImpl, then applies the filter's mode bits: which
 * decided answers it keeps, and what an undecided answer turns into. Chains override canPass to
 * combine their filters. Chain returns the first decided answer, while Chain_OR, Chain_AND and
 * Chain_NOR combine passes and rejects, with the default decision when the chain is empty. Leaf
 * filters compare the module name or the severity, call a function, or return a fixed decision.
 */
#include <logging/filters.h>

namespace Logging {

using Internal::optional_bool;

optional_bool IFilter::canPass(const Record& record) const
{
    const optional_bool answer = canPassImpl(record);
    const std::uint32_t flags = m_mode;
    if (answer.has_value()) {
        // The undecided bits are masked off, so only the kind of mode is switched on. An answer
        // dropped by AcceptOnly or RejectOnly is returned as undecided here and never reaches the
        // IfUndecided bits below.
        switch (flags & ~std::uint32_t(AcceptIfUndecided | RejectIfUndecided)) {
        case UseResult:
            return answer;
        case AcceptOnly:
            return answer.passes() ? answer : optional_bool();
        case RejectOnly:
            return answer.rejects() ? answer : optional_bool();
        default:
            return {};
        }
    }
    // This is reached only when canPassImpl was undecided. If both bits are set, accepting wins.
    if (flags & AcceptIfUndecided)
        return true;
    if (flags & RejectIfUndecided)
        return false;
    return {};
}

// The base answer is undecided, so a plain IFilter is decided only by its IfUndecided bits.
optional_bool IFilter::canPassImpl(const Record&) const
{
    return {};
}

namespace Filters {

Chain::Chain(std::initializer_list<std::shared_ptr<IFilter>> filters)
    : Internal::IChain<IFilter, Chain>(filters)
{
}

optional_bool Chain::canPass(const Record& record) const
{
    // The first decided answer wins, so the order of the filters matters.
    for (const auto& filter : m_items) {
        const optional_bool answer = filter->canPass(record);
        if (answer.has_value())
            return answer;
    }
    // The default is used when every filter was undecided or the chain is empty.
    return m_defaultDecision;
}

void Chain::clear()
{
    Internal::IChain<IFilter, Chain>::clear();
    // After clearing, an empty chain passes everything.
    m_defaultDecision = true;
}

optional_bool Chain_OR::canPass(const Record& record) const
{
    if (m_items.empty())
        return m_defaultDecision;
    for (const auto& filter : m_items) {
        // Only an explicit pass counts, so a chain whose filters are all undecided returns false.
        if (filter->canPass(record).passes())
            return true;
    }
    return false;
}

optional_bool Chain_AND::canPass(const Record& record) const
{
    if (m_items.empty())
        return m_defaultDecision;
    for (const auto& filter : m_items) {
        // Only an explicit reject counts, so undecided filters let the record through.
        if (filter->canPass(record).rejects())
            return false;
    }
    return true;
}

optional_bool Chain_NOR::canPass(const Record& record) const
{
    if (m_items.empty())
        return m_defaultDecision;
    for (const auto& filter : m_items) {
        if (filter->canPass(record).passes())
            return false;
    }
    return true;
}

Module::Module(const char* moduleName, bool matchPasses, Mode mode)
    : IFilter(mode)
    , m_moduleName(moduleName ? moduleName : "")
    , m_matchPasses(matchPasses)
{
}

optional_bool Module::canPassImpl(const Record& record) const
{
    // A null name on either side compares as the empty string.
    const bool equal = m_moduleName == (record.moduleName() ? record.moduleName() : "");
    // With matchPasses true, a matching name gives true. With it false, the same match gives false
    // and any other name passes.
    return (!equal) != m_matchPasses;
}

Severity::Severity(Logging::Severity threshold, std::int32_t comparison, Mode mode) noexcept
    : IFilter(mode)
    , m_threshold(threshold)
    , m_comparison(comparison)
{
}

optional_bool Severity::canPassImpl(const Record& record) const
{
    const bool atOrAbove = std::int32_t(record.severity()) >= std::int32_t(m_threshold);
    // With comparison 1, a record passes at or above the threshold. With any other value, it
    // passes only below the threshold.
    return atOrAbove != (m_comparison != 1);
}

Functor::Functor(Function function, Mode mode)
    : IFilter(mode)
    , m_function(std::move(function))
{
}

optional_bool Functor::canPassImpl(const Record& record) const
{
    // An empty function leaves the decision to the mode's IfUndecided bits.
    if (!m_function)
        return {};
    return m_function(record);
}

Always::Always(optional_bool decision, Mode mode) noexcept
    : IFilter(mode)
    , m_decision(decision)
{
}

// canPass is overridden, so the mode given to the constructor is never applied to this decision.
optional_bool Always::canPass(const Record&) const
{
    return m_decision;
}

} // namespace Filters
} // namespace Logging
