#pragma once

#include <logging/logger.h>
#include <logging/record.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace Logging {
namespace Internal {

// Registers the one live instance of T, for code that cannot be handed a
// reference (module loggers built by static initialisation, Qt's plain
// message handler).
template <typename T>
class Singleton
{
public:
    static T* instance() noexcept { return m_instance.load(std::memory_order_acquire); }

protected:
    explicit Singleton(T* self) noexcept { m_instance.store(self, std::memory_order_release); }
    ~Singleton() { m_instance.store(nullptr, std::memory_order_release); }
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;

    static void clearInstance() noexcept { m_instance.store(nullptr, std::memory_order_release); }

private:
    static inline std::atomic<T*> m_instance{nullptr};
};

// The holder of the default logger. Its owner configures the logger and
// then marks the holder ready, from which moment module loggers attach.
template <typename L>
class SIOS : public Singleton<SIOS<L>>
{
public:
    SIOS()
        : Singleton<SIOS<L>>(this)
    {
        try {
            m_logger = std::make_shared<L>();
        } catch (...) {
            Singleton<SIOS<L>>::clearInstance();
            throw;
        }
    }

    ~SIOS() { m_logger.reset(); }

    bool isReady() const noexcept { return m_ready.load(std::memory_order_acquire); }
    void setReady(bool ready = true) noexcept { m_ready.store(ready, std::memory_order_release); }

    const std::shared_ptr<L>& logger() const noexcept { return m_logger; }

    // The registered holder's logger once it is ready, else null.
    static std::shared_ptr<L> readyLogger()
    {
        const SIOS* holder = Singleton<SIOS<L>>::instance();
        return holder && holder->isReady() ? holder->logger() : nullptr;
    }

private:
    std::atomic<bool> m_ready{false};
    std::shared_ptr<L> m_logger;
};

using DefaultLogger = LoggerN<0>;
using DefaultLoggerHolder = SIOS<DefaultLogger>;

// The logger of one source file: stamps its module name into each record
// and hands the record to the default logger, or keeps it until the
// default logger is ready. While it waits, a throw or abort request is
// carried out at once and the kept record marked Handled.
class ModuleLogger
{
public:
    explicit ModuleLogger(const char* moduleName);
    ~ModuleLogger();
    ModuleLogger(const ModuleLogger&) = delete;
    ModuleLogger& operator=(const ModuleLogger&) = delete;

    void addRecord(Record&& record);

    // Hands what every waiting module logger keeps to the ready default
    // logger, oldest first across modules, and attaches those loggers. Its
    // owner calls this once it has marked the holder ready: a module that
    // logged only before then would otherwise keep its records until it
    // logs again, which may be never.
    static void handOverWaiting();

    const char* moduleName() const noexcept { return m_moduleName; }
    bool isAttached() const noexcept { return m_attached.load(std::memory_order_acquire); }

private:
    void handOver();

    std::shared_ptr<DefaultLogger> m_logger;
    std::mutex m_mutex;
    const char* m_moduleName;
    std::atomic<bool> m_attached{false};
    std::vector<Record> m_pending;
};

} // namespace Internal
} // namespace Logging
