/*
 * Tests how a FieldUpdate prepares its procedure list against a RecordingAgent.
 * createProcedureList first makes a model-description read, and once that is answered it queues
 * one installed-version read per segment, deciding only after the last read is in. The fixture
 * loads the embedded package in SetUp, and prepare and answerModel feed the agent's answers by
 * index, in the order the reads were recorded. The cases cover the queued calls and task ids,
 * eligibility outcomes, failed reads that must settle the future once, cancellation, and
 * destroying the FieldUpdate, its copy source or the agent mid-run. Follow-up steps are posted
 * rather than run at once, so answers are followed by drainEvents.
 */
#include "fieldupdatetestsupport.h"
#include "recordingagent.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using oca_dfu::DfuFlashSegment;
using oca_dfu::DfuTaskResultState;
using oca_dfu_field_update::FieldUpdate;
using oca_dfu_field_update::FieldUpdateResponse;
using oca_dfu_field_update::FieldUpdateStatus;
using namespace fieldupdate_test;

namespace {

// Default model answer; ReadsTheDeviceThenQueuesTheProcedure expects its hardware version "v1.0"
// to be read as QVersionNumber(1, 0).
const oca::ModelDescription LumoV1{QStringLiteral("Velt"), QStringLiteral("Lumo 5"),
                                   QStringLiteral("v1.0")};

// Status that a failed model or version read is expected to produce: the failure text after a
// fixed "Communication error: " prefix.
FieldUpdateStatus communicationError(const QString& what)
{
    return {FieldUpdateResponse::CommunicationError,
            QStringLiteral("Communication error: ") + what};
}

// Spins the event loop for up to five seconds until the future finishes and returns false on
// timeout, so ASSERT_TRUE stops the test instead of it hanging.
bool settled(const QFuture<FieldUpdateStatus>& future)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, 5000);
}

// Runs the event loop until nothing is posted any more, so that steps due
// now have run.
void drainEvents()
{
    // Several rounds with a short wait also let a posted step that posts or deletes further
    // objects run; a single pass could leave that second step pending.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(5);
    }
}

class PreparationTest : public testing::Test
{
protected:
    // Each test starts from a freshly read embedded package; std::get throws if the read returned
    // a status instead, which fails the test in setup.
    void SetUp() override
    {
        QFuture<std::variant<FieldUpdateStatus, FieldUpdate>> read =
            FieldUpdate::createFromFolder(QDir(EmbeddedPackage));
        read.waitForFinished();
        update = std::make_unique<FieldUpdate>(std::get<FieldUpdate>(read.result()));
    }

    void TearDown() override
    {
        // Unsettled futures would keep their watchers until the agent goes.
        agent.reset();
        // Draining after the reset lets the cancellations and deferred deletions caused by the
        // agent going away run before the next test starts.
        drainEvents();
    }

    // Prepares, answers the model read and the three version reads.
    QFuture<FieldUpdateStatus> prepare(const oca::ModelDescription& model,
                                       const QList<quint32>& versions)
    {
        // Answers go by index: 0, 1 and 2 are the Bootloader, Tuning and App reads in the order
        // the model step queues them. A shorter versions list leaves the remaining reads
        // unanswered.
        QFuture<FieldUpdateStatus> future = update->createProcedureList(agent.get());
        answerModel(model);
        for (int i = 0; i < versions.size(); ++i)
            agent->answerTask(i, RecordingAgent::versionResult(versions[i]));
        return future;
    }

    void answerModel(const RecordingAgent::ModelResponse& response)
    {
        // Waits until the model read is recorded before answering it; after five seconds the
        // expectation fails and answerModel(0, ...) still runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !agent->modelReads.isEmpty(); }, 5000));
        agent->answerModel(0, response);
        // The reads are queued in the model step.
        drainEvents();
    }

    // Tests that replace the agent get a fresh recording, so answer indexes and callsFrom offsets
    // start from zero again.
    std::unique_ptr<RecordingAgent> agent = std::make_unique<RecordingAgent>();
    std::unique_ptr<FieldUpdate> update;
};

TEST_F(PreparationTest, ReadsTheDeviceThenQueuesTheProcedure)
{
    QFuture<FieldUpdateStatus> future = update->createProcedureList(agent.get());
    EXPECT_FALSE(future.isFinished());
    // Only the model read is made at first; no version read is queued before its answer.
    EXPECT_EQ(agent->calls, QStringList{QStringLiteral("getModelDescriptionFailsafe")});

    answerModel(LumoV1);
    // callsFrom(1) skips the model read: the three version reads are queued and then started
    // together as batch 0.
    EXPECT_EQ(
        agent->callsFrom(1),
        (QStringList{QStringLiteral("getInstalledVersion Bootloader 0"),
                     QStringLiteral("getInstalledVersion Tuning 0"),
                     QStringLiteral("getInstalledVersion App 0"), QStringLiteral("startTasks 0")}));
    EXPECT_EQ(update->hwData.deviceModel, QStringLiteral("Lumo 5"));
    EXPECT_EQ(update->hwData.deviceHwVersion, QVersionNumber(1, 0));
    ASSERT_TRUE(update->assets[DfuFlashSegment::App].versionRead);
    // The App read's task id is checked because the procedure tasks queued later continue from the
    // next id, 103.
    EXPECT_EQ(update->assets[DfuFlashSegment::App].versionRead->taskId, 102u);

    // Nothing is decided before the last read (App) is in.
    agent->answerTask(0, RecordingAgent::versionResult(BootVersion - 1));
    agent->answerTask(1, RecordingAgent::versionResult(TuningVersion));
    drainEvents();
    EXPECT_FALSE(future.isFinished());
    // Answering App, the last read, is what settles the future; with only the Bootloader one
    // version behind, only its branch is queued.
    agent->answerTask(2, RecordingAgent::versionResult(AppVersion));
    ASSERT_TRUE(settled(future));
    EXPECT_EQ(future.result(), Ok);
    EXPECT_EQ(update->assets[DfuFlashSegment::Bootloader].installedVersion, BootVersion - 1);
    // The procedure's three tasks are queued here but not started; performUpdate starts them.
    EXPECT_EQ(agent->callsFrom(5),
              (QStringList{QStringLiteral("firmwareUpdate Bootloader 0x08e888c9"),
                           QStringLiteral("installBootloader"), QStringLiteral("reboot")}));

    const int before = agent->calls.size();
    // Starts the queued procedure as batch 1 and reports its ids: taskCount 3 is 105 - 103 + 1.
    const auto started = update->performUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdate::UpdateTasks>(started));
    const oca_dfu_field_update::FieldUpdateTasks& tasks =
        std::get<FieldUpdate::UpdateTasks>(started);
    EXPECT_EQ(tasks.firstTaskId, 103u);
    EXPECT_EQ(tasks.lastTaskId, 105u);
    EXPECT_EQ(tasks.taskCount, 3u);
    EXPECT_EQ(agent->callsFrom(before), QStringList{QStringLiteral("startTasks 1")});
    // Index 5 is the sixth recorded task, the procedure's last one, so answering it completes
    // lastTaskFuture.
    agent->answerTask(5, RecordingAgent::stateResult(DfuTaskResultState::Completed));
    EXPECT_TRUE(tasks.lastTaskFuture.isFinished());
}

TEST_F(PreparationTest, Outcomes)
{
    // A hardware version "1" has too few parts and "unknown" cannot be parsed, both HwNotEligible;
    // with "2.1" the App version one below the required minimum gives FwNotEligible.
    const struct
    {
        const char* name;
        QString hwVersion;
        QList<quint32> versions;
        FieldUpdateStatus status;
    } cases[] = {
        {"NothingToDo",
         QStringLiteral("1.0"),
         {BootVersion, TuningVersion, AppVersion},
         NothingToDo},
        {"ShortHwVersion",
         QStringLiteral("1"),
         {BootVersion, TuningVersion, AppVersion},
         {FieldUpdateResponse::HwNotEligible,
          QStringLiteral("Hardware version \"1\" is not eligible.")}},
        {"UnreadableHwVersion",
         QStringLiteral("unknown"),
         {BootVersion, TuningVersion, AppVersion},
         {FieldUpdateResponse::HwNotEligible, QStringLiteral("Couldn't read HW version.")}},
        {"AppTooOld",
         QStringLiteral("2.1"),
         {BootVersion, TuningVersion, 0x065C4159},
         {FieldUpdateResponse::FwNotEligible,
          QStringLiteral(
              "Version number of App is too old. Is: 0x065c4159, should be: >=0x065c415a")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The update object is reused across cases, so the procedureList check also shows that no
        // earlier case left tasks behind.
        agent = std::make_unique<RecordingAgent>();
        const QFuture<FieldUpdateStatus> future = prepare(
            oca::ModelDescription{QStringLiteral("Velt"), QStringLiteral("Lumo"), c.hwVersion},
            c.versions);
        ASSERT_TRUE(settled(future));
        EXPECT_EQ(future.result(), c.status);
        EXPECT_TRUE(update->procedureList.isEmpty());
    }
}

TEST_F(PreparationTest, ModelDescriptionError)
{
    QFuture<FieldUpdateStatus> future = update->createProcedureList(agent.get());
    answerModel(oca::RequestError::Timeout);
    ASSERT_TRUE(settled(future));
    // The RequestError's name becomes the message text, and no version reads follow a failed model
    // read.
    EXPECT_EQ(future.result(), communicationError(QStringLiteral("Timeout")));
    EXPECT_EQ(agent->calls, QStringList{QStringLiteral("getModelDescriptionFailsafe")});
}

TEST_F(PreparationTest, FailedReadsFinishTheRunOnce)
{
    const struct
    {
        const char* name;
        oca_dfu::DfuTaskResponse first;
        FieldUpdateStatus status;
    } cases[] = {
        {"NoVersion", RecordingAgent::stateResult(DfuTaskResultState::Error),
         communicationError(QStringLiteral("Could not read version from device."))},
        {"RequestError", oca::RequestError::NotConnected,
         communicationError(QStringLiteral("NotConnected"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agent = std::make_unique<RecordingAgent>();
        QFuture<FieldUpdateStatus> future = update->createProcedureList(agent.get());
        answerModel(LumoV1);
        agent->answerTask(0, c.first);
        ASSERT_TRUE(settled(future));
        EXPECT_EQ(future.result(), c.status);
        // The reads behind it change nothing, even the last one with a version.
        agent->answerTask(1, RecordingAgent::stateResult(DfuTaskResultState::Cancelled));
        agent->answerTask(2, RecordingAgent::versionResult(AppVersion));
        drainEvents();
        // The first failure settles the future; later answers, even a valid App version, must not
        // add a second result.
        EXPECT_EQ(future.resultCount(), 1);
        EXPECT_EQ(future.result(), c.status);
    }
}

TEST_F(PreparationTest, CancelEndsEveryReadItMade)
{
    const struct
    {
        const char* name;
        bool modelAnswered;
    } cases[] = {{"WhileTheModelIsRead", false}, {"WhileTheVersionsAreRead", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        agent = std::make_unique<RecordingAgent>();
        QFuture<FieldUpdateStatus> future = update->createProcedureList(agent.get());
        if (c.modelAnswered)
            answerModel(LumoV1);
        // Snapshot of the calls at cancel time; answers arriving afterwards must not add any.
        const QStringList calls = agent->calls;
        future.cancel();
        drainEvents();
        EXPECT_TRUE(future.isFinished());
        EXPECT_TRUE(future.isCanceled());
        EXPECT_EQ(agent->modelReads[0].isCanceled(), !c.modelAnswered);
        EXPECT_EQ(agent->tasks.size(), c.modelAnswered ? 3 : 0);
        for (const QFutureInterface<oca_dfu::DfuTaskResponse>& read : agent->tasks)
            EXPECT_TRUE(read.isCanceled());

        // Answers that still come start nothing.
        if (!c.modelAnswered)
            agent->answerModel(0, LumoV1);
        for (int i = 0; i < agent->tasks.size(); ++i)
            agent->answerTask(i, RecordingAgent::versionResult(1));
        drainEvents();
        EXPECT_EQ(agent->calls, calls);
        EXPECT_TRUE(update->procedureList.isEmpty());
    }
}

// A package with no assets has no version rules, so no version reads are made and only the
// procedure's reboot is queued.
TEST_F(PreparationTest, PackageWithoutVersionRulesReadsNothing)
{
    QDomDocument document;
    document.setContent(QByteArray("<fwupdate><procedure><reboot/></procedure></fwupdate>"));
    FieldUpdate bare({}, {}, document.documentElement(), QStringLiteral("Velt"),
                     QStringLiteral("Lumo"), 1);
    QFuture<FieldUpdateStatus> future = bare.createProcedureList(agent.get());
    answerModel(LumoV1);
    ASSERT_TRUE(settled(future));
    EXPECT_EQ(future.result(), Ok);
    EXPECT_EQ(
        agent->calls,
        (QStringList{QStringLiteral("getModelDescriptionFailsafe"), QStringLiteral("reboot")}));

    const auto started = bare.performUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdate::UpdateTasks>(started));
    // A single queued task, so the first and last ids coincide.
    EXPECT_EQ(std::get<FieldUpdate::UpdateTasks>(started).firstTaskId,
              std::get<FieldUpdate::UpdateTasks>(started).lastTaskId);
    EXPECT_EQ(std::get<FieldUpdate::UpdateTasks>(started).taskCount, 1u);
}

TEST_F(PreparationTest, PerformWithoutPreparationOrAgent)
{
    LogCapture log;
    // Without a prepared procedure list performUpdate returns NothingToDo and logs it as an error.
    auto result = update->performUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdateStatus>(result));
    EXPECT_EQ(std::get<FieldUpdateStatus>(result), NothingToDo);
    EXPECT_TRUE(log.contains(QStringLiteral("Error: Nothing to do.")));

    // All versions 0 differ from the package, so preparation queues work and returns Ok.
    const QFuture<FieldUpdateStatus> future = prepare(LumoV1, {0, 0, 0});
    ASSERT_TRUE(settled(future));
    ASSERT_EQ(future.result(), Ok);
    agent.reset();
    // Once the agent is gone, performUpdate reports NoDevice even though a procedure list exists.
    result = update->performUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdateStatus>(result));
    EXPECT_EQ(std::get<FieldUpdateStatus>(result),
              (FieldUpdateStatus{FieldUpdateResponse::NoDevice, QStringLiteral("No device.")}));
}

TEST_F(PreparationTest, DestroyedFieldUpdateStopsThePreparation)
{
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        // SetUp is called again because the previous iteration reset update.
        SetUp();
        agent = std::make_unique<RecordingAgent>();
        QFuture<FieldUpdateStatus> future = update->createProcedureList(agent.get());
        if (step == 1)
            answerModel(LumoV1);
        update.reset();
        if (step == 0)
            agent->answerModel(0, LumoV1);
        for (int i = 0; i < agent->tasks.size(); ++i)
            agent->answerTask(i, RecordingAgent::versionResult(1));
        drainEvents();
        // Nothing more was asked of the agent, and the run ended unanswered.
        EXPECT_EQ(agent->calls.size(), step == 0 ? 1 : 5);
        EXPECT_TRUE(future.isFinished());
        EXPECT_TRUE(future.isCanceled());
    }
}

TEST_F(PreparationTest, DestroyedAgentStopsThePreparation)
{
    QFuture<FieldUpdateStatus> future = update->createProcedureList(agent.get());
    answerModel(LumoV1);
    // The agent goes with its reads unsettled.
    agent.reset();
    drainEvents();
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());
    // Destroying the agent both cancels the run and clears the update's agent pointer.
    EXPECT_TRUE(update->agent.isNull());
}

TEST_F(PreparationTest, CopiesDoNotTakeTheRunAlong)
{
    QFuture<FieldUpdateStatus> future = update->createProcedureList(agent.get());
    // The copy gets the FieldUpdate's data but not the run; destroying the original cancels the
    // future, and the model answer is not applied to the copy.
    FieldUpdate copy = *update;
    update.reset();
    answerModel(LumoV1);
    EXPECT_TRUE(future.isFinished());
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(copy.hwData.deviceModel, std::nullopt);
}

} // namespace
