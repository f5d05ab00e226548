/*
 * Drives a field-update package from preparation to the end of its tasks against a fake
 * loudspeaker and its fake DFU object. The fixture connects a device, shortens its timings and
 * reads the embedded package; each test sets the segment versions the fake reports, then calls
 * createProcedureList (through prepare or directly) and, where a procedure was built,
 * performUpdate. The installed versions must be set before preparation, because preparation reads
 * them from the fake and decides from them which tasks to build. Checks cover the statuses
 * preparation returns, the images and versions the fake ends up with, how a failing task reaches
 * the last task's future, and that canceling or destroying the update or the device
 * mid-preparation sends no further reads and builds no procedure.
 */
#include "fieldupdatetestsupport.h"

#include <fake_loudspeaker/fakedfuobject.h>
#include <fake_loudspeaker/fakeloudspeaker.h>
#include <oca-dfu/ocadevicewithdfuimpl.h>

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using oca_dfu::DfuAction;
using oca_dfu::DfuFlashSegment;
using oca_dfu::DfuTaskResultState;
using oca_dfu_field_update::FieldUpdate;
using oca_dfu_field_update::FieldUpdateResponse;
using oca_dfu_field_update::FieldUpdateStatus;
using namespace fieldupdate_test;

namespace {

// Bound in milliseconds for waiting on a whole update run; preparation alone is given 30000.
constexpr int LongWaitMs = 90000;

// Returns nullopt both when the future holds no result, as after a cancel, and when the response
// holds the other variant alternative, so a comparison with a state fails instead of throwing.
std::optional<DfuTaskResultState> stateOf(const QFuture<oca_dfu::DfuTaskResponse>& future)
{
    if (future.resultCount() == 0)
        return std::nullopt;
    const oca_dfu::DfuTaskResponse response = future.result();
    if (const auto* result = std::get_if<oca_dfu::DfuTaskResult>(&response))
        return result->state;
    return std::nullopt;
}

// The embedded package against a fake loudspeaker with a DFU object, over
// UDP on 127.0.0.1, through the real device client and agent.
class FieldUpdateRun : public testing::Test
{
protected:
    // The fake must listen before its address and port are handed to the device, and its managers
    // and DFU object exist before the connection so the first reads find them. The fake's delays
    // are cut to milliseconds so a full run finishes within LongWaitMs.
    void SetUp() override
    {
        // ASSERT in SetUp stops the test here, so no test body runs against a fake that is not
        // listening.
        ASSERT_TRUE(fake.listen());
        fake.addDeviceManager(QStringLiteral("LM5-000123"), QStringLiteral("Studio Left"),
                              OcaModelDescription{QStringLiteral("Velt"), QStringLiteral("Lumo 5"),
                                                  QStringLiteral("HW v1.2")});
        fake.addSubscriptionManager();
        dfu = std::make_unique<FakeDfuObject>(&fake);
        dfu->setNotificationDelay(1ms);
        dfu->setPacketRequestDelay(0ms);
        dfu->setActionDuration(20ms);
        dfu->setRebootDuration(100ms);
        // By default the fake reports the versions the package holds, so preparation finds nothing
        // to do unless a test changes them.
        setInstalled(BootVersion, TuningVersion, AppVersion);

        device = std::make_unique<oca_dfu::OcaDeviceWithDfuImpl>();
        device->setCommandInterval(1ms);
        // A 400 ms command timeout makes an unanswered read fail quickly; the 60 s heartbeat keeps
        // heartbeat traffic out of the command counts.
        device->setCommandTimeout(400ms);
        device->setHeartbeatInterval(60s);
        // The agent's timings are copied, changed and set back as a whole; one model-description
        // retry keeps the silent-loudspeaker case short.
        oca_dfu::DfuAgent::Timings timings = device->agent()->timings();
        timings.stepTimeout = 5s;
        timings.packetTimeout = 3s;
        timings.tick = 20ms;
        timings.modelDescriptionRetries = 1;
        device->agent()->setTimings(timings);
        device->connectToDevice(fake.address(), fake.port());
        // Waits up to 10 s for the connection; the update is read only once the device is
        // connected.
        ASSERT_TRUE(QTest::qWaitFor(
            [this] { return device->state() == oca::DeviceState::Connected; }, 10000));

        update = readPackage();
    }

    // createFromFolder is asynchronous and is waited for here; std::get throws
    // std::bad_variant_access if the read yields a status instead of an update. Each call gives a
    // fresh FieldUpdate, which tests use to start over with an empty procedure list.
    static std::unique_ptr<FieldUpdate> readPackage()
    {
        QFuture<std::variant<FieldUpdateStatus, FieldUpdate>> read =
            FieldUpdate::createFromFolder(QDir(EmbeddedPackage));
        read.waitForFinished();
        return std::make_unique<FieldUpdate>(std::get<FieldUpdate>(read.result()));
    }

    // Sets what the fake reports for each segment; it only affects preparations started after it.
    void setInstalled(uint boot, uint tuning, uint app)
    {
        dfu->setSegmentVersion(DfuFlashSegment::Bootloader, boot);
        dfu->setSegmentVersion(DfuFlashSegment::Tuning, tuning);
        dfu->setSegmentVersion(DfuFlashSegment::App, app);
    }

    // EXPECT rather than ASSERT so a timeout still returns a status; a future without a result, as
    // after a cancel, is turned into an Error status with the message "canceled".
    FieldUpdateStatus prepare()
    {
        const QFuture<FieldUpdateStatus> future = update->createProcedureList(device->agent());
        EXPECT_TRUE(waitForFinished(future, 30000));
        if (future.resultCount() == 0)
            return FieldUpdateStatus{FieldUpdateResponse::Error, QStringLiteral("canceled")};
        return future.result();
    }

    // Members are destroyed in reverse order: update, then device, then dfu, then fake, so the
    // fake outlives everything that talks to it.
    FakeLoudspeaker fake;
    std::unique_ptr<FakeDfuObject> dfu;
    std::unique_ptr<oca_dfu::OcaDeviceWithDfuImpl> device;
    std::unique_ptr<FieldUpdate> update;
};

// With all three segments below the package's versions the procedure holds five tasks whose ids
// form one contiguous range, last = first + 4.
TEST_F(FieldUpdateRun, InstallsThreeImagesAndTheBootloaderThenReboots)
{
    setInstalled(0x08A4C8D1, 0x065C1659, 0x065C415A); // the oldest the package takes
    ASSERT_EQ(prepare(), (FieldUpdateStatus{FieldUpdateResponse::Ok, std::nullopt}));
    // The fake's hardware string "HW v1.2" is parsed during preparation into QVersionNumber(1, 2).
    EXPECT_EQ(update->hwData.deviceModel, QStringLiteral("Lumo 5"));
    EXPECT_EQ(update->hwData.deviceHwVersion, QVersionNumber(1, 2));
    EXPECT_EQ(update->assets[DfuFlashSegment::App].installedVersion, 0x065C415Au);
    ASSERT_EQ(update->procedureList.size(), 5);

    // The spy is made before performUpdate so it catches the first progress emission.
    QSignalSpy progress(device->agent(), &oca_dfu::DfuAgent::progressChanged);
    const auto started = update->performUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdate::UpdateTasks>(started));
    const FieldUpdate::UpdateTasks tasks = std::get<FieldUpdate::UpdateTasks>(started);
    EXPECT_EQ(tasks.taskCount, 5u);
    EXPECT_EQ(tasks.lastTaskId, tasks.firstTaskId + 4);

    // Only the last future is waited for; the loop below then requires every handle of the
    // procedure to have completed too.
    ASSERT_TRUE(waitForFinished(tasks.lastTaskFuture, LongWaitMs));
    EXPECT_EQ(stateOf(tasks.lastTaskFuture), DfuTaskResultState::Completed);
    for (const oca_dfu::DfuTaskHandle& handle : update->procedureList)
        EXPECT_EQ(stateOf(handle.future), DfuTaskResultState::Completed) << handle.taskId;

    // For each segment the fake must hold exactly the package file's bytes and report that file's
    // version.
    for (const DfuFlashSegment segment :
         {DfuFlashSegment::App, DfuFlashSegment::Bootloader, DfuFlashSegment::Tuning}) {
        SCOPED_TRACE(testing::PrintToString(segment));
        EXPECT_EQ(dfu->writtenImage(segment), update->assets[segment].file->getData());
        EXPECT_EQ(dfu->segmentVersion(segment), update->assets[segment].file->getVersion());
    }
    // contains compares whole flag values, so each action must have been received on its own, not
    // combined with another flag.
    const QList<oca_dfu::DfuActions> actions = dfu->actionsReceived();
    EXPECT_TRUE(actions.contains(oca_dfu::DfuActions(DfuAction::InstallBootloader)));
    EXPECT_TRUE(actions.contains(oca_dfu::DfuActions(DfuAction::Reboot)));
    // The loudspeaker reboots once it has reported the finalisation.
    EXPECT_TRUE(QTest::qWaitFor([&] { return dfu->rebootCount() == 1; }, 5000));

    // Progress came for the procedure's tasks only, ending at 1.0 for the last.
    ASSERT_FALSE(progress.isEmpty());
    // Argument 0 of each emission is a task id and argument 1 the fraction done.
    for (const QList<QVariant>& arguments : progress) {
        EXPECT_GE(arguments.at(0).toUInt(), tasks.firstTaskId);
        EXPECT_LE(arguments.at(0).toUInt(), tasks.lastTaskId);
    }
    EXPECT_EQ(progress.last().at(0).toUInt(), tasks.lastTaskId);
    EXPECT_EQ(progress.last().at(1).toFloat(), 1.0f);
}

// Both cases end without a procedure; the bootloader case reports one below the minimum, which the
// message prints as eight lowercase hex digits after 0x.
TEST_F(FieldUpdateRun, PreparationOutcomes)
{
    const struct
    {
        const char* name;
        uint boot;
        uint app;
        FieldUpdateStatus status;
    } cases[] = {
        {"UpToDate",
         BootVersion,
         AppVersion,
         {FieldUpdateResponse::NothingToDo, QStringLiteral("Nothing to do.")}},
        {"BootloaderTooOld",
         0x08A4C8D0,
         AppVersion,
         {FieldUpdateResponse::FwNotEligible,
          QStringLiteral(
              "Version number of Bootloader is too old. Is: 0x08a4c8d0, should be: >=0x08a4c8d1")}},
    };
    // The same update object is prepared once per case; performUpdate reports NothingToDo even
    // after the ineligible case, because the procedure list stays empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInstalled(c.boot, TuningVersion, c.app);
        EXPECT_EQ(prepare(), c.status);
        EXPECT_TRUE(update->procedureList.isEmpty());
        const auto result = update->performUpdate();
        ASSERT_TRUE(std::holds_alternative<FieldUpdateStatus>(result));
        EXPECT_EQ(std::get<FieldUpdateStatus>(result).response, FieldUpdateResponse::NothingToDo);
    }
    // Neither case sent a DFU action to the fake.
    EXPECT_TRUE(dfu->actionsReceived().isEmpty());
}

// Only the bootloader is one version behind, which yields a three-task procedure.
TEST_F(FieldUpdateRun, RejectedImageFailsTheLastTask)
{
    setInstalled(BootVersion - 1, TuningVersion, AppVersion);
    ASSERT_EQ(prepare().response, FieldUpdateResponse::Ok);
    ASSERT_EQ(update->procedureList.size(), 3);

    // The loudspeaker finds the whole image's checksum wrong.
    dfu->overrideNextNotification(
        FakeDfuObject::Status::EndStatusChanged,
        oca_dfu::DfuReason(oca_dfu::DfuCmdComplete | oca_dfu::DfuCrcError));
    // The overridden notification is set before the run starts, so the first end-status report the
    // fake sends carries the CRC error.
    const auto started = update->performUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdate::UpdateTasks>(started));
    const QFuture<oca_dfu::DfuTaskResponse> last =
        std::get<FieldUpdate::UpdateTasks>(started).lastTaskFuture;
    ASSERT_TRUE(waitForFinished(last, LongWaitMs));
    // The first task is the one that fails; the error state is then carried to the last task's
    // future.
    EXPECT_EQ(stateOf(update->procedureList.first().future), DfuTaskResultState::Error);
    // The failure's state reaches the last task.
    EXPECT_EQ(stateOf(last), DfuTaskResultState::Error);
    // A failed run never reaches the reboot.
    EXPECT_EQ(dfu->rebootCount(), 0);
    // The agent abandons the open session without waiting for it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dfu->isSessionOpen(); }, 5000));
}

// The session sends each read once, no resend, until the guard goes.
auto sendEachReadOnce()
{
    // qgetenv returns a default-constructed, null QByteArray when the variable is unset, which the
    // guard uses to tell "unset" from "set to empty" when restoring.
    const QByteArray previous = qgetenv("LUMO_DEFAULT_RETRY_ATTEMPTS");
    qputenv("LUMO_DEFAULT_RETRY_ATTEMPTS", "0");
    // The environment is restored only when the returned guard is destroyed, so callers must keep
    // it in a named variable for the whole test.
    return qScopeGuard([previous] {
        if (previous.isNull())
            qunsetenv("LUMO_DEFAULT_RETRY_ATTEMPTS");
        else
            qputenv("LUMO_DEFAULT_RETRY_ATTEMPTS", previous);
    });
}

// With no replies and one send per read, the read fails at the 400 ms command timeout and
// preparation reports that as a communication error.
TEST_F(FieldUpdateRun, SilentLoudspeakerIsACommunicationError)
{
    // Each read of the model description is sent once.
    const auto restore = sendEachReadOnce();
    fake.setSilent(true);
    EXPECT_EQ(prepare(),
              (FieldUpdateStatus{FieldUpdateResponse::CommunicationError,
                                 QStringLiteral("Communication error: Timeout")}));
}

// Version 1 for every segment makes preparation read all versions, and the 20 ms reply delay keeps
// each read in flight long enough for the destruction to land during it.
TEST_F(FieldUpdateRun, DestroyedWhilePreparing)
{
    setInstalled(1, 1, 1);
    fake.setReplyDelay(20ms);
    // Gone at once, while the first version read is on its way, and while
    // the last one is.
    for (const int reads : {0, 1, 3}) {
        SCOPED_TRACE(reads);
        // Clears tasks left over from the previous iteration, so each iteration starts with an
        // idle agent.
        device->agent()->cancelAllTasks();
        update = readPackage();
        int versionReads = 0;
        // The handler counts commands to method {3, 4} and destroys the update when the count
        // reaches reads; reads of 0 instead destroys it right after the preparation starts. It
        // captures locals by reference, so it is disconnected at the end of each iteration.
        const QMetaObject::Connection connection = QObject::connect(
            &fake, &FakeLoudspeaker::commandReceived, &fake, [&](const Ocp1::Command& command) {
                if (command.methodId == OcaMethodID{3, 4} && ++versionReads == reads)
                    update.reset();
            });
        const QFuture<FieldUpdateStatus> future = update->createProcedureList(device->agent());
        if (reads == 0)
            update.reset();
        ASSERT_TRUE(waitForFinished(future, 30000));
        QObject::disconnect(connection);
        // In every iteration the update is gone and its preparation future ends canceled rather
        // than with a status.
        EXPECT_FALSE(update);
        EXPECT_TRUE(future.isCanceled());
    }

    // The device, and its agent, going first.
    update = readPackage();
    // After 30 ms of preparation the device, and with it the agent, is destroyed; the update then
    // holds a null agent reference and the future still finishes.
    const QFuture<FieldUpdateStatus> future = update->createProcedureList(device->agent());
    QTest::qWait(30);
    device.reset();
    ASSERT_TRUE(waitForFinished(future, 30000));
    EXPECT_TRUE(update->agent.isNull());
}

using GetModelDescription = oca::object_model::device_manager::GetModelDescription;
using GetSegmentVersion = oca_dfu::object_model::dfu::GetSegmentVersion;

// Counts commands sent to the method's object number whose level and index match; the fake's
// received log must be cleared first for a count to cover one case only.
int commandCount(const FakeLoudspeaker& fake, const OcaMethod& method)
{
    int count = 0;
    for (const Ocp1::Command& command : fake.receivedCommandsTo(method.oNo)) {
        if (command.methodId.defLevel == method.methodId.defLevel &&
            command.methodId.methodIndex == method.methodId.methodIndex)
            ++count;
    }
    return count;
}

// One way of stalling preparation at a given read, so the cancel is made while that read waits.
struct PreparationCancelCase
{
    const char* name;
    // Keeps the read the cancel comes during waiting; what it connects is
    // undone after the case.
    std::function<QMetaObject::Connection(FakeLoudspeaker&, FakeDfuObject&)> fault;
    // The read whose first send triggers the cancel.
    OcaMethod waitingRead;
    // The loudspeaker answers what it held back once the cancel is made.
    bool answersLate;
    // Version reads expected in total for the case: 0 when the cancel comes during the model read,
    // 1 when it comes during the first version read.
    int versionReads;
};

// One send per read and a 1 s step timeout make any retry or follow-up read show up within the
// 2500 ms waited below.
TEST_F(FieldUpdateRun, CanceledPreparationSendsNothingMoreAndBuildsNothing)
{
    const auto restore = sendEachReadOnce();
    oca_dfu::DfuAgent* const agent = device->agent();
    oca_dfu::DfuAgent::Timings timings = agent->timings();
    timings.stepTimeout = 1s;
    agent->setTimings(timings);
    // The versions installed ask for an update.
    setInstalled(BootVersion - 1, TuningVersion, AppVersion);

    // Each case stalls one read, either unanswered or answered only after the cancel.
    const PreparationCancelCase cases[] = {
        // Timed out, it would be read again.
        {"modelReadUnanswered",
         [](FakeLoudspeaker& f, FakeDfuObject&) {
             // Model-description reads get no reply until this is switched off after the case.
             f.setUnanswered(FakeLoudspeaker::DeviceManager, GetModelDescription::method.methodId,
                             true);
             return QMetaObject::Connection();
         },
         GetModelDescription::method, false, 0},
        // Answered, it would start the version reads.
        {"modelReadAnsweredLate",
         [](FakeLoudspeaker& f, FakeDfuObject&) {
             // All replies are held until releaseReplies.
             f.holdReplies();
             return QMetaObject::Connection();
         },
         GetModelDescription::method, true, 0},
        // Unanswered, it would be sent again at every reply timeout.
        {"versionReadUnanswered",
         [](FakeLoudspeaker&, FakeDfuObject& o) {
             // -1 drops every version read; it is set back to 0 after the case.
             o.loseCommands(GetSegmentVersion::method.methodId, -1);
             return QMetaObject::Connection();
         },
         GetSegmentVersion::method, false, 1},
        // Answered, it would lead to the next reads and the procedure.
        {"versionReadAnsweredLate",
         [](FakeLoudspeaker& f, FakeDfuObject&) {
             // From the first version read on: it comes before its reply.
             return QObject::connect(&f, &FakeLoudspeaker::commandReceived, &f,
                                     [&f](const Ocp1::Command& command) {
                                         // Holding starts at the first command to the DFU object,
                                         // so the model read is answered and the version read's
                                         // reply is held.
                                         if (command.targetONo == GetSegmentVersion::method.oNo)
                                             f.holdReplies();
                                     });
         },
         GetSegmentVersion::method, true, 1},
    };
    // Each case starts from a fresh package and an empty received log.
    for (const PreparationCancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        update = readPackage();
        fake.clearReceived();
        const QMetaObject::Connection faulty = c.fault(fake, *dfu);

        QFuture<FieldUpdateStatus> future = update->createProcedureList(agent);
        // The cancel is made once the stalled read has been sent exactly once.
        ASSERT_TRUE(QTest::qWaitFor([&] { return commandCount(fake, c.waitingRead) == 1; }, 10000));
        future.cancel();
        // Late replies are released after the cancel to show that an answer arriving then starts
        // nothing.
        if (c.answersLate)
            fake.releaseReplies();
        ASSERT_TRUE(waitForFinished(future));
        EXPECT_TRUE(future.isCanceled());

        // Past a read's timeout and the step timeout, twice over.
        EXPECT_TRUE(tessel_test::runPast(2500ms));
        EXPECT_EQ(commandCount(fake, GetModelDescription::method), 1);
        EXPECT_EQ(commandCount(fake, GetSegmentVersion::method), c.versionReads);
        // All commands to the DFU object are counted, not just version reads, so any other DFU
        // command would also break the count.
        EXPECT_EQ(fake.receivedCommandsTo(oca_dfu::object_model::dfu::objectNumber).size(),
                  c.versionReads);
        EXPECT_TRUE(update->procedureList.isEmpty());
        // Any version read that was started has finished, so nothing is left waiting on the agent.
        for (const FieldUpdate::SegmentData& entry : update->assets) {
            if (entry.versionRead)
                EXPECT_TRUE(entry.versionRead->future.isFinished());
        }

        // All faults are undone before the next case: the connection, the unanswered flag, held
        // replies and lost commands.
        QObject::disconnect(faulty);
        fake.setUnanswered(FakeLoudspeaker::DeviceManager, GetModelDescription::method.methodId,
                           false);
        fake.releaseReplies();
        dfu->loseCommands(GetSegmentVersion::method.methodId, 0);
    }

    // A preparation after them runs normally.
    update = readPackage();
    EXPECT_EQ(prepare(), (FieldUpdateStatus{FieldUpdateResponse::Ok, std::nullopt}));
    EXPECT_EQ(update->procedureList.size(), 3);
}

// A cancel on a finished preparation future must not reach the task futures in the procedure list.
TEST_F(FieldUpdateRun, CancelAfterThePreparationChangesNothing)
{
    setInstalled(BootVersion - 1, TuningVersion, AppVersion);
    QFuture<FieldUpdateStatus> future = update->createProcedureList(device->agent());
    ASSERT_TRUE(waitForFinished(future, 30000));
    ASSERT_EQ(future.result(), (FieldUpdateStatus{FieldUpdateResponse::Ok, std::nullopt}));
    ASSERT_EQ(update->procedureList.size(), 3);

    future.cancel();
    // Lets queued events run, so a cancel that spread to the tasks would show before the check.
    tessel_test::settle();
    for (const oca_dfu::DfuTaskHandle& handle : update->procedureList)
        EXPECT_FALSE(handle.future.isCanceled()) << handle.taskId;
    const auto started = update->performUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdate::UpdateTasks>(started));
    const QFuture<oca_dfu::DfuTaskResponse> last =
        std::get<FieldUpdate::UpdateTasks>(started).lastTaskFuture;
    ASSERT_TRUE(waitForFinished(last, LongWaitMs));
    EXPECT_EQ(stateOf(last), DfuTaskResultState::Completed);
    EXPECT_EQ(dfu->writtenImage(DfuFlashSegment::Bootloader),
              update->assets[DfuFlashSegment::Bootloader].file->getData());
}

} // namespace
