/*
 * Tests RateLimiter, which lets through a set number of records of one kind per time window and
 * counts the rest, and its use inside Sinks::Pipeline. A ManualClock handed to the limiter makes
 * time move only when a test advances it, and recordAt varies only line, module and text. The
 * parameterized suite shows which differences make two records separate kinds: differing numbers
 * alone do not, while quoted names, other words, another source line or another module do. The
 * pipeline tests show the left-out count becoming a record of its own, and that records rejected
 * by filters cost no allowance.
 */
#include "testsupport.h"

#include <logging/converters.h>
#include <logging/formatter.h>
#include <logging/ratelimiter.h>
#include <logging/sinks.h>

#include <gmock/gmock.h>

#include <chrono>
#include <functional>

using namespace Logging;
using namespace std::chrono_literals;
using LoggingTest::MemorySink;
using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr char module[] = "Network";
constexpr char otherModule[] = "Devices";
constexpr char file[] = "/src/dir/socket.cpp";

// Severity, file and function are fixed, so only line, module and message can tell records apart.
Record recordAt(int line, const char* moduleName, std::string_view message)
{
    Record record = Record::create(Warn, line, file, "socket.cpp", "read");
    record.setModuleName(moduleName);
    // Raw appends the text unquoted, so the quotes in the message are part of what the limiter
    // compares.
    return std::move(record) << Raw(message);
}

// A steady clock that moves only when told.
class ManualClock
{
public:
    // The returned callable reads m_now through this, so advance moves time for limiters that
    // already hold the callable; the ManualClock must outlive them.
    RateLimiter::Clock clock()
    {
        return [this] { return m_now; };
    }
    void advance(std::chrono::nanoseconds by) { m_now += by; }

private:
    // Default-constructed, so it starts at the steady clock's epoch.
    std::chrono::steady_clock::time_point m_now;
};

struct KindCase
{
    const char* name;
    std::function<Record(int)> first;
    // Made with a number of its own, n.
    std::function<Record(int)> second;
    // True when second counts against the allowance that first filled.
    bool sameKind;
};

// Makes gtest show the case name when a case fails, instead of dumping the struct.
void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class RecordKinds : public testing::TestWithParam<KindCase>
{};

// Repeats of the first fill its allowance; the second then passes only
// when it is of another kind.
TEST_P(RecordKinds, ShareTheAllowanceOnlyWhenOfOneKind)
{
    const KindCase& c = GetParam();
    ManualClock time;
    RateLimiter limiter(3, 1s, time.clock());
    // With an allowance of 3 per second and the clock stopped, n = 0, 1 and 2 pass and n = 3 is
    // refused; the record with n = 4 passes only if it is of a new kind.
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(limiter.admit(c.first(n)));
    EXPECT_FALSE(limiter.admit(c.first(3)));
    EXPECT_EQ(limiter.admit(c.second(4)), !c.sameKind);
}

// Puts n in two places in the text; for example, n = 4 gives "Skipped 4 byte(s) at 0x28", with 4 *
// 7 = 28 written in decimal.
std::string numbered(const char* head, int n)
{
    return head + std::to_string(n) + " byte(s) at 0x" + std::to_string(n * 7);
}

INSTANTIATE_TEST_SUITE_P(
    RateLimiter, RecordKinds,
    testing::Values(
        KindCase{"NumbersDiffer",
                 [](int n) { return recordAt(10, module, numbered("Skipped ", n)); },
                 [](int n) { return recordAt(10, module, numbered("Skipped ", n)); }, true},
        KindCase{"QuotedNamesDiffer",
                 [](int) { return recordAt(10, module, "Device \"Lumo 1\" connected"); },
                 [](int) { return recordAt(10, module, "Device \"Lumo 2\" connected"); }, false},
        KindCase{"TextsDiffer", [](int n) { return recordAt(10, module, numbered("Skipped ", n)); },
                 [](int n) { return recordAt(10, module, numbered("Dropped ", n)); }, false},
        KindCase{"SourceLinesDiffer",
                 [](int n) { return recordAt(10, module, numbered("Skipped ", n)); },
                 [](int n) { return recordAt(11, module, numbered("Skipped ", n)); }, false},
        KindCase{"ModulesDiffer",
                 [](int n) { return recordAt(10, module, numbered("Skipped ", n)); },
                 [](int n) { return recordAt(10, otherModule, numbered("Skipped ", n)); }, false}),
    [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

TEST(RateLimiter, CountsWhatItLeavesOutAndHandsTheCountOutOnceTheWindowIsOver)
{
    ManualClock time;
    RateLimiter limiter(2, 1s, time.clock());
    int admitted = 0;
    // With an allowance of 2, two of the ten records pass and eight are left out; takeLeftOut
    // stays 0 while the window is still open.
    for (int n = 0; n < 10; ++n)
        admitted += limiter.admit(recordAt(10, module, numbered("Skipped ", n)));
    EXPECT_EQ(admitted, 2);
    EXPECT_EQ(limiter.takeLeftOut(), 0u);

    time.advance(999ms);
    // At 999 ms the window is still open, so this becomes the ninth record left out.
    EXPECT_FALSE(limiter.admit(recordAt(10, module, numbered("Skipped ", 1))));
    EXPECT_EQ(limiter.takeLeftOut(), 0u);

    // The next window starts with the first record after the last one's end.
    time.advance(1ms);
    EXPECT_TRUE(limiter.admit(recordAt(10, module, numbered("Skipped ", 1))));
    // 9 = 8 from the loop plus 1 at 999 ms. Reading the count resets it, so the second call gives
    // 0.
    EXPECT_EQ(limiter.takeLeftOut(), 9u);
    EXPECT_EQ(limiter.takeLeftOut(), 0u);
    // The window opened by the previous admit allows one more record, so the next one is refused
    // and 1 is left out for later.
    EXPECT_TRUE(limiter.admit(recordAt(10, module, numbered("Skipped ", 2))));
    EXPECT_FALSE(limiter.admit(recordAt(10, module, numbered("Skipped ", 3))));

    // A window without records left out hands out nothing.
    time.advance(5s);
    EXPECT_TRUE(limiter.admit(recordAt(10, module, numbered("Skipped ", 4))));
    EXPECT_EQ(limiter.takeLeftOut(), 1u);
    time.advance(5s);
    EXPECT_TRUE(limiter.admit(recordAt(10, module, numbered("Skipped ", 5))));
    EXPECT_EQ(limiter.takeLeftOut(), 0u);
}

TEST(RateLimiter, HoldsBackAFloodOfEverNewKinds)
{
    ManualClock time;
    RateLimiter limiter(1, 1s, time.clock());
    int admitted = 0;
    for (int n = 0; n < 10000; ++n)
        admitted += limiter.admit(recordAt(10, module, "\"" + std::to_string(n) + "\""));
    // With an allowance of 1 and a new quoted number in each record, fewer than one in ten of the
    // 10000 records may pass.
    EXPECT_LT(admitted, 1000);
    // A kind seen before the flood is not shut out by it.
    time.advance(1s);
    EXPECT_TRUE(limiter.admit(recordAt(20, module, "Connected")));
}

class RateLimitedPipeline : public testing::Test
{
protected:
    void SetUp() override
    {
        // Formats each record into a line in the program's form, which the first test below
        // checks.
        pipeline.formatter() = std::make_shared<Formatters::Default>();
        pipeline.sinks().add(sink);
        // Allowance of 2 per second, measured on the fixture's manual clock.
        pipeline.rateLimiter() = std::make_shared<RateLimiter>(2, 1s, time.clock());
    }

    void submit(Record record)
    {
        // Puts the logger's start 5e9 ns before the record's creation, so the formatted uptime
        // reads 5.000 seconds.
        record.setLoggerStartTime(record.creationTime() - 5'000'000'000);
        pipeline.write({}, record);
    }

    ManualClock time;
    Sinks::Pipeline pipeline;
    std::shared_ptr<MemorySink> sink = std::make_shared<MemorySink>();
};

TEST_F(RateLimitedPipeline, WritesTheCountBeforeTheFirstRecordOfALaterWindow)
{
    auto attention = std::make_shared<Converters::Attention>();
    // Attention marks records that pass its Warn severity filter with a leading "  !!!  ", and the
    // left-out notice is one of them.
    attention->filters().add(std::make_shared<Filters::Severity>(Warn, 1));
    pipeline.converters().add(attention);

    // Records 0 and 1 pass and 98 are left out; the first "Connected" is another kind, so it
    // passes. After 1 s the next "Connected" opens a new window, and the count of 98 is written as
    // its own record just before it.
    for (int n = 0; n < 100; ++n)
        submit(recordAt(10, module, numbered("Skipped ", n)));
    submit(recordAt(20, module, "Connected"));
    time.advance(1s);
    submit(recordAt(20, module, "Connected"));

    EXPECT_THAT(sink->messages(),
                ElementsAre(numbered("Skipped ", 0), numbered("Skipped ", 1), "Connected",
                            "Left out 98 repeated log records", "Connected"));
    // A line of the program's form, marked, at the time of the log.
    EXPECT_THAT(sink->lines()[3],
                HasSubstr(" [Warn    ] [Logging              ] [::writeLeftOut:"));
    // The notice carries the same 5.000 s uptime as the records around it, and T# begins the
    // thread field.
    EXPECT_EQ(sink->lines()[3].rfind("  !!!  [    5.000] T#", 0), 0u) << sink->lines()[3];
}

TEST_F(RateLimitedPipeline, RecordsTheFiltersRejectUseNoAllowance)
{
    // The ten Debug records are rejected by this Info filter before the limiter sees them. Because
    // they use no allowance, Skipped 1 and 2 still pass, and Skipped 3 passes after the window
    // ends.
    pipeline.filters().add(std::make_shared<Filters::Severity>(Info, 1, IFilter::UseResult));
    for (int n = 0; n < 10; ++n) {
        Record debug = recordAt(10, module, numbered("Skipped ", n));
        debug.setSeverity(Debug);
        submit(std::move(debug));
    }
    submit(recordAt(10, module, numbered("Skipped ", 1)));
    submit(recordAt(10, module, numbered("Skipped ", 2)));
    time.advance(1s);
    submit(recordAt(10, module, numbered("Skipped ", 3)));
    EXPECT_THAT(
        sink->messages(),
        ElementsAre(numbered("Skipped ", 1), numbered("Skipped ", 2), numbered("Skipped ", 3)));
}

} // namespace
