/*
 * Tests the Voicing feature against a fake loudspeaker, covering names, subscription, one write,
 * read and notification, and options that are refused before any sending. A scripted part lets the
 * test decide when writes are answered and when notifications and reads arrive. In this part the
 * fake holds every setVoicing until an Answer or Fail step. A table of scenarios then checks the
 * emitted options, the values on the wire, the log lines in order, lines that must be absent,
 * onEmptyQueue runs, setter outcomes and read results. From these expectations the feature keeps a
 * target option. A notification that arrives while writes are pending is held back, and the target
 * is emitted once the queue empties. A notification that differs from the target is written back.
 */
#include "settingfeaturetest.h"

#include <L03-features/DeviceFeatures/voicing.h>

#include <QtEndian>

#include <algorithm>
#include <string>
#include <vector>

using namespace feature_test;
using DeviceFeatures::IVoicing;
using DeviceFeatures::Voicing;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Option = IVoicing::Option;

namespace {

constexpr OcaMethodID getVoicingMethod{4, 1};
constexpr OcaMethodID setVoicingMethod{4, 2};

class VoicingTest : public SettingFeatureTest<Voicing>
{
protected:
    void SetUp() override
    {
        // Registers Option with Qt's meta-type system before the base SetUp runs, so it can travel
        // in signals and futures.
        qRegisterMetaType<Option>();
        SettingFeatureTest::SetUp();
    }
};

TEST_F(VoicingTest, NamesAndClass)
{
    EXPECT_EQ(Voicing::GetNames(),
              (QStringList{QStringLiteral("IVoicing"), QStringLiteral("Voicing")}));
    EXPECT_EQ(static_cast<const IDeviceFeature&>(*feature).names(), Voicing::GetNames());
    EXPECT_EQ(Voicing::staticMetaObject.superClass(), &IVoicing::staticMetaObject);
}

TEST_F(VoicingTest, VoicingObjectSubscribed)
{
    EXPECT_TRUE(subscribed(Fake::Voicing));
}

TEST_F(VoicingTest, WriteWireAndLines)
{
    QSignalSpy changed(feature.get(), &IVoicing::voicingChanged);
    QSignalSpy setterDone(feature.get(), &IVoicing::voicingSetterChanged);
    device.fake().setMethodReply(Fake::Voicing, setVoicingMethod, {});
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<bool> future = feature->setVoicing(Option::Ext);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> commands = commandsFor(Fake::Voicing, setVoicingMethod);
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).targetONo, 0x03010069u);
    EXPECT_EQ(commands.at(0).parameters.count, 1);
    // Ext goes on the wire as uint16 2.
    EXPECT_EQ(commands.at(0).parameters.data, uint16Bytes(2));

    // Settled before reading the log so the closing empty line, written from onEmptyQueue, is
    // already there.
    FeatureTestDevice::settle();
    EXPECT_THAT(
        log.messages(),
        ElementsAre("Command: Set voicing to Option(2, Ext)",
                    callLine(id, "setVoicing(Voicing(2, Ext)) call"),
                    callLine(id, "setVoicing(Voicing(2, Ext)) finished with result: success"),
                    "Command: Set voicing. Reply got from oca lib", "... going to return result",
                    ""));
    // The last line comes from onEmptyQueue: the write queue ran empty after this write.
    EXPECT_EQ(log.functions().back(), "onEmptyQueue");
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_Voicing")));
    // A plain successful write emits neither voicingChanged nor voicingSetterChanged.
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(setterDone.count(), 0);
}

TEST_F(VoicingTest, ReadShowsTheLoudspeakerValue)
{
    device.lumo().setValue(Fake::Voicing, 1);
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<Option> future = feature->getVoicing();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    // Raw 1 reads as Zel; the Voicing text in the log spells it ZEL.
    EXPECT_EQ(future.result(), Option::Zel);
    EXPECT_EQ(commandsFor(Fake::Voicing, getVoicingMethod).size(), 1);
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Get voicing", callLine(id, "getVoicing() call"),
                            callLine(id, "getVoicing() finished with result: Voicing(1, ZEL)"),
                            "Command: Get voicing. Reply got from oca lib",
                            "... going to return result: Voicing(1, ZEL)"));
}

TEST_F(VoicingTest, NotificationReachesTheSignal)
{
    waitForSubscription(Fake::Voicing);
    std::vector<Option> changed;
    // A lambda instead of a QSignalSpy, so the values are collected as typed Option.
    QObject::connect(feature.get(), &IVoicing::voicingChanged,
                     [&](Option option) { changed.push_back(option); });
    const LoggedOcaCalls::CallId id = nextCallId();

    device.lumo().changeValue(Fake::Voicing, 2);
    ASSERT_TRUE(waitFor([&] { return changed.size() == 1; }));
    EXPECT_THAT(changed, ElementsAre(Option::Ext));
    EXPECT_THAT(log.messages(),
                ElementsAre(notificationLine(id, "voicingChanged(Voicing(2, Ext))"),
                            "Notification: voicing changed to Voicing(2, Ext)"));
}

TEST_F(VoicingTest, SecondQuickWriteSupersedesTheFirst)
{
    waitForSubscription(Fake::Voicing);
    QSignalSpy setterDone(feature.get(), &IVoicing::voicingSetterChanged);
    expectSecondWriteSupersedesFirst(
        Fake::Voicing, setVoicingMethod, [&] { return feature->setVoicing(Option::Zel); },
        [&] { return feature->setVoicing(Option::Ext); }, uint16Bytes(2), "setVoicing");
    EXPECT_EQ(setterDone.count(), 0);
}

// An option value that has no wire value, with the line and severity the refusal logs first.
struct UnpairedCase
{
    int option;
    const char* commandLine;
    Logging::Severity commandSeverity;
};

class VoicingUnpaired : public VoicingTest, public testing::WithParamInterface<UnpairedCase>
{};

TEST_P(VoicingUnpaired, RefusedWithoutSending)
{
    const UnpairedCase& c = GetParam();
    // The refusal is synchronous: the future is already finished and canceled before any event
    // runs.
    const QFuture<bool> future = feature->setVoicing(Option(c.option));
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());

    FeatureTestDevice::settle();
    EXPECT_TRUE(commandsFor(Fake::Voicing, setVoicingMethod).isEmpty());
    EXPECT_THAT(log.messages(), ElementsAre(c.commandLine, "... wrong sending value"));
    EXPECT_THAT(log.severities(), ElementsAre(c.commandSeverity, Logging::Error));
}

// 3 is SIZE and logs at Verb, 7 is out of range and logs at Warn; both then log an Error and send
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Options, VoicingUnpaired,
    testing::Values(UnpairedCase{3, "Command: Set voicing to Option(3, SIZE)", Logging::Verb},
                    UnpairedCase{7, "Command: Set voicing to Option(7, out-of-range)",
                                 Logging::Warn}));

// The scenarios: the loudspeaker's writes are answered only when a step says
// so, its notifications and reads come when a step says so.
struct Step
{
    // Set calls setVoicing; Notify changes the loudspeaker's value; Answer answers the newest
    // pending write with success; Fail answers with errors until the last setter's future
    // finishes; Get reads; FailedGet reads while every reply fails.
    enum Kind { Set, Notify, Answer, Fail, Get, FailedGet };
    Kind kind;
    // The option to set, or the loudspeaker's value notified or read.
    int value = 0;
};

Step set(Option option)
{
    return {Step::Set, int(option)};
}
// Lets a scenario set a value that is no named option, such as 7.
Step set(int option)
{
    return {Step::Set, option};
}
Step notify(int value)
{
    return {Step::Notify, value};
}
Step answer()
{
    return {Step::Answer};
}
// Every attempt of the pending write fails.
Step fail()
{
    return {Step::Fail};
}
Step get(int value)
{
    return {Step::Get, value};
}
// Every attempt of the read fails.
Step failedGet()
{
    return {Step::FailedGet};
}

struct Scenario
{
    const char* name;
    std::vector<Step> steps;
    // The options voicingChanged carried, in order.
    std::vector<Option> emitted;
    // The values of the writes that reached the loudspeaker, in order.
    std::vector<quint16> writes;
    // In this order among the feature's lines.
    std::vector<std::string> keyLines;
    // Substrings that no log line may contain.
    std::vector<std::string> absentLines;
    // How often the last pending write finished.
    int emptyQueueRuns = 0;
    // Per setter, in order: 'T' true, 'C' canceled.
    std::string setOutcomes;
    // Per read, in order: the option, or -1 for canceled.
    std::vector<int> reads;
};

// gtest prints a failing scenario by its name instead of its bytes.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

const std::string delayedExt = "Emitting delayed voicingChanged(Option(2, Ext))";
const std::string heldBack = "Notification ignored because write queue isn't empty yet";

// Example, DeviationWrittenBackThenHeldBack. Set Pure sends 0 and the Answer empties the queue.
// notify(1) differs from the target Pure, so 0 is sent again. The second notify(1) arrives while
// that write is pending and is held back. The second Answer emits Pure as delayed. That makes
// writes {0, 0} and two onEmptyQueue runs.
const Scenario scenarios[] = {
    {"NotificationHeldBackThenTargetEmittedOnce",
     {set(Option::Zel), set(Option::Ext), notify(1), answer()},
     {Option::Ext},
     {1, 2},
     {heldBack, delayedExt},
     {},
     1,
     "TT",
     {}},
    {"NothingHeldBackNothingEmitted",
     {set(Option::Ext), answer()},
     {},
     {2},
     {},
     {"Emitting delayed"},
     1,
     "T",
     {}},
    {"HeldBackButTargetAlreadyEmitted",
     {notify(2), set(Option::Ext), notify(2), answer()},
     {Option::Ext},
     {2},
     {heldBack},
     {"Emitting delayed"},
     1,
     "T",
     {}},
    {"WriteFinishedBeforeItsNotification",
     {set(Option::Ext), answer(), notify(2)},
     {Option::Ext},
     {2},
     {},
     {"Emitting delayed", "Notification ignored"},
     1,
     "T",
     {}},
    {"NotificationRepeatingLastEmittedTarget",
     {set(Option::Ext), answer(), notify(2), notify(2)},
     {Option::Ext},
     {2},
     {},
     {},
     1,
     "T",
     {}},
    {"DeviationWrittenBackThenHeldBack",
     {set(Option::Pure), answer(), notify(1), notify(1), answer()},
     {Option::Pure},
     {0, 0},
     {"Voicing has been changed to std::optional(Option(1, Zel))", "Returning to Option(0, Pure)",
      heldBack, "Emitting delayed voicingChanged(Option(0, Pure))"},
     {},
     2,
     "T",
     {}},
    {"TargetFromTheFirstRead",
     {get(2), notify(0)},
     {},
     {2},
     {"... going to return result: Voicing(2, Ext)",
      "Voicing has been changed to std::optional(Option(0, Pure))", "Returning to Option(2, Ext)"},
     {},
     0,
     "",
     {int(Option::Ext)}},
    {"ReadAfterWriteLeavesTheTarget",
     {set(Option::Zel), answer(), get(0), notify(0)},
     {},
     {1, 1},
     {"Voicing has been changed to std::optional(Option(0, Pure))", "Returning to Option(1, Zel)"},
     {},
     1,
     "T",
     {int(Option::Pure)}},
    {"FailedReadLeavesNoTarget",
     {failedGet(), notify(1)},
     {Option::Zel},
     {},
     {"finished with error: \"[getVoicing, OcaParameterError]\""},
     {"Returning to"},
     0,
     "",
     {-1}},
    {"UnpairedValueWithoutTargetDropped",
     {notify(7), notify(1)},
     {Option::Zel},
     {},
     {"Unexpected Voicing value! Voicing(7, out-of-range)"},
     {"Returning to"},
     0,
     "",
     {}},
    {"UnpairedValueWithTargetWrittenBack",
     {set(Option::Pure), answer(), notify(7)},
     {},
     {0, 0},
     {"Voicing has been changed to std::optional()", "Returning to Option(0, Pure)"},
     {},
     1,
     "T",
     {}},
    {"FailedWriteStillEmitsTargetAndKeepsIt",
     {set(Option::Ext), notify(1), fail(), notify(0)},
     {Option::Ext},
     {2, 2, 2, 2},
     {heldBack, "finished with error: \"[setVoicing, OcaParameterError]\"", delayedExt,
      "Voicing has been changed to std::optional(Option(0, Pure))", "Returning to Option(2, Ext)"},
     {},
     1,
     "C",
     {}},
    {"SupersededWriteEndsTrueAndLeavesOneEntry",
     {set(Option::Zel), set(Option::Ext), answer()},
     {},
     {1, 2},
     {"finished with error: \"[setVoicing, Superseded]\""},
     {"Emitting delayed"},
     1,
     "TT",
     {}},
    {"UnpairedOptionTouchesNeitherQueueNorTarget",
     {set(Option::SIZE), set(7), notify(1)},
     {Option::Zel},
     {},
     {"... wrong sending value", "... wrong sending value"},
     {heldBack, "Returning to"},
     0,
     "CC",
     {}},
};

class VoicingScript : public VoicingTest
{
protected:
    // Returning on a fatal failure keeps the setup from using a feature that never came up.
    void SetUp() override
    {
        // Writes wait for the test's answer, however long a loaded machine
        // takes to get there; the timeout applies from the connection on.
        device.wrapper()->setCommandTimeout(std::chrono::seconds(30));
        VoicingTest::SetUp();
        if (HasFatalFailure())
            return;
        // The fake never answers setVoicing by itself: it keeps the handle and returns no reply,
        // so reply() decides when and how each write ends.
        device.fake().setMethod(Fake::Voicing, setVoicingMethod,
                                [this](const Ocp1::Command& command) {
                                    pendingWrites.append(command.handle);
                                    return std::optional<FakeLoudspeaker::Reply>();
                                });
        // Subscribed before any step, so every Notify step arrives as a notification.
        waitForSubscription(Fake::Voicing);
        QObject::connect(feature.get(), &IVoicing::voicingChanged,
                         [this](Option option) { emitted.push_back(option); });
    }

    // Counts exact matches; error lines carry a call prefix, so reply() counts them by substring
    // instead.
    int countOf(const std::string& line) const
    {
        const std::vector<std::string> lines = log.messages();
        return int(std::count(lines.begin(), lines.end(), line));
    }

    // Answers the newest write: the older ones have been superseded.
    void reply(OcaStatus status)
    {
        // Also covers a retry: after a failed attempt the next attempt has to arrive before it can
        // be answered.
        ASSERT_TRUE(waitFor([&] { return !pendingWrites.isEmpty(); }));
        // Counted before the response is sent, so the waits below only succeed on a line logged
        // after it.
        const int replies = countOf("Command: Set voicing. Reply got from oca lib");
        const int failures = countOf("finished with error: ");
        device.fake().sendResponse({pendingWrites.last(), status, Ocp1::Parameters::empty});
        // All handles are dropped; the older ones belong to superseded writes and are never
        // answered.
        pendingWrites.clear();
        if (status == 0) {
            ASSERT_TRUE(waitFor(
                [&] { return countOf("Command: Set voicing. Reply got from oca lib") > replies; }));
        } else {
            ASSERT_TRUE(waitFor([&] {
                const std::vector<std::string> lines = log.messages();
                return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                           return contains(line, "finished with error: ");
                       }) > failures;
            }));
        }
        FeatureTestDevice::settle();
    }

    void run(const Step& step)
    {
        switch (step.kind) {
        case Step::Set: {
            // Counted before the call and waited on to grow. Only 0 to 2 are sent; other values
            // are refused without a command, so waiting would only time out.
            const int sent = commandsFor(Fake::Voicing, setVoicingMethod).size();
            setFutures.push_back(feature->setVoicing(Option(step.value)));
            if (step.value >= 0 && step.value <= 2) {
                ASSERT_TRUE(waitFor(
                    [&] { return commandsFor(Fake::Voicing, setVoicingMethod).size() > sent; }));
            }
            break;
        }
        case Step::Notify: {
            const std::string handled = "Notification: voicing changed to ";
            auto notified = [&] {
                const std::vector<std::string> lines = log.messages();
                return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                    return contains(line, handled.c_str());
                });
            };
            const auto before = notified();
            device.lumo().changeValue(Fake::Voicing, step.value);
            // Waits until the feature has logged handling one more notification, so the next step
            // sees its reaction.
            ASSERT_TRUE(waitFor([&] { return notified() > before; }));
            break;
        }
        case Step::Answer:
            reply(0);
            break;
        case Step::Fail: {
            // Each failed attempt may be retried as a new pending write, so errors are sent until
            // the future finishes. In FailedWriteStillEmitsTargetAndKeepsIt this gives three
            // writes of 2, and the later notify(0) writes 2 back a fourth time. The 20000 ms wait
            // allows for retry delays.
            const QFuture<bool> failing = setFutures.back();
            while (!failing.isFinished()) {
                reply(Fake::ParameterError);
                ASSERT_TRUE(waitFor(
                    [&] { return failing.isFinished() || !pendingWrites.isEmpty(); }, 20000));
            }
            break;
        }
        case Step::Get:
        case Step::FailedGet: {
            // The fake's value is set first so the read has something to return; FailedGet then
            // makes every reply fail with ParameterError.
            device.lumo().setValue(Fake::Voicing, step.value);
            if (step.kind == Step::FailedGet)
                device.failReplies(Fake::ParameterError);
            const QFuture<Option> future = feature->getVoicing();
            const bool finished = waitForFinished(future, 20000);
            // Normal answering comes back before the assertion, so a timed-out read does not leave
            // later steps with failing replies.
            device.answerNormally();
            ASSERT_TRUE(finished);
            // -1 marks a canceled read, matching the scenario's reads.
            reads.push_back(future.isCanceled() ? -1 : int(future.result()));
            break;
        }
        }
        // Lets queued work finish after every step before the next one starts.
        FeatureTestDevice::settle();
    }

    // Handles of setVoicing commands not yet answered.
    QList<OcaUint32> pendingWrites;
    std::vector<Option> emitted;
    std::vector<QFuture<bool>> setFutures;
    std::vector<int> reads;
};

class VoicingScenario : public VoicingScript, public testing::WithParamInterface<Scenario>
{};

TEST_P(VoicingScenario, EmitsWritesAndLogs)
{
    const Scenario& scenario = GetParam();
    for (const Step& step : scenario.steps) {
        run(step);
        if (HasFatalFailure())
            return;
    }

    EXPECT_THAT(emitted, ElementsAreArray(scenario.emitted));

    std::vector<quint16> writes;
    for (const Ocp1::Command& command : commandsFor(Fake::Voicing, setVoicingMethod))
        writes.push_back(qFromBigEndian<quint16>(command.parameters.data.constData()));
    EXPECT_THAT(writes, ElementsAreArray(scenario.writes));

    const std::vector<std::string> lines = log.messages();
    // Key lines must appear in order: each search starts after the previous match.
    auto from = lines.begin();
    for (const std::string& key : scenario.keyLines) {
        from = std::find_if(from, lines.end(),
                            [&](const std::string& line) { return contains(line, key.c_str()); });
        ASSERT_NE(from, lines.end()) << "missing in order: " << key;
        ++from;
    }
    for (const std::string& absent : scenario.absentLines) {
        EXPECT_TRUE(
            std::none_of(lines.begin(), lines.end(),
                         [&](const std::string& line) { return contains(line, absent.c_str()); }))
            << "unexpected: " << absent;
    }

    const std::vector<std::string> functions = log.functions();
    int emptyQueueRuns = 0;
    // An onEmptyQueue run is counted by its empty line; messages and functions are compared index
    // by index.
    for (std::size_t i = 0; i < lines.size(); ++i)
        emptyQueueRuns += functions.at(i) == "onEmptyQueue" && lines.at(i).empty() ? 1 : 0;
    EXPECT_EQ(emptyQueueRuns, scenario.emptyQueueRuns);

    std::string outcomes;
    for (const QFuture<bool>& future : setFutures) {
        ASSERT_TRUE(future.isFinished());
        // 'F' would mark a setter that ended false; no scenario expects one.
        outcomes += future.isCanceled() ? 'C' : (future.result() ? 'T' : 'F');
    }
    EXPECT_EQ(outcomes, scenario.setOutcomes);
    EXPECT_THAT(reads, ElementsAreArray(scenario.reads));
}

INSTANTIATE_TEST_SUITE_P(Voicing, VoicingScenario, testing::ValuesIn(scenarios),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(VoicingScript, FeatureDestroyedWithWritesInFlight)
{
    // Zel is superseded by Ext, and the notification is held back while Ext is pending.
    run(set(Option::Zel));
    run(set(Option::Ext));
    run(notify(1));
    ASSERT_FALSE(HasFatalFailure());
    const QFuture<bool> pending = setFutures.back();
    ASSERT_FALSE(pending.isFinished());

    // Destroying the feature cancels the pending setter's future.
    feature.reset();
    FeatureTestDevice::settle();
    EXPECT_TRUE(pending.isCanceled());

    ASSERT_FALSE(pendingWrites.isEmpty());
    // A late answer to the remaining handle must neither run onEmptyQueue nor emit anything.
    device.fake().sendResponse({pendingWrites.last(), 0, Ocp1::Parameters::empty});
    FeatureTestDevice::settle();
    const std::vector<std::string> functions = log.functions();
    EXPECT_EQ(std::count(functions.begin(), functions.end(), "onEmptyQueue"), 0);
    EXPECT_TRUE(emitted.empty());
}

} // namespace
