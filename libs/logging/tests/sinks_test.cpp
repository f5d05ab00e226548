/*
 * Tests Sinks::Pipeline, Sinks::Chain, and the console and file sinks. A pipeline write goes
 * through its filters, formatter and converters, then to each sink in order, and with no sinks the
 * filters and formatter are not called at all. OrderSink logs call order, ThrowingSink fails on
 * every write, and CountingFormatter counts calls and prefixes "F:". The file tests work in a
 * QTemporaryDir and read files back as raw bytes.
 */
#include "testsupport.h"

#include <logging/sinks.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <fstream>

using namespace Logging;
using LoggingTest::bytes;
using LoggingTest::makeRecord;
using LoggingTest::MemorySink;

namespace {

std::string readFile(const QString& path)
{
    std::ifstream in(path.toStdString(), std::ios::binary);
    // Reads in binary so line feeds are compared exactly as written.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Records the order in which sinks of one chain are called.
class OrderSink : public ISink
{
public:
    // Keeps a reference to the log, which must outlive the sink.
    OrderSink(std::vector<std::string>& log, std::string name)
        : m_log(log)
        , m_name(std::move(name))
    {
    }
    void write(const std::vector<unsigned char>&, const Record&) override
    {
        m_log.push_back(m_name + ".write");
    }
    void flush() override { m_log.push_back(m_name + ".flush"); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
};

class ThrowingSink : public ISink
{
public:
    void write(const std::vector<unsigned char>&, const Record&) override
    {
        throw std::runtime_error("sink failed");
    }
};

class CountingFormatter : public IFormatter
{
public:
    std::vector<unsigned char> format(const Record& record) const override
    {
        // mutable because format is const; the count lets a test see that formatting never
        // happened.
        ++calls;
        return bytes("F:" + std::string(record.messageView()));
    }
    mutable int calls = 0;
};

class PipelineTest : public testing::Test
{
protected:
    Sinks::Pipeline pipeline;
    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
};

TEST_F(PipelineTest, WithoutSinksNothingIsConsulted)
{
    auto formatter = std::make_shared<CountingFormatter>();
    pipeline.formatter() = formatter;
    int filterCalls = 0;
    pipeline.filters().add(std::make_shared<Filters::Functor>([&](const Record&) {
        ++filterCalls;
        return Internal::optional_bool(true);
    }));
    // With no sinks, the pipeline returns before any filter or formatter call.
    pipeline.write({}, makeRecord());
    EXPECT_EQ(formatter->calls, 0);
    EXPECT_EQ(filterCalls, 0);
}

TEST_F(PipelineTest, FiltersFormatsConvertsAndWrites)
{
    pipeline.sinks().add(sink);
    pipeline.formatter() = std::make_shared<CountingFormatter>();
    auto attention = std::make_shared<Converters::Attention>();
    pipeline.converters().add(attention);
    pipeline.filters().add(std::make_shared<Filters::Severity>(Info, 1, IFilter::UseResult));

    // Once a formatter is set, the given bytes are ignored. The Debug record is rejected by the
    // Info filter, and Attention, with no filters of its own, marks the line that remains.
    pipeline.write(bytes("ignored"), makeRecord(Info) << "kept");
    pipeline.write(bytes("ignored"), makeRecord(Debug) << "dropped");
    EXPECT_THAT(sink->lines(), testing::ElementsAre("  !!!  F:kept"));
}

TEST_F(PipelineTest, ConvertersThatDeclineLeaveTheLineAsFormatted)
{
    pipeline.sinks().add(sink);
    pipeline.formatter() = std::make_shared<CountingFormatter>();
    auto attention = std::make_shared<Converters::Attention>();
    // Attention nested in a chain, with a Warn filter, marks only the Warn record; the other
    // records are still written unmarked rather than dropped.
    attention->filters().add(std::make_shared<Filters::Severity>(Warn, 1, IFilter::UseResult));
    auto nested = std::make_shared<Converters::Chain>();
    nested->add(attention);
    pipeline.converters().add(nested);

    pipeline.write({}, makeRecord(Info) << "plain");
    pipeline.write({}, makeRecord(Warn) << "marked");
    pipeline.write({}, makeRecord(Debug) << "plain again");
    EXPECT_THAT(sink->lines(), testing::ElementsAre("F:plain", "  !!!  F:marked", "F:plain again"));
}

TEST_F(PipelineTest, WithoutFormatterWritesTheGivenBytes)
{
    pipeline.sinks().add(sink);
    // Without a formatter, the bytes passed in are written, and empty bytes give an empty line.
    pipeline.write(bytes("given"), makeRecord());
    pipeline.write({}, makeRecord());
    EXPECT_THAT(sink->lines(), testing::ElementsAre("given", ""));
}

TEST_F(PipelineTest, ResetEmptiesEverything)
{
    pipeline.sinks().add(sink);
    pipeline.formatter() = std::make_shared<CountingFormatter>();
    pipeline.filters().add(std::make_shared<Filters::Always>(false));
    pipeline.reset();
    EXPECT_FALSE(pipeline.formatter());
    EXPECT_TRUE(pipeline.sinks().isEmpty());
    EXPECT_TRUE(pipeline.filters().isEmpty());
    EXPECT_TRUE(pipeline.converters().isEmpty());
    pipeline.sinks().add(sink);
    pipeline.write(bytes("x"), makeRecord());
    EXPECT_EQ(sink->lines().size(), 1u) << "no filters: every record is written";
}

TEST_F(PipelineTest, FlushReachesEverySink)
{
    pipeline.sinks().add(sink);
    // The same sink added twice is called twice, so it sees two flushes.
    pipeline.sinks().add(sink);
    pipeline.flush();
    EXPECT_EQ(sink->flushes(), 2);
}

TEST_F(PipelineTest, SinkErrorPassesToTheCallerAndStopsTheChain)
{
    auto after = std::make_shared<MemorySink>();
    pipeline.sinks().add(std::make_shared<ThrowingSink>());
    pipeline.sinks().add(after);
    // The exception from the first sink leaves write, so the sink after it never runs.
    EXPECT_THROW(pipeline.write(bytes("x"), makeRecord()), std::runtime_error);
    EXPECT_TRUE(after->lines().empty());
}

TEST(SinkChain, CallsSinksInOrderAndSetReplaces)
{
    std::vector<std::string> log;
    // The sinks run in list order, and flush reaches them in the same order.
    Sinks::Chain chain{std::make_shared<OrderSink>(log, "console"),
                       std::make_shared<OrderSink>(log, "file")};
    chain.write({}, makeRecord());
    chain.flush();
    EXPECT_THAT(log,
                testing::ElementsAre("console.write", "file.write", "console.flush", "file.flush"));

    log.clear();
    // set replaces every sink in the chain with the one given.
    chain.set(std::make_shared<OrderSink>(log, "only"));
    chain.write({}, makeRecord());
    EXPECT_THAT(log, testing::ElementsAre("only.write"));
}

TEST(ConsoleSink, WritesEachLineWithALineFeed)
{
    Sinks::Console console(Sinks::Console::Stdout);
    testing::internal::CaptureStdout();
    console.write(bytes("first"), makeRecord());
    console.write({}, makeRecord());
    // Each write adds a line feed, even for empty bytes.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "first\n\n");

    Sinks::Console errors(Sinks::Console::Stderr);
    testing::internal::CaptureStderr();
    errors.write(bytes("err"), makeRecord());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "err\n");
}

TEST(ConsoleSink, UnknownStreamWritesNothing)
{
    // A stream value outside Stdout and Stderr makes write and flush do nothing, and nothing
    // fails.
    Sinks::Console console(static_cast<Sinks::Console::Stream>(7));
    testing::internal::CaptureStdout();
    console.write(bytes("x"), makeRecord());
    console.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

class FileSinkTest : public testing::Test
{
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(FileSinkTest, AppendsToAnExistingFile)
{
    const QString file = path("app.log");
    {
        std::ofstream out(file.toStdString(), std::ios::binary);
        out << std::string(100, 'x');
    }
    Sinks::File sink(file.toUtf8().constData(), false);
    EXPECT_EQ(sink.size(), 100u);
    // The expected size is the current size plus the bytes plus one line feed: 100 + 10 + 1 = 111,
    // and size reports the same after the write.
    EXPECT_EQ(sink.expectedNewSize(bytes("0123456789")), 111u);
    sink.write(bytes("0123456789"), makeRecord());
    EXPECT_EQ(sink.size(), 111u);
    sink.flush();
    EXPECT_EQ(readFile(file), std::string(100, 'x') + "0123456789\n");
}

TEST_F(FileSinkTest, CreatesAMissingFile)
{
    const QString file = path("new.log");
    Sinks::File sink(file.toUtf8().constData(), false);
    EXPECT_EQ(sink.size(), 0u);
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(FileSinkTest, WritesWithoutFlushingUntilAsked)
{
    const QString file = path("buffered.log");
    Sinks::File sink(file.toUtf8().constData(), false);
    // The write goes to the stdio buffer, so the file stays empty until flush.
    sink.write(bytes("line"), makeRecord());
    EXPECT_EQ(readFile(file), "") << "the line waits in the stdio buffer";
    sink.flush();
    EXPECT_EQ(readFile(file), "line\n");
}

TEST_F(FileSinkTest, CreatesFoldersWhenAsked)
{
    const QString file = path("a/b/c/app.log");
    // true asks for the missing folders a, b and c to be made.
    Sinks::File sink(file.toUtf8().constData(), true);
    EXPECT_TRUE(QFile::exists(file));
}

TEST_F(FileSinkTest, MissingFolderWithoutCreationThrows)
{
    const QString file = path("missing/app.log");
    try {
        Sinks::File sink(file.toUtf8().constData(), false);
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& error) {
        // The error text is fixed and does not include the path.
        EXPECT_STREQ(error.what(), "Can't create SinkSimpleFile");
    }
}

TEST_F(FileSinkTest, PathEndingWithSeparatorMakesTheFoldersThenFails)
{
    const QString folder = path("x/y/");
    try {
        // With a trailing separator the folders are made, but opening a file at that path then
        // fails.
        Sinks::File sink(folder.toUtf8().constData(), true);
        FAIL() << "expected an exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Can't create SinkSimpleFile");
    }
    EXPECT_TRUE(QDir(folder).exists());
}

TEST_F(FileSinkTest, BareFileNameWithFolderCreation)
{
    const QString previous = QDir::currentPath();
    // A bare name has no folder part, so folder creation must cope with an empty folder. The
    // current directory is switched so the file lands in the temporary folder, and it is switched
    // back before the check.
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    {
        // The sink goes out of scope before the read, and the line is then on disk without an
        // explicit flush.
        Sinks::File sink("bare.log", true);
        sink.write(bytes("b"), makeRecord());
    }
    QDir::setCurrent(previous);
    EXPECT_EQ(readFile(path("bare.log")), "b\n");
}

} // namespace
