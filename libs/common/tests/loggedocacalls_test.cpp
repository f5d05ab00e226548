/*
 * Drives the LoggedOcaCalls wrappers against a FakeLoudspeaker and checks the log lines they leave
 * behind. SetUp connects a LumoDevice to the fake's voicing object and clears the shared log
 * capture. The object's get handler can be made to fail or to answer Pure for its first requests,
 * and its set handler stores the written value. Each test reads the coming call id with nextId
 * just before a call, then compares captured messages, severities, modules and times with lines
 * built by head(). Tracked, untracked, synchronous and retried calls are covered, along with
 * notifications and contexts that are destroyed while calls are pending. The ResultLines fixture
 * calls logCallResult and logCall directly.
 */
#include <common/loggedocacalls.h>

#include <fake_loudspeaker/fakeloudspeaker.h>
#include <lumo-oca/lumodevice.h>
#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>

#include <QCoreApplication>
#include <QDataStream>
#include <QEvent>

#include <gmock/gmock.h>

#include <chrono>
#include <memory>

// The module lines are written under, checked by the modules() expectations of the macro-based
// tests.
LOG_MODULE("LoggedCallsTest")

namespace {

using namespace std::chrono_literals;
using LoggedOcaCalls::CallId;
using LoggedOcaCalls::Context;
using lumo_oca::Voicing;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using tessel_test::waitFor;
using tessel_test::waitForFinished;
using Empty = lumo_oca::LumoDevice::Empty;
using VoicingResult = lumo_oca::LumoDevice::Result<Voicing>;

constexpr OcaONo VoicingObject = 0x03010069;
constexpr OcaMethodID GetValue{4, 1};
constexpr OcaMethodID SetValue{4, 2};
// Returned by the get handler as the reply status while getCount has not passed failingGets.
constexpr OcaStatus BadFormat = 4; // oca::RequestError::OcaBadFormat

// QDataStream writes each value in its default big-endian order, two bytes per value, so {1, 0, 2}
// gives six bytes.
QByteArray u16s(std::initializer_list<quint16> values)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (quint16 value : values)
        stream << value;
    return bytes;
}

// Reads the first two bytes as one big-endian value; shorter data leaves the result at 0.
quint16 firstU16(const Ocp1::Parameters& parameters)
{
    QDataStream stream(parameters.data);
    quint16 value = 0;
    stream >> value;
    return value;
}

// Builds the prefix of every call line, e.g. head(7, "x()") gives "[OCA call] Device-ID: \"1a2b\";
// Call-ID: 7; x()". The default id matches context().
std::string head(CallId id, const char* rest, const char* deviceId = "\"1a2b\"")
{
    return std::string("[OCA call] Device-ID: ") + deviceId + "; Call-ID: " + std::to_string(id) +
        "; " + rest;
}

// A loudspeaker on 127.0.0.1 with a voicing object, a device connected to
// it and the object on whose behalf the calls are logged.
class LoggedCalls : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        fake.addStandardManagers();
        fake.addObject(VoicingObject);
        // Requests are counted across the whole test. The first failingGets of them get BadFormat
        // with no payload. Up to request number pureGets the answer is 0 (Pure), and later
        // requests answer the stored voicing. With failingGets = 1 the first get fails and the
        // second reads 1.
        fake.setMethod(VoicingObject, GetValue, [this](const Ocp1::Command&) {
            ++getCount;
            if (getCount <= failingGets)
                return std::optional<FakeLoudspeaker::Reply>({BadFormat, {}});
            const quint16 answer = getCount <= pureGets ? 0 : voicing;
            return std::optional<FakeLoudspeaker::Reply>({0, {3, u16s({answer, 0, 2})}});
        });
        // Stores the written value, so later gets read back whatever the last set wrote.
        fake.setMethod(VoicingObject, SetValue, [this](const Ocp1::Command& command) {
            voicing = firstU16(command.parameters);
            return std::optional<FakeLoudspeaker::Reply>({0, {}});
        });

        // Keeps the gap between queued commands at one millisecond, so calls in the tests go out
        // quickly.
        device.setCommandInterval(1ms);
        device.connectToDevice(fake.address(), fake.port());
        // The log is cleared only after the device is connected, so lines written while connecting
        // never reach the message checks.
        ASSERT_TRUE(waitFor([this] { return device.state() == oca::DeviceState::Connected; }));
        log.clear();
    }

    void TearDown() override
    {
        // Resetting an owner that a test has already reset does nothing.
        owner.reset();
        // Watchers of calls that never finished go with their owner.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The owner's lifetime bounds the logging of calls made with this context; the tests that
    // reset it show no result line afterwards.
    Context context() const { return {QStringLiteral("1a2b"), owner.get(), &device}; }

    // The id the next call will take.
    static CallId nextId() { return LoggedOcaCalls::getNextCallId() + 1; }

    // Collects, in the order the fake received them, the values sent to the voicing object by
    // commands with method index 2, the same index as SetValue.
    QList<quint16> voicingWrites() const
    {
        QList<quint16> written;
        for (const Ocp1::Command& command : fake.receivedCommands()) {
            if (command.targetONo == VoicingObject && command.methodId.methodIndex == 2)
                written.append(firstU16(command.parameters));
        }
        return written;
    }

    // The capture is one instance for the whole process, which is why each fixture clears it in
    // SetUp.
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    FakeLoudspeaker fake;
    // Mutable so that the const context() can hand out a non-const pointer to the device.
    mutable lumo_oca::LumoDevice device;
    std::unique_ptr<QObject> owner = std::make_unique<QObject>();
    // The initial voicing reads back as Voicing(1, ZEL) in the getter tests.
    quint16 voicing = 1;
    int getCount = 0;
    int failingGets = 0;
    int pureGets = 0;
};

TEST_F(LoggedCalls, TrackedCallWritesCallAndResultLines)
{
    const CallId id = nextId();
    // The call line is written before the macro returns; the result line comes later through the
    // event loop, hence the wait for a second line.
    const QFuture<VoicingResult> future = LOGGED_OCA_TRACKED_CALL(context(), getVoicing);
    EXPECT_THAT(log.messages(), ElementsAre(head(id, "getVoicing() call")));

    ASSERT_TRUE(waitForFinished(future));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 2; }));
    EXPECT_THAT(log.messages(),
                ElementsAre(head(id, "getVoicing() call"),
                            head(id, "getVoicing() finished with result: Voicing(1, ZEL)")));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug, Logging::Debug));
    EXPECT_THAT(log.modules(), ElementsAre("LoggedCallsTest", "LoggedCallsTest"));
    EXPECT_EQ(std::get<Voicing>(future.result()), Voicing::ZEL);
}

TEST_F(LoggedCalls, SetterResultIsSuccessAndOutOfRangeArgumentRaisesBothLines)
{
    const CallId first = nextId();
    QFuture<Empty> future = LOGGED_OCA_TRACKED_CALL(context(), setVoicing, Voicing::Ext);
    ASSERT_TRUE(waitForFinished(future));
    const CallId second = nextId();
    // Voicing(9) lies outside the enumeration, which raises both of its lines to Warn. The fake
    // still accepts the value, so the result is success.
    future = LOGGED_OCA_TRACKED_CALL(context(), setVoicing, Voicing(9));
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 4; }));

    EXPECT_THAT(
        log.messages(),
        ElementsAre(head(first, "setVoicing(Voicing(2, Ext)) call"),
                    head(first, "setVoicing(Voicing(2, Ext)) finished with result: success"),
                    head(second, "setVoicing(Voicing(9, out-of-range)) call"),
                    head(second,
                         "setVoicing(Voicing(9, out-of-range)) finished with "
                         "result: success")));
    EXPECT_THAT(log.severities(),
                ElementsAre(Logging::Debug, Logging::Debug, Logging::Warn, Logging::Warn));
}

TEST_F(LoggedCalls, FailedResultIsWrittenAtWarnWithItsDescription)
{
    failingGets = 1;
    const CallId id = nextId();
    // With one failing get, the single attempt ends with the BadFormat status shown by its key and
    // quoted, with the method name as the source.
    ASSERT_TRUE(waitForFinished(LOGGED_OCA_TRACKED_CALL(context(), getVoicing)));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 2; }));
    EXPECT_EQ(log.messages().at(1),
              head(id, "getVoicing() finished with error: \"[getVoicing, OcaBadFormat]\""));
    EXPECT_EQ(log.severities().at(1), Logging::Warn);
}

TEST_F(LoggedCalls, FinishedFutureIsLoggedAtOnce)
{
    // A disconnected device hands back an already finished future, so both lines exist as soon as
    // the macro returns, with no waiting.
    device.disconnectFromDevice();
    const CallId id = nextId();
    LOGGED_OCA_TRACKED_CALL(context(), getVoicing);
    EXPECT_THAT(log.messages(),
                ElementsAre(head(id, "getVoicing() call"),
                            head(id,
                                 "getVoicing() finished with error: \"[getVoicing, "
                                 "NotConnected]\"")));
}

TEST_F(LoggedCalls, SynchronousCallRepeatsItsLine)
{
    const CallId first = nextId();
    // A call with no result logs only "finished". A bool false or an empty optional is logged as
    // its value at Debug, unlike logCallResult, which treats those as errors.
    LOGGED_OCA_SYNCHRONOUS_CALL(context(), dfuCancelAllTasks);
    const CallId second = nextId();
    const bool started = LOGGED_OCA_SYNCHRONOUS_CALL(context(), dfuStartTasks);
    const CallId third = nextId();
    const std::optional<bool> isLumoUpdate =
        LOGGED_OCA_SYNCHRONOUS_CALL(context(), fieldUpdateIsLumoUpdate);

    EXPECT_FALSE(started);
    EXPECT_FALSE(isLumoUpdate);
    EXPECT_THAT(
        log.messages(),
        ElementsAre(head(first, "dfuCancelAllTasks() synchronous call"),
                    head(first, "dfuCancelAllTasks() synchronous call finished"),
                    head(second, "dfuStartTasks() synchronous call"),
                    head(second, "dfuStartTasks() synchronous call finished with result: false"),
                    head(third, "fieldUpdateIsLumoUpdate() synchronous call"),
                    head(third,
                         "fieldUpdateIsLumoUpdate() synchronous call finished with result: "
                         "std::optional()")));
    EXPECT_THAT(log.severities(), testing::Each(Logging::Debug));
    // The second line carries the time it was written.
    const std::vector<std::int64_t> times = log.creationTimes();
    // Only ordering is checked, because both lines may fall in the same clock tick.
    EXPECT_GE(times.at(1), times.at(0));
}

TEST_F(LoggedCalls, SynchronousCallIsWholeFromAModuleLoggersFirstRecord)
{
    // A module logger hands its first record over to the logger it
    // attaches to, so that record is not left whole.
    Logging::Internal::ModuleLogger firstUse("FirstUse");
    const CallId id = nextId();
    // The arguments are the logger, the call site, the context, the method name shown in the lines
    // and a callable run on the device.
    LoggedOcaCalls::synchronousCall(
        firstUse, LOGGED_OCA_CALL_SITE, context(), "dfuCancelAllTasks",
        [](lumo_oca::LumoDevice& device) { device.dfuCancelAllTasks(); });
    EXPECT_THAT(log.messages(),
                ElementsAre(head(id, "dfuCancelAllTasks() synchronous call"),
                            head(id, "dfuCancelAllTasks() synchronous call finished")));
    EXPECT_THAT(log.modules(), ElementsAre("FirstUse", "FirstUse"));
}

TEST_F(LoggedCalls, UntrackedCallWritesOneLine)
{
    const CallId id = nextId();
    const QFuture<VoicingResult> future = LOGGED_OCA_UNTRACKED_CALL(context(), getVoicing);
    ASSERT_TRUE(waitForFinished(future));
    // Gives any queued result line the chance to appear, so the single-line check proves none is
    // written.
    QCoreApplication::processEvents();
    EXPECT_THAT(log.messages(), ElementsAre(head(id, "getVoicing() call (no track)")));
}

TEST_F(LoggedCalls, WrapperContextShowsAnEmptyDeviceId)
{
    // An empty device id still prints, as a pair of quotes.
    const Context wrapperContext{QString(), owner.get(), &device};
    const CallId id = nextId();
    LOGGED_OCA_SYNCHRONOUS_CALL(wrapperContext, dfuCancelAllTasks);
    EXPECT_EQ(log.messages().at(0), head(id, "dfuCancelAllTasks() synchronous call", "\"\""));
}

TEST_F(LoggedCalls, CallsAndNotificationsShareOneCounter)
{
    // After this, the fake is asked to subscribe to the voicing object, and the test waits for
    // that before sending changes.
    LOGGED_OCA_CONNECT_NOTIFICATION(context(), voicingChanged);
    ASSERT_TRUE(waitFor([&] { return fake.subscribedObjects().contains(VoicingObject); }));

    const CallId first = nextId();
    ASSERT_TRUE(waitForFinished(LOGGED_OCA_TRACKED_CALL(context(), getVoicing)));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 2; }));
    // The leading two bytes hold the value 2, read as Ext. The notification takes id first + 1
    // from the shared counter, so the next call gets first + 2.
    fake.sendPropertyChanged(VoicingObject, {4, 1}, u16s({2}) + QByteArray(1, '\1'));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 3; }));
    ASSERT_TRUE(waitForFinished(LOGGED_OCA_TRACKED_CALL(context(), getVoicing)));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 5; }));

    const std::vector<std::string> lines = log.messages();
    EXPECT_EQ(lines.at(2),
              "[OCA notification] Device-ID: \"1a2b\"; Call-ID: " + std::to_string(first + 1) +
                  "; voicingChanged(Voicing(2, Ext))");
    EXPECT_EQ(lines.at(3), head(first + 2, "getVoicing() call"));
    EXPECT_EQ(log.severities().at(2), Logging::Debug);

    // A value outside the enumeration raises its line.
    fake.sendPropertyChanged(VoicingObject, {4, 1}, u16s({7}) + QByteArray(1, '\1'));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 6; }));
    EXPECT_THAT(log.messages().at(5), HasSubstr("voicingChanged(Voicing(7, out-of-range))"));
    EXPECT_EQ(log.severities().at(5), Logging::Warn);
}

TEST_F(LoggedCalls, NoResultLineOnceTheContextIsDestroyed)
{
    // The delay keeps the get pending while the owner is destroyed, so no result line may follow
    // it.
    fake.setReplyDelay(100ms);
    const QFuture<VoicingResult> future = LOGGED_OCA_TRACKED_CALL(context(), getVoicing);
    owner.reset();
    ASSERT_TRUE(waitForFinished(future));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_EQ(log.messages().size(), 1u);
    EXPECT_THAT(log.messages().at(0), HasSubstr("getVoicing() call"));
}

TEST_F(LoggedCalls, RetriedCallFailingThreeTimesIsCanceled)
{
    // Three failures use up every attempt: the future ends canceled, each attempt takes a fresh id
    // (id, id + 1, id + 2), and getCount shows that no fourth request was sent.
    failingGets = 3;
    const CallId id = nextId();
    const QFuture<VoicingResult> future = LOGGED_OCA_RETRIED_CALL(context(), getVoicing);
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_TRUE(future.isCanceled());
    QCoreApplication::processEvents();

    const std::string error = "getVoicing() finished with error: \"[getVoicing, OcaBadFormat]\"";
    EXPECT_THAT(log.messages(),
                ElementsAre(head(id, "getVoicing() call"), head(id, error.c_str()),
                            head(id + 1, "getVoicing() call"), head(id + 1, error.c_str()),
                            head(id + 2, "getVoicing() call"), head(id + 2, error.c_str())));
    EXPECT_THAT(log.severities(),
                ElementsAre(Logging::Debug, Logging::Warn, Logging::Debug, Logging::Warn,
                            Logging::Debug, Logging::Warn));
    // Each next attempt starts a second after the failure, not before.
    const std::vector<std::int64_t> times = log.creationTimes();
    // 1000'000'000 is one second in the units creationTimes uses.
    EXPECT_GE(times.at(2) - times.at(1), std::int64_t(1000'000'000));
    EXPECT_GE(times.at(4) - times.at(3), std::int64_t(1000'000'000));
    EXPECT_EQ(getCount, 3);
}

TEST_F(LoggedCalls, RetriedCallSucceedingAtItsSecondAttempt)
{
    // Only the first request fails, so the retry under id + 1 returns the stored voicing 1, ZEL.
    failingGets = 1;
    const CallId id = nextId();
    const QFuture<VoicingResult> future = LOGGED_OCA_RETRIED_CALL(context(), getVoicing);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(std::get<Voicing>(future.result()), Voicing::ZEL);
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 4; }));
    EXPECT_THAT(log.messages(),
                ElementsAre(head(id, "getVoicing() call"),
                            head(id,
                                 "getVoicing() finished with error: \"[getVoicing, "
                                 "OcaBadFormat]\""),
                            head(id + 1, "getVoicing() call"),
                            head(id + 1, "getVoicing() finished with result: Voicing(1, ZEL)")));
}

TEST_F(LoggedCalls, RetriedCallValueCheckCountsARejectedValueAsAFailure)
{
    pureGets = 1;
    // The check rejects Pure. With pureGets = 1 the first reply is Pure, so it counts as a failure
    // and is retried, giving two requests and ZEL.
    const QFuture<VoicingResult> future = LoggedOcaCalls::retriedCall(
        tesselLogModule, LOGGED_OCA_CALL_SITE, context(), "getVoicing",
        [](lumo_oca::LumoDevice& device) { return device.getVoicing(); }, std::make_tuple(),
        std::function<bool(const Voicing&)>([](const Voicing& v) { return v != Voicing::Pure; }));
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(std::get<Voicing>(future.result()), Voicing::ZEL);
    EXPECT_EQ(getCount, 2);
}

TEST_F(LoggedCalls, SupersededSetterSucceedsWithoutSendingItsValueAgain)
{
    // The delay keeps the older set pending when the newer one is queued, so the older one is
    // superseded.
    fake.setReplyDelay(50ms);
    const CallId id = nextId();
    const QFuture<Empty> older = LOGGED_OCA_RETRIED_CALL(context(), setVoicing, Voicing::Pure);
    const QFuture<Empty> newer = LOGGED_OCA_RETRIED_CALL(context(), setVoicing, Voicing::Ext);

    ASSERT_TRUE(waitForFinished(older));
    ASSERT_TRUE(waitForFinished(newer));
    ASSERT_FALSE(older.isCanceled());
    // The superseded set still ends with success, and the fake receives 0 (Pure) and then 2 (Ext),
    // so the older value is not sent a second time.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(older.result()));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(newer.result()));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 4; }));

    const std::vector<std::string> lines = log.messages();
    const auto superseded = std::find(
        lines.begin(), lines.end(),
        head(id, "setVoicing(Voicing(0, Pure)) finished with error: \"[setVoicing, Superseded]\""));
    ASSERT_NE(superseded, lines.end());
    EXPECT_EQ(log.severities().at(std::size_t(superseded - lines.begin())), Logging::Warn);

    ASSERT_TRUE(waitFor([&] { return voicingWrites().size() >= 2; }));
    EXPECT_THAT(voicingWrites(), ElementsAre(0, 2));
    EXPECT_EQ(voicing, 2);
}

TEST_F(LoggedCalls, SupersededGetterIsRetried)
{
    // Unlike a setter, a superseded getter is sent again. That gives one Superseded line, and six
    // lines in all: two calls and two results for the first attempts plus a call and a result for
    // the retry.
    const QFuture<VoicingResult> older = LOGGED_OCA_RETRIED_CALL(context(), getVoicing);
    const QFuture<VoicingResult> newer = LOGGED_OCA_RETRIED_CALL(context(), getVoicing);
    ASSERT_TRUE(waitForFinished(older));
    ASSERT_TRUE(waitForFinished(newer));
    EXPECT_FALSE(older.isCanceled());
    EXPECT_EQ(std::get<Voicing>(older.result()), Voicing::ZEL);
    QCoreApplication::processEvents();
    const std::vector<std::string> lines = log.messages();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& line) {
                                return line.find("finished with error: \"[getVoicing, "
                                                 "Superseded]\"") != std::string::npos;
                            }),
              1);
    EXPECT_EQ(lines.size(), 6u);
}

TEST_F(LoggedCalls, DestroyedContextEndsARetriedCall)
{
    failingGets = 3;
    const QFuture<VoicingResult> future = LOGGED_OCA_RETRIED_CALL(context(), getVoicing);
    // Waits until the first failure is logged, then destroys the owner before the retry. That
    // cancels the future at once, and no further request or line follows.
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 2; }));
    owner.reset();
    EXPECT_TRUE(future.isCanceled());
    ASSERT_TRUE(waitForFinished(future));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log.messages().size(), 2u);
    EXPECT_EQ(getCount, 1);
}

TEST_F(LoggedCalls, FieldUpdateStatusErrorReadsAsNegativeResult)
{
    const CallId id = nextId();
    ASSERT_TRUE(
        waitForFinished(LOGGED_OCA_TRACKED_CALL(context(), fieldUpdateCreateProcedureList)));
    ASSERT_TRUE(waitFor([&] { return log.messages().size() == 2; }));
    // Only the start is matched, because a message in parentheses may follow "Result is negative".
    EXPECT_THAT(log.messages().at(1),
                StartsWith(head(id,
                                "fieldUpdateCreateProcedureList() finished with error: "
                                "\"[fieldUpdateCreateProcedureList, Result is negative")));
    EXPECT_EQ(log.severities().at(1), Logging::Warn);
}

// The result line on its own, for the result forms no call above gives.
class ResultLines : public testing::Test
{
protected:
    void SetUp() override { log.clear(); }

    // A Debug record already holding the call text "m()", which logCallResult finishes with the
    // result part.
    static Logging::Record record(Logging::Severity severity = Logging::Debug)
    {
        return LOG_RECORD(severity) << "m()";
    }

    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
};

TEST_F(ResultLines, ResultForms)
{
    using Status = oca_dfu_field_update::FieldUpdateStatus;
    // Success and true stay at the record's Debug level, while false and an empty optional raise
    // it to Warn. A record already at Warn stays there even on success.
    LoggedOcaCalls::logCallResult(tesselLogModule, record(), "m", std::optional<Status>(Status{}));
    LoggedOcaCalls::logCallResult(tesselLogModule, record(), "m", std::optional<bool>(true));
    LoggedOcaCalls::logCallResult(tesselLogModule, record(), "m", std::optional<bool>(false));
    LoggedOcaCalls::logCallResult(tesselLogModule, record(), "m", std::optional<Empty>());
    LoggedOcaCalls::logCallResult(tesselLogModule, record(Logging::Warn), "m",
                                  std::optional<Empty>(std::monostate{}));
    EXPECT_THAT(log.messages(),
                ElementsAre("m() finished with result: success", "m() finished with result: true",
                            "m() finished with error: \"[m, Result is negative]\"",
                            "m() finished with error: \"[m, Optional is empty (future "
                            "canceled?)]\"",
                            "m() finished with result: success"));
    EXPECT_THAT(
        log.severities(),
        ElementsAre(Logging::Debug, Logging::Debug, Logging::Warn, Logging::Warn, Logging::Warn));
}

TEST_F(ResultLines, CallHeadListsArgumentsAndQuotesTexts)
{
    const Context context{QStringLiteral("ab")};
    // Texts are quoted, unsigned numbers printed plainly and enumerations shown with their number
    // and key. The path is cut down to its file name, and the context holds only a device id.
    const Logging::Record head =
        LoggedOcaCalls::logCall(12, "/src/feature.cpp", "get", context, 7, "setFriendlyName",
                                QStringLiteral("Desk"), 3u, Voicing::Pure);
    EXPECT_EQ(std::string(head.messageView()),
              "[OCA call] Device-ID: \"ab\"; Call-ID: 7; setFriendlyName(\"Desk\", 3, Voicing(0, "
              "Pure))");
    EXPECT_EQ(head.line(), 12);
    EXPECT_STREQ(head.fileName(), "feature.cpp");
    EXPECT_STREQ(head.function(), "get");
    EXPECT_EQ(head.severity(), Logging::Debug);
}

TEST(CallIds, RiseByOne)
{
    // Other tests take ids too, so only the steps between these calls are fixed.
    const CallId first = LoggedOcaCalls::getNextCallId();
    EXPECT_EQ(LoggedOcaCalls::getNextCallId(), first + 1);
    EXPECT_EQ(LoggedOcaCalls::getNextCallId(), first + 2);
}

} // namespace
