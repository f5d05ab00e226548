#include <logging/modulelogger.h>

#include <algorithm>
#include <exception>
#include <string>

namespace Logging {
namespace Internal {

namespace {

// Every module logger alive, for handOverWaiting(). Its lock comes before
// any module logger's own.
struct Registry
{
    std::mutex mutex;
    std::vector<ModuleLogger*> loggers;
};

// Built by the first module logger, so it outlives them all.
Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

ModuleLogger::ModuleLogger(const char* moduleName)
    : m_logger(DefaultLoggerHolder::readyLogger())
    , m_moduleName(moduleName)
{
    m_attached.store(m_logger != nullptr, std::memory_order_release);
    Registry& modules = registry();
    std::lock_guard<std::mutex> lock(modules.mutex);
    modules.loggers.push_back(this);
}

ModuleLogger::~ModuleLogger()
{
    Registry& modules = registry();
    std::lock_guard<std::mutex> lock(modules.mutex);
    modules.loggers.erase(std::find(modules.loggers.begin(), modules.loggers.end(), this));
}

void ModuleLogger::handOverWaiting()
{
    const std::shared_ptr<DefaultLogger> logger = DefaultLoggerHolder::readyLogger();
    if (!logger)
        return;
    Registry& modules = registry();
    std::lock_guard<std::mutex> registryLock(modules.mutex);

    // Each waiting module stays locked until its records are written, so
    // that none of its later records overtakes them.
    std::vector<std::unique_lock<std::mutex>> locks;
    std::vector<ModuleLogger*> waiting;
    for (ModuleLogger* module : modules.loggers) {
        if (module->m_attached.load(std::memory_order_acquire))
            continue;
        std::unique_lock<std::mutex> lock(module->m_mutex);
        if (module->m_attached.load(std::memory_order_relaxed) || module->m_pending.empty())
            continue;
        locks.push_back(std::move(lock));
        waiting.push_back(module);
    }

    struct Kept
    {
        ModuleLogger* module;
        Record* record;
    };
    std::vector<Kept> kept;
    for (ModuleLogger* module : waiting) {
        for (Record& record : module->m_pending)
            kept.push_back({module, &record});
    }
    // Stable: a module's own records keep their order.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
        return a.record->creationTime() < b.record->creationTime();
    });

    std::size_t handed = 0;
    try {
        for (; handed < kept.size(); ++handed) {
            Record record(std::move(*kept[handed].record));
            logger->addRecord(std::move(record));
        }
    } catch (...) {
        // What was not written stays pending, in its module's order; the
        // record the logger failed on is dropped, as handOver() does.
        std::vector<std::vector<Record>> rest(waiting.size());
        for (std::size_t i = handed + 1; i < kept.size(); ++i) {
            const auto at = std::find(waiting.begin(), waiting.end(), kept[i].module);
            rest[std::size_t(at - waiting.begin())].push_back(std::move(*kept[i].record));
        }
        for (std::size_t i = 0; i < waiting.size(); ++i)
            waiting[i]->m_pending = std::move(rest[i]);
        throw;
    }
    for (ModuleLogger* module : waiting) {
        module->m_pending.clear();
        module->m_logger = logger;
        module->m_attached.store(true, std::memory_order_release);
    }
}

void ModuleLogger::addRecord(Record&& record)
{
    record.setModuleName(m_moduleName);
    if (m_attached.load(std::memory_order_acquire)) {
        m_logger->addRecord(std::move(record));
        return;
    }

    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_attached.load(std::memory_order_relaxed)) {
        m_logger->addRecord(std::move(record));
        return;
    }

    const Record::Flags flags = record.flags();
    std::string message;
    if (flags & Record::Throw)
        message.assign(record.message(), record.messageSize());
    record.flagsOn(Record::Handled);
    m_pending.push_back(std::move(record));

    if (!m_logger)
        m_logger = DefaultLoggerHolder::readyLogger();

    std::exception_ptr handOverError;
    if (m_logger) {
        try {
            handOver();
        } catch (...) {
            handOverError = std::current_exception();
        }
    }

    if (flags & Record::Abort)
        log_abort();
    if (flags & Record::Throw)
        log_exception(message.c_str());
    if (handOverError)
        std::rethrow_exception(handOverError);
}

void ModuleLogger::handOver()
{
    // Each record leaves the list before the logger sees it, so a logger
    // that throws part-way never gets the same record twice; the rest stay
    // pending for the next submission.
    std::size_t handed = 0;
    try {
        for (; handed < m_pending.size(); ++handed) {
            Record record(std::move(m_pending[handed]));
            m_logger->addRecord(std::move(record));
        }
    } catch (...) {
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(handed + 1));
        throw;
    }
    m_pending.clear();
    m_attached.store(true, std::memory_order_release);
}

} // namespace Internal
} // namespace Logging
