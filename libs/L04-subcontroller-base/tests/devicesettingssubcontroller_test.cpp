/*
 * Tests DeviceSettingsSubcontroller, which mirrors a loudspeaker's sleep state through the Sleep
 * feature of a FakeFeatureSet or a simulated loudspeaker. In initialaizeProperty the state is
 * fetched and the fetched value is written straight back. Initialization is signalled as soon as
 * that write starts. The shown state changes once the write is confirmed or, if it goes
 * unanswered, once a read-back returns. Other tests cover a missing or destroyed feature pool,
 * refused writes, notifications arriving during a send, fetch retries, and the absence of a
 * snapshot part.
 */
#include "loudspeakertest.h"

#include <L04-subcontroller-base/devicesettingssubcontroller.h>

using namespace subcontroller_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class DeviceSettingsSubcontrollerTest : public testing::Test
{
protected:
    void SetUp() override { capturedLog().clear(); }
    void TearDown() override { settle(); }

    // Takes the device by reference, so the caller keeps it alive. PoolGoneSendsAsWithoutFeature
    // destroys it to test that case.
    std::unique_ptr<DeviceSettingsSubcontroller> make(const FakeFeatureSet& device)
    {
        auto subcontroller =
            std::make_unique<DeviceSettingsSubcontroller>(QJsonValue(), device.pool);
        subcontroller->setFetchTimings(shortTimings());
        return subcontroller;
    }
};

// Every feature except Sleep. sleepState stays invalid, and a write returns an already finished
// future holding false. Initialization completes at once, and nothing is called or logged.
TEST_F(DeviceSettingsSubcontrollerTest, WithoutTheSleepFeature)
{
    FakeFeatureSet device(FakeFeatureSet::Kinds(FakeFeatureSet::All) &
                          ~FakeFeatureSet::Kinds(FakeFeatureSet::Sleep));
    auto subcontroller = make(device);
    QSignalSpy initialized(subcontroller.get(), &SubcontrollerBase::initializedChanged);
    QSignalSpy sleepState(subcontroller.get(), &DeviceSettingsSubcontroller::sleepStateChanged);

    EXPECT_FALSE(subcontroller->sleepState().isValid());
    const QFuture<bool> sent = subcontroller->setSleepState(true);
    ASSERT_TRUE(sent.isFinished());
    EXPECT_FALSE(sent.result());
    subcontroller->initialaizeProperty(true);
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(sleepState.count(), 0);
    EXPECT_TRUE(calls(device).isEmpty());
    EXPECT_THAT(capturedLog().messages(), IsEmpty());
}

// The fetched state goes back to the loudspeaker; it shows once confirmed.
struct WriteBackCase
{
    const char* name;
    // Decides the fetched value and therefore the value written back.
    bool sleeping; // what the loudspeaker answers
    bool writeConfirmed;
    // Expected sleepState() after the write is confirmed or canceled and settled.
    QVariant shownAfter;
    int changeSignals;
    // Whether sending-error id 0 remains; isReady must be its opposite.
    bool sendingError;
};

void PrintTo(const WriteBackCase& c, std::ostream* out)
{
    *out << c.name;
}

class WriteBack : public testing::TestWithParam<WriteBackCase>
{
protected:
    void SetUp() override { capturedLog().clear(); }
    void TearDown() override { settle(); }
};

// The write-back is held with answerLater. Until it settles, the shown state is false whatever was
// fetched, and the call log shows the fetched value sent back unchanged.
TEST_P(WriteBack, FetchedStateSentBack)
{
    const WriteBackCase& c = GetParam();
    FakeFeatureSet device(FakeFeatureSet::Sleep);
    device.sleep->reply<bool>("getSleepState").answerNow(c.sleeping);
    auto& setSleepState = device.sleep->reply<bool>("setSleepState");
    setSleepState.answerLater();
    DeviceSettingsSubcontroller subcontroller(QJsonValue(), device.pool);
    QSignalSpy initialized(&subcontroller, &SubcontrollerBase::initializedChanged);
    QSignalSpy sleepState(&subcontroller, &DeviceSettingsSubcontroller::sleepStateChanged);

    subcontroller.initialaizeProperty(true);
    // Initialised as soon as the write-back has started.
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(subcontroller.sleepState(), QVariant(false));
    const QString written = c.sleeping ? QStringLiteral("true") : QStringLiteral("false");
    EXPECT_EQ(calls(device),
              (QStringList{"getSleepState()", QStringLiteral("setSleepState(%1)").arg(written)}));

    // Confirming or canceling the held write decides the outcome. settle() runs the continuations,
    // including the read-back after a cancel.
    c.writeConfirmed ? setSleepState.finish(true) : setSleepState.cancel();
    settle();
    EXPECT_EQ(subcontroller.sleepState(), c.shownAfter);
    EXPECT_EQ(sleepState.count(), c.changeSignals);
    EXPECT_EQ(subcontroller.sendingErrorIds().contains(0), c.sendingError);
    EXPECT_EQ(subcontroller.isReady(), !c.sendingError);
}

// Awake confirms false, equal to the shown value, so no signal is emitted. In
// SleepingWriteUnanswered the write of true is canceled and the read-back returns true, so the
// state ends true. Two signals are counted, and id 0 stays as a sending error, so isReady is
// false.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteBack,
    testing::Values(WriteBackCase{"Sleeping", true, true, QVariant(true), 1, false},
                    WriteBackCase{"Awake", false, true, QVariant(false), 0, false},
                    // Unanswered: read back, the loudspeaker sleeps.
                    WriteBackCase{"SleepingWriteUnanswered", true, false, QVariant(true), 2, true}),
    [](const testing::TestParamInfo<WriteBackCase>& info) { return info.param.name; });

// A canceled fetch is retried. Four attempts each log the debug line, then the failure is logged,
// readingErrorChanged fires once and the subcontroller stays uninitialized.
TEST_F(DeviceSettingsSubcontrollerTest, FetchTexts)
{
    FakeFeatureSet device(FakeFeatureSet::Sleep);
    device.sleep->reply<bool>("getSleepState").answerCanceled();
    auto subcontroller = make(device);
    QSignalSpy readingError(subcontroller.get(), &SubcontrollerBase::readingErrorChanged);
    subcontroller->initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&]() { return readingError.count() == 1; }));
    EXPECT_THAT(linesOf("DeviceSettingsSubcontroller"),
                ElementsAre("D Sleep state value...", "D Sleep state value...",
                            "D Sleep state value...", "D Sleep state value...",
                            "E Sleep state fetch failed!"));
    EXPECT_FALSE(subcontroller->initialized());
}

// setSleepState(true) is answered false. The future gives false and the state stays false, yet one
// change signal is counted. Id 0 is recorded, with one error line.
TEST_F(DeviceSettingsSubcontrollerTest, RefusedWriteOnAnAwakeLoudspeaker)
{
    FakeFeatureSet device(FakeFeatureSet::Sleep);
    device.sleep->reply<bool>("setSleepState").answerNow(false);
    auto subcontroller = make(device);
    QSignalSpy sleepState(subcontroller.get(), &DeviceSettingsSubcontroller::sleepStateChanged);

    EXPECT_FALSE(subcontroller->setSleepState(true).result());
    EXPECT_EQ(sleepState.count(), 1);
    EXPECT_EQ(subcontroller->sleepState(), QVariant(false));
    EXPECT_EQ(subcontroller->sendingErrorIds(), QVector<int>{0});
    EXPECT_THAT(linesOf("DeviceSettingsSubcontroller"),
                ElementsAre("E Failed to change sleep state"));
}

// A notification during an outstanding send is shown at once as true. The later confirmation of
// the sent false then replaces it, for two signals in total.
TEST_F(DeviceSettingsSubcontrollerTest, NotificationWhileASendIsOutstanding)
{
    FakeFeatureSet device(FakeFeatureSet::Sleep);
    auto& setSleepState = device.sleep->reply<bool>("setSleepState");
    setSleepState.answerLater();
    auto subcontroller = make(device);
    QSignalSpy sleepState(subcontroller.get(), &DeviceSettingsSubcontroller::sleepStateChanged);

    const QFuture<bool> sent = subcontroller->setSleepState(false);
    Q_EMIT device.sleep->sleepStateChanged(true);
    EXPECT_EQ(subcontroller->sleepState(), QVariant(true));
    setSleepState.finish(true);
    ASSERT_TRUE(waitForFinished(sent));
    settle();
    EXPECT_EQ(subcontroller->sleepState(), QVariant(false));
    EXPECT_EQ(sleepState.count(), 2);
}

// Sleep state takes no part in snapshots. pack is null, unpack finishes at once with an empty
// list, and applyLastSettings sends nothing.
TEST_F(DeviceSettingsSubcontrollerTest, NoSnapshotPart)
{
    FakeFeatureSet device(FakeFeatureSet::Sleep);
    auto subcontroller = make(device);
    EXPECT_TRUE(subcontroller->pack().isNull());
    const QFuture<QStringList> unpacked = subcontroller->unpack(QJsonValue(3));
    ASSERT_TRUE(unpacked.isFinished());
    EXPECT_TRUE(unpacked.result().isEmpty());
    subcontroller->applyLastSettings(QJsonValue(true));
    EXPECT_TRUE(calls(device).isEmpty());
}

// Once the feature set and its pool are destroyed, a write behaves as if the Sleep feature were
// absent: a finished future holding false, no call and no sending error. log is copied first so
// the calls can still be checked after the reset.
TEST_F(DeviceSettingsSubcontrollerTest, PoolGoneSendsAsWithoutFeature)
{
    auto device = std::make_unique<FakeFeatureSet>(FakeFeatureSet::Sleep);
    auto subcontroller = make(*device);
    const auto log = device->log;
    auto sleep = device->sleep;
    device.reset();
    const QFuture<bool> sent = subcontroller->setSleepState(true);
    ASSERT_TRUE(sent.isFinished());
    EXPECT_FALSE(sent.result());
    EXPECT_TRUE(log->calls().isEmpty());
    EXPECT_TRUE(subcontroller->sendingErrorIds().isEmpty());
}

} // namespace

namespace {

using SleepOnTheLoudspeaker = subcontroller_test::OnTheLoudspeaker;

// The sleep object starts at 1. After the fetch the state is true, initialization was signalled
// once, and the confirmed write-back leaves the subcontroller ready.
TEST_F(SleepOnTheLoudspeaker, SleepingStateWrittenBack)
{
    constexpr OcaMethodID setSleep{4, 2};
    device.lumo().setValue(FakeLumoObjects::Sleep, 1);
    DeviceSettingsSubcontroller subcontroller(QJsonValue(), pool);
    QSignalSpy initialized(&subcontroller, &SubcontrollerBase::initializedChanged);
    subcontroller.initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&]() { return subcontroller.sleepState() == QVariant(true); }));
    EXPECT_EQ(initialized.count(), 1);
    // The state read is sent back as it is: 1, big-endian, 16 bits.
    EXPECT_EQ(sentTo(FakeLumoObjects::Sleep, setSleep), QList<QByteArray>{QByteArray("\0\1", 2)});
    EXPECT_TRUE(subcontroller.isReady());
}

} // namespace
