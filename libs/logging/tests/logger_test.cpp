/*
 * Exercises Logger in its three modes by replacing the pipeline with test sinks and checking what
 * they receive. Most tests use the LoggerTest fixture, whose configure leaves one sink and no
 * formatter, so messages arrive as bare text; the default-configuration tests use the untouched
 * logger instead. GateSink and its flush-marking subclass stall the asynchronous worker inside its
 * first write, so later records pile up into one batch where sorting and flush order can be
 * observed. A parameterised table covers the Throw, Handled and Flush flag combinations, and death
 * tests check that Abort records reach standard error before the process ends.
 */
#include "testsupport.h"

#include <logging/logger.h>

#include <gmock/gmock.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <thread>

using namespace Logging;
using LoggingTest::makeRecord;
using LoggingTest::MemorySink;
using testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// Holds the worker inside its first write until released, so that the
// records added meanwhile form one batch.
class GateSink : public MemorySink
{
public:
    // Only the first call blocks. It marks entry, wakes waitUntilEntered, then waits for open;
    // every later call goes straight to MemorySink. The inner scope releases m_mutex before the
    // base write runs, so the base class's work never happens under this lock.
    void write(const std::vector<unsigned char>& data, const Record& record) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_passedOnce) {
                m_passedOnce = true;
                m_entered = true;
                m_changed.notify_all();
                // The 60 second limit keeps a test that never calls open from hanging forever; on
                // timeout the write simply carries on.
                m_changed.wait_for(lock, 60s, [this] { return m_open; });
            }
        }
        MemorySink::write(data, record);
    }

    // Returns false if the worker has not reached its first write within 60 seconds, and callers
    // turn that into an assertion failure.
    bool waitUntilEntered()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, 60s, [this] { return m_entered; });
    }

    // Setting m_open under the mutex means a waiter cannot check the predicate, miss the notify
    // and sleep on.
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // m_passedOnce limits blocking to the first write; m_entered and m_open are the two handshake
    // flags, all guarded by m_mutex.
    bool m_passedOnce = false;
    bool m_entered = false;
    bool m_open = false;
};

// Writes a line byte by byte into shared text, yielding between bytes: two
// threads inside it at once would interleave their lines.
class ByteByByteSink : public ISink
{
public:
    // Has no lock of its own, and yields after each byte to widen the window in which a second
    // caller would mix its bytes into the same line.
    void write(const std::vector<unsigned char>& data, const Record&) override
    {
        for (const unsigned char byte : data) {
            m_text.push_back(char(byte));
            std::this_thread::yield();
        }
        m_text.push_back('\n');
    }
    std::string m_text;
};

// Throws from its first write only and counts each later write in m_written, so a test can tell
// whether the logger still works after a sink error.
class OnceThrowingSink : public ISink
{
public:
    void write(const std::vector<unsigned char>&, const Record&) override
    {
        if (m_throwNext) {
            m_throwNext = false;
            throw std::runtime_error("sink failed");
        }
        ++m_written;
    }
    bool m_throwNext = true;
    int m_written = 0;
};

// A logger writing raw messages (no formatter) to a memory sink.
class LoggerTest : public testing::Test
{
protected:
    // Resetting the pipeline removes the default formatter and console sink, so target receives
    // only the raw message bytes.
    void configure(Logger::LoggerMode mode, std::shared_ptr<MemorySink> target)
    {
        logger.setMode(mode);
        logger.pipeline().reset();
        logger.pipeline().sinks().add(std::move(target));
    }

    // Builds a record from makeRecord with the text appended unformatted; flags of 0 leaves the
    // record's flags as makeRecord set them.
    static Record message(const std::string& text, Record::Flags flags = 0)
    {
        Record record = makeRecord();
        record.appendRaw(text.data(), text.size());
        record.flagsOn(flags);
        return record;
    }

    // Overrides the creation time so sorting tests decide the expected order themselves, whatever
    // moment addRecord is actually called.
    static Record timed(const std::string& text, std::int64_t creationTime)
    {
        Record record = message(text);
        record.setCreationTime(creationTime);
        return record;
    }

    Logger logger;
    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
};

TEST_F(LoggerTest, StartsSortingAsynchronouslyWithTheDefaultConfiguration)
{
    EXPECT_EQ(logger.mode(), Logger::AsynchronousSort);
    EXPECT_FALSE(logger.autoflush());
    ASSERT_TRUE(logger.pipeline().formatter());
    EXPECT_TRUE(logger.pipeline().filters().isEmpty());
    EXPECT_TRUE(logger.pipeline().converters().isEmpty());
    ASSERT_EQ(logger.pipeline().sinks().items().size(), 1u);
    // dynamic_cast yields null unless the only sink is a Sinks::Console or derives from it.
    EXPECT_TRUE(dynamic_cast<Sinks::Console*>(logger.pipeline().sinks().items().front().get()));
}

TEST_F(LoggerTest, DefaultConfigurationWritesFormattedLinesToStandardOutput)
{
    // Synchronous mode writes inside addRecord, so stdout can be captured around the single call
    // without waiting for a worker thread.
    logger.setMode(Logger::Synchronous);
    testing::internal::CaptureStdout();
    Record record = makeRecord(Info, 5, "go") << "hello";
    record.setModuleName("Main");
    logger.addRecord(std::move(record));
    const std::string out = testing::internal::GetCapturedStdout();
    // Expected layout: seconds with three decimals, a T# thread number, the severity padded to
    // eight characters, the module name padded to twenty-one, then [::function:line] and two
    // spaces before the message.
    const std::regex line(
        R"(\[ +[0-9]+\.[0-9]{3}\] T#[0-9]+ +\[Info    \] \[Main {17}\] \[::go:5\]  hello\n)");
    EXPECT_TRUE(std::regex_match(out, line)) << out;
}

TEST_F(LoggerTest, SynchronousRecordStaysWholeAndCanBeSentAgain)
{
    configure(Logger::Synchronous, sink);
    Record record = makeRecord(Debug, 1, "call") << "[OCA call] x synchronous call";
    logger.addRecord(std::move(record));
    // After a synchronous addRecord the moved-from record is expected to keep its message and to
    // carry the logger's start time, so it can be extended and logged again.
    EXPECT_EQ(record.messageView(), "[OCA call] x synchronous call");
    EXPECT_EQ(record.loggerStartTime(), logger.startTime());
    // Appends to the same record, which the sink then receives as a second, longer message.
    std::move(record) << " finished";
    logger.addRecord(std::move(record));
    EXPECT_THAT(
        sink->messages(),
        ElementsAre("[OCA call] x synchronous call", "[OCA call] x synchronous call finished"));
}

TEST_F(LoggerTest, SynchronousLinesFromSeveralThreadsNeverInterleave)
{
    logger.setMode(Logger::Synchronous);
    logger.setAutoflush(true);
    logger.pipeline().reset();
    auto bytewise = std::make_shared<ByteByByteSink>();
    logger.pipeline().sinks().add(bytewise);
    // A formatter is installed here so each line carries the prefix matched by the pattern below.
    logger.pipeline().formatter() = std::make_shared<Formatters::Default>();

    constexpr int Threads = 4;
    constexpr int PerThread = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < PerThread; ++i)
                logger.addRecord(makeRecord(Info, i, "worker") << "thread " << t << " line " << i);
        });
    }
    for (auto& thread : threads)
        thread.join();

    std::istringstream lines(bytewise->m_text);
    std::string line;
    int count = 0;
    std::map<int, int> nextPerThread;
    const std::regex pattern(
        R"(\[ +[0-9]+\.[0-9]{3}\] T#[0-9]+ +\[Info    \] \[::worker:([0-9]+)\]  thread ([0-9]) line ([0-9]+))");
    while (std::getline(lines, line)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << line;
        const int thread = std::stoi(match[2]);
        EXPECT_EQ(std::stoi(match[3]), nextPerThread[thread]++) << "each thread's lines in order";
        ++count;
    }
    // 4 threads times 50 lines gives 200.
    EXPECT_EQ(count, Threads * PerThread);
}

TEST_F(LoggerTest, AutoflushFlushesAfterEverySynchronousRecord)
{
    configure(Logger::Synchronous, sink);
    logger.addRecord(message("a"));
    // Without autoflush a plain record causes no flush. Once it is on, b and c each cause one,
    // giving 2, and the last record arrives with its Flush flag set.
    EXPECT_EQ(sink->flushes(), 0);
    logger.setAutoflush(true);
    logger.addRecord(message("b"));
    logger.addRecord(message("c"));
    EXPECT_EQ(sink->flushes(), 2);
    EXPECT_TRUE(sink->flags().back() & Record::Flush);
}

TEST_F(LoggerTest, NoWriteRecordOnlyFlushes)
{
    configure(Logger::Synchronous, sink);
    // A record with NoWrite and Flush is expected to reach the sinks only as a flush, producing no
    // line.
    logger.addRecord(Record::create(Record::Flush | Record::NoWrite));
    EXPECT_TRUE(sink->lines().empty());
    EXPECT_EQ(sink->flushes(), 1);
}

TEST_F(LoggerTest, AsynchronousKeepsTheOrderOfOneThread)
{
    configure(Logger::Asynchronous, sink);
    for (int i = 0; i < 200; ++i)
        logger.addRecord(message(std::to_string(i)));
    // flush waits until the worker has written everything queued before it, so the 200 messages
    // can be checked straight after.
    logger.flush();
    const auto messages = sink->messages();
    ASSERT_EQ(messages.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(messages[std::size_t(i)], std::to_string(i));
}

TEST_F(LoggerTest, AsynchronousFlushRecordWaitsUntilWritten)
{
    configure(Logger::Asynchronous, sink);
    for (int i = 0; i < 20; ++i)
        logger.addRecord(message("r"));
    // No explicit flush follows: a Flush-flagged record is expected to make addRecord block until
    // it and the 20 records before it are written.
    logger.addRecord(message("flushed", Record::Flush));
    EXPECT_EQ(sink->messages().size(), 21u);
    EXPECT_EQ(sink->messages().back(), "flushed");
    EXPECT_GE(sink->flushes(), 1);
}

TEST_F(LoggerTest, SortingModeOrdersOneBatchByCreationTime)
{
    auto gate = std::make_shared<GateSink>();
    configure(Logger::AsynchronousSort, gate);
    // The worker takes this record alone and is held in GateSink::write, so every record added
    // before open is queued into one batch.
    logger.addRecord(timed("first batch", 1));
    ASSERT_TRUE(gate->waitUntilEntered());
    logger.addRecord(timed("t30", 30));
    // Records come from several threads to show that sorting spans threads; the two with time 10
    // are expected in the order they were added, t10a before t10b.
    std::thread([this] {
        logger.addRecord(timed("t10a", 10));
        logger.addRecord(timed("t20", 20));
    }).join();
    std::thread([this] { logger.addRecord(timed("t10b", 10)); }).join();
    logger.addRecord(timed("t5", 5));
    gate->open();
    logger.flush();
    // The held record comes first, then the batch sorted by creation time: 5, 10, 10, 20, 30.
    EXPECT_THAT(gate->messages(), ElementsAre("first batch", "t5", "t10a", "t10b", "t20", "t30"));
}

// Notes how many lines had been written at each flush.
class FlushMarkingGateSink : public GateSink
{
public:
    // Stores how many messages had been written when each flush arrives, before passing it on;
    // m_marksMutex guards the list because marks() may read it from another thread.
    void flush() override
    {
        {
            std::lock_guard<std::mutex> lock(m_marksMutex);
            m_marks.push_back(messages().size());
        }
        GateSink::flush();
    }

    std::vector<std::size_t> marks() const
    {
        std::lock_guard<std::mutex> lock(m_marksMutex);
        return m_marks;
    }

private:
    mutable std::mutex m_marksMutex;
    std::vector<std::size_t> m_marks;
};

TEST_F(LoggerTest, FlushSortsLastInItsBatch)
{
    auto gate = std::make_shared<FlushMarkingGateSink>();
    configure(Logger::AsynchronousSort, gate);
    logger.addRecord(message("blocker"));
    ASSERT_TRUE(gate->waitUntilEntered());
    // flush runs on another thread because it blocks until the held write is released.
    auto flushed = std::async(std::launch::async, [this] { logger.flush(); });
    // Let the flush request reach the queue before the late records.
    std::this_thread::sleep_for(20ms);
    // A creation time near the int64 maximum sorts this record after any ordinary timestamp. The
    // flush is still expected after it, leaving a single mark of 2.
    logger.addRecord(timed("late", std::numeric_limits<std::int64_t>::max() - 1));
    gate->open();
    ASSERT_EQ(flushed.wait_for(60s), std::future_status::ready);
    EXPECT_THAT(gate->messages(), ElementsAre("blocker", "late"));
    EXPECT_THAT(gate->marks(), ElementsAre(2u)) << "the later record is written before the flush";
}

TEST_F(LoggerTest, ConcurrentFlushesAllReturn)
{
    // Six threads mix Flush-flagged records with explicit flush calls; the test requires only that
    // every call returns and all 600 records arrive.
    configure(Logger::AsynchronousSort, sink);
    constexpr int Threads = 6;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < 100; ++i) {
                logger.addRecord(message("x", i % 2 ? Record::Flush : 0));
                logger.flush();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(sink->messages().size(), std::size_t(Threads * 100));
}

TEST_F(LoggerTest, AliasModeIsStoredAsSorting)
{
    // The alias value is expected to read back as AsynchronousSort, while a plain mode reads back
    // unchanged.
    logger.setMode(Logger::AsynchronousSortAlias);
    EXPECT_EQ(logger.mode(), Logger::AsynchronousSort);
    logger.setMode(Logger::Asynchronous);
    EXPECT_EQ(logger.mode(), Logger::Asynchronous);
}

TEST_F(LoggerTest, SwitchingToSynchronousWritesWhatWasQueued)
{
    auto gate = std::make_shared<GateSink>();
    configure(Logger::Asynchronous, gate);
    logger.addRecord(message("a"));
    ASSERT_TRUE(gate->waitUntilEntered());
    logger.addRecord(message("b"));
    logger.addRecord(message("c"));
    // setMode runs on another thread because leaving an asynchronous mode is expected to wait for
    // b and c, which stay queued behind the held write until open.
    auto switched = std::async(std::launch::async, [this] { logger.setMode(Logger::Synchronous); });
    gate->open();
    ASSERT_EQ(switched.wait_for(60s), std::future_status::ready);
    EXPECT_THAT(gate->messages(), ElementsAre("a", "b", "c"));
    logger.addRecord(message("d"));
    EXPECT_EQ(gate->messages().back(), "d") << "written at once in the calling thread";
}

TEST_F(LoggerTest, DestructionWritesQueuedRecords)
{
    auto target = std::make_shared<MemorySink>();
    {
        // A local logger, so its destructor runs at the closing brace; with no flush called, the
        // 50 messages and at least one flush must come from destruction.
        Logger local;
        local.setMode(Logger::Asynchronous);
        local.pipeline().reset();
        local.pipeline().sinks().add(target);
        for (int i = 0; i < 50; ++i)
            local.addRecord(message("q"));
    }
    EXPECT_EQ(target->messages().size(), 50u);
    EXPECT_GE(target->flushes(), 1);
}

// One row of the throw table: the mode to run in, the flags on the record, and whether addRecord
// is expected to throw.
struct ThrowCase
{
    const char* name;
    Logger::LoggerMode mode;
    Record::Flags flags;
    bool throws;
};

// gtest uses this overload to print a failing parameter by its name rather than as raw bytes.
void PrintTo(const ThrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class LoggerThrow : public LoggerTest, public testing::WithParamInterface<ThrowCase>
{};

TEST_P(LoggerThrow, ThrowsTheMessageAfterWritingUnlessHandled)
{
    configure(GetParam().mode, sink);
    bool thrown = false;
    try {
        // The record is written in every row; Throw makes addRecord raise runtime_error_wide with
        // the message, unless Handled is also set.
        logger.addRecord(message("bad value \xC3\xA9", GetParam().flags));
    } catch (const runtime_error_wide& error) {
        thrown = true;
        // what() is expected to keep the UTF-8 bytes, while wideMessage() holds the same text as
        // wide characters.
        EXPECT_STREQ(error.what(), "bad value \xC3\xA9");
        EXPECT_EQ(error.wideMessage(), L"bad value \u00e9");
    }
    EXPECT_EQ(thrown, GetParam().throws);
    // In the asynchronous rows the write may not have happened yet, so flush before checking the
    // sink.
    logger.flush();
    EXPECT_THAT(sink->messages(), ElementsAre("bad value \xC3\xA9"));
}

// Test names come from the name field; the AsynchronousFlush row uses the sorting mode, so Throw
// together with Flush is covered there as well.
INSTANTIATE_TEST_SUITE_P(
    Logger, LoggerThrow,
    testing::Values(ThrowCase{"Synchronous", Logger::Synchronous, Record::Throw, true},
                    ThrowCase{"SynchronousFlush", Logger::Synchronous,
                              Record::Throw | Record::Flush, true},
                    ThrowCase{"SynchronousHandled", Logger::Synchronous,
                              Record::Throw | Record::Handled, false},
                    ThrowCase{"Asynchronous", Logger::Asynchronous, Record::Throw, true},
                    ThrowCase{"AsynchronousFlush", Logger::AsynchronousSort,
                              Record::Throw | Record::Flush, true},
                    ThrowCase{"AsynchronousHandled", Logger::Asynchronous,
                              Record::Throw | Record::Handled, false}),
    [](const testing::TestParamInfo<ThrowCase>& info) { return std::string(info.param.name); });

TEST_F(LoggerTest, AbortHandledIsWrittenAndTheProcessGoesOn)
{
    configure(Logger::Synchronous, sink);
    // Handled is expected to cancel the abort as it cancels a throw: the record is written and the
    // test keeps running.
    logger.addRecord(message("handled", Record::Abort | Record::Handled));
    EXPECT_THAT(sink->messages(), ElementsAre("handled"));
}

TEST_F(LoggerTest, SynchronousSinkErrorLeavesTheCallAndReleasesTheLock)
{
    logger.setMode(Logger::Synchronous);
    logger.setAutoflush(true);
    logger.pipeline().reset();
    auto failing = std::make_shared<OnceThrowingSink>();
    logger.pipeline().sinks().add(failing);
    // The sink's exception is expected to leave addRecord. The next call must then succeed, which
    // it could not if the logger's lock were still held, and m_written of 1 counts only y.
    EXPECT_THROW(logger.addRecord(message("x", Record::Throw)), std::runtime_error);
    logger.addRecord(message("y"));
    EXPECT_EQ(failing->m_written, 1);
}

TEST(RuntimeErrorWide, InvalidUtf8IsReplacedNotRaised)
{
    // The literal is split so the hex escape does not take the following b as a digit. Each
    // ill-formed sequence is expected to become one replacement character in wideMessage(), while
    // what() keeps the bytes unchanged.
    const runtime_error_wide error("a\xFF"
                                   "b\xE2\x82");
    EXPECT_STREQ(error.what(),
                 "a\xFF"
                 "b\xE2\x82");
    EXPECT_EQ(error.wideMessage(), L"a\uFFFDb\uFFFD");
}

TEST(RuntimeErrorWide, LogExceptionThrowsIt)
{
    // Both the message-only and the two-argument overloads are expected to throw
    // runtime_error_wide.
    EXPECT_THROW(log_exception("m"), runtime_error_wide);
    EXPECT_THROW(log_exception("m", 1ul), runtime_error_wide);
}

// Death tests: the line goes to standard error before the process stops.
Logger& stderrLogger(Logger& logger, Logger::LoggerMode mode)
{
    // The default formatter and one standard-error console sink replace the pipeline, because
    // death tests match only what the dying process writes to stderr.
    logger.setMode(mode);
    logger.pipeline().reset();
    logger.pipeline().formatter() = std::make_shared<Formatters::Default>();
    logger.pipeline().sinks().add(std::make_shared<Sinks::Console>(Sinks::Console::Stderr));
    return logger;
}

TEST(LoggerDeathTest, SynchronousAbortWritesThenStops)
{
    // The pattern expects the message followed by the record's file name in parentheses, written
    // before the process stops.
    EXPECT_DEATH(
        {
            Logger logger;
            stderrLogger(logger, Logger::Synchronous)
                .addRecord(makeRecord(Critical, 3, "fatal")
                           << "wrong sending value" << FlagsOn{Record::Flush | Record::Abort});
        },
        R"(\[::fatal:3\]  wrong sending value \(file\.cpp\))");
}

TEST(LoggerDeathTest, AbortWinsOverThrow)
{
    // If Throw were acted on first, the catch would print caught and exit with status 0, which
    // EXPECT_DEATH treats as not dying; the test passes only if the process ends abnormally after
    // writing both.
    EXPECT_DEATH(
        {
            Logger logger;
            try {
                stderrLogger(logger, Logger::Synchronous)
                    .addRecord(makeRecord(Critical)
                               << "both" << FlagsOn{Record::Throw | Record::Abort});
            } catch (...) {
                std::fprintf(stderr, "caught\n");
                std::exit(0);
            }
        },
        "both");
}

TEST(LoggerDeathTest, AsynchronousAbortWithFlushWritesFirst)
{
    // In the sorting mode the Flush flag is expected to get the record to stderr before the abort
    // ends the process.
    EXPECT_DEATH(
        {
            Logger logger;
            stderrLogger(logger, Logger::AsynchronousSort)
                .addRecord(makeRecord(Critical)
                           << "queued fatal" << FlagsOn{Record::Flush | Record::Abort});
        },
        "queued fatal");
}

} // namespace
