// The same log lines through spdlog's synchronous file loggers, flushed
// after every record, for comparison with our sinks.

#include "allocationcounter.h"
#include "benchline.h"

#include <QTemporaryDir>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

namespace {

using Clock = spdlog::log_clock;

// "[%5llu.%03hu]": seconds and milliseconds since the logger was made.
class ElapsedFlag : public spdlog::custom_flag_formatter
{
public:
    // The start time is fixed at configure(). clone() hands it on, so every copy measures from the
    // same moment.
    explicit ElapsedFlag(Clock::time_point start)
        : m_start(start)
    {
    }

    void format(const spdlog::details::log_msg& message, const std::tm&,
                spdlog::memory_buf_t& dest) override
    {
        // Milliseconds since the start; 12345 ms prints as "   12.345", with seconds right-aligned
        // in five characters.
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(message.time - m_start).count();
        fmt::format_to(std::back_inserter(dest), "{:5}.{:03}", elapsed / 1000, elapsed % 1000);
    }

    // pattern_formatter clones its custom flags when it is itself cloned, so the clone must carry
    // m_start.
    std::unique_ptr<custom_flag_formatter> clone() const override
    {
        return std::make_unique<ElapsedFlag>(m_start);
    }

private:
    Clock::time_point m_start;
};

// "%-2d": a small per-thread number, given in the order threads first log.
class ThreadNumberFlag : public spdlog::custom_flag_formatter
{
public:
    void format(const spdlog::details::log_msg&, const std::tm&,
                spdlog::memory_buf_t& dest) override
    {
        // next is shared by every instance and clone, and number is fixed on a thread's first
        // format. The first thread to format gets 0, the next 1, and so on, left-aligned in two
        // characters.
        static std::atomic<int> next{0};
        thread_local const int number = next++;
        fmt::format_to(std::back_inserter(dest), "{:<2}", number);
    }

    std::unique_ptr<custom_flag_formatter> clone() const override
    {
        return std::make_unique<ThreadNumberFlag>();
    }
};

// Our severity names ("Debug" where spdlog writes "debug").
class SeverityFlag : public spdlog::custom_flag_formatter
{
public:
    void format(const spdlog::details::log_msg& message, const std::tm&,
                spdlog::memory_buf_t& dest) override
    {
        // Indexed by spdlog's seven levels, trace through off: trace prints "Verb", debug "Debug"
        // and off an empty name, each left-aligned in eight characters.
        static constexpr const char* Names[] = {"Verb",  "Debug",    "Info", "Warn",
                                                "Error", "Critical", ""};
        fmt::format_to(std::back_inserter(dest), "{:<8}", Names[message.level]);
    }

    std::unique_ptr<custom_flag_formatter> clone() const override
    {
        return std::make_unique<SeverityFlag>();
    }
};

// Gives spdlog the same function and line as the benchline statement, so %! and %# match our
// records; the file is this source file.
spdlog::source_loc location()
{
    return {__FILE__, benchline::Line, benchline::Function};
}

struct Bench
{
    QTemporaryDir dir;
    std::shared_ptr<spdlog::logger> logger;
    std::string filler;
};

// Created by the first thread's set-up and shared by all threads of the run.
std::unique_ptr<Bench> bench;

// Used only to measure the bare line; the text matches the format string of the timed log call.
std::string message(const std::string& device, std::uint32_t callId, const std::string& filler)
{
    return fmt::format("[OCA call] Device-ID: \"{}\"; Call-ID: {}; getSignalDelay() call{}", device,
                       callId, filler);
}

void configure(std::shared_ptr<spdlog::sinks::sink> sink, std::size_t lineLength)
{
    bench->logger = std::make_shared<spdlog::logger>(benchline::Module, std::move(sink));
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    // '*', '&' and '?' bind the three custom flags. %-21n pads the logger name, %! prints the
    // function and %# the line.
    formatter->add_flag<ElapsedFlag>('*', Clock::now())
        .add_flag<ThreadNumberFlag>('&')
        .add_flag<SeverityFlag>('?')
        .set_pattern("[%*] T#%& [%?] [%-21n] [::%!:%#]  %v");

    // Filler that makes the line lineLength bytes long.
    const std::string text =
        message(benchline::deviceId().toStdString(), benchline::LongestCallId, {});
    // The probe uses the longest call number, so no line in a run grows past the target length.
    const spdlog::details::log_msg probe(location(), benchline::Module, spdlog::level::debug, text);
    spdlog::memory_buf_t line;
    // Formatting through a clone also gives the set-up thread its thread number (0 on the first
    // run).
    formatter->clone()->format(probe, line);
    // The end-of-line is excluded from the count. With a bare line of 140 bytes, a length of 200
    // gives 60 dots, and TypicalLength (0) gives none.
    const std::size_t bare = line.size() - std::strlen(spdlog::details::os::default_eol);
    bench->filler.assign(lineLength > bare ? lineLength - bare : 0, '.');

    // The formatter is installed only after the probe, which used a clone of it.
    bench->logger->set_formatter(std::move(formatter));
    bench->logger->set_level(spdlog::level::trace);
    // Every level is at least trace, so every record is flushed.
    bench->logger->flush_on(spdlog::level::trace);
}

// The program's call line from every thread, each numbering its own calls.
template <typename SetUp>
void writeRecords(benchmark::State& state, SetUp setUp)
{
    // Converted once, outside the timed loop.
    const std::string device = benchline::deviceId().toStdString();
    std::uint32_t callId = 0;
    benchline::run(
        state, setUp,
        [&] {
            // The same format string as message(), so the filler measured in configure() fits this
            // line.
            bench->logger->log(location(), spdlog::level::debug,
                               "[OCA call] Device-ID: \"{}\"; Call-ID: {}; getSignalDelay() call{}",
                               device, ++callId, bench->filler);
        },
        [] { bench.reset(); });
}

void BM_SpdlogFileSink(benchmark::State& state)
{
    writeRecords(state, [&] {
        bench = std::make_unique<Bench>();
        const std::string path = bench->dir.filePath(QStringLiteral("bench.log")).toStdString();
        // The file is truncated when opened.
        configure(std::make_shared<spdlog::sinks::basic_file_sink_mt>(path, true),
                  std::size_t(state.range(0)));
    });
}
BENCHMARK(BM_SpdlogFileSink)->Apply(benchline::lineLengths);

void BM_SpdlogRotatingSink(benchmark::State& state)
{
    writeRecords(state, [&] {
        bench = std::make_unique<Bench>();
        const std::string path = bench->dir.filePath(QStringLiteral("Tessel.log")).toStdString();
        // Two rotated files beside the current one, as our count of three.
        configure(std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
                      path, std::size_t(state.range(0)), 2),
                  benchline::TypicalLength);
    });
}
BENCHMARK(BM_SpdlogRotatingSink)->ArgName("maxSize")->Arg(1048576)->Arg(65536)->UseRealTime();

} // namespace
