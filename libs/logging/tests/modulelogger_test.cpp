/*
 * Tests ModuleLogger, which keeps its records until the registered DefaultLoggerHolder is marked
 * ready and then hands them to the holder's logger. The fixture builds a holder whose logger
 * writes raw messages synchronously to a MemorySink, and constructing the holder makes it
 * DefaultLoggerHolder::instance(), so every ModuleLogger in a test reaches that sink. Tests cover
 * the move from detached to attached, its order and exactly-once writing under sink errors and
 * threads, throwing and aborting records, and the LOG_ statement macros, used beside a local
 * ModuleLogger named tesselLogModule.
 */
#include "testsupport.h"

#include <logging/log.h>
#include <logging/modulelogger.h>

#include <gmock/gmock.h>

#include <thread>

using namespace Logging;
using Logging::Internal::DefaultLoggerHolder;
using Logging::Internal::ModuleLogger;
using LoggingTest::makeRecord;
using LoggingTest::MemorySink;
using testing::ElementsAre;

namespace {

// Stands for the application's set-up: a holder whose logger writes raw
// messages synchronously to a memory sink.
class ModuleLoggerTest : public testing::Test
{
protected:
    // The holder is left not ready, so ModuleLoggers created in a test start detached until the
    // test calls setReady.
    ModuleLoggerTest()
    {
        holder.logger()->setMode(Logger::Synchronous);
        holder.logger()->pipeline().reset();
        holder.logger()->pipeline().sinks().add(sink);
    }

    static Record message(const std::string& text, Record::Flags flags = 0)
    {
        Record record = makeRecord();
        record.appendRaw(text.data(), text.size());
        record.flagsOn(flags);
        return record;
    }

    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
    DefaultLoggerHolder holder;
};

TEST_F(ModuleLoggerTest, HolderRegistersItself)
{
    // Constructing a holder registers it as the instance; it starts not ready but already owns a
    // logger.
    EXPECT_EQ(DefaultLoggerHolder::instance(), &holder);
    EXPECT_FALSE(holder.isReady());
    EXPECT_TRUE(holder.logger());
}

TEST(ModuleLoggerHolder, DestructionClearsTheRegistrationButAttachedLoggersKeepTheLogger)
{
    auto sink = std::make_shared<MemorySink>();
    // The module outlives the holder and is expected to keep writing through the logger it
    // attached to, even after instance() becomes null.
    ModuleLogger module("Late");
    {
        DefaultLoggerHolder holder;
        holder.logger()->setMode(Logger::Synchronous);
        holder.logger()->pipeline().reset();
        holder.logger()->pipeline().sinks().add(sink);
        holder.setReady();
        // The holder is ready here, so this record attaches the module and goes straight to the
        // sink.
        module.addRecord(makeRecord() << "while held");
    }
    EXPECT_EQ(DefaultLoggerHolder::instance(), nullptr);
    module.addRecord(makeRecord() << "after the holder");
    EXPECT_THAT(sink->messages(), ElementsAre("while held", "after the holder"));
}

TEST_F(ModuleLoggerTest, PendingRecordsAreHandedOverInOrder)
{
    ModuleLogger module("DevicesList");
    module.addRecord(message("one"));
    module.addRecord(message("two"));
    module.addRecord(message("three"));
    // Before setReady the records are kept by the module, and none is written.
    EXPECT_TRUE(sink->messages().empty());
    EXPECT_FALSE(module.isAttached());

    holder.setReady();
    // The first record after setReady attaches the module, which writes the three kept records
    // before the new one.
    module.addRecord(message("four"));
    EXPECT_TRUE(module.isAttached());
    EXPECT_THAT(sink->messages(), ElementsAre("one", "two", "three", "four"));
    EXPECT_THAT(sink->modules(),
                ElementsAre("DevicesList", "DevicesList", "DevicesList", "DevicesList"));
    const auto flags = sink->flags();
    // All four are expected to carry Handled, including four, which was added while the module was
    // still detached.
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(flags[i] & Record::Handled) << i << ": handed over while detached";
}

// The application's start: modules that log before the logger is ready and
// never again must not lose their records.
TEST_F(ModuleLoggerTest, HandOverWaitingWritesEveryModulesRecordsOldestFirst)
{
    ModuleLogger guard("SingleApplication");
    ModuleLogger analytics("Analytics");
    ModuleLogger silent("Silent");
    guard.addRecord(message("guard 1"));
    analytics.addRecord(message("analytics"));
    guard.addRecord(message("guard 2"));

    // Not ready yet: nothing moves.
    ModuleLogger::handOverWaiting();
    EXPECT_FALSE(guard.isAttached());

    holder.setReady();
    // Once the holder is ready, this is expected to attach every module that kept records, without
    // any of them logging again.
    ModuleLogger::handOverWaiting();
    EXPECT_TRUE(guard.isAttached());
    EXPECT_TRUE(analytics.isAttached());
    // A module with nothing kept attaches when it first logs, as before.
    EXPECT_FALSE(silent.isAttached());
    guard.addRecord(message("guard 3"));

    // Other modules of this program may have kept records too.
    std::vector<std::pair<std::string, std::string>> ours;
    const auto messages = sink->messages();
    const auto modules = sink->modules();
    // Lines from other modules are dropped. What remains shows kept records written oldest first
    // across modules, interleaved as they were added, followed by the live guard 3.
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (modules[i] == "SingleApplication" || modules[i] == "Analytics")
            ours.emplace_back(modules[i], messages[i]);
    }
    using Line = std::pair<std::string, std::string>;
    EXPECT_THAT(ours,
                ElementsAre(Line{"SingleApplication", "guard 1"}, Line{"Analytics", "analytics"},
                            Line{"SingleApplication", "guard 2"},
                            Line{"SingleApplication", "guard 3"}));
}

TEST_F(ModuleLoggerTest, ConstructedAfterReadyIsAttachedAtOnce)
{
    // Ready before construction, so the module attaches in its constructor and its records are not
    // marked Handled.
    holder.setReady();
    ModuleLogger module("Main");
    EXPECT_TRUE(module.isAttached());
    module.addRecord(message("straight"));
    EXPECT_THAT(sink->messages(), ElementsAre("straight"));
    EXPECT_FALSE(sink->flags().front() & Record::Handled);
}

TEST_F(ModuleLoggerTest, ThrowWhileDetachedThrowsAtOnceAndWritesLaterOnce)
{
    ModuleLogger module("Main");
    // While detached, Throw is expected to raise at once even though nothing is written. The
    // record is kept and written exactly once at hand-over, without throwing again when next is
    // logged.
    EXPECT_THROW(module.addRecord(message("thrown", Record::Throw | Record::Flush)),
                 runtime_error_wide);
    EXPECT_TRUE(sink->messages().empty());
    holder.setReady();
    EXPECT_NO_THROW(module.addRecord(message("next")));
    EXPECT_THAT(sink->messages(), ElementsAre("thrown", "next"));
}

TEST_F(ModuleLoggerTest, ThrowWhileAttachedComesFromTheLogger)
{
    holder.setReady();
    ModuleLogger module("Main");
    try {
        // Once attached, the exception comes from the logger, and the sink already holds the line
        // when the catch runs.
        module.addRecord(message("attached throw", Record::Throw));
        FAIL();
    } catch (const runtime_error_wide& error) {
        EXPECT_STREQ(error.what(), "attached throw");
    }
    EXPECT_THAT(sink->messages(), ElementsAre("attached throw"));
}

// Fails on the second record it is given, once.
class FailOnceSink : public MemorySink
{
public:
    void write(const std::vector<unsigned char>& data, const Record& record) override
    {
        // m_calls also counts the failed attempt, so the third and later writes all succeed.
        if (++m_calls == 2)
            throw std::runtime_error("disk full");
        MemorySink::write(data, record);
    }

private:
    int m_calls = 0;
};

TEST_F(ModuleLoggerTest, HandOverInterruptedByTheLoggerWritesNoRecordTwice)
{
    auto failing = std::make_shared<FailOnceSink>();
    // set installs failing as the logger's sink, so records from this test reach failing.
    holder.logger()->pipeline().sinks().set(failing);
    ModuleLogger module("Main");
    module.addRecord(message("r1"));
    module.addRecord(message("r2"));
    holder.setReady();
    // Hand-over writes r1, then r2 hits the throwing write. The exception leaves addRecord and the
    // module stays detached. The expected output shows r2 dropped and r3 kept for the next
    // attempt, so no record is written twice.
    EXPECT_THROW(module.addRecord(message("r3")), std::runtime_error);
    EXPECT_FALSE(module.isAttached());
    module.addRecord(message("r4"));
    EXPECT_TRUE(module.isAttached());
    EXPECT_THAT(failing->messages(), ElementsAre("r1", "r3", "r4"));
}

TEST_F(ModuleLoggerTest, ConcurrentFirstRecordsAreEachWrittenOnce)
{
    ModuleLogger module("DeviceDetector");
    constexpr int Threads = 4;
    constexpr int PerThread = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < PerThread; ++i) {
                // Thread 0 marks the holder ready halfway through, so the other threads' records
                // race with the hand-over.
                if (t == 0 && i == PerThread / 2)
                    holder.setReady();
                module.addRecord(message(std::to_string(t) + ":" + std::to_string(i)));
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    module.addRecord(message("last"));
    auto messages = sink->messages();
    // 4 threads times 100, plus last, which is logged after the joins so any records still kept
    // are handed over by then.
    ASSERT_EQ(messages.size(), std::size_t(Threads * PerThread + 1));
    std::sort(messages.begin(), messages.end());
    // Every message text is unique by thread and index, so after sorting any equal neighbours
    // would reveal a record written twice.
    EXPECT_EQ(std::adjacent_find(messages.begin(), messages.end()), messages.end());
}

TEST_F(ModuleLoggerTest, StatementsFillTheRecord)
{
    holder.setReady();
    ModuleLogger tesselLogModule("Statements");
    // QString values are expected in quotes by default, while plain strings and numbers are not.
    LOG_INFO << "Device added: " << QString("abc") << " count " << 3;
    // A bare statement still writes a record, with an empty message.
    LOG_DEBUG;
    [&] { LOG_WARN << "in lambda"; }();
    // separators and noQuotes are expected to join the later items with spaces and drop the
    // QString quotes.
    LOG_VERB << separators << noQuotes << "App info:" << QString("External") << QString("Release");

    EXPECT_THAT(sink->messages(),
                ElementsAre(R"(Device added: "abc" count 3)", "", "in lambda",
                            "App info: External Release"));
    EXPECT_THAT(sink->severities(), ElementsAre(Info, Debug, Warn, Verb));
    const auto lines = sink->lines();
    EXPECT_TRUE(lines.empty() || lines.front().empty()) << "no formatter installed";

    // The record of a statement carries its position.
    holder.logger()->pipeline().formatter() = std::make_shared<Formatters::Default>();
    // __LINE__ + 1 names the line of the next statement; the record is expected to carry it with
    // the enclosing function name, TestBody.
    const int line = __LINE__ + 1;
    LOG_ERROR << "positioned";
    EXPECT_THAT(sink->lines().back(),
                testing::EndsWith("[Error   ] [Statements           ] [::TestBody:" +
                                  std::to_string(line) + "]  positioned"));
}

TEST_F(ModuleLoggerTest, LambdaStatementsCarryTheShortFunctionName)
{
    holder.setReady();
    holder.logger()->pipeline().formatter() = std::make_shared<Formatters::Default>();
    ModuleLogger tesselLogModule("Lambda");
    [&] { LOG_INFO << "x"; }();
    // Inside a lambda the recorded function name is operator(), with nothing before the double
    // colon.
    EXPECT_THAT(sink->lines().back(), testing::HasSubstr("[::operator():"));
}

TEST_F(ModuleLoggerTest, ThrowingStatement)
{
    holder.setReady();
    holder.logger()->pipeline().formatter() = std::make_shared<Formatters::Default>();
    ModuleLogger tesselLogModule("Main");
    try {
        // LOG_THROW is expected to write an Error record with the file name appended, flush, and
        // then throw with the message text alone.
        LOG_THROW << "Bad value " << 7;
        FAIL();
    } catch (const runtime_error_wide& error) {
        EXPECT_STREQ(error.what(), "Bad value 7");
    }
    EXPECT_THAT(sink->lines().back(), testing::EndsWith("Bad value 7 (modulelogger_test.cpp)"));
    EXPECT_EQ(sink->severities().back(), Error);
    EXPECT_GE(sink->flushes(), 1);
}

TEST_F(ModuleLoggerTest, AssertionFormUsesATemporarySeparator)
{
    holder.setReady();
    ModuleLogger tesselLogModule("Main");
    const int index = 1;
    LOG_ASSERT(index > 0) << "never";
    EXPECT_TRUE(sink->messages().empty()) << "a true condition writes nothing";

    // Abort requests are carried out by the logger; Handled lets the test
    // see the record without stopping the process.
    Record record = LOG_RECORD(Critical)
        << FlagsOn{Record::Handled} << "Assertion failed: "
        << "index < 0" << Internal::SeparatorOnceFor{"; "} << "index " << index << " more";
    // SeparatorOnceFor places its separator before the next item only; the items after it are
    // joined with nothing between them, as the expected text shows.
    tesselLogModule.addRecord(std::move(record));
    EXPECT_THAT(sink->messages(), ElementsAre("Assertion failed: index < 0; index 1 more"));
}

TEST(ModuleLoggerDeathTest, FatalWhileDetachedStopsAtOnce)
{
    // With no ready holder the abort is expected to end the process inside addRecord, so still
    // running is never printed; the empty pattern accepts any stderr output.
    EXPECT_DEATH(
        {
            ModuleLogger module("Main");
            module.addRecord(makeRecord(Critical)
                             << "fatal early" << FlagsOn{Record::Flush | Record::Abort});
            std::fprintf(stderr, "still running\n");
        },
        "");
}

TEST(ModuleLoggerDeathTest, FatalStatementWritesThenStops)
{
    // The pattern expects the Critical record, with the padded module name and the quoted QString,
    // on stderr before the process dies.
    EXPECT_DEATH(
        {
            DefaultLoggerHolder holder;
            holder.logger()->setMode(Logger::Synchronous);
            holder.logger()->pipeline().sinks().set(
                std::make_shared<Sinks::Console>(Sinks::Console::Stderr));
            holder.setReady();
            ModuleLogger tesselLogModule("Main");
            LOG_FATAL << "feature pool lacks " << QString("IDelay");
        },
        R"(\[Critical\] \[Main {17}\] \[::TestBody:[0-9]+\]  feature pool lacks "IDelay" \(modulelogger_test\.cpp\))");
}

TEST(ModuleLoggerDeathTest, FailedAssertionWritesThenStops)
{
    // A failed LOG_ASSERT is expected to write the condition text, the separator and the streamed
    // values, then stop the process.
    EXPECT_DEATH(
        {
            DefaultLoggerHolder holder;
            holder.logger()->setMode(Logger::Synchronous);
            holder.logger()->pipeline().sinks().set(
                std::make_shared<Sinks::Console>(Sinks::Console::Stderr));
            holder.setReady();
            ModuleLogger tesselLogModule("Main");
            const int count = 0;
            LOG_ASSERT(count > 0) << "count " << count;
        },
        R"(Assertion failed: count > 0; count 0 \(modulelogger_test\.cpp\))");
}

} // namespace
