/*
 * Logger sends records through a pipeline of a formatter and sinks. It writes either at once under
 * a mutex (synchronous) or through a queue drained by one worker thread. In the asynchronous
 * modes, addRecord appends under queueMutex, and the worker swaps out the whole queue as a batch,
 * sorting it by creation time when the mode asks for that. A flush travels as a queued record that
 * carries a ticket. Its caller blocks until the worker, or stopThread when it drops the queue,
 * puts that ticket into flushedTickets. Abort and throw flags are acted on only after the record
 * is written or queued, and only when the record is not marked Handled.
 */
#include <logging/logger.h>

#include "utf.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace Logging {

// A null message becomes empty text in both the narrow and the wide message.
runtime_error_wide::runtime_error_wide(const char* message)
    : std::runtime_error(message ? message : "")
    , m_wideMessage(
          Internal::utf8ToWide(message ? message : "", message ? std::strlen(message) : 0))
{
}

void log_breakpoint()
{
    // With the default disposition of SIGTRAP, a debugger that is attached stops here.
    std::raise(SIGTRAP);
}

void log_abort()
{
    // The breakpoint comes first so that a debugger stops before the process aborts.
    log_breakpoint();
    std::abort();
}

void log_exception(const char* message)
{
    throw runtime_error_wide(message);
}

// The second argument is ignored, so both overloads throw the same way.
void log_exception(const char* message, unsigned long)
{
    throw runtime_error_wide(message);
}

namespace {

// A queued record; a record that asks for a flush carries the ticket that
// its waiting caller watches for.
struct Entry
{
    // Records are large: each is moved once, straight into the queue.
    Entry(Record&& record, std::uint64_t ticket)
        : record(std::move(record))
        , ticket(ticket)
    {
    }

    Record record;
    // Zero means that no caller waits for this record.
    std::uint64_t ticket = 0;
};

const std::vector<unsigned char>& noData()
{
    // One shared empty vector serves as the data argument of every pipeline write.
    static const std::vector<unsigned char> empty;
    return empty;
}

} // namespace

struct Logger::Private
{
    Sinks::Pipeline pipeline;
    // It is atomic because addRecord and the worker read it without a lock.
    std::atomic<LoggerMode> mode{Synchronous};
    // It serializes synchronous writes and flushes to the pipeline.
    std::mutex writeMutex;
    // It guards the queue, both flags, the ticket counter and flushedTickets.
    std::mutex queueMutex;
    std::thread worker;
    std::condition_variable queueCondition;
    std::vector<Entry> queue;
    bool stopRequested = false;
    bool workerRunning = false;
    // Each flush waits for its own ticket, so that no wake-up is lost when
    // several callers flush at once.
    std::uint64_t lastTicket = 0;
    std::unordered_set<std::uint64_t> flushedTickets;
    std::condition_variable flushedCondition;
    std::atomic<bool> autoflush{false};
    // It is taken once. Every record is stamped with it, so its time can be shown relative to the
    // logger's start.
    std::int64_t startTime = Internal::steadyNowNs();
};

Logger::Logger()
    : d(std::make_unique<Private>())
{
    // A new logger starts in the sorting asynchronous mode, so a worker thread runs from the
    // start.
    setMode(AsynchronousSort);
    setupDefaultConfig();
}

Logger::~Logger()
{
    // The flush comes first so that records already queued are written before the worker is
    // stopped.
    flush();
    stopThread();
}

void Logger::setupDefaultConfig()
{
    // The pipeline is reset before the default formatter and the stdout console sink are added, so
    // none of the earlier sinks stays.
    d->pipeline.reset();
    d->pipeline.formatter() = std::make_shared<Formatters::Default>();
    d->pipeline.sinks().add(std::make_shared<Sinks::Console>(Sinks::Console::Stdout));
}

void Logger::setMode(LoggerMode mode)
{
    // Any worker is joined before the mode changes. stopThread drops records that the worker had
    // not yet taken.
    stopThread();
    // The alias is stored as AsynchronousSort, so later checks compare against a single value.
    d->mode = mode == AsynchronousSortAlias ? AsynchronousSort : mode;
    if (d->mode != Synchronous)
        startThread();
}

Logger::LoggerMode Logger::mode() const noexcept
{
    return d->mode;
}

void Logger::setAutoflush(bool autoflush) noexcept
{
    d->autoflush = autoflush;
}

bool Logger::autoflush() const noexcept
{
    return d->autoflush;
}

Sinks::Pipeline& Logger::pipeline() noexcept
{
    return d->pipeline;
}

const Sinks::Pipeline& Logger::pipeline() const noexcept
{
    return d->pipeline;
}

std::int64_t Logger::startTime() const noexcept
{
    return d->startTime;
}

void Logger::addRecord(Record&& record)
{
    record.setLoggerStartTime(d->startTime);
    if (d->autoflush)
        record.flagsOn(Record::Flush);
    const Record::Flags flags = record.flags();
    // Handled means the abort or throw was already carried out before the record got here.
    const bool abortRequested = (flags & Record::Abort) && !(flags & Record::Handled);
    const bool throwRequested = (flags & Record::Throw) && !(flags & Record::Handled);

    if (d->mode == Synchronous) {
        {
            // The lock covers only the write and the flush. It is released before aborting or
            // throwing.
            std::lock_guard<std::mutex> lock(d->writeMutex);
            if (!(flags & Record::NoWrite))
                d->pipeline.write(noData(), record);
            if (flags & Record::Flush)
                d->pipeline.flush();
        }
        if (abortRequested)
            log_abort();
        if (throwRequested)
            throw runtime_error_wide(record.message());
        return;
    }

    // The message is copied before the record is moved into the queue, since the worker may free
    // the record at any time after that.
    std::string message;
    if (throwRequested)
        message.assign(record.message(), record.messageSize());
    {
        std::unique_lock<std::mutex> lock(d->queueMutex);
        std::uint64_t ticket = 0;
        if (flags & Record::Flush) {
            // A flush record with no creation time would sort before the records queued ahead of
            // it. The largest time puts it last in its batch.
            if (record.creationTime() == 0)
                record.setCreationTime(std::numeric_limits<std::int64_t>::max());
            // Tickets count from 1, so 0 stays free to mean that no one is waiting.
            ticket = ++d->lastTicket;
        }
        d->queue.emplace_back(std::move(record), ticket);
        d->queueCondition.notify_one();
        if (ticket) {
            // Waiting releases queueMutex so the worker can take the batch. Each caller wakes only
            // for its own ticket.
            d->flushedCondition.wait(
                lock, [this, ticket] { return d->flushedTickets.count(ticket) != 0; });
            // The ticket is erased so that flushedTickets holds only tickets whose callers have
            // not yet woken.
            d->flushedTickets.erase(ticket);
        }
    }
    if (abortRequested)
        log_abort();
    if (throwRequested)
        throw runtime_error_wide(message.c_str());
}

void Logger::flush()
{
    if (d->mode == Synchronous) {
        std::lock_guard<std::mutex> lock(d->writeMutex);
        d->pipeline.flush();
        return;
    }
    // The asynchronous flush is a record with NoWrite, and addRecord blocks until the worker
    // reaches it.
    addRecord(Record::create(Record::Flush | Record::NoWrite));
}

void Logger::startThread()
{
    std::lock_guard<std::mutex> lock(d->queueMutex);
    d->workerRunning = true;
    d->stopRequested = false;
    // The thread uses this, so it must be joined before Private is destroyed, as the destructor
    // does.
    d->worker = std::thread([this] { threadFunc(); });
}

void Logger::stopThread()
{
    {
        std::lock_guard<std::mutex> lock(d->queueMutex);
        if (!d->workerRunning)
            return;
        d->workerRunning = false;
        d->stopRequested = true;
        d->queueCondition.notify_one();
    }
    // The join happens without the lock, because the worker needs queueMutex to finish its loop.
    d->worker.join();
    std::lock_guard<std::mutex> lock(d->queueMutex);
    // Records queued after the worker's last batch are dropped unwritten;
    // their flush callers must not wait for ever.
    for (const Entry& entry : d->queue) {
        if (entry.ticket)
            d->flushedTickets.insert(entry.ticket);
    }
    d->queue.clear();
    d->flushedCondition.notify_all();
}

void Logger::threadFunc()
{
    std::vector<Entry> batch;
    // The batch in creation order, when it is not in that order already.
    std::vector<const Entry*> sorted;
    const auto earlier = [](const Entry& a, const Entry& b) {
        return a.record.creationTime() < b.record.creationTime();
    };
    const auto write = [this](const Entry& entry) {
        if (!(entry.record.flags() & Record::NoWrite))
            d->pipeline.write(noData(), entry.record);
        if (entry.record.flags() & Record::Flush) {
            d->pipeline.flush();
            // The ticket is published only after the pipeline flush, so a waiting caller wakes
            // once the data has been flushed.
            std::lock_guard<std::mutex> lock(d->queueMutex);
            if (entry.ticket)
                d->flushedTickets.insert(entry.ticket);
            d->flushedCondition.notify_all();
        }
    };
    bool stop = false;
    while (!stop) {
        {
            std::unique_lock<std::mutex> lock(d->queueMutex);
            d->queueCondition.wait(lock, [this] { return d->stopRequested || !d->queue.empty(); });
            // The stop request is read in the same locked step as the swap, so records queued
            // before it are written in this last batch.
            stop = d->stopRequested;
            // The swap hands the queue over in one step and gives the queue the batch's cleared
            // storage to reuse.
            std::swap(batch, d->queue);
        }
        // Records are large: they are ordered through pointers, and a batch
        // from one thread, in order as it stands, is not ordered at all.
        if (d->mode == AsynchronousSort && !std::is_sorted(batch.begin(), batch.end(), earlier)) {
            sorted.clear();
            for (const Entry& entry : batch)
                sorted.push_back(&entry);
            // A stable sort keeps the queue order of records with equal creation times.
            std::stable_sort(sorted.begin(), sorted.end(),
                             [&](const Entry* a, const Entry* b) { return earlier(*a, *b); });
            for (const Entry* entry : sorted)
                write(*entry);
        } else {
            for (const Entry& entry : batch)
                write(entry);
        }
        // Clearing keeps the capacity, which goes back to the queue at the next swap.
        batch.clear();
    }
}

} // namespace Logging
