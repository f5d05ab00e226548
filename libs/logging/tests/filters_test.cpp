/*
 * Checks the three-valued decisions of log filters. Each filter answers pass, reject or nothing
 * for a Record, and its Mode can keep that answer, drop it, or fill in a missing one. Functor,
 * Module, Severity and Always are checked alone. They are then combined in a plain Chain, where
 * the first decided answer ends the walk, and in the OR, AND and NOR chains. Helpers build filters
 * with a fixed answer and print decisions as words, so failures read plainly. The last tests
 * rebuild the application's rule list and the severity filter on the Attention converter.
 */
#include "testsupport.h"

#include <logging/converters.h>
#include <logging/filters.h>

#include <gmock/gmock.h>

#include <cstring>

using namespace Logging;
using Internal::optional_bool;
using LoggingTest::makeRecord;

namespace {

// The three decisions a filter can give: a held true, a held false, and no value, which means the
// filter leaves the record to others.
const optional_bool Pass(true);
const optional_bool Reject(false);
const optional_bool None;

// Turns a decision into a word, so gtest shows a mismatch as "pass" against "none" rather than as
// raw objects.
std::string show(optional_bool decision)
{
    return decision.has_value() ? (decision.passes() ? "pass" : "reject") : "none";
}

// Builds a Functor that gives the same answer for every record, so only the Mode changes what
// canPass returns.
std::shared_ptr<IFilter> answering(optional_bool answer, IFilter::Mode mode = IFilter::UseResult)
{
    return std::make_shared<Filters::Functor>([answer](const Record&) { return answer; }, mode);
}

// Makes a record with the given module name; nullptr leaves the record without a module, which the
// Module filter cases below depend on.
Record recordOf(const char* module, Severity severity = Debug)
{
    Record record = makeRecord(severity);
    record.setModuleName(module);
    return record;
}

// One row of the mode table: the raw mode bits, the filter's own answer, and the decision canPass
// must return.
struct ModeCase
{
    std::uint32_t mode;
    optional_bool own;
    optional_bool expected;
};

class FilterMode : public testing::TestWithParam<ModeCase>
{};

TEST_P(FilterMode, TurnsTheOwnAnswerIntoAVote)
{
    const auto filter = answering(GetParam().own, IFilter::Mode(GetParam().mode));
    EXPECT_EQ(show(filter->canPass(makeRecord())), show(GetParam().expected));
}

// The expected column shows how the bits act: 0 keeps every answer, 1 drops rejections, 2 drops
// passes, and 3 drops both. In 0x400 and 0x800 an undecided answer becomes pass or reject. So
// 0x401 turns None into pass but still drops Reject, and 0xC00 expects pass for None.
INSTANTIATE_TEST_SUITE_P(
    Filters, FilterMode,
    testing::Values(ModeCase{0, Pass, Pass}, ModeCase{0, Reject, Reject}, ModeCase{0, None, None},
                    ModeCase{1, Pass, Pass}, ModeCase{1, Reject, None}, ModeCase{1, None, None},
                    ModeCase{2, Pass, None}, ModeCase{2, Reject, Reject}, ModeCase{2, None, None},
                    ModeCase{3, Pass, None}, ModeCase{3, Reject, None}, ModeCase{0x401, None, Pass},
                    ModeCase{0x401, Reject, None}, ModeCase{0x801, None, Reject},
                    ModeCase{0xC00, None, Pass}, ModeCase{0x400, Reject, Reject},
                    ModeCase{0x802, Pass, None}),
    [](const testing::TestParamInfo<ModeCase>& info) {
        // Builds names such as "Mode401_none" from the hex mode and the own answer, so each row
        // gets a distinct test name.
        char name[64];
        std::snprintf(name, sizeof name, "Mode%X_%s", info.param.mode,
                      show(info.param.own).c_str());
        return std::string(name);
    });

TEST(Filters, ModuleFilterComparesExactly)
{
    // The name must match whole and with the same case. A longer name, other casing, or no module
    // gives the filter's reject, which AcceptOnly drops to "none".
    const Filters::Module filter("DevicesList", true, IFilter::AcceptOnly);
    EXPECT_EQ(show(filter.canPass(recordOf("DevicesList"))), "pass");
    EXPECT_EQ(show(filter.canPass(recordOf("DevicesListModel"))), "none");
    EXPECT_EQ(show(filter.canPass(recordOf("deviceslist"))), "none");
    EXPECT_EQ(show(filter.canPass(recordOf(nullptr))), "none");

    // With false the meaning flips: a match rejects and every other module passes, including a
    // record without a module.
    const Filters::Module others("Main", false, IFilter::UseResult);
    EXPECT_EQ(show(others.canPass(recordOf("Main"))), "reject");
    EXPECT_EQ(show(others.canPass(recordOf("Other"))), "pass");
    EXPECT_EQ(show(others.canPass(recordOf(nullptr))), "pass") << "no module counts as \"\"";

    // A record without a module counts as "", so an empty name matches it.
    const Filters::Module empty("", true, IFilter::UseResult);
    EXPECT_EQ(show(empty.canPass(recordOf(nullptr))), "pass");
}

TEST(Filters, SeverityFilter)
{
    // The second argument 1 passes records at or above the threshold. Under AcceptOnly, Debug
    // falls below Info and its reject is dropped to "none".
    const Filters::Severity acceptOnly(Info, 1, IFilter::AcceptOnly);
    EXPECT_EQ(show(acceptOnly.canPass(makeRecord(Warn))), "pass");
    EXPECT_EQ(show(acceptOnly.canPass(makeRecord(Info))), "pass");
    EXPECT_EQ(show(acceptOnly.canPass(makeRecord(Debug))), "none");

    const Filters::Severity useResult(Info, 1, IFilter::UseResult);
    EXPECT_EQ(show(useResult.canPass(makeRecord(Debug))), "reject");

    // With 0 the sense flips: only records below the threshold pass, so Info passes and Warn
    // itself is rejected.
    const Filters::Severity below(Warn, 0, IFilter::UseResult);
    EXPECT_EQ(show(below.canPass(makeRecord(Info))), "pass");
    EXPECT_EQ(show(below.canPass(makeRecord(Warn))), "reject");
}

TEST(Filters, AlwaysIgnoresItsMode)
{
    // AcceptOnly would drop a reject and AcceptIfUndecided would fill in a missing answer, yet
    // Always returns its fixed value unchanged.
    EXPECT_EQ(show(Filters::Always(Reject, IFilter::AcceptOnly).canPass(makeRecord())), "reject");
    EXPECT_EQ(show(Filters::Always(None, IFilter::AcceptIfUndecided).canPass(makeRecord())),
              "none");
}

TEST(Filters, EmptyFunctorDecidesNothing)
{
    // A Functor holding an empty function has nothing to call and answers "none" instead of
    // failing.
    const Filters::Functor empty{Filters::Functor::Function()};
    EXPECT_EQ(show(empty.canPass(makeRecord())), "none");
}

TEST(FilterChains, EmptyChainsAnswerTheirDefault)
{
    // With no members, each kind of chain answers pass.
    EXPECT_EQ(show(Filters::Chain().canPass(makeRecord())), "pass");
    EXPECT_EQ(show(Filters::Chain_OR().canPass(makeRecord())), "pass");
    EXPECT_EQ(show(Filters::Chain_AND().canPass(makeRecord())), "pass");
    EXPECT_EQ(show(Filters::Chain_NOR().canPass(makeRecord())), "pass");
}

TEST(FilterChains, FirstDecisionWins)
{
    // The counting filter stands last, so a nonzero count would show that the chain went on past
    // the Reject.
    int asked = 0;
    auto counting = std::make_shared<Filters::Functor>([&asked](const Record&) {
        ++asked;
        return Pass;
    });
    Filters::Chain chain{answering(None), answering(Reject), counting};
    EXPECT_EQ(show(chain.canPass(makeRecord())), "reject");
    EXPECT_EQ(asked, 0) << "the walk ends at the first decision";

    // When every member declines, the plain chain passes the record, as an empty chain does.
    Filters::Chain declining{answering(None), answering(None)};
    EXPECT_EQ(show(declining.canPass(makeRecord())), "pass");

    // After clear the chain holds no items and falls back to the same pass.
    declining.clear();
    EXPECT_TRUE(declining.items().empty());
    EXPECT_EQ(show(declining.canPass(makeRecord())), "pass");
}

TEST(FilterChains, NestedPlainChainAlwaysDecides)
{
    // The inner chain turns its undecided member into pass, so the outer chain stops there and
    // never reaches the Reject.
    auto inner = std::make_shared<Filters::Chain>(
        std::initializer_list<std::shared_ptr<IFilter>>{answering(None)});
    Filters::Chain outer{inner, answering(Reject)};
    EXPECT_EQ(show(outer.canPass(makeRecord())), "pass");
}

// Member answers for one row, with the expected answer from each of the OR, AND and NOR chains.
struct BooleanChainCase
{
    const char* name;
    std::vector<optional_bool> members;
    const char* orAnswer;
    const char* andAnswer;
    const char* norAnswer;
};

// gtest calls PrintTo to show a parameter; printing only the name keeps the output short.
void PrintTo(const BooleanChainCase& c, std::ostream* os)
{
    *os << c.name;
}

class BooleanChains : public testing::TestWithParam<BooleanChainCase>
{};

// Builds the chain member by member through add, so the default-constructed chain and add are
// tested too.
template <typename ChainType>
std::string ask(const std::vector<optional_bool>& members)
{
    ChainType chain;
    for (const optional_bool member : members)
        chain.add(answering(member));
    return show(chain.canPass(makeRecord()));
}

TEST_P(BooleanChains, CombineMembers)
{
    EXPECT_EQ(ask<Filters::Chain_OR>(GetParam().members), GetParam().orAnswer);
    EXPECT_EQ(ask<Filters::Chain_AND>(GetParam().members), GetParam().andAnswer);
    EXPECT_EQ(ask<Filters::Chain_NOR>(GetParam().members), GetParam().norAnswer);
}

// Undecided members do not count in AND, which passes unless one rejects. OR rejects unless one
// passes, even when all are undecided. In every row the NOR answer is the opposite of OR.
INSTANTIATE_TEST_SUITE_P(
    FilterChains, BooleanChains,
    testing::Values(BooleanChainCase{"Undecided", {None, None}, "reject", "pass", "pass"},
                    BooleanChainCase{"OnePass", {None, Pass}, "pass", "pass", "reject"},
                    BooleanChainCase{"OneReject", {Reject, None}, "reject", "reject", "pass"},
                    BooleanChainCase{"Mixed", {Pass, Reject}, "pass", "reject", "reject"}),
    [](const testing::TestParamInfo<BooleanChainCase>& info) {
        return std::string(info.param.name);
    });

// The rule list the application installs: drop one clipboard message, keep
// OCA traffic, Info and above, and three modules in full; reject the rest.
const char* const ClipboardFunction =
    "struct IDataObject *__cdecl QWindowsClipboardRetrievalMimeData::retrieveDataObject(void) "
    "const";

// Order matters because the first decision wins. The clipboard drop stands first, so it beats even
// Critical. The final Always(false) rejects whatever nothing before it accepted, so the chain
// never returns "none".
std::shared_ptr<Filters::Chain> applicationFilterChain()
{
    auto chain = std::make_shared<Filters::Chain>();
    chain->add(std::make_shared<Filters::Functor>(
        [](const Record& record) -> optional_bool {
            // All three of line, message and function must match. The null check comes before
            // strcmp, so a record without a function falls through undecided.
            if (record.line() == 127 && record.messageView() == "Retrying to obtain clipboard." &&
                record.function() && std::strcmp(record.function(), ClipboardFunction) == 0) {
                return false;
            }
            return {};
        },
        IFilter::UseResult));
    chain->add(std::make_shared<Filters::Functor>(
        [](const Record& record) -> optional_bool {
            // The search includes the blank after "OCA", so "[OCA]" alone does not match.
            if (record.messageView().find("[OCA ") != std::string_view::npos)
                return true;
            return {};
        },
        IFilter::UseResult));
    // The severity and module filters are AcceptOnly, so a non-match yields "none" and the walk
    // goes on to the next rule.
    chain->add(std::make_shared<Filters::Severity>(Info, 1, IFilter::AcceptOnly));
    chain->add(std::make_shared<Filters::Module>("DevicesList", true, IFilter::AcceptOnly));
    chain->add(std::make_shared<Filters::Module>("DeviceDetector", true, IFilter::AcceptOnly));
    chain->add(std::make_shared<Filters::Module>("SwUpdateNotifier", true, IFilter::AcceptOnly));
    chain->add(std::make_shared<Filters::Always>(false));
    return chain;
}

struct ApplicationCase
{
    const char* name;
    Severity severity;
    const char* module;
    const char* message;
    const char* function;
    int line;
    bool written;
};

void PrintTo(const ApplicationCase& c, std::ostream* os)
{
    *os << c.name;
}

class ApplicationFilterChain : public testing::TestWithParam<ApplicationCase>
{};

TEST_P(ApplicationFilterChain, DecidesWhatIsWritten)
{
    const ApplicationCase& c = GetParam();
    // The file path is passed twice; only severity, line, function, module and message vary
    // between rows.
    Record record = Record::create(c.severity, c.line, "f.cpp", "f.cpp", c.function);
    record.setModuleName(c.module);
    // Streams the message into the record, so messageView sees it as the functors do.
    std::move(record) << c.message;
    const optional_bool decision = applicationFilterChain()->canPass(record);
    // ASSERT stops the case here, since passes() has no meaning without a value.
    ASSERT_TRUE(decision.has_value()) << "the chain always decides";
    EXPECT_EQ(decision.passes(), c.written);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ApplicationFilterChain,
    testing::Values(
        ApplicationCase{"DebugOcaLine", Debug, "Main", "[OCA call] Device-ID: x", "f", 1, true},
        ApplicationCase{"VerbOcaNotification", Verb, "LumoWrapper", "[OCA notification] y", "f", 1,
                        true},
        ApplicationCase{"OcaNeedsTheBlank", Verb, "LumoWrapper", "[OCA]", "f", 1, false},
        ApplicationCase{"DebugOther", Debug, "Main", "plain", "f", 1, false},
        ApplicationCase{"InfoAnyModule", Info, "LumoWrapper", "plain", "f", 1, true},
        ApplicationCase{"CriticalAnyModule", Critical, "Main", "x", "f", 1, true},
        ApplicationCase{"DebugDevicesList", Debug, "DevicesList", "x", "f", 1, true},
        ApplicationCase{"DebugDevicesListModel", Debug, "DevicesListModel", "x", "f", 1, false},
        ApplicationCase{"VerbDeviceDetector", Verb, "DeviceDetector", "x", "f", 1, true},
        ApplicationCase{"DebugSwUpdateNotifier", Debug, "SwUpdateNotifier", "x", "f", 1, true},
        ApplicationCase{"DebugNoModule", Debug, nullptr, "x", "f", 1, false},
        ApplicationCase{"DebugNullFunction", Debug, "Main", "x", nullptr, 1, false},
        ApplicationCase{"ClipboardDroppedEvenCritical", Critical, "default",
                        "Retrying to obtain clipboard.", ClipboardFunction, 127, false},
        ApplicationCase{"ClipboardTextOtherLine", Info, "default", "Retrying to obtain clipboard.",
                        ClipboardFunction, 128, true},
        ApplicationCase{"ClipboardTextOtherFunction", Warn, "default",
                        "Retrying to obtain clipboard.", "other", 127, true},
        ApplicationCase{"ClipboardTextNullFunction", Warn, "default",
                        "Retrying to obtain clipboard.", nullptr, 127, true}),
    [](const testing::TestParamInfo<ApplicationCase>& info) {
        return std::string(info.param.name);
    });

TEST(ApplicationFilterChain, AttentionMarksWarnAndAbove)
{
    Converters::Attention attention;
    // Starts from an empty filter list, so only the added severity filter decides.
    attention.filters().clear();
    attention.filters().add(std::make_shared<Filters::Severity>(Warn, 1, IFilter::UseResult));
    const std::vector<unsigned char> line{'l'};
    EXPECT_EQ(attention.convert(line, makeRecord(Info)).size(), 1u);
    // A passed record gets the seven-byte marker "  !!!  " in front: 7 plus the one byte of "l"
    // gives 8. Info is rejected and stays at 1 byte.
    EXPECT_EQ(attention.convert(line, makeRecord(Warn)).size(), 8u);
}

} // namespace
