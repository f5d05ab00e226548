#include <logging/modulelogger.h>

#include <exception>
#include <string>

namespace Logging {
namespace Internal {

ModuleLogger::ModuleLogger(const char* moduleName)
    : m_logger(DefaultLoggerHolder::readyLogger())
    , m_moduleName(moduleName)
{
    m_attached.store(m_logger != nullptr, std::memory_order_release);
}

ModuleLogger::~ModuleLogger() = default;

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
