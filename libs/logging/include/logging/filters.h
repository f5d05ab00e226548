#pragma once

#include <logging/ichain.h>
#include <logging/record.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Logging {

namespace Internal {

// A filter's decision: pass, reject, or none.
struct optional_bool
{
    constexpr optional_bool() noexcept = default;
    constexpr optional_bool(bool decision) noexcept
        : decided(true)
        , value(decision)
    {
    }

    constexpr bool has_value() const noexcept { return decided; }
    constexpr bool passes() const noexcept { return decided && value; }
    constexpr bool rejects() const noexcept { return decided && !value; }

    friend constexpr bool operator==(optional_bool a, optional_bool b) noexcept
    {
        return a.decided == b.decided && (!a.decided || a.value == b.value);
    }
    friend constexpr bool operator!=(optional_bool a, optional_bool b) noexcept
    {
        return !(a == b);
    }

    bool decided = false;
    bool value = false;
};

} // namespace Internal

class IFilter
{
public:
    enum Mode : std::uint32_t {
        UseResult = 0,
        AcceptOnly = 1,
        RejectOnly = 2,
        AcceptIfUndecided = 0x400,
        RejectIfUndecided = 0x800,
    };

    explicit IFilter(Mode mode = UseResult) noexcept
        : m_mode(mode)
    {
    }
    virtual ~IFilter() = default;

    // The filter's answer with its mode applied; what everybody asks.
    virtual Internal::optional_bool canPass(const Record& record) const;
    // The filter's own answer.
    virtual Internal::optional_bool canPassImpl(const Record& record) const;

    Mode mode() const noexcept { return m_mode; }

private:
    Mode m_mode;
};

constexpr IFilter::Mode operator|(IFilter::Mode a, IFilter::Mode b) noexcept
{
    return IFilter::Mode(std::uint32_t(a) | std::uint32_t(b));
}

namespace Filters {

// First decision wins; with no decision the chain answers its default (pass).
class Chain : public IFilter, public Internal::IChain<IFilter, Chain>
{
public:
    Chain() = default;
    Chain(std::initializer_list<std::shared_ptr<IFilter>> filters);

    Internal::optional_bool canPass(const Record& record) const override;
    void clear() override;

    bool defaultDecision() const noexcept { return m_defaultDecision; }

protected:
    bool m_defaultDecision = true;
};

// Passes as soon as one member passes, else rejects.
class Chain_OR : public Chain
{
public:
    using Chain::Chain;
    Internal::optional_bool canPass(const Record& record) const override;
};

// Rejects as soon as one member rejects, else passes.
class Chain_AND : public Chain
{
public:
    using Chain::Chain;
    Internal::optional_bool canPass(const Record& record) const override;
};

// Rejects as soon as one member passes, else passes.
class Chain_NOR : public Chain
{
public:
    using Chain::Chain;
    Internal::optional_bool canPass(const Record& record) const override;
};

// Decides by the record's module name; a record without one counts as "".
class Module : public IFilter
{
public:
    Module(const char* moduleName, bool matchPasses, Mode mode = UseResult);

    Internal::optional_bool canPassImpl(const Record& record) const override;

private:
    std::string m_moduleName;
    bool m_matchPasses;
};

// With comparison 1 records at or above the threshold pass; with any other
// value those below it pass.
class Severity : public IFilter
{
public:
    Severity(Logging::Severity threshold, std::int32_t comparison, Mode mode = UseResult) noexcept;

    Internal::optional_bool canPassImpl(const Record& record) const override;

private:
    Logging::Severity m_threshold;
    std::int32_t m_comparison;
};

// Decides through a function; an empty function gives no decision.
class Functor : public IFilter
{
public:
    using Function = std::function<Internal::optional_bool(const Record&)>;

    explicit Functor(Function function, Mode mode = UseResult);

    Internal::optional_bool canPassImpl(const Record& record) const override;

private:
    Function m_function;
};

// Answers its fixed decision for every record; the mode is not applied.
class Always : public IFilter
{
public:
    explicit Always(Internal::optional_bool decision, Mode mode = UseResult) noexcept;

    Internal::optional_bool canPass(const Record& record) const override;

private:
    Internal::optional_bool m_decision;
};

} // namespace Filters
} // namespace Logging
