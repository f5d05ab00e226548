// The fake loudspeaker's firmware-update object, driven command by command
// over a plain OCP.1 session, so that the agent's tests stand on a fake
// whose behaviour is itself checked.

#include <fake_loudspeaker/fakedfuobject.h>
#include <oca-dfu/checksumutils.h>
#include <oca-dfu/dfuprotocol.h>
#include <oca/enumkeys.h>
#include <oca/ocasession.h>
#include <oca/ocp1heartbeat.h>
#include <oca/ocp1udpconnection.h>

#include <tessel_test/eventloop.h>

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;
using namespace oca_dfu;
namespace dfu = oca_dfu::object_model::dfu;

namespace {

// Prints a reason's key names in failure messages, so a mismatch shows flags rather than a bare
// number.
QString reasonKeys(DfuReason reason)
{
    return oca::enumKeys(reason);
}

// Deterministic image bytes, (i*13+5) mod 256, giving 5, 18, 31 for the first three, so the image
// the fake writes can be compared with the one sent.
QByteArray sampleImage(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + 5) & 0xFF);
    return bytes;
}

// A bare OCP.1 session to the fake that records replies and DFU notifications.
class FakeDfuObjectTest : public testing::Test
{
protected:
    // The fake must listen before the session is built because its address and port are read here;
    // handlers are connected before start so no reply or notification is lost, and ASSERT in SetUp
    // stops the test if no connection comes within 5 seconds.
    void SetUp() override
    {
        ASSERT_TRUE(fake.listen());
        session =
            std::make_unique<OcaSession>(new Ocp1UdpConnection(fake.address(), fake.port(), 1ms),
                                         new Ocp1Heartbeat(1, 100ms, 0ms));
        // Replies are kept by command handle until call takes them; a second reply with the same
        // handle overwrites the first.
        QObject::connect(
            session.get(), &OcaSession::responseReceived,
            [this](OcaUint32 handle, const OcaResponse& response) { replies[handle] = response; });
        // Notifications that do not decode as DFU ones are dropped; the rest queue up in arrival
        // order for next.
        QObject::connect(session.get(), &OcaSession::notificationReceived,
                         [this](const OcaNotification& notification) {
                             if (const auto decoded = DfuNotification::decode(notification))
                                 notifications.append(*decoded);
                         });
        // The spy exists before start, so a connected signal emitted during start is still
        // counted.
        QSignalSpy connected(session.get(), &OcaSession::connected);
        session->start();
        ASSERT_TRUE(connected.wait(5000));
    }

    // Sends one command and waits for its reply.
    std::optional<OcaResponse> call(OcaMethod method, const Ocp1::Parameters& parameters,
                                    int timeoutMs = 2000)
    {
        // Waits until the reply for this handle is recorded or the timeout passes; nullopt means
        // no reply came, which the tests on lost commands and reboots rely on.
        const OcaUint32 handle =
            session->sendCommand(OcaCommand(method.oNo, method.methodId, parameters));
        if (!tessel_test::waitFor([&] { return replies.contains(handle); }, timeoutMs))
            return std::nullopt;
        // take removes the reply, so replies holds only replies that are still unclaimed.
        return replies.take(handle);
    }

    // EXPECT rather than ASSERT lets the test go on; without a reply the empty parameters decode
    // to an all-zero DfuResponse, so later checks fail instead of the test crashing.
    DfuResponse dfuCall(OcaMethod method, const Ocp1::Parameters& parameters)
    {
        const std::optional<OcaResponse> response = call(method, parameters);
        EXPECT_TRUE(response.has_value());
        // Status zero means the object handled the command; the DFU outcome itself is in the
        // reason word of the parameters.
        EXPECT_EQ(response.value_or(OcaResponse{}).status, 0);
        return DfuResponse::decode(response.value_or(OcaResponse{}).parameters);
    }

    // Waits for the next DFU notification.
    std::optional<DfuNotification> next(int timeoutMs = 2000)
    {
        // Takes the oldest queued notification, so notifications are checked in the order the fake
        // sent them.
        if (!tessel_test::waitFor([&] { return !notifications.isEmpty(); }, timeoutMs))
            return std::nullopt;
        return notifications.takeFirst();
    }

    // ASSERT returns only from this helper, but it keeps the dereferences below from running on a
    // missing notification.
    void expectNext(dfu::Status status, DfuReason reason, quint32 val = 0)
    {
        const std::optional<DfuNotification> notification = next();
        ASSERT_TRUE(notification.has_value()) << dfu::statusName(quint16(status)).toStdString();
        EXPECT_EQ(notification->property, quint16(status));
        EXPECT_EQ(notification->reason, reason) << reasonKeys(notification->reason).toStdString();
        EXPECT_EQ(notification->val, val);
    }

    // Opening a session yields two answers: the reply's reason is StatusOK at once, and completion
    // comes later as an InitialiseStatusChanged notification with CmdComplete. A mask of 0 opens
    // an action-only session.
    void openSession(quint32 mask)
    {
        EXPECT_EQ(dfuCall(dfu::InitialiseUpdateSession::method,
                          oca::encodeParameters(
                              dfu::InitialiseUpdateSession::Parameters{mask, dfu::deviceTypeCode}))
                      .reason,
                  DfuStatusOK);
        expectNext(dfu::Status::InitialiseStatusChanged, DfuCmdComplete);
    }

    // The packet is cut from the full image by its number, so sending the same number twice sends
    // the same slice and checksum.
    DfuResponse sendPacket(const QByteArray& data, quint32 number,
                           DfuFlashSegment segment = DfuFlashSegment::App)
    {
        return dfuCall(dfu::AddSegmentData::method,
                       oca::encodeParameters(
                           dfu::segmentData(number, DfuPacket::fromImage(data, number), segment)));
    }

    // Declared before dfuObject, which is built on it, and before session; members are destroyed
    // in reverse order, so the session is torn down first.
    FakeLoudspeaker fake;
    FakeDfuObject dfuObject{&fake};
    std::unique_ptr<OcaSession> session;
    QHash<OcaUint32, OcaResponse> replies;
    // Filled by the notification handler and drained by next; a test that sends without calling
    // next leaves entries queued.
    QList<DfuNotification> notifications;
};

// 600 bytes make 3 packets (256, 256, 88). The third BeginSegmentUpdate value is what
// GetSegmentVersion reports once the update is finalised.
TEST_F(FakeDfuObjectTest, WritesAnImageAskingForEachPacket)
{
    const QByteArray data = sampleImage(600);
    openSession(dfu::segmentMask(DfuFlashSegment::App));
    EXPECT_EQ(dfuCall(dfu::BeginSegmentUpdate::method,
                      oca::encodeParameters(dfu::BeginSegmentUpdate::Parameters{
                          3, 600, 0x12BEC6C0, DfuFlashSegment::App}))
                  .reason,
              DfuStatusOK);
    // StartStatusChanged carries 0, the number of the first packet the fake wants.
    expectNext(dfu::Status::StartStatusChanged, DfuCmdComplete | DfuReadyForData, 0);
    for (quint32 packet = 0; packet < 3; ++packet) {
        EXPECT_EQ(sendPacket(data, packet).reason, DfuStatusOK);
        // After packets 0 and 1 the fake asks for the next packet by number; after the last one it
        // reports AllDataReceived instead, with val 0.
        if (packet < 2)
            expectNext(dfu::Status::DataStatusChanged, DfuCmdComplete | DfuReadyForMoreData,
                       packet + 1);
    }
    expectNext(dfu::Status::DataStatusChanged, DfuCmdComplete | DfuAllDataReceived);
    // EndSegmentUpdate carries the Fletcher-32 of the whole image, not a per-packet checksum.
    dfuCall(dfu::EndSegmentUpdate::method,
            oca::encodeParameters(dfu::EndSegmentUpdate::Parameters{
                ChecksumUtils::calcFletcher32(data), 0, DfuFlashSegment::App}));
    expectNext(dfu::Status::EndStatusChanged, DfuCmdComplete | DfuSegUpdateDone);
    dfuCall(dfu::FinaliseUpdateSession::method,
            oca::encodeParameters(dfu::FinaliseUpdateSession::Parameters{DfuAction::None, 0}));
    expectNext(dfu::Status::FinaliseStatusChanged, DfuCmdComplete);

    // A None finalise closes the session; the App image equals the source and each packet was
    // taken once, in order.
    EXPECT_FALSE(dfuObject.isSessionOpen());
    EXPECT_EQ(dfuObject.writtenImage(DfuFlashSegment::App), data);
    EXPECT_EQ(dfuObject.packetsTaken(), (QList<quint32>{0, 1, 2}));
    const DfuResponse version =
        dfuCall(dfu::GetSegmentVersion::method,
                oca::encodeParameters(dfu::GetSegmentVersion::Parameters{DfuFlashSegment::App}));
    // A version query answers in the reply itself with CmdComplete, unlike the session commands,
    // whose reply is StatusOK and whose outcome comes by notification.
    EXPECT_EQ(version.reason, DfuCmdComplete);
    EXPECT_EQ(version.value, 0x12BEC6C0u);
}

TEST_F(FakeDfuObjectTest, ChecksumsAreChecked)
{
    // 300 bytes make 2 packets, of 256 and 44 bytes.
    const QByteArray data = sampleImage(300);
    openSession(dfu::segmentMask(DfuFlashSegment::Tuning));
    dfuCall(dfu::BeginSegmentUpdate::method,
            oca::encodeParameters(
                dfu::BeginSegmentUpdate::Parameters{2, 300, 1, DfuFlashSegment::Tuning}));
    expectNext(dfu::Status::StartStatusChanged, DfuCmdComplete | DfuReadyForData, 0);

    // A damaged packet is refused with its number.
    DfuPacket damaged = DfuPacket::fromImage(data, 0);
    // Flipping the checksum's low bit makes the fake refuse packet 0; the refusal's value word
    // carries the packet number, and no notification follows, since the next one read is for the
    // accepted packet.
    damaged.checksum ^= 1;
    const DfuResponse refused = DfuResponse::decode(
        call(dfu::AddSegmentData::method,
             oca::encodeParameters(dfu::segmentData(0, damaged, DfuFlashSegment::Tuning)))
            ->parameters);
    EXPECT_EQ(refused.reason, DfuCmdComplete | DfuCrcError);
    EXPECT_EQ(refused.value, 0u);

    // A checksum error on request, then the packet is taken.
    dfuObject.failPacketChecksum(0, 1);
    EXPECT_EQ(sendPacket(data, 0, DfuFlashSegment::Tuning).reason, DfuCmdComplete | DfuCrcError);
    EXPECT_EQ(sendPacket(data, 0, DfuFlashSegment::Tuning).reason, DfuStatusOK);
    expectNext(dfu::Status::DataStatusChanged, DfuCmdComplete | DfuReadyForMoreData, 1);
    // The same packet once more: a resend of one taken already.
    EXPECT_EQ(sendPacket(data, 0, DfuFlashSegment::Tuning).reason,
              DfuCmdComplete | DfuSequenceError);
    EXPECT_EQ(sendPacket(data, 1, DfuFlashSegment::Tuning).reason, DfuStatusOK);
    expectNext(dfu::Status::DataStatusChanged, DfuCmdComplete | DfuAllDataReceived);

    // A wrong sampleImage checksum is the loudspeaker's final verdict.
    dfuCall(dfu::EndSegmentUpdate::method,
            oca::encodeParameters(dfu::EndSegmentUpdate::Parameters{
                ChecksumUtils::calcFletcher32(data) + 1, 0, DfuFlashSegment::Tuning}));
    // The image checksum fails at the end, so nothing is kept for Tuning, yet both packets stay in
    // packetsTaken; refused packets never appear there.
    expectNext(dfu::Status::EndStatusChanged, DfuCmdComplete | DfuCrcError);
    EXPECT_TRUE(dfuObject.writtenImage(DfuFlashSegment::Tuning).isEmpty());
    EXPECT_EQ(dfuObject.packetsTaken(), (QList<quint32>{0, 1}));
}

TEST_F(FakeDfuObjectTest, AsksForAPacketAgainOnRequest)
{
    const QByteArray data = sampleImage(1000);
    // Set before the session opens; in this test the fake wants packet 2 again after packet 3, so
    // the update completes only after that resend.
    dfuObject.requestPacketAgain(3, 2);
    openSession(dfu::segmentMask(DfuFlashSegment::App));
    dfuCall(dfu::BeginSegmentUpdate::method,
            oca::encodeParameters(
                dfu::BeginSegmentUpdate::Parameters{4, 1000, 1, DfuFlashSegment::App}));
    expectNext(dfu::Status::StartStatusChanged, DfuCmdComplete | DfuReadyForData, 0);
    // Each send here is followed by exactly one notification, which next consumes unchecked; the
    // empty queue below shows no extra one arrived.
    for (quint32 packet : {0u, 1u, 2u, 3u}) {
        sendPacket(data, packet);
        next();
    }
    EXPECT_EQ(notifications.size(), 0);
    sendPacket(data, 2);
    expectNext(dfu::Status::DataStatusChanged, DfuCmdComplete | DfuAllDataReceived);
    // packetsTaken records every accepted packet in arrival order, so the resent packet 2 appears
    // twice.
    EXPECT_EQ(dfuObject.packetsTaken(), (QList<quint32>{0, 1, 2, 3, 2}));
}

// Each refused command below still gets a reply; the refusal comes as a notification carrying
// CmdComplete plus the reason flag.
TEST_F(FakeDfuObjectTest, SessionRules)
{
    // Finalising without a session.
    dfuCall(dfu::FinaliseUpdateSession::method,
            oca::encodeParameters(dfu::FinaliseUpdateSession::Parameters{DfuAction::Abort, 0}));
    expectNext(dfu::Status::FinaliseStatusChanged, DfuCmdComplete | DfuNoSession);
    // A wrong device type.
    dfuCall(dfu::InitialiseUpdateSession::method,
            oca::encodeParameters(dfu::InitialiseUpdateSession::Parameters{0, 0x12345678}));
    expectNext(dfu::Status::InitialiseStatusChanged, DfuCmdComplete | DfuWrongDeviceType);
    // One session at a time.
    openSession(0);
    dfuCall(
        dfu::InitialiseUpdateSession::method,
        oca::encodeParameters(dfu::InitialiseUpdateSession::Parameters{0, dfu::deviceTypeCode}));
    expectNext(dfu::Status::InitialiseStatusChanged, DfuCmdComplete | DfuAlreadyInProgress);
    // An action-only session takes no sampleImage.
    dfuCall(
        dfu::BeginSegmentUpdate::method,
        oca::encodeParameters(dfu::BeginSegmentUpdate::Parameters{1, 10, 1, DfuFlashSegment::App}));
    // SegmentMismatch because a session opened with mask 0 names no segment to write.
    expectNext(dfu::Status::StartStatusChanged, DfuCmdComplete | DfuSegmentMismatch);
    // An erase reports its action when done.
    dfuObject.setActionDuration(50ms);
    dfuCall(dfu::FinaliseUpdateSession::method,
            oca::encodeParameters(
                dfu::FinaliseUpdateSession::Parameters{DfuAction::EraseExternalFlash, 0}));
    expectNext(dfu::Status::FinaliseStatusChanged, DfuCmdComplete);
    expectNext(dfu::Status::ActionStatusChanged, DfuCmdComplete);
    // actionsReceived includes the Abort that was sent without a session, so it records finalise
    // actions whether they were accepted or not.
    EXPECT_EQ(dfuObject.actionsReceived(),
              (QList<DfuActions>{DfuAction::Abort, DfuAction::EraseExternalFlash}));
}

TEST_F(FakeDfuObjectTest, VersionsAndInjectedFaults)
{
    // true stores the version as external: GetExternalSegmentVersion returns it while
    // GetSegmentVersion for Gold reads 0. Both take the same one-byte segment parameter, so
    // GetSegmentVersion's Parameters serve for the external query.
    dfuObject.setSegmentVersion(DfuFlashSegment::Gold, 0x08E888C9, true);
    const DfuResponse external =
        dfuCall(dfu::GetExternalSegmentVersion::method,
                oca::encodeParameters(dfu::GetSegmentVersion::Parameters{DfuFlashSegment::Gold}));
    EXPECT_EQ(external.reason, DfuCmdComplete);
    EXPECT_EQ(external.value, 0x08E888C9u);
    EXPECT_EQ(
        dfuCall(dfu::GetSegmentVersion::method,
                oca::encodeParameters(dfu::GetSegmentVersion::Parameters{DfuFlashSegment::Gold}))
            .value,
        0u);

    // Only the next GetSegmentVersion reply is replaced, so the whole response becomes StatusOK,
    // info 0, value 9, aux 0 instead of the stored App version.
    dfuObject.overrideNextReply(dfu::GetSegmentVersion::method.methodId, DfuStatusOK, 9);
    EXPECT_EQ(
        dfuCall(dfu::GetSegmentVersion::method,
                oca::encodeParameters(dfu::GetSegmentVersion::Parameters{DfuFlashSegment::App})),
        (DfuResponse{DfuStatusOK, 0, 9, 0}));

    // The lost command gets no reply within 300 ms and has no effect, so no session opens.
    dfuObject.loseCommands(dfu::InitialiseUpdateSession::method.methodId, 1);
    EXPECT_FALSE(call(
        dfu::InitialiseUpdateSession::method,
        oca::encodeParameters(dfu::InitialiseUpdateSession::Parameters{0, dfu::deviceTypeCode}),
        300));
    EXPECT_FALSE(dfuObject.isSessionOpen());

    // Dropping InitialiseStatusChanged hides only the notification: the command still runs and
    // opens the session that the finalise below uses.
    dfuObject.dropNotifications(dfu::Status::InitialiseStatusChanged);
    dfuCall(
        dfu::InitialiseUpdateSession::method,
        oca::encodeParameters(dfu::InitialiseUpdateSession::Parameters{0, dfu::deviceTypeCode}));
    EXPECT_FALSE(next(300));
    EXPECT_TRUE(dfuObject.isSessionOpen());

    // Replaces the reason of the next ActionStatusChanged only; the FinaliseStatusChanged before
    // it keeps its normal reason.
    dfuObject.overrideNextNotification(dfu::Status::ActionStatusChanged,
                                       DfuCmdComplete | DfuFlashEraseError);
    dfuCall(dfu::FinaliseUpdateSession::method,
            oca::encodeParameters(
                dfu::FinaliseUpdateSession::Parameters{DfuAction::EraseExternalFlash, 0}));
    expectNext(dfu::Status::FinaliseStatusChanged, DfuCmdComplete);
    expectNext(dfu::Status::ActionStatusChanged, DfuCmdComplete | DfuFlashEraseError);
}

TEST_F(FakeDfuObjectTest, RebootDropsAndComesBack)
{
    // The spies exist before the reboot is triggered, so neither signal can be missed.
    dfuObject.setRebootDuration(300ms);
    QSignalSpy started(&dfuObject, &FakeDfuObject::rebootStarted);
    QSignalSpy finished(&dfuObject, &FakeDfuObject::rebootFinished);
    openSession(0);
    dfuCall(dfu::FinaliseUpdateSession::method,
            oca::encodeParameters(dfu::FinaliseUpdateSession::Parameters{DfuAction::Reboot, 0}));
    expectNext(dfu::Status::FinaliseStatusChanged, DfuCmdComplete);
    // rebootStarted may already have fired while the notification was awaited, so the count is
    // checked before waiting.
    ASSERT_TRUE(started.count() == 1 || started.wait(2000));
    EXPECT_TRUE(dfuObject.isRebooting());
    // While rebooting the fake answers nothing, so a call with a 100 ms timeout gets no reply.
    EXPECT_FALSE(
        call(dfu::GetSegmentVersion::method,
             oca::encodeParameters(dfu::GetSegmentVersion::Parameters{DfuFlashSegment::App}), 100));
    // After rebootFinished the reboot is counted, the open session is gone, and commands are
    // answered again over the same OcaSession.
    ASSERT_TRUE(finished.wait(2000));
    EXPECT_EQ(dfuObject.rebootCount(), 1);
    EXPECT_FALSE(dfuObject.isSessionOpen());
    EXPECT_TRUE(
        call(dfu::GetSegmentVersion::method,
             oca::encodeParameters(dfu::GetSegmentVersion::Parameters{DfuFlashSegment::App})));
}

} // namespace
