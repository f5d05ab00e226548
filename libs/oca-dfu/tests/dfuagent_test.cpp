// The DFU agent inside the device client, over UDP against the fake
// loudspeaker and its DFU object, with the timings shortened.

#include <tessel_test/eventloop.h>
#include <fake_loudspeaker/fakedfuobject.h>
#include <oca-dfu/dfuagent.h>
#include <oca-dfu/ocadevicewithdfuimpl.h>

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using namespace oca_dfu;
namespace dfu = oca_dfu::object_model::dfu;
using State = DfuTaskResultState;

namespace {

using tessel_test::waitFor;

// A fixed byte pattern that varies with the position, with period 256, so a missing, repeated or
// misplaced packet shows up in the written image.
QByteArray image(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 29 + 11) & 0xFF);
    return bytes;
}

// The version the VersionTest expects to read back as 31 October 2024, 12:27:00 local time.
constexpr quint32 Version20241031 = 0x12BEC6C0;

// What besides the loudspeaker's answers decides a case: one timeout that
// must run out, or none.
enum class Deciding {
    // Every timeout is wide, and only the loudspeaker's answers drive the case.
    Nothing,
    // Only the command timeout is short (1 s).
    ReplyTimeout,
    // Only the agent's step timeout is short (1 s).
    StepTimeout,
    // Only the agent's packet timeout is short (1 s).
    PacketTimeout,
};

// One progressChanged emission, kept in arrival order across all tasks.
struct Progress
{
    uint taskId;
    float value;
    QString text;
};

class DfuAgentTest : public testing::Test
{
protected:
    // Defaults for cases that do not call answerInTime: a 100 ms command timeout, an 800 ms step
    // timeout, a 300 ms packet timeout and a 20 ms tick.
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        fake.addStandardManagers();
        device = std::make_unique<OcaDeviceWithDfuImpl>();
        // Commands leave the client's queue almost at once;
        // CanceledHeadsCommandStillQueuedNeverLeaves raises this value to hold them back.
        device->setCommandInterval(1ms);
        device->setCommandTimeout(100ms);
        device->setHeartbeatInterval(1s);
        device->setIntervalBetweenKeepAliveMessages(50ms);
        // The agent is a member of the device client, so this pointer is valid only until device
        // is reset.
        agent = device->agent();
        setTimeouts(800ms, 300ms);
        // Every emission of every task is recorded; progressOf picks out one task.
        QObject::connect(agent, &DfuAgent::progressChanged,
                         [this](uint id, float value, const QString& text) {
                             progress.append({id, value, text});
                         });
    }

    // Timeouts that every reply and notification meets, also on a slow, busy
    // machine, for a case that counts the commands sent or changes an answer:
    // a command sent again after its reply timed out, or a notification
    // assumed lost, would be answered or counted in its place. Only the
    // timeout that the case's fault must run into is short, and still far
    // beyond any answer.
    void answerInTime(Deciding deciding = Deciding::Nothing)
    {
        // Example: answerInTime(Deciding::PacketTimeout) gives a 5 s command timeout, a 10 s step
        // timeout and a 1 s packet timeout.
        const auto timeout = [deciding](Deciding own, std::chrono::milliseconds wide) {
            return deciding == own ? std::chrono::milliseconds(1s) : wide;
        };
        device->setCommandTimeout(timeout(Deciding::ReplyTimeout, 5s));
        setTimeouts(timeout(Deciding::StepTimeout, 10s), timeout(Deciding::PacketTimeout, 5s));
    }

    // Replaces the whole Timings value, so fields other than these three return to their defaults.
    // Cases that change only the tick read timings() first.
    void setTimeouts(std::chrono::milliseconds step, std::chrono::milliseconds packet)
    {
        // A default-constructed Timings value; the three fields below are the only ones set.
        DfuAgent::Timings timings;
        timings.stepTimeout = step;
        timings.packetTimeout = packet;
        timings.tick = 20ms;
        agent->setTimings(timings);
    }

    // allSubscriptionsDone is the point from which a pending startTasks may begin (see
    // StartingTheQueue), so cases connect through this before waiting on results.
    void connectDevice()
    {
        QSignalSpy done(device.get(), &oca::OcaDeviceImpl::allSubscriptionsDone);
        device->connectToDevice(fake.address(), fake.port());
        ASSERT_TRUE(waitFor([&] { return done.count() > 0; }));
    }

    // Waits up to timeoutMs for the future. A future that finished without a result, as one
    // canceled by a consumer does, is reported as RequestError::OcaOther.
    static DfuTaskResponse resultOf(const DfuTaskHandle& handle, int timeoutMs = 10000)
    {
        EXPECT_TRUE(waitFor([&] { return handle.future.isFinished(); }, timeoutMs))
            << "task " << handle.taskId;
        // Calling result() needs a result to exist; the substitute keeps the helper returning a
        // value.
        if (handle.future.resultCount() == 0)
            return DfuTaskResponse(std::in_place_index<1>, oca::RequestError::OcaOther);
        return handle.future.result();
    }

    // Gives the task's state, or nullopt when the task ended with a request error or with no
    // result at all.
    static std::optional<State> stateOf(const DfuTaskHandle& handle, int timeoutMs = 10000)
    {
        const DfuTaskResponse response = resultOf(handle, timeoutMs);
        if (const auto* result = std::get_if<DfuTaskResult>(&response))
            return result->state;
        return std::nullopt;
    }

    // Records a failure when the task ended with a request error, and then returns a default
    // result so that the following checks fail plainly.
    static DfuTaskResult taskResult(const DfuTaskHandle& handle)
    {
        const DfuTaskResponse response = resultOf(handle);
        EXPECT_TRUE(std::holds_alternative<DfuTaskResult>(response));
        return std::holds_alternative<DfuTaskResult>(response) ? std::get<DfuTaskResult>(response)
                                                               : DfuTaskResult{};
    }

    // The values reported for one task, in emission order.
    QList<float> progressOf(uint taskId) const
    {
        QList<float> values;
        for (const Progress& p : progress) {
            if (p.taskId == taskId)
                values.append(p.value);
        }
        return values;
    }

    // Filters first by object number, then by method id.
    QList<Ocp1::Command> commandsTo(OcaMethod method) const
    {
        QList<Ocp1::Command> result;
        const QList<Ocp1::Command> commands = fake.receivedCommandsTo(method.oNo);
        for (const Ocp1::Command& command : commands) {
            if (command.methodId == method.methodId)
                result.append(command);
        }
        return result;
    }

    // As above, once at least expected have come in: a timeout may be
    // reported while the last transmission still waits in the fake's socket.
    QList<Ocp1::Command> commandsTo(OcaMethod method, int expected) const
    {
        // The wait's outcome is not checked; the caller compares the returned count, so a
        // shortfall shows the number that actually arrived.
        waitFor([&] { return commandsTo(method).size() >= expected; });
        tessel_test::settle();
        return commandsTo(method);
    }

    // The packet numbers of the AddSegmentData commands that reached the fake.
    QList<quint32> packetsSent() const
    {
        QList<quint32> numbers;
        for (const Ocp1::Command& command : commandsTo(dfu::AddSegmentData::method))
            numbers.append(qFromBigEndian<quint32>(command.parameters.data.constData()));
        return numbers;
    }

    // Declared before dfuObject, which attaches to it, and destroyed after device, so the client
    // never outlives the fake it talks to.
    FakeLoudspeaker fake;
    FakeDfuObject dfuObject{&fake};
    std::unique_ptr<OcaDeviceWithDfuImpl> device;
    // Not owned: it points into device.
    DfuAgent* agent = nullptr;
    // Filled by the connection made in SetUp.
    QList<Progress> progress;
};

// --- uploads ---------------------------------------------------------------

struct UploadCase
{
    const char* name;
    int size;
    // An odd size is sent padded by one 0xFF byte, so 1001 becomes 1002.
    int sentSize;
    // The counts fit 256-byte packets: 1000 bytes make 4 and 768 make 3.
    quint32 packets;
    friend void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }
};

class UploadTest : public DfuAgentTest, public testing::WithParamInterface<UploadCase>
{};

TEST_P(UploadTest, WritesTheImagePacketByPacket)
{
    const UploadCase& c = GetParam();
    const QByteArray data = image(c.size);
    answerInTime();
    connectDevice();
    // The third DfuFile argument is the segment the image is written to and the version is
    // recorded for.
    const DfuTaskHandle handle =
        agent->firmwareUpdate(DfuFile(data, Version20241031, DfuFlashSegment::App));
    // true is the flag that PropagateTest shows decides how tasks behind a failure end.
    ASSERT_TRUE(agent->startTasks(true));

    const DfuTaskResult result = taskResult(handle);
    EXPECT_EQ(result.state, State::Completed);
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuCmdComplete));

    // The image the fake should hold: the data, plus the padding byte for odd sizes.
    QByteArray sent = data;
    if (c.sentSize > c.size)
        sent.append('\xFF');
    EXPECT_EQ(dfuObject.writtenImage(DfuFlashSegment::App), sent);
    EXPECT_EQ(dfuObject.segmentVersion(DfuFlashSegment::App), Version20241031);

    // The session's begin carries the packet count, the padded size, the version and the segment.
    const QList<Ocp1::Command> begins = commandsTo(dfu::BeginSegmentUpdate::method);
    ASSERT_EQ(begins.size(), 1);
    EXPECT_EQ(begins.first().parameters.data,
              oca::encodeParameters(
                  dfu::BeginSegmentUpdate::Parameters{c.packets, quint32(c.sentSize),
                                                      Version20241031, DfuFlashSegment::App})
                  .data);

    // 0 at the start, k / n as packet k is asked for, 1 when all data is in
    // and once more at the completion.
    QList<float> expected{0.0f};
    // Example, 1000 bytes in 4 packets: 0, 0.25, 0.5, 0.75, then 1 twice.
    for (quint32 k = 1; k < c.packets; ++k)
        expected.append(float(k) / float(c.packets));
    expected << 1.0f << 1.0f;
    EXPECT_EQ(progressOf(handle.taskId), expected);
    EXPECT_EQ(progress.first().text, "Sending App image");
    // The agent closes its session once the upload is complete.
    EXPECT_FALSE(dfuObject.isSessionOpen());
}

INSTANTIATE_TEST_SUITE_P(DfuAgent, UploadTest,
                         testing::Values(UploadCase{"even1000", 1000, 1000, 4},
                                         UploadCase{"odd1001", 1001, 1002, 4},
                                         UploadCase{"wholePackets768", 768, 768, 3}),
                         [](const testing::TestParamInfo<UploadCase>& info) {
                             return std::string(info.param.name);
                         });

struct RecoveryCase
{
    const char* name;
    int size;
    // Set on the DFU object before the device connects, so it applies from the first command.
    std::function<void(FakeDfuObject&)> fault;
    Deciding deciding;
    // Every packet number in the order the fake received them, resends included.
    QList<quint32> packetsSent;
    friend void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.name; }
};

class UploadRecoveryTest : public DfuAgentTest, public testing::WithParamInterface<RecoveryCase>
{};

TEST_P(UploadRecoveryTest, StillWritesTheImage)
{
    const QByteArray data = image(GetParam().size);
    // Applied before connectDevice, so even the first exchange is affected.
    GetParam().fault(dfuObject);
    answerInTime(GetParam().deciding);
    connectDevice();
    const DfuTaskHandle handle =
        agent->firmwareUpdate(DfuFile(data, Version20241031, DfuFlashSegment::App));
    agent->startTasks(true);
    EXPECT_EQ(stateOf(handle), State::Completed);
    EXPECT_EQ(dfuObject.writtenImage(DfuFlashSegment::App), data);
    // The exact sequence shows what was resent and that nothing else was.
    EXPECT_EQ(packetsSent(), GetParam().packetsSent);
}

INSTANTIATE_TEST_SUITE_P(
    DfuAgent, UploadRecoveryTest,
    testing::Values(
        // The loudspeaker asks for packet 2 again after packet 3.
        RecoveryCase{"rerequestedPacket",
                     1000,
                     [](FakeDfuObject& o) { o.requestPacketAgain(3, 2); },
                     Deciding::Nothing,
                     {0, 1, 2, 3, 2}},
        // A checksum error in the reply: the packet named in it goes again.
        RecoveryCase{"crcResend",
                     1000,
                     [](FakeDfuObject& o) { o.failPacketChecksum(2, 2); },
                     Deciding::Nothing,
                     {0, 1, 2, 2, 2, 3}},
        // A lost packet request: assumed at the packet timeout.
        RecoveryCase{
            "lostPacketRequest",
            1000,
            [](FakeDfuObject& o) { o.dropNotifications(FakeDfuObject::Status::DataStatusChanged); },
            Deciding::PacketTimeout,
            {0, 1, 2, 3}},
        // Every packet request lost: each packet's own assumption carries on.
        RecoveryCase{"everyPacketRequestLost",
                     1000,
                     [](FakeDfuObject& o) {
                         // 1000 covers every packet request of this four-packet upload, so none
                         // ever arrives.
                         o.dropNotifications(FakeDfuObject::Status::DataStatusChanged, 1000);
                     },
                     Deciding::PacketTimeout,
                     {0, 1, 2, 3}},
        // The only packet's "all data received" lost.
        RecoveryCase{
            "lostAllDataReceived",
            256,
            [](FakeDfuObject& o) { o.dropNotifications(FakeDfuObject::Status::DataStatusChanged); },
            Deciding::PacketTimeout,
            {0}},
        // A lost packet reply whose request still came: nothing resent.
        RecoveryCase{
            "lostPacketReply",
            1000,
            [](FakeDfuObject& o) { o.loseReplies(dfu::AddSegmentData::method.methodId, 1); },
            Deciding::Nothing,
            {0, 1, 2, 3}},
        // A lost session confirmation: assumed at the step timeout.
        RecoveryCase{"lostInitialiseNotification",
                     1000,
                     [](FakeDfuObject& o) {
                         // The packets still go 0 to 3, so the step timeout leads into the normal
                         // data phase.
                         o.dropNotifications(FakeDfuObject::Status::InitialiseStatusChanged);
                     },
                     Deciding::StepTimeout,
                     {0, 1, 2, 3}},
        // A lost EndSegmentUpdate command: resent after the reply timeout.
        RecoveryCase{
            "lostEndCommand",
            1000,
            [](FakeDfuObject& o) { o.loseCommands(dfu::EndSegmentUpdate::method.methodId, 2); },
            Deciding::ReplyTimeout,
            {0, 1, 2, 3}},
        // "Ready for data" opens the data phase whatever else the start
        // status holds.
        RecoveryCase{"startStatusAlsoNotReady",
                     1000,
                     [](FakeDfuObject& o) {
                         // Only the next start status is replaced; every later notification is the
                         // fake's own.
                         o.overrideNextNotification(FakeDfuObject::Status::StartStatusChanged,
                                                    DfuCmdComplete | DfuReadyForData | DfuNotReady);
                     },
                     Deciding::Nothing,
                     {0, 1, 2, 3}}),
    [](const testing::TestParamInfo<RecoveryCase>& info) { return std::string(info.param.name); });

// Every send of packet 1 fails its checksum; a 600-byte image needs 3 packets, so the upload never
// gets past packet 1.
TEST_F(DfuAgentTest, ChecksumErrorsBeyondTheLimitEndTheUpload)
{
    // Only the checksum answers resend here: no timeout may add a send of
    // its own.
    answerInTime();
    // 1000 failures exceed any number of resends the agent makes.
    dfuObject.failPacketChecksum(1, 1000);
    connectDevice();
    const DfuTaskHandle handle =
        agent->firmwareUpdate(DfuFile(image(600), 1, DfuFlashSegment::App));
    agent->startTasks(true);
    const DfuTaskResult result = taskResult(handle);
    EXPECT_EQ(result.state, State::Error);
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuCmdComplete | DfuCrcError));
    // 101 sends of packet 1: the first and 100 resends before the agent gives up.
    EXPECT_EQ(packetsSent().count(1), 101);
}

// The image is accepted packet by packet but refused when its end is reported.
TEST_F(DfuAgentTest, ImageRefusedAtTheEnd)
{
    dfuObject.overrideNextNotification(FakeDfuObject::Status::EndStatusChanged,
                                       DfuCmdComplete | DfuCrcError);
    answerInTime();
    connectDevice();
    const DfuTaskHandle handle =
        agent->firmwareUpdate(DfuFile(image(300), 1, DfuFlashSegment::Tuning));
    // Queued behind the upload, it ends in error because the start below passes true.
    const DfuTaskHandle behind = agent->getInstalledVersion(DfuFlashSegment::Tuning, false);
    agent->startTasks(true);
    const DfuTaskResult result = taskResult(handle);
    EXPECT_EQ(result.state, State::Error);
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuCmdComplete | DfuCrcError));
    EXPECT_EQ(stateOf(behind), State::Error);
}

TEST_F(DfuAgentTest, StatusWithoutCompletionMarkIsIgnoredDuringAnUpload)
{
    // Packet requests come 100 ms late, leaving time to inject a notification between packets.
    dfuObject.setPacketRequestDelay(100ms);
    answerInTime();
    connectDevice();
    const DfuTaskHandle handle =
        agent->firmwareUpdate(DfuFile(image(1000), 1, DfuFlashSegment::App));
    agent->startTasks(true);
    // Injected after the first packet is taken and before the fake asks for the next one.
    ASSERT_TRUE(waitFor([&] { return dfuObject.packetsTaken().size() == 1; }));
    // Asks for packet 3, but does not report a completed command.
    agent->onDfuNotificationReceived(quint16(FakeDfuObject::Status::DataStatusChanged),
                                     DfuReadyForMoreData, 3, 0);
    EXPECT_EQ(stateOf(handle), State::Completed);
    // Packet 3 is not sent early: the normal sequence follows the fake's own requests.
    EXPECT_EQ(packetsSent(), (QList<quint32>{0, 1, 2, 3}));
}

// A zero-length image gives 0 packets, so a progress of k / n could divide by zero.
TEST_F(DfuAgentTest, EmptyImageNeverReportsNaN)
{
    answerInTime();
    connectDevice();
    // The packet's reply is accepted without effect; the request that
    // follows asks for packet 0 of 0.
    dfuObject.overrideNextReply(dfu::AddSegmentData::method.methodId, DfuStatusOK);
    const DfuTaskHandle handle =
        agent->firmwareUpdate(DfuFile(QByteArray(), 1, DfuFlashSegment::App));
    agent->startTasks(true);
    // Even with no data, one packet 0 goes out.
    ASSERT_TRUE(waitFor([&] { return packetsSent().size() == 1; }));
    EXPECT_EQ(
        commandsTo(dfu::BeginSegmentUpdate::method).first().parameters.data,
        oca::encodeParameters(dfu::BeginSegmentUpdate::Parameters{0, 0, 1, DfuFlashSegment::App})
            .data);
    // Lets the accepted reply reach the agent before the packet request is injected.
    QTest::qWait(50);
    agent->onDfuNotificationReceived(quint16(FakeDfuObject::Status::DataStatusChanged),
                                     DfuCmdComplete | DfuReadyForMoreData, 0, 0);
    // The second packet 0 is refused by the loudspeaker.
    EXPECT_EQ(stateOf(handle), State::Error);
    const QList<float> values = progressOf(handle.taskId);
    for (float value : values)
        EXPECT_TRUE(std::isfinite(value));
    // The upload still reports 1 at some point before it fails.
    EXPECT_TRUE(values.contains(1.0f));
}

// --- command exchange ------------------------------------------------------

TEST_F(DfuAgentTest, UnansweredCommandIsResentThenTimesOut)
{
    // A short command timeout keeps the 21 sends within the wait.
    device->setCommandTimeout(40ms);
    // -1 loses every InitialiseUpdateSession, the first command of a reboot.
    dfuObject.loseCommands(dfu::InitialiseUpdateSession::method.methodId, -1);
    connectDevice();
    // A reboot opens a session first, so its InitialiseUpdateSession is the command that goes
    // unanswered.
    const DfuTaskHandle handle = agent->reboot(std::nullopt);
    // Queued behind the reboot, it ends in error because the start passes true.
    const DfuTaskHandle behind = agent->delay(10ms);
    agent->startTasks(true);
    const DfuTaskResponse response = resultOf(handle);
    ASSERT_TRUE(std::holds_alternative<oca::RequestError>(response));
    EXPECT_EQ(std::get<oca::RequestError>(response), oca::RequestError::Timeout);
    EXPECT_EQ(stateOf(behind), State::Error);
    // 21 sends: the first and 20 resends, after which the task ends with Timeout.
    EXPECT_EQ(commandsTo(dfu::InitialiseUpdateSession::method, 21).size(), 21);
}

TEST_F(DfuAgentTest, ResentFinaliseMasksTheReasonsOfTheFirstSend)
{
    // The first FinaliseUpdateSession closed the session but its reply and
    // notification were lost; the resend is answered "no session".
    dfuObject.loseReplies(dfu::FinaliseUpdateSession::method.methodId, 1);
    // With the reply and the notification both lost, the only way forward is the resend after the
    // 1 s reply timeout.
    dfuObject.dropNotifications(FakeDfuObject::Status::FinaliseStatusChanged, 1);
    answerInTime(Deciding::ReplyTimeout);
    connectDevice();
    const DfuTaskHandle handle =
        agent->firmwareUpdate(DfuFile(image(256), 1, DfuFlashSegment::App));
    agent->startTasks(true);
    const DfuTaskResult result = taskResult(handle);
    EXPECT_EQ(result.state, State::Completed);
    // The first send and one resend; the resend's "no session" answer completes the task.
    EXPECT_EQ(commandsTo(dfu::FinaliseUpdateSession::method).size(), 2);
}

TEST_F(DfuAgentTest, NoSessionAtFinaliseWithoutAResendIsAFailure)
{
    // Only after a resend may "no session" mean that the first send closed it.
    dfuObject.overrideNextNotification(FakeDfuObject::Status::FinaliseStatusChanged,
                                       DfuCmdComplete | DfuNoSession);
    // Wide timeouts: no resend can happen, so this "no session" comes from a first send.
    answerInTime();
    connectDevice();
    // installBootloader is used only because it goes through FinaliseUpdateSession.
    const DfuTaskHandle handle = agent->installBootloader();
    agent->startTasks(true);
    const DfuTaskResult result = taskResult(handle);
    EXPECT_EQ(result.state, State::Error);
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuCmdComplete | DfuNoSession));
    EXPECT_EQ(commandsTo(dfu::FinaliseUpdateSession::method).size(), 1);
}

struct ActionCase
{
    const char* name;
    // Queues the task on the agent and returns its handle.
    std::function<DfuTaskHandle(DfuAgent&)> queue;
    // The action the fake must have received from the task.
    DfuActions action;
    // The text of the task's first progress report.
    const char* description;
    friend void PrintTo(const ActionCase& c, std::ostream* os) { *os << c.name; }
};

class ActionTest : public DfuAgentTest, public testing::WithParamInterface<ActionCase>
{};

TEST_P(ActionTest, EndsOnTheActionsNotification)
{
    // This case keeps SetUp's short timings; the 150 ms action ends well inside the 800 ms step
    // timeout.
    connectDevice();
    dfuObject.setActionDuration(150ms);
    const DfuTaskHandle handle = GetParam().queue(*agent);
    agent->startTasks(true);
    ASSERT_TRUE(waitFor([&] { return !progress.isEmpty(); }));
    // Only delays and reconnect waits tell the time they have left.
    EXPECT_FALSE(agent->remainingTime().has_value());
    EXPECT_EQ(stateOf(handle), State::Completed);
    EXPECT_TRUE(dfuObject.actionsReceived().contains(GetParam().action));
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first().text, GetParam().description);
    // The task's last report is 1 however the action went.
    EXPECT_EQ(progressOf(handle.taskId).last(), 1.0f);
}

TEST_P(ActionTest, FailedActionEndsWithItsReason)
{
    answerInTime();
    connectDevice();
    // Set after connecting, so only the action's own status notification is replaced.
    dfuObject.overrideNextNotification(FakeDfuObject::Status::ActionStatusChanged,
                                       DfuCmdComplete | DfuFlashEraseError);
    const DfuTaskHandle handle = GetParam().queue(*agent);
    agent->startTasks(true);
    const DfuTaskResult result = taskResult(handle);
    EXPECT_EQ(result.state, State::Error);
    // The reason the fake sent comes back unchanged in the result.
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuCmdComplete | DfuFlashEraseError));
}

TEST_P(ActionTest, LostActionNotificationIsAssumed)
{
    connectDevice();
    // With SetUp's short timings, the assumption comes well inside resultOf's 10 s wait.
    dfuObject.dropNotifications(FakeDfuObject::Status::ActionStatusChanged);
    const DfuTaskHandle handle = GetParam().queue(*agent);
    agent->startTasks(true);
    EXPECT_EQ(stateOf(handle), State::Completed);
}

INSTANTIATE_TEST_SUITE_P(
    DfuAgent, ActionTest,
    testing::Values(
        ActionCase{"installBootloader", [](DfuAgent& a) { return a.installBootloader(); },
                   DfuAction::InstallBootloader, "Installing Bootloader"},
        ActionCase{"invalidateAppVersion", [](DfuAgent& a) { return a.invalidateAppVersion(); },
                   DfuAction::InvalidateAppVersion, "Invalidating App"},
        ActionCase{"revertToFactory", [](DfuAgent& a) { return a.revertToFactory(); },
                   DfuAction::RevertToFactory, "Triggering revert to factory"},
        ActionCase{"updateFactoryImage", [](DfuAgent& a) { return a.updateFactoryImage(); },
                   DfuAction::UpdateFactoryImage, "Updating factory image"},
        ActionCase{"eraseExternalFlash",
                   [](DfuAgent& a) { return a.eraseExternalFlash(60ms, 600ms); },
                   DfuAction::EraseExternalFlash, "Erasing external flash"},
        ActionCase{"exportInternalImages",
                   [](DfuAgent& a) { return a.exportInternalImages(60ms, 600ms); },
                   DfuAction::ExportInternalImages, "Exporting internal images"}),
    [](const testing::TestParamInfo<ActionCase>& info) { return std::string(info.param.name); });

// The erase is given 100 ms and 2000 ms while the fake takes 400 ms, so several reports fall
// between the ends.
TEST_F(DfuAgentTest, EraseProgressRunsFrom003To097)
{
    connectDevice();
    dfuObject.setActionDuration(400ms);
    const DfuTaskHandle handle = agent->eraseExternalFlash(100ms, 2000ms);
    agent->startTasks(true);
    EXPECT_EQ(stateOf(handle), State::Completed);
    const QList<float> values = progressOf(handle.taskId);
    // At least the 0 at the start, 0.03, 0.97 and the final 1.
    ASSERT_GE(values.size(), 4);
    EXPECT_EQ(values.at(0), 0.0f);
    EXPECT_FLOAT_EQ(values.at(1), 0.03f);
    EXPECT_FLOAT_EQ(values.at(values.size() - 2), 0.97f);
    EXPECT_EQ(values.last(), 1.0f);
    // Progress never goes back at any step.
    for (int i = 1; i < values.size(); ++i)
        EXPECT_LE(values.at(i - 1), values.at(i));
}

// --- versions ---------------------------------------------------------------

struct VersionCase
{
    const char* name;
    quint32 version;
    // Reads through GetExternalSegmentVersion instead of GetSegmentVersion.
    bool external;
    // nullopt for the values that give no valid date; the result then carries the message checked
    // below.
    std::optional<QDateTime> dateTime;
    friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }
};

class VersionTest : public DfuAgentTest, public testing::WithParamInterface<VersionCase>
{};

TEST_P(VersionTest, ReadsTheVersionFromTheReply)
{
    const VersionCase& c = GetParam();
    // The fake stores the version for the internal or the external copy, matching the read.
    dfuObject.setSegmentVersion(DfuFlashSegment::Gold, c.version, c.external);
    answerInTime();
    connectDevice();
    const DfuTaskHandle handle = agent->getInstalledVersion(DfuFlashSegment::Gold, c.external);
    // With a single task, the propagation flag has no effect.
    agent->startTasks(false);
    const DfuTaskResult result = taskResult(handle);
    EXPECT_EQ(result.state, State::Completed);
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuCmdComplete));
    ASSERT_TRUE(result.version.has_value());
    EXPECT_EQ(result.version->version, c.version);
    if (c.dateTime) {
        EXPECT_EQ(result.version->dateTime, *c.dateTime);
        EXPECT_FALSE(result.message.has_value());
    } else {
        EXPECT_FALSE(result.version->dateTime.isValid());
        EXPECT_EQ(result.message,
                  std::optional<QString>(QStringLiteral("Invalid version number.")));
    }
    // Exactly one read, sent to the method that matches the external flag.
    EXPECT_EQ(commandsTo(c.external ? dfu::GetExternalSegmentVersion::method
                                    : dfu::GetSegmentVersion::method)
                  .size(),
              1);
    EXPECT_EQ(progress.first().text, "Reading Gold version");
}

INSTANTIATE_TEST_SUITE_P(
    DfuAgent, VersionTest,
    testing::Values(VersionCase{"installed", Version20241031, false,
                                QDateTime(QDate(2024, 10, 31), QTime(12, 27, 0), Qt::LocalTime)},
                    VersionCase{"external", 0x08E888C9, true,
                                QDateTime(QDate(2022, 3, 20), QTime(8, 35, 9), Qt::LocalTime)},
                    VersionCase{"none", 0, false, std::nullopt},
                    VersionCase{"allOnes", 0xFFFFFFFF, false, std::nullopt}),
    [](const testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(DfuAgentTest, VersionReadRefused)
{
    // The reply itself carries the refusal; no version is reported.
    dfuObject.overrideNextReply(dfu::GetSegmentVersion::method.methodId,
                                DfuCmdComplete | DfuBadSegmentIndex);
    answerInTime();
    connectDevice();
    const DfuTaskHandle handle = agent->getInstalledVersion(DfuFlashSegment::App, false);
    agent->startTasks(false);
    const DfuTaskResult result = taskResult(handle);
    EXPECT_EQ(result.state, State::Error);
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuCmdComplete | DfuBadSegmentIndex));
    EXPECT_FALSE(result.version.has_value());
}

TEST_F(DfuAgentTest, VersionReadAnsweredWithoutValueTimesOut)
{
    // No notification ever follows a version read: the head must not stay
    // stuck once its step timeout has passed.
    dfuObject.overrideNextReply(dfu::GetSegmentVersion::method.methodId, DfuStatusOK);
    answerInTime(Deciding::StepTimeout);
    connectDevice();
    const DfuTaskHandle handle = agent->getInstalledVersion(DfuFlashSegment::App, false);
    const DfuTaskHandle behind = agent->getInstalledVersion(DfuFlashSegment::App, false);
    agent->startTasks(false);
    // The step timeout is 1 s here, so the head ends TimedOut and does not hang.
    EXPECT_EQ(stateOf(handle), State::TimedOut);
    // With false passed to startTasks, the task behind a failure ends Cancelled rather than Error.
    EXPECT_EQ(stateOf(behind), State::Cancelled);
}

// --- queue -----------------------------------------------------------------

TEST_F(DfuAgentTest, StartingTheQueue)
{
    // An empty queue has nothing to start.
    EXPECT_FALSE(agent->startTasks(false)); // empty
    const DfuTaskHandle first = agent->delay(30ms);
    const DfuTaskHandle second = agent->getInstalledVersion(DfuFlashSegment::App, false);
    const DfuTaskHandle third = agent->delay(5000ms);
    // Each queued task gets the next id, in queue order.
    EXPECT_EQ(second.taskId, first.taskId + 1);
    EXPECT_EQ(third.taskId, first.taskId + 2);
    // Nothing runs yet, so no remaining time is known.
    EXPECT_FALSE(agent->remainingTime().has_value());

    // Not connected yet: the start waits for the subscription.
    EXPECT_TRUE(agent->startTasks(false));
    // A second start while the first still waits for the subscription is refused.
    EXPECT_FALSE(agent->startTasks(false)); // pending
    // 100 ms pass without a connection, and the 30 ms delay has not even begun.
    QTest::qWait(100);
    EXPECT_FALSE(first.future.isFinished());
    EXPECT_TRUE(progress.isEmpty());

    // The connection's subscriptions let the pending start go ahead.
    connectDevice();
    // The read completes after the 30 ms delay ahead of it.
    EXPECT_EQ(stateOf(second), State::Completed);
    EXPECT_EQ(stateOf(first), State::Completed);
    // The agent subscribes to the DFU object only once.
    EXPECT_EQ(fake.subscriptionRequests().count(dfu::objectNumber), 1);
    // The third task, a 5 s delay, is running once it reports a remaining time.
    ASSERT_TRUE(waitFor([&] { return agent->remainingTime().has_value(); }));
    // Starting again while a task runs is accepted.
    EXPECT_TRUE(agent->startTasks(false)); // one runs already
    // Ends the 5 s delay without waiting for it to run out.
    agent->cancelAllTasks();
    EXPECT_EQ(stateOf(third), State::Cancelled);
}

TEST_F(DfuAgentTest, StartsAtOnceWhenTheObjectIsSubscribedAlready)
{
    // Subscribed at connection time, so startTasks finds the subscription already done.
    device->addSubscription(dfu::objectNumber, std::nullopt);
    connectDevice();
    const DfuTaskHandle handle = agent->getInstalledVersion(DfuFlashSegment::App, false);
    EXPECT_TRUE(agent->startTasks(false));
    // A 3 s limit shows that the start does not wait for another subscription round.
    EXPECT_EQ(stateOf(handle, 3000), State::Completed);
}

TEST_F(DfuAgentTest, DelayProgressAndRemainingTime)
{
    connectDevice();
    // Reads the current timings first so that only the tick changes.
    agent->setTimings([&] {
        DfuAgent::Timings timings = agent->timings();
        timings.tick = 40ms;
        return timings;
    }());
    const DfuTaskHandle handle = agent->delay(160ms);
    // Queued behind, it starts only after the 160 ms delay.
    const DfuTaskHandle zero = agent->delay(0ms);
    agent->startTasks(false);
    ASSERT_TRUE(waitFor([&] { return agent->remainingTime().has_value(); }));
    // The remaining time never exceeds the delay's length.
    EXPECT_LE(*agent->remainingTime(), 160ms);
    // Waits through the first delay, since this one runs after it.
    EXPECT_EQ(stateOf(zero), State::Completed);
    // 160 ms at 40 ms ticks gives steps of 0.25: 0 at the start, 0 at the first tick, then 0.25 to
    // 1, and 1 again at completion.
    EXPECT_EQ(progressOf(handle.taskId),
              (QList<float>{0.0f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.0f}));
    // A delay of no length is at its end at once.
    EXPECT_EQ(progressOf(zero.taskId), (QList<float>{0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(stateOf(handle), State::Completed);
    // Once the queue is empty, no remaining time is reported.
    EXPECT_FALSE(agent->remainingTime().has_value());
}

struct PropagateCase
{
    const char* name;
    // The flag passed to startTasks.
    bool propagate;
    // The state the two tasks behind the failure must end in.
    State behind;
    friend void PrintTo(const PropagateCase& c, std::ostream* os) { *os << c.name; }
};

class PropagateTest : public DfuAgentTest, public testing::WithParamInterface<PropagateCase>
{};

TEST_P(PropagateTest, FailedTaskEndsTheTasksBehindIt)
{
    // The reboot's session start is refused with an internal error.
    dfuObject.overrideNextNotification(FakeDfuObject::Status::InitialiseStatusChanged,
                                       DfuCmdComplete | DfuInternalError);
    answerInTime();
    connectDevice();
    // The failing task; the two behind it end as the case's behind state.
    const DfuTaskHandle failing = agent->reboot(std::nullopt);
    const DfuTaskHandle second = agent->delay(10ms);
    const DfuTaskHandle third = agent->getInstalledVersion(DfuFlashSegment::App, false);
    agent->startTasks(GetParam().propagate);
    const DfuTaskResult result = taskResult(failing);
    EXPECT_EQ(result.state, State::Error);
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuCmdComplete | DfuInternalError));
    // Error when propagated, Cancelled otherwise.
    EXPECT_EQ(stateOf(second), GetParam().behind);
    EXPECT_EQ(stateOf(third), GetParam().behind);
    // The session it opened is abandoned.
    EXPECT_TRUE(waitFor(
        [&] { return dfuObject.actionsReceived().contains(DfuActions(DfuAction::Abort)); }));
}

INSTANTIATE_TEST_SUITE_P(DfuAgent, PropagateTest,
                         testing::Values(PropagateCase{"propagated", true, State::Error},
                                         PropagateCase{"cancelled", false, State::Cancelled}),
                         [](const testing::TestParamInfo<PropagateCase>& info) {
                             return std::string(info.param.name);
                         });

// A first task completes, so the subscription is in place before the connection goes.
TEST_F(DfuAgentTest, ExchangeFailingNotConnected)
{
    connectDevice();
    const DfuTaskHandle first = agent->getInstalledVersion(DfuFlashSegment::App, false);
    agent->startTasks(true);
    EXPECT_EQ(stateOf(first), State::Completed);
    // The agent keeps its queue, and tasks queued afterwards run against a client with no
    // connection.
    device->disconnectFromDevice();

    const DfuTaskHandle failing = agent->reboot(std::nullopt);
    const DfuTaskHandle behind = agent->delay(10ms);
    // The start is accepted even without a connection.
    EXPECT_TRUE(agent->startTasks(true));
    const DfuTaskResponse response = resultOf(failing);
    ASSERT_TRUE(std::holds_alternative<oca::RequestError>(response));
    EXPECT_EQ(std::get<oca::RequestError>(response), oca::RequestError::NotConnected);
    // After a NotConnected failure, the task behind ends TimedOut instead of Error.
    EXPECT_EQ(stateOf(behind), State::TimedOut);
}

TEST_F(DfuAgentTest, CancelEndsEveryTask)
{
    // 30 ms between packet requests leaves time to cancel mid-upload.
    dfuObject.setPacketRequestDelay(30ms);
    connectDevice();
    const DfuTaskHandle upload =
        agent->firmwareUpdate(DfuFile(image(4096), 1, DfuFlashSegment::App));
    const DfuTaskHandle reboot = agent->reboot(std::nullopt);
    const DfuTaskHandle read = agent->getInstalledVersion(DfuFlashSegment::App, false);
    agent->startTasks(true);
    // At least two packets taken, so the upload is under way when the cancel comes.
    ASSERT_TRUE(waitFor([&] { return dfuObject.packetsTaken().size() >= 2; }));
    agent->cancelAllTasks();
    for (const DfuTaskHandle& handle : {upload, reboot, read}) {
        // Every future has finished before cancelAllTasks returns.
        EXPECT_TRUE(handle.future.isFinished());
        EXPECT_EQ(stateOf(handle), State::Cancelled);
    }
    EXPECT_TRUE(waitFor([&] { return !dfuObject.isSessionOpen(); }));
    // The open session is abandoned with an Abort action.
    EXPECT_TRUE(dfuObject.actionsReceived().contains(DfuActions(DfuAction::Abort)));
    // Nothing sent after the abort moves anything.
    const int sent = fake.receivedCommands().size();
    QTest::qWait(400);
    // 400 ms later no further command has reached the fake.
    EXPECT_EQ(fake.receivedCommands().size(), sent);
}

TEST_F(DfuAgentTest, NothingStaleEndsATaskQueuedAfterACancel)
{
    // Every notification comes 150 ms late, so some arrive after the cancel.
    dfuObject.setNotificationDelay(150ms);
    connectDevice();
    const DfuTaskHandle cancelled = agent->eraseExternalFlash(50ms, 500ms);
    agent->startTasks(true);
    // Canceled as soon as its session was asked for, before the confirmation can arrive.
    ASSERT_TRUE(
        waitFor([&] { return commandsTo(dfu::InitialiseUpdateSession::method).size() == 1; }));
    agent->cancelAllTasks();
    EXPECT_EQ(stateOf(cancelled), State::Cancelled);

    // Queued but not started: no late reply, notification or timeout ends it.
    const DfuTaskHandle waiting = agent->getInstalledVersion(DfuFlashSegment::App, false);
    // 1200 ms is beyond SetUp's 800 ms step timeout, and the task still waits because it was never
    // started.
    QTest::qWait(1200); // beyond the step timeout
    EXPECT_FALSE(waiting.future.isFinished());
    agent->startTasks(true);
    // Once started, it runs normally.
    EXPECT_EQ(stateOf(waiting), State::Completed);
}

TEST_F(DfuAgentTest, AbandonedSessionsFinalisationDoesNotEndTheNextTask)
{
    // The abort's "FinaliseStatusChanged" arrives while the next task waits
    // for its own session: it must not complete that task.
    dfuObject.dropNotifications(FakeDfuObject::Status::InitialiseStatusChanged);
    // The abort's finalisation notification arrives 100 ms late, after the next task has begun.
    dfuObject.setNotificationDelay(100ms);
    connectDevice();
    const DfuTaskHandle cancelled = agent->installBootloader();
    agent->startTasks(true);
    // The session is open, so the cancel has a session to abandon.
    ASSERT_TRUE(waitFor([&] { return dfuObject.isSessionOpen(); }));
    agent->cancelAllTasks();
    const DfuTaskHandle next = agent->invalidateAppVersion();
    agent->startTasks(true);
    EXPECT_EQ(stateOf(cancelled), State::Cancelled);
    EXPECT_EQ(stateOf(next), State::Completed);
    // The abort and then only the second task's action; the first task's InstallBootloader is
    // never asked for.
    EXPECT_EQ(dfuObject.actionsReceived(),
              (QList<DfuActions>{DfuAction::Abort, DfuAction::InvalidateAppVersion}));
}

// --- a consumer's cancel -------------------------------------------------------

// The DFU commands that reached the fake, in arrival order.
QStringList dfuCommandNames(const FakeLoudspeaker& fake)
{
    // Methods given a readable name; the others appear as "defLevel.methodIndex".
    const struct
    {
        OcaMethod method;
        const char* name;
    } known[] = {
        {dfu::InitialiseUpdateSession::method, "InitialiseUpdateSession"},
        {dfu::BeginSegmentUpdate::method, "BeginSegmentUpdate"},
        {dfu::AddSegmentData::method, "AddSegmentData"},
        {dfu::EndSegmentUpdate::method, "EndSegmentUpdate"},
        {dfu::FinaliseUpdateSession::method, "FinaliseUpdateSession"},
        {dfu::GetSegmentVersion::method, "GetSegmentVersion"},
        {dfu::GetExternalSegmentVersion::method, "GetExternalSegmentVersion"},
    };
    QStringList names;
    // Commands are listed in the order the fake received them.
    for (const Ocp1::Command& command : fake.receivedCommandsTo(dfu::objectNumber)) {
        QString name = QStringLiteral("%1.%2")
                           .arg(command.methodId.defLevel)
                           .arg(command.methodId.methodIndex);
        // Matches on the level and the index of the method id, whatever the object number.
        for (const auto& entry : known) {
            if (entry.method.methodId.defLevel == command.methodId.defLevel &&
                entry.method.methodId.methodIndex == command.methodId.methodIndex)
                name = QLatin1String(entry.name);
        }
        names.append(name);
    }
    return names;
}

// The tasks of a cancel case, in queue order around the one canceled.
struct CancelQueue
{
    // Tasks queued before the canceled one, which must complete.
    QList<DfuTaskHandle> ahead;
    DfuTaskHandle canceled;
    // Tasks queued after it, which must end Cancelled.
    QList<DfuTaskHandle> behind;
};

struct ConsumerCancelCase
{
    const char* name;
    // The one timeout that would send more for the canceled task.
    Deciding deciding;
    // Applied after connecting, unlike RecoveryCase's fault.
    std::function<void(FakeLoudspeaker&, FakeDfuObject&)> fault;
    std::function<CancelQueue(DfuAgent&)> queue;
    // Whether startTasks is called before the cancel.
    bool start;
    // Holds once the cancel's moment has come.
    std::function<bool(const FakeLoudspeaker&, const FakeDfuObject&)> moment;
    // What the loudspeaker may answer only once the cancel has been made.
    std::function<void(FakeLoudspeaker&)> afterCancel;
    // Every DFU command the fake must have received, in order; nothing may follow the cancel.
    QStringList received;
    // Every action the fake must have received.
    QList<DfuActions> actions;
    friend void PrintTo(const ConsumerCancelCase& c, std::ostream* os) { *os << c.name; }
};

class ConsumerCancelTest : public DfuAgentTest,
                           public testing::WithParamInterface<ConsumerCancelCase>
{};

TEST_P(ConsumerCancelTest, EndsTheTaskAndThoseBehindItAndSendsNothingMoreForThem)
{
    const ConsumerCancelCase& c = GetParam();
    answerInTime(c.deciding);
    // The internal and external App versions differ, so the final read shows which command
    // answered it.
    dfuObject.setSegmentVersion(DfuFlashSegment::App, Version20241031);
    dfuObject.setSegmentVersion(DfuFlashSegment::App, 0x08E888C9, true);
    // Subscribed at the connection: no fault holds the start back.
    device->addSubscription(dfu::objectNumber, std::nullopt);
    connectDevice();
    // Set after the connection, so the connection's own exchange is unaffected.
    c.fault(fake, dfuObject);
    const CancelQueue queue = c.queue(*agent);
    if (c.start)
        agent->startTasks(true);
    ASSERT_TRUE(waitFor([&] { return c.moment(fake, dfuObject); }));

    // A copy shares the task's state, so canceling the copy cancels the task.
    QFuture<DfuTaskResponse> canceled = queue.canceled.future;
    canceled.cancel();
    // Runs only after the cancel, so answers the fault held back cannot arrive earlier.
    c.afterCancel(fake);
    ASSERT_TRUE(waitFor([&] { return canceled.isFinished(); }));
    // The consumer's cancel ends the future canceled, not with a result.
    EXPECT_TRUE(canceled.isCanceled());
    for (const DfuTaskHandle& handle : queue.behind)
        EXPECT_EQ(stateOf(handle), State::Cancelled) << "task " << handle.taskId;
    // Tasks ahead of the canceled one still complete.
    for (const DfuTaskHandle& handle : queue.ahead)
        EXPECT_EQ(stateOf(handle), State::Completed) << "task " << handle.taskId;

    // Past the timeout that would send the task's command again or move it on.
    if (c.deciding != Deciding::Nothing)
        EXPECT_TRUE(tessel_test::runPast(2s));
    // No resend and no further step for the canceled task.
    EXPECT_EQ(dfuCommandNames(fake), c.received);
    EXPECT_EQ(dfuObject.actionsReceived(), c.actions);
    // Any session the canceled task opened is closed.
    EXPECT_TRUE(waitFor([&] { return !dfuObject.isSessionOpen(); }));

    // An external read, which returns the version set above, shows that the queue still works
    // after the cancel.
    const DfuTaskHandle next = agent->getInstalledVersion(DfuFlashSegment::App, true);
    EXPECT_TRUE(agent->startTasks(true));
    const DfuTaskResult result = taskResult(next);
    EXPECT_EQ(result.state, State::Completed);
    EXPECT_EQ(result.version.value_or(DfuVersionResult{}).version, 0x08E888C9u);
    // Exactly one more command, the new read.
    EXPECT_EQ(dfuCommandNames(fake), c.received + QStringList{"GetExternalSegmentVersion"});
}

INSTANTIATE_TEST_SUITE_P(
    DfuAgent, ConsumerCancelTest,
    testing::Values(
        ConsumerCancelCase{"queuedNotStarted",
                           Deciding::Nothing,
                           [](FakeLoudspeaker&, FakeDfuObject&) {},
                           [](DfuAgent& a) {
                               // Never started, so the cancel finds the read still queued.
                               const DfuTaskHandle read =
                                   a.getInstalledVersion(DfuFlashSegment::App, false);
                               // A reboot queued behind the read must end Cancelled.
                               return CancelQueue{{}, read, {a.reboot(std::nullopt)}};
                           },
                           false,
                           [](const FakeLoudspeaker&, const FakeDfuObject&) { return true; },
                           [](FakeLoudspeaker&) {},
                           {},
                           {}},
        // Unanswered, it would be sent again at every reply timeout.
        ConsumerCancelCase{"headAwaitingItsReply",
                           Deciding::ReplyTimeout,
                           [](FakeLoudspeaker&, FakeDfuObject& o) {
                               // Every GetSegmentVersion is lost, so only a resend could move the
                               // read on.
                               o.loseCommands(dfu::GetSegmentVersion::method.methodId, -1);
                           },
                           [](DfuAgent& a) {
                               const DfuTaskHandle read =
                                   a.getInstalledVersion(DfuFlashSegment::App, false);
                               return CancelQueue{{}, read, {a.reboot(std::nullopt)}};
                           },
                           true,
                           [](const FakeLoudspeaker& f, const FakeDfuObject&) {
                               // The read's first send has reached the fake.
                               return !f.receivedCommandsTo(dfu::objectNumber).isEmpty();
                           },
                           [](FakeLoudspeaker&) {},
                           {"GetSegmentVersion"},
                           {}},
        // Its session's confirmation lost, it would be assumed at the step
        // timeout and the action asked for.
        ConsumerCancelCase{
            "headAwaitingItsNotification",
            Deciding::StepTimeout,
            [](FakeLoudspeaker&, FakeDfuObject& o) {
                // The session stays unconfirmed, so the task waits at its step.
                o.dropNotifications(FakeDfuObject::Status::InitialiseStatusChanged);
            },
            [](DfuAgent& a) {
                // The install opens a session and then waits for its confirmation.
                const DfuTaskHandle install = a.installBootloader();
                return CancelQueue{{}, install, {a.reboot(std::nullopt)}};
            },
            true,
            [](const FakeLoudspeaker&, const FakeDfuObject& o) { return o.isSessionOpen(); },
            [](FakeLoudspeaker&) {},
            {"InitialiseUpdateSession", "FinaliseUpdateSession"},
            {DfuAction::Abort}},
        // The next packet's request late, it would be assumed at the packet
        // timeout and the packet sent.
        ConsumerCancelCase{
            "headBetweenPackets",
            Deciding::PacketTimeout,
            [](FakeLoudspeaker&, FakeDfuObject& o) { o.setPacketRequestDelay(120s); },
            [](DfuAgent& a) {
                // The 120 s request delay means packet 1 is never requested.
                const DfuTaskHandle upload =
                    a.firmwareUpdate(DfuFile(image(1000), 1, DfuFlashSegment::App));
                return CancelQueue{{}, upload, {a.reboot(std::nullopt)}};
            },
            true,
            [](const FakeLoudspeaker&, const FakeDfuObject& o) {
                // One packet is taken and the next one is not yet due.
                return o.packetsTaken().size() == 1;
            },
            [](FakeLoudspeaker&) {},
            {"InitialiseUpdateSession", "BeginSegmentUpdate", "AddSegmentData",
             "FinaliseUpdateSession"},
            {DfuAction::Abort}},
        // The head's reply comes only once the task behind it is canceled.
        ConsumerCancelCase{"middleOfThree",
                           Deciding::Nothing,
                           [](FakeLoudspeaker& f, FakeDfuObject&) { f.holdReplies(); },
                           [](DfuAgent& a) {
                               // The read ahead, whose reply is held back.
                               const DfuTaskHandle read =
                                   a.getInstalledVersion(DfuFlashSegment::App, false);
                               // Queued behind the read and canceled before it ever starts.
                               const DfuTaskHandle install = a.installBootloader();
                               return CancelQueue{{read}, install, {a.reboot(std::nullopt)}};
                           },
                           true,
                           [](const FakeLoudspeaker& f, const FakeDfuObject&) {
                               // The read has gone out, and its reply waits until after the
                               // cancel.
                               return !f.receivedCommandsTo(dfu::objectNumber).isEmpty();
                           },
                           [](FakeLoudspeaker& f) { f.releaseReplies(); },
                           {"GetSegmentVersion"},
                           {}}),
    [](const testing::TestParamInfo<ConsumerCancelCase>& info) {
        return std::string(info.param.name);
    });

TEST_F(DfuAgentTest, CanceledHeadsCommandStillQueuedNeverLeaves)
{
    // Wide timeouts, so no resend happens while the command waits.
    answerInTime();
    // Subscribed at the connection: the queue starts at once.
    device->addSubscription(dfu::objectNumber, std::nullopt);
    connectDevice();
    // Whatever is sent from now on waits in the client's queue.
    device->setCommandInterval(120s);
    const DfuTaskHandle read = agent->getInstalledVersion(DfuFlashSegment::App, false);
    ASSERT_TRUE(agent->startTasks(true));
    // The first progress report shows that the read has started.
    ASSERT_FALSE(progressOf(read.taskId).isEmpty()); // started

    QFuture<DfuTaskResponse> canceled = read.future;
    canceled.cancel();
    ASSERT_TRUE(waitFor([&] { return canceled.isFinished(); }));
    // The session's withdrawal follows the cancel's report.
    tessel_test::settle();
    // Queued commands leave again from here.
    device->setCommandInterval(1ms);

    // Sent behind the canceled command: it would have arrived first.
    const DfuTaskHandle next = agent->getInstalledVersion(DfuFlashSegment::App, true);
    EXPECT_TRUE(agent->startTasks(true));
    EXPECT_EQ(stateOf(next), State::Completed);
    // Only the new read reached the fake; the canceled one never left the client.
    EXPECT_EQ(dfuCommandNames(fake), QStringList{"GetExternalSegmentVersion"});
}

TEST_F(DfuAgentTest, CancelAfterTheTaskEndedChangesNothing)
{
    answerInTime();
    // The install's session is never confirmed, so it keeps running until the injected
    // notification below.
    dfuObject.dropNotifications(FakeDfuObject::Status::InitialiseStatusChanged);
    connectDevice();
    const DfuTaskHandle ended = agent->getInstalledVersion(DfuFlashSegment::App, false);
    // The install starts once the read has ended.
    const DfuTaskHandle running = agent->installBootloader();
    // Canceled as the next task starts, the earliest a consumer may learn
    // of the end: the cancel's report comes while the agent still watches.
    QObject::connect(agent, &DfuAgent::progressChanged, agent, [&](uint id, float value) {
        // The install's 0 report is the first sign that the read has finished.
        if (id == running.taskId && value == 0.0f)
            QFuture<DfuTaskResponse>(ended.future).cancel();
    });
    agent->startTasks(true);
    ASSERT_TRUE(waitFor([&] { return dfuObject.isSessionOpen(); }));
    tessel_test::settle();
    EXPECT_TRUE(ended.future.isCanceled());
    // The cancel of the ended read leaves the running install alone.
    EXPECT_FALSE(running.future.isFinished());

    // The confirmation the loudspeaker left out moves the running task on.
    agent->onDfuNotificationReceived(quint16(FakeDfuObject::Status::InitialiseStatusChanged),
                                     DfuCmdComplete, 0, 0);
    EXPECT_EQ(stateOf(running), State::Completed);
    // The install's action only, with no Abort.
    EXPECT_EQ(dfuObject.actionsReceived(), QList<DfuActions>{DfuAction::InstallBootloader});
}

// --- connection --------------------------------------------------------------

TEST_F(DfuAgentTest, RebootThenWaitForReconnect)
{
    // The fake is down for 300 ms, well inside the 3 s reconnect wait.
    dfuObject.setRebootDuration(300ms);
    dfuObject.setSegmentVersion(DfuFlashSegment::App, Version20241031);
    connectDevice();
    const DfuTaskHandle reboot = agent->reboot(std::nullopt);
    // Ends Completed once the device is reachable again.
    const DfuTaskHandle reconnect = agent->waitForReconnect(100ms, 3000ms);
    // Runs after the reconnect and proves the link works again.
    const DfuTaskHandle read = agent->getInstalledVersion(DfuFlashSegment::App, false);
    agent->startTasks(true);

    EXPECT_EQ(stateOf(reboot), State::Completed);
    // The agent reports the reconnect wait while it lasts.
    ASSERT_TRUE(waitFor([&] { return agent->isWaitingForReconnect(); }));
    EXPECT_TRUE(agent->remainingTime().has_value());
    EXPECT_EQ(stateOf(reconnect), State::Completed);
    const DfuTaskResult version = taskResult(read);
    EXPECT_EQ(version.state, State::Completed);
    EXPECT_EQ(version.version->version, Version20241031);
    // One reboot, even though the device went away and came back.
    EXPECT_EQ(dfuObject.rebootCount(), 1);
    EXPECT_EQ(device->state(), oca::DeviceState::Connected);
    // The wait flag is cleared after the reconnect.
    EXPECT_FALSE(agent->isWaitingForReconnect());
}

TEST_F(DfuAgentTest, ReconnectWaitIgnoresStaleSubscriptionRound)
{
    connectDevice();
    // The fake stops answering, so no real reconnect can complete.
    fake.setSilent(true);
    const DfuTaskHandle reconnect = agent->waitForReconnect(50ms, 400ms);
    agent->startTasks(true);
    ASSERT_TRUE(waitFor([&] { return agent->isWaitingForReconnect(); }));
    // A round of subscriptions ending while the loudspeaker is away says
    // nothing about its return.
    Q_EMIT device->allSubscriptionsDone();
    QTest::qWait(20);
    // 20 ms later the stray signal still has not ended the wait.
    EXPECT_FALSE(reconnect.future.isFinished());
    // The wait runs out on its own timing instead.
    EXPECT_EQ(stateOf(reconnect), State::TimedOut);
}

TEST_F(DfuAgentTest, DisconnectingDuringAReconnectWaitLeavesTheQueueAlone)
{
    connectDevice();
    // With the fake silent, the client stays in Connecting.
    fake.setSilent(true);
    const DfuTaskHandle reconnect = agent->waitForReconnect(40ms, 600ms);
    const DfuTaskHandle behind = agent->delay(10ms);
    agent->startTasks(true);
    ASSERT_TRUE(waitFor([&] { return device->state() == oca::DeviceState::Connecting; }));
    // Unlike ConnectionLostCancelsTheQueue, this disconnect comes during a reconnect wait and does
    // not clear the queue.
    device->disconnectFromDevice();
    EXPECT_TRUE(agent->isWaitingForReconnect());
    EXPECT_FALSE(reconnect.future.isFinished());
    // The task behind also stays queued.
    EXPECT_FALSE(behind.future.isFinished());
    EXPECT_EQ(stateOf(reconnect), State::TimedOut);
    // The task behind ends TimedOut once the wait runs out.
    EXPECT_EQ(stateOf(behind), State::TimedOut);
}

TEST_F(DfuAgentTest, ReconnectWaitTimingFollowsTheTicks)
{
    connectDevice();
    fake.setSilent(true);
    // 2000 + 5000 ms at 250 ms ticks, scaled down by 25.
    agent->setTimings([&] {
        DfuAgent::Timings timings = agent->timings();
        // The first three cases here keep step and packet timeouts and change only the tick.
        timings.tick = 10ms;
        return timings;
    }());
    // Records every device state change during the wait.
    QSignalSpy states(device.get(), &oca::OcaDeviceImpl::stateChanged);
    // 80 ms / 10 ms gives 8 ticks and 200 ms / 10 ms gives 20, so 28 in all.
    const DfuTaskHandle reconnect = agent->waitForReconnect(80ms, 200ms);
    agent->startTasks(true);
    EXPECT_EQ(stateOf(reconnect), State::TimedOut);
    // Disconnected at the start, connecting again once.
    QList<oca::DeviceState> seen;
    for (const QList<QVariant>& args : states)
        seen.append(args.at(0).value<oca::DeviceState>());
    // The agent starts exactly one new connection attempt.
    EXPECT_EQ(seen.count(oca::DeviceState::Connecting), 1);
    // The first state seen is the disconnect at the start of the wait.
    EXPECT_EQ(seen.first(), oca::DeviceState::Disconnected);
    // 0, then a step at every tick: 28 ticks in all.
    EXPECT_EQ(progressOf(reconnect.taskId).size(), 1 + 28);
}

TEST_F(DfuAgentTest, ConnectionLostWhileTheRebootIsUnderWay)
{
    // The fake sends no notification for the reboot, so only the connection loss can end the task.
    dfuObject.setRebootNotifies(false);
    dfuObject.setRebootDuration(2000ms);
    connectDevice();
    const DfuTaskHandle reboot = agent->reboot(std::nullopt);
    agent->startTasks(true);
    // The reboot is in progress on the fake when the client disconnects.
    ASSERT_TRUE(waitFor([&] { return dfuObject.isRebooting(); }));
    device->disconnectFromDevice();
    const DfuTaskResult result = taskResult(reboot);
    EXPECT_EQ(result.state, State::Completed);
    // A lost connection during a reboot counts as a completed reboot, with the reason DfuStatusOK.
    EXPECT_EQ(result.reason, std::optional<DfuReason>(DfuStatusOK));
}

TEST_F(DfuAgentTest, ConnectionLostCancelsTheQueue)
{
    connectDevice();
    const DfuTaskHandle first = agent->delay(5000ms);
    const DfuTaskHandle second = agent->reboot(std::nullopt);
    agent->startTasks(true);
    // The 5 s delay is running.
    ASSERT_TRUE(waitFor([&] { return agent->remainingTime().has_value(); }));
    device->disconnectFromDevice();
    EXPECT_EQ(stateOf(first), State::Cancelled);
    // Both the running task and the one behind it end Cancelled.
    EXPECT_EQ(stateOf(second), State::Cancelled);
}

TEST_F(DfuAgentTest, DestroyingTheClientCancelsEveryTask)
{
    connectDevice();
    const DfuTaskHandle first = agent->delay(5000ms);
    const DfuTaskHandle second = agent->reboot(std::nullopt);
    const DfuTaskHandle third = agent->getInstalledVersion(DfuFlashSegment::App, false);
    agent->startTasks(true);
    // Destroys the client and with it the agent member; the handles keep their futures.
    device.reset();
    for (const DfuTaskHandle& handle : {first, second, third})
        EXPECT_EQ(stateOf(handle), State::Cancelled);
}

// --- the device client ------------------------------------------------------

TEST_F(DfuAgentTest, DecodesOnlyTheDfuObjectsNotifications)
{
    connectDevice();
    // Counts only decoded DFU notifications.
    QSignalSpy spy(device.get(), &OcaDeviceWithDfuImpl::dfuNotificationReceived);
    // The same property and payload from another object number must not be decoded.
    fake.sendPropertyChanged(0x03040033, OcaPropertyID{3, 3},
                             QByteArray::fromHex("80000004 00000007 00000000 0001"));
    fake.sendPropertyChanged(dfu::objectNumber, OcaPropertyID{3, 3},
                             QByteArray::fromHex("80000004 00000007 00000000 0001"));
    // A second DFU property, from which a single emission with property 8 is expected.
    fake.sendPropertyChanged(dfu::objectNumber, OcaPropertyID{3, 8},
                             QByteArray::fromHex("80000000"));
    ASSERT_TRUE(waitFor([&] { return spy.count() == 2; }));
    // Leaves time for a third emission that must not come.
    QTest::qWait(50);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).value<ushort>(), 3);
    EXPECT_EQ(spy.at(0).at(1).value<DfuReason>(), DfuCmdComplete | DfuReadyForMoreData);
    // The payload's value field.
    EXPECT_EQ(spy.at(0).at(2).value<uint>(), 7u);
    EXPECT_EQ(spy.at(1).at(0).value<ushort>(), 8);
    EXPECT_EQ(spy.at(1).at(1).value<DfuReason>(), DfuReason(DfuCmdComplete));
    EXPECT_EQ(spy.at(1).at(2).value<uint>(), 0u);
}

// --- model description -------------------------------------------------------

// Commands other than the description's are not resent.
struct NoDefaultRetries
{
    // Sets the default retry environment variable to 0 for the object's lifetime and removes it in
    // the destructor.
    NoDefaultRetries() { qputenv("LUMO_DEFAULT_RETRY_ATTEMPTS", "0"); }
    ~NoDefaultRetries() { qunsetenv("LUMO_DEFAULT_RETRY_ATTEMPTS"); }
};

using GetModelDescription = oca::object_model::device_manager::GetModelDescription;

// A refusal ends the request after one command.
TEST_F(DfuAgentTest, ModelDescriptionFailsafe)
{
    // Held for the whole case.
    const NoDefaultRetries retries;
    answerInTime();
    connectDevice();

    // Finishes with the model description while the device manager is present.
    auto answered = agent->getModelDescriptionFailsafe();
    ASSERT_TRUE(waitFor([&] { return answered.isFinished(); }));
    ASSERT_TRUE(std::holds_alternative<oca::ModelDescription>(answered.result()));
    EXPECT_EQ(std::get<oca::ModelDescription>(answered.result()).model, "Lumo 5");

    // Clears the log so that the later count covers only the refused request.
    fake.clearReceived();
    // Without the device manager, the request is refused with OcaBadObjectNumber.
    fake.removeObject(FakeLoudspeaker::DeviceManager);
    auto refused = agent->getModelDescriptionFailsafe();
    ASSERT_TRUE(waitFor([&] { return refused.isFinished(); }));
    EXPECT_EQ(std::get<oca::RequestError>(refused.result()), oca::RequestError::OcaBadObjectNumber);
    // A refusal ends the series after one command.
    EXPECT_EQ(commandsTo(GetModelDescription::method).size(), 1);
}

TEST_F(DfuAgentTest, ModelDescriptionFailsafeResendsToASilentDevice)
{
    const NoDefaultRetries retries;
    // A short command timeout keeps the 21 sends quick.
    device->setCommandTimeout(30ms);
    connectDevice();

    fake.clearReceived();
    // The handler returns no reply, so the device stays silent for this method.
    fake.setMethod(FakeLoudspeaker::DeviceManager, GetModelDescription::method.methodId,
                   [](const Ocp1::Command&) { return std::optional<FakeLoudspeaker::Reply>(); });
    auto silent = agent->getModelDescriptionFailsafe();
    ASSERT_TRUE(waitFor([&] { return silent.isFinished(); }));
    EXPECT_EQ(std::get<oca::RequestError>(silent.result()), oca::RequestError::Timeout);
    // With session resends off, all 21 commands, the first and 20 resends, come from the failsafe
    // request itself.
    EXPECT_EQ(commandsTo(GetModelDescription::method, 21).size(), 21);
}

// Sets how often the session resends an unanswered command, for one case.
struct SessionResends
{
    // Sets the variable to the given count for the object's lifetime, and removes it afterwards.
    explicit SessionResends(const char* count) { qputenv("LUMO_DEFAULT_RETRY_ATTEMPTS", count); }
    ~SessionResends() { qunsetenv("LUMO_DEFAULT_RETRY_ATTEMPTS"); }
};

struct DescriptionCancelCase
{
    const char* name;
    // Passed unchanged as the environment value.
    const char* sessionResends;
    // The command timeout, once for each send of one read.
    std::chrono::milliseconds readTimeout;
    friend void PrintTo(const DescriptionCancelCase& c, std::ostream* os) { *os << c.name; }
};

class ModelDescriptionCancelTest : public DfuAgentTest,
                                   public testing::WithParamInterface<DescriptionCancelCase>
{};

TEST_P(ModelDescriptionCancelTest, CanceledSeriesSendsNothingMore)
{
    // Held for the whole case.
    const SessionResends resends(GetParam().sessionResends);
    device->setCommandTimeout(500ms);
    connectDevice();
    fake.clearReceived();
    // The device manager never answers this method.
    fake.setUnanswered(FakeLoudspeaker::DeviceManager, GetModelDescription::method.methodId, true);

    QFuture<oca::Response<oca::ModelDescription, oca::RequestError>> series =
        agent->getModelDescriptionFailsafe();
    // The first read has reached the fake, and the cancel follows.
    ASSERT_TRUE(waitFor([&] { return commandsTo(GetModelDescription::method).size() == 1; }));
    series.cancel();
    ASSERT_TRUE(waitFor([&] { return series.isFinished(); }));
    // The series ends canceled, not with a result.
    EXPECT_TRUE(series.isCanceled());
    // Past several reads that time out: neither the session nor the agent
    // asks again.
    EXPECT_TRUE(tessel_test::runPast(3 * GetParam().readTimeout));
    // Still a single command, three read timeouts later.
    EXPECT_EQ(commandsTo(GetModelDescription::method).size(), 1);
}

INSTANTIATE_TEST_SUITE_P(DfuAgent, ModelDescriptionCancelTest,
                         testing::Values(DescriptionCancelCase{"eachReadSentOnce", "0", 500ms},
                                         DescriptionCancelCase{"readResentByTheSession", "1",
                                                               1000ms}),
                         [](const testing::TestParamInfo<DescriptionCancelCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(DfuAgentWithoutDevice, EveryTaskEndsAndDescriptionsAreTheTexts)
{
    // An agent with no device at all.
    DfuAgent agent(nullptr);
    // The reboot ends at once with NotConnected.
    const DfuTaskHandle failing = agent.reboot(std::nullopt);
    const DfuTaskHandle behind = agent.delay(10ms);
    EXPECT_TRUE(agent.startTasks(true));
    ASSERT_TRUE(waitFor([&] { return behind.future.isFinished(); }));
    EXPECT_EQ(std::get<oca::RequestError>(failing.future.result()),
              oca::RequestError::NotConnected);
    // The task behind ends TimedOut rather than Error, as in ExchangeFailingNotConnected.
    EXPECT_EQ(std::get<DfuTaskResult>(behind.future.result()).state, State::TimedOut);

    // Descriptions depend only on the task's kind and, for installs, on its segment.
    EXPECT_EQ(DfuAgent::getActionDescription(DfuAgent::DfuReboot{}), "Rebooting");
    EXPECT_EQ(DfuAgent::getActionDescription(DfuAgent::DfuDelay{}), "Waiting");
    EXPECT_EQ(DfuAgent::getActionDescription(DfuAgent::DfuReconnect{}), "Reconnecting");
    DfuAgent::DfuInstallUpdate install;
    install.segment = DfuFlashSegment::Bootloader;
    // The segment name is part of the text.
    EXPECT_EQ(DfuAgent::getActionDescription(install), "Sending Bootloader image");

    auto description = agent.getModelDescriptionFailsafe();
    // Finished already when returned, with no wait.
    ASSERT_TRUE(description.isFinished());
    EXPECT_EQ(std::get<oca::RequestError>(description.result()), oca::RequestError::NotConnected);
}

} // namespace
