#pragma once

#include <QFuture>
#include <QFutureInterface>

#include <memory>
#include <utility>

namespace QtTools {

// The producing side of a QFuture<T>. Copies share one future; when the last
// copy goes while the future is still unfinished, the future ends canceled,
// so that no consumer waits for an answer that nobody can give any more.
template <typename T>
class Promise
{
public:
    Promise()
    {
        m_interface.reportStarted();
        // Owns no object: only the guard matters, run with the last copy.
        m_keeper = std::shared_ptr<void>(nullptr, AbandonGuard{m_interface});
    }

    Promise(const Promise& other) = default;
    Promise& operator=(const Promise& other) = default;

    // A moved-from promise still refers to the future but no longer keeps it.
    Promise(Promise&& other) noexcept
        : m_interface(other.m_interface)
        , m_keeper(std::move(other.m_keeper))
    {
    }

    // Releasing the keeper held before may abandon the previous future.
    Promise& operator=(Promise&& other) noexcept
    {
        m_interface = other.m_interface;
        m_keeper = std::move(other.m_keeper);
        return *this;
    }

    ~Promise() = default; // the keeper goes first, then the interface

    QFuture<T> future() const { return m_interface.future(); }

    // A finished or canceled future ignores the value.
    void finish(const T& value)
    {
        m_interface.reportResult(value);
        m_interface.reportFinished();
    }

    void cancel()
    {
        m_interface.reportCanceled();
        m_interface.reportFinished();
    }

private:
    // Runs once, when the last keeping promise copy is released.
    struct AbandonGuard
    {
        mutable QFutureInterface<T> interface;

        void operator()(void*) const
        {
            if (interface.isFinished())
                return;
            interface.reportCanceled();
            interface.reportFinished();
        }
    };

    // mutable: QFutureInterface hands out futures only through non-const calls
    mutable QFutureInterface<T> m_interface;
    std::shared_ptr<void> m_keeper;
};

} // namespace QtTools
