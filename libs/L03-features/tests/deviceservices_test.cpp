/*
 * Tests the device-services feature, which reads firmware information, runs a field update,
 * reboots, resets, and reports update state and progress. It runs against a fake loudspeaker that
 * also carries a firmware-update object. End-to-end cases go through the wrapper to that fake.
 * Outcome tables then drive each DeviceServicesSteps step on its own, feeding it a ready or
 * canceled future and comparing the logged lines, severities and final future. The fixture
 * installs the package's own versions by default, and tests that need an update install the older
 * set first.
 */
#include "featuretest.h"

#include "../src/DeviceFeatures/deviceservices_p.h"

#include <L03-features/DeviceFeatures/deviceservices.h>

#include <fake_loudspeaker/fakedfuobject.h>

#include <futures/readyfuture.h>
#include <oca-dfu/dfufile.h>
#include <oca-dfu/dfuprotocol.h>
#include <oca/objectmodel.h>

#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <functional>

using namespace feature_test;
using namespace std::chrono_literals;
using DeviceFeatures::DeviceServices;
using DeviceFeatures::DeviceServicesPrivate;
using DeviceFeatures::IDeviceServices;
using oca_dfu::DfuFlashSegment;
using oca_dfu::DfuTaskResult;
using oca_dfu::DfuTaskResultState;
using oca_dfu_field_update::FieldUpdateResponse;
using oca_dfu_field_update::FieldUpdateStatus;
using testing::ElementsAre;
using testing::ElementsAreArray;
namespace Steps = DeviceFeatures::DeviceServicesSteps;
using FwUpdateInfo = DeviceServices::FwUpdateInfo;
using TaskResponse = oca_dfu::DfuTaskResponse;

namespace {

// The segment versions the embedded package installs. As the default installed set, they leave the
// loudspeaker with nothing to update.
constexpr quint32 BootVersion = 0x08E888C9;
constexpr quint32 TuningVersion = 0x0C82988F;
constexpr quint32 AppVersion = 0x12BEC6C0;
// The oldest versions the package takes: all three are updated.
constexpr quint32 OldBootVersion = 0x08A4C8D1;
constexpr quint32 OldTuningVersion = 0x065C1659;
constexpr quint32 OldAppVersion = 0x065C415A;

// Upper bound, in milliseconds, for waiting on a whole update run.
constexpr int LongWaitMs = 90000;

const char* const folderCall =
    "fieldUpdateOpenFolder(QDir(:/fwManifest/KVS-M4-Release2-20241031-field-update)) call (no "
    "track)";

// Dates come from the same conversion the firmware file uses, so most expectations follow a
// version rather than a written-out date.
QDate dateOf(quint32 version)
{
    return oca_dfu::DfuFile::versionToDateTime(version).date();
}

// Collapses a future into one word: running if unfinished, canceled if it finished without a
// result, otherwise the boolean. Comparing strings gives readable failure messages.
std::string describe(const QFuture<bool>& future)
{
    if (!future.isFinished())
        return "running";
    if (future.resultCount() == 0)
        return "canceled";
    return future.result() ? "true" : "false";
}

// Prints the information as {date, flag}, with the date in ISO form. An invalid date prints as
// nothing, which gives {, false} or {, true}.
std::string describe(const QFuture<FwUpdateInfo>& future)
{
    if (!future.isFinished())
        return "running";
    if (future.resultCount() == 0)
        return "canceled";
    const FwUpdateInfo info = future.result();
    return "{" + info.fwDate.toString(Qt::ISODate).toStdString() + ", " +
        (info.needsFwUpdate ? "true" : "false") + "}";
}

// Builds the text describe() would give for a version's date and a flag, so expected outcomes
// follow the version.
std::string infoText(quint32 appVersion, bool needsUpdate)
{
    return "{" + dateOf(appVersion).toString(Qt::ISODate).toStdString() + ", " +
        (needsUpdate ? "true" : "false") + "}";
}

// A successful DFU response in alternative 0 of the variant, carrying the given task state and
// empty optional fields. When a version is given, it is attached with its date so the reading step
// can take the date from it.
TaskResponse taskResult(DfuTaskResultState state, std::optional<quint32> version = std::nullopt)
{
    DfuTaskResult result{state, {}, {}, {}};
    if (version)
        result.version =
            oca_dfu::DfuVersionResult{*version, oca_dfu::DfuFile::versionToDateTime(*version)};
    return TaskResponse(std::in_place_index<0>, result);
}

// A failed request, held in alternative 1 of the response variant.
TaskResponse taskError(oca::RequestError error)
{
    return TaskResponse(std::in_place_index<1>, error);
}

// The update states a feature announces, in order.
struct StateLog
{
    // The lambda is tied to receiver, so Qt drops the connection together with the log, and a
    // signal sent later cannot reach freed memory.
    explicit StateLog(DeviceServices* feature)
    {
        QObject::connect(feature, &IDeviceServices::fwUpdateStateChanged, &receiver,
                         [this](IDeviceServices::FwUpdateState state) { states.push_back(state); });
    }

    QObject receiver;
    std::vector<int> states;
};

// The feature on the feature test device, whose loudspeaker also has the
// firmware-update object.
class DeviceServicesTest : public FeatureTest<DeviceServices>
{
protected:
    void SetUp() override
    {
        // The firmware-update object is created and given short timings before the base SetUp
        // runs, so it is in place when the feature is made. The short timings keep actions,
        // notifications and reboots within test time.
        dfu = std::make_unique<FakeDfuObject>(&device.fake());
        dfu->setNotificationDelay(1ms);
        dfu->setPacketRequestDelay(0ms);
        dfu->setActionDuration(20ms);
        dfu->setRebootDuration(100ms);
        setInstalled(BootVersion, TuningVersion, AppVersion);
        FeatureTest<DeviceServices>::SetUp();
    }

    void TearDown() override
    {
        FeatureTest<DeviceServices>::TearDown();
        // Folder reads still running must not outlive the test.
        QThreadPool::globalInstance()->waitForDone();
        FeatureTestDevice::settle();
    }

    void setInstalled(quint32 boot, quint32 tuning, quint32 app)
    {
        dfu->setSegmentVersion(DfuFlashSegment::Bootloader, boot);
        dfu->setSegmentVersion(DfuFlashSegment::Tuning, tuning);
        dfu->setSegmentVersion(DfuFlashSegment::App, app);
    }

    QString uidText() const { return device.uid().toStrippedString(); }

    // Reaches the private part, so tests can drive the progress relay and check its connection
    // directly.
    DeviceServicesPrivate* d() { return DeviceServicesPrivate::get(feature.get()); }

    // Emits the wrapper's progress signal as if the loudspeaker had reported it, with a fixed
    // status text.
    void progress(uint taskId, float value)
    {
        Q_EMIT device.wrapper()->dfuProgressChanged(taskId, value, QStringLiteral("writing"));
    }

    std::unique_ptr<FakeDfuObject> dfu;

public:
    // Public so the table rows' lambdas, which receive the fixture by reference, can reach the
    // wrapper and the feature.
    const std::shared_ptr<LumoWrapper>& wrapper() const { return device.wrapper(); }
    DeviceServices* services() const { return feature.get(); }
    // The lines from here on; the next call id stands for "<id>" in them.
    void restartLog()
    {
        log.clear();
        nextId = nextCallId();
    }
    // Replaces the first <id> in each line with the id saved by restartLog, so a row's expected
    // lines can name a call id they cannot know in advance.
    std::vector<std::string> expanded(std::vector<std::string> lines) const
    {
        for (std::string& line : lines) {
            const std::size_t at = line.find("<id>");
            if (at != std::string::npos)
                line.replace(at, 4, std::to_string(nextId));
        }
        return lines;
    }

    // Set by restartLog and zero until then.
    LoggedOcaCalls::CallId nextId = 0;
};

// ---------------------------------------------------------------------------
// Over UDP, end to end.

TEST_F(DeviceServicesTest, NamesClassAndFreshState)
{
    // A fresh feature is pending with zero progress before any run.
    EXPECT_EQ(DeviceServices::GetNames(),
              (QStringList{QStringLiteral("IDeviceServices"), QStringLiteral("DeviceServices")}));
    EXPECT_EQ(feature->names(), DeviceServices::GetNames());
    EXPECT_STREQ(DeviceServices::staticMetaObject.className(), "DeviceFeatures::DeviceServices");
    EXPECT_EQ(feature->fwUpdateState(), IDeviceServices::UpdatePending);
    EXPECT_EQ(feature->fwUpdateProgress(), 0.0);
}

TEST_F(DeviceServicesTest, InformationOfAnOutOfDateLoudspeaker)
{
    // With the old versions installed, the read gets the date, opens the package folder, checks
    // that the package fits the loudspeaker and builds a procedure list. Getting a list back means
    // an update is needed. Three call ids are used in turn, and the opening line is a Warn about
    // disturbing the DFU queue.
    setInstalled(OldBootVersion, OldTuningVersion, OldAppVersion);
    const LoggedOcaCalls::CallId id = nextCallId();

    // The information read is static and takes the wrapper and the device id rather than a
    // feature.
    const QFuture<FwUpdateInfo> future =
        DeviceServices::getFwUpdateInfo(device.wrapper(), uidText());
    ASSERT_TRUE(waitForFinished(future, 30000));
    EXPECT_EQ(describe(future), infoText(OldAppVersion, true));

    EXPECT_THAT(
        log.messages(),
        ElementsAre(
            "Retrieving fw update info via DFU. This can brake DFU operations queue",
            "retrieving fw date", "opening field update folder", callLine(id, folderCall),
            callLine(id + 1, "fieldUpdateIsLumoUpdate() synchronous call"),
            callLine(id + 1,
                     "fieldUpdateIsLumoUpdate() synchronous call finished with result: "
                     "std::optional(true)"),
            "FieldUpdateResponse::Ok, fieldUpateIsLumoUpdate() = true", "creating procedure list",
            callLine(id + 2, "fieldUpdateCreateProcedureList() call"),
            callLine(id + 2, "fieldUpdateCreateProcedureList() finished with result: success"),
            "Recieved some procedure list, device needs fw update"));
    EXPECT_THAT(log.severities(),
                ElementsAre(Logging::Warn, Logging::Info, Logging::Info, Logging::Debug,
                            Logging::Debug, Logging::Debug, Logging::Info, Logging::Info,
                            Logging::Debug, Logging::Debug, Logging::Info));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_DeviceServices")));
}

TEST_F(DeviceServicesTest, InformationOfAnUpToDateLoudspeaker)
{
    // With the current versions, building the procedure list fails with Nothing to do. That is
    // logged as a Warn call error, yet it becomes a result whose flag is false.
    const LoggedOcaCalls::CallId id = nextCallId();
    const QFuture<FwUpdateInfo> future =
        DeviceServices::getFullFwUpdateInfo(device.wrapper(), uidText());
    ASSERT_TRUE(waitForFinished(future, 30000));
    EXPECT_EQ(describe(future), infoText(AppVersion, false));

    const std::vector<std::string> lines = log.messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(
        lines.at(lines.size() - 2),
        callLine(id + 2,
                 "fieldUpdateCreateProcedureList() finished with error: "
                 "\"[fieldUpdateCreateProcedureList, Result is negative (Nothing to do.)]\""));
    EXPECT_EQ(lines.back(), "FieldUpdateResponse::NothingToDo, no need for fw update");
    EXPECT_EQ(log.severities().at(lines.size() - 2), Logging::Warn);
}

TEST_F(DeviceServicesTest, ASecondRequestEndsAFirstOneStillReading)
{
    // The first request's version read is lost, so it is still reading.
    dfu->loseCommands(oca_dfu::object_model::dfu::GetSegmentVersion::method.methodId, 1);
    const QFuture<FwUpdateInfo> first =
        DeviceServices::getFullFwUpdateInfo(device.wrapper(), uidText());
    // The first request has sent a DFU command before the second starts, so the second ends a read
    // that is already under way.
    ASSERT_TRUE(waitFor([&] { return commandsTo(oca_dfu::object_model::dfu::objectNumber) > 0; }));
    ASSERT_FALSE(first.isFinished());
    // Cleared here, so what follows holds only the second request's lines.
    log.clear();

    const QFuture<FwUpdateInfo> second =
        DeviceServices::getFullFwUpdateInfo(device.wrapper(), uidText());
    // The first request ends canceled as soon as the second starts, with no failure lines of its
    // own.
    ASSERT_TRUE(waitForFinished(first));
    EXPECT_EQ(describe(first), "canceled");
    ASSERT_TRUE(waitForFinished(second, 30000));
    EXPECT_EQ(describe(second), infoText(AppVersion, false));

    // Only the second request's start and steps: one of each line.
    const std::vector<std::string> lines = log.messages();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "retrieving fw date"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "opening field update folder"), 1);
    for (const std::string& line : lines)
        EXPECT_FALSE(contains(line, "Failed") || contains(line, "failed")) << line;
}

TEST_F(DeviceServicesTest, UpdateRunsThePackageWithStateAndProgress)
{
    // A full run on the old versions reports in progress and then success, with progress rising to
    // 1, and leaves the package's three versions installed.
    setInstalled(OldBootVersion, OldTuningVersion, OldAppVersion);
    StateLog states(feature.get());
    std::vector<double> progress;
    QObject::connect(feature.get(), &IDeviceServices::fwUpdateProgressChanged,
                     [&](double value) { progress.push_back(value); });

    const QFuture<bool> run = feature->performFwUpdate();
    // The state turns to in progress before performFwUpdate returns, not when the first task
    // reports.
    EXPECT_EQ(feature->fwUpdateState(), IDeviceServices::UpdateInProgress);
    ASSERT_TRUE(waitForFinished(run, LongWaitMs));
    EXPECT_EQ(describe(run), "true");

    EXPECT_THAT(states.states,
                ElementsAre(IDeviceServices::UpdateInProgress, IDeviceServices::UpdateSuccess));
    ASSERT_FALSE(progress.empty());
    // Progress never goes backwards during a run.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The last task's share is divided in single precision.
    EXPECT_NEAR(progress.back(), 1.0, 1e-6);
    EXPECT_EQ(feature->fwUpdateProgress(), progress.back());
    EXPECT_EQ(dfu->segmentVersion(DfuFlashSegment::App), AppVersion);
    EXPECT_EQ(dfu->segmentVersion(DfuFlashSegment::Bootloader), BootVersion);
    EXPECT_EQ(dfu->segmentVersion(DfuFlashSegment::Tuning), TuningVersion);

    const std::vector<std::string> lines = log.messages();
    // A run opens with an empty Debug line, the same line a refused second run writes on its own,
    // followed by the clearing of the DFU queue.
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines.at(1), "performUpdate(): clearing dfu queue");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return contains(line, "progress: taskId=") && contains(line, ", taskProgress=1.000000");
    }));
}

TEST_F(DeviceServicesTest, RebootCompletes)
{
    // Reboot cancels all DFU tasks, queues the reboot task and starts the queue. The reboot's
    // result arrives after the start call, under the reboot's own earlier id, and the fake counts
    // one reboot.
    const LoggedOcaCalls::CallId id = nextCallId();
    const QFuture<bool> future = feature->reboot();
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_EQ(describe(future), "true");
    EXPECT_TRUE(waitFor([&] { return dfu->rebootCount() == 1; }));

    EXPECT_THAT(
        log.messages(),
        ElementsAre(
            "Command: reboot", "Rebooting via DFU. This can brake DFU operations queue",
            callLine(id, "dfuCancelAllTasks() synchronous call"),
            callLine(id, "dfuCancelAllTasks() synchronous call finished"),
            callLine(id + 1, "dfuReboot() call"),
            callLine(id + 2, "dfuStartTasks() synchronous call"),
            callLine(id + 2, "dfuStartTasks() synchronous call finished with result: true"),
            callLine(id + 1,
                     "dfuReboot() finished with result: DfuTaskResult(DfuTaskResultState(0, "
                     "Completed), std::optional(DfuReason(2147483648, DfuCmdComplete)), "
                     "std::optional(), std::optional())"),
            "Command: reboot. Reply got from oca lib", "... going to return result"));
    EXPECT_THAT(log.severities(),
                ElementsAre(Logging::Verb, Logging::Warn, Logging::Debug, Logging::Debug,
                            Logging::Debug, Logging::Debug, Logging::Debug, Logging::Debug,
                            Logging::Verb, Logging::Verb));
}

TEST_F(DeviceServicesTest, FirmwareDateOfTheAppSegment)
{
    // The firmware date comes from the App segment's version through the task queue. The lines at
    // indices 3 and 6 are the synchronous calls' finish lines and are not compared.
    const LoggedOcaCalls::CallId id = nextCallId();
    const QFuture<QDate> future = feature->getFwDate();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(future.result(), dateOf(AppVersion));
    EXPECT_EQ(future.result(), QDate(2024, 10, 31));

    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines.at(0), "Command: Get firmware version");
    EXPECT_EQ(lines.at(1), "Requesting FW version via DFU. This can brake DFU operations queue!");
    EXPECT_EQ(lines.at(2), callLine(id, "dfuCancelAllTasks() synchronous call"));
    EXPECT_EQ(lines.at(4),
              callLine(id + 1, "dfuGetInstalledVersion(DfuFlashSegment(4, App)) call"));
    EXPECT_EQ(lines.at(5), callLine(id + 2, "dfuStartTasks() synchronous call"));
    EXPECT_TRUE(contains(lines.at(7),
                         "dfuGetInstalledVersion(DfuFlashSegment(4, App)) finished "
                         "with result: DfuTaskResult("));
    EXPECT_EQ(lines.at(8), "Command: Get firmware version. Reply got from oca lib");
    EXPECT_EQ(lines.at(9), "Checking availability firmware version");
    // The date is logged quoted, in Qt's text format rather than ISO.
    EXPECT_EQ(lines.at(10),
              "... going to return result: \"" +
                  QDate(2024, 10, 31).toString(Qt::TextDate).toStdString() + "\"");
}

TEST_F(DeviceServicesTest, ReconnectDropsAndConnectsAgain)
{
    // The receiver is the connection's context, so the lambda stops receiving once the test ends.
    std::vector<oca::DeviceState> states;
    QObject receiver;
    QObject::connect(device.wrapper().get(), &lumo_oca::LumoDevice::stateChanged, &receiver,
                     [&](oca::DeviceState state) { states.push_back(state); });
    const LoggedOcaCalls::CallId id = nextCallId();

    // The disconnect is synchronous and both of its lines are written before reconnectToDevice
    // returns. The wrapper's connect lines follow.
    feature->reconnectToDevice();
    const std::vector<std::string> lines = log.messages();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.at(0), callLine(id, "disconnectFromDevice() synchronous call"));
    EXPECT_EQ(lines.at(1), callLine(id, "disconnectFromDevice() synchronous call finished"));
    // Then the wrapper's own lines as it connects.
    EXPECT_TRUE(std::any_of(lines.begin() + 2, lines.end(), [](const std::string& line) {
        return contains(line, "Connecting to device: ");
    })) << testing::PrintToString(lines);

    ASSERT_TRUE(waitFor([&] {
        return std::find(states.begin(), states.end(), oca::DeviceState::Connected) != states.end();
    }));
    EXPECT_NE(std::find(states.begin(), states.end(), oca::DeviceState::Disconnected),
              states.end());
    EXPECT_EQ(device.wrapper()->state(), oca::DeviceState::Connected);
}

TEST_F(DeviceServicesTest, BasicInformationNeverOpensThePackage)
{
    // The basic read only gets the date. Even with the old versions it reports no update needed,
    // and it never opens the package, so the wrapper's package check stays false.
    setInstalled(OldBootVersion, OldTuningVersion, OldAppVersion);
    const LoggedOcaCalls::CallId id = nextCallId();
    const QFuture<FwUpdateInfo> future =
        DeviceServices::getBasicFwUpdateInfo(device.wrapper(), uidText());
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(describe(future), infoText(OldAppVersion, false));
    EXPECT_FALSE(device.wrapper()->fieldUpdateIsLumoUpdate());

    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines.at(0),
              "Retrieving fw update info via DFU. This can brake DFU operations queue");
    EXPECT_EQ(lines.at(2), callLine(id, "dfuCancelAllTasks() synchronous call finished"));
    EXPECT_EQ(lines.at(3), "retrieving fw date");
    EXPECT_EQ(lines.at(4),
              callLine(id + 1, "dfuGetInstalledVersion(DfuFlashSegment(4, App)) call"));
    EXPECT_EQ(lines.at(6),
              callLine(id + 2, "dfuStartTasks() synchronous call finished with result: true"));
}

// ---------------------------------------------------------------------------
// Runs and their end.

TEST_F(DeviceServicesTest, ASecondRunDuringARunIsRefused)
{
    // A second performFwUpdate while one is running returns false at once and writes only the
    // empty Debug line. It changes neither state nor progress, and the first run still finishes
    // true.
    setInstalled(OldBootVersion, OldTuningVersion, OldAppVersion);
    const QFuture<bool> run = feature->performFwUpdate();
    // Attached after the first run has started, so only changes caused by the second call would
    // show up.
    StateLog states(feature.get());
    QSignalSpy progress(feature.get(), &IDeviceServices::fwUpdateProgressChanged);
    log.clear();

    const QFuture<bool> second = feature->performFwUpdate();
    EXPECT_EQ(describe(second), "false");
    EXPECT_THAT(log.messages(), ElementsAre(""));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug));
    EXPECT_TRUE(states.states.empty());
    EXPECT_EQ(progress.count(), 0);

    ASSERT_TRUE(waitForFinished(run, LongWaitMs));
    EXPECT_EQ(describe(run), "true");
}

class RunInterrupted : public DeviceServicesTest, public testing::WithParamInterface<const char*>
{};

// Once the first task reports progress, a reboot or a firmware-date request clears the DFU queue.
// The run then ends false, with the state set to failed.
TEST_P(RunInterrupted, ByARequestThatEmptiesTheQueue)
{
    setInstalled(OldBootVersion, OldTuningVersion, OldAppVersion);
    StateLog states(feature.get());
    const QFuture<bool> run = feature->performFwUpdate();
    // The procedure is running once the first task reports.
    ASSERT_TRUE(waitFor([&] { return feature->fwUpdateProgress() > 0.0; }, 30000));

    if (std::string(GetParam()) == "Reboot")
        feature->reboot();
    else
        feature->getFwDate();
    ASSERT_TRUE(waitForFinished(run));
    EXPECT_EQ(describe(run), "false");
    EXPECT_EQ(feature->fwUpdateState(), IDeviceServices::UpdateFailed);
    EXPECT_THAT(states.states,
                ElementsAre(IDeviceServices::UpdateInProgress, IDeviceServices::UpdateFailed));
}

INSTANTIATE_TEST_SUITE_P(Requests, RunInterrupted, testing::Values("Reboot", "FirmwareDate"));

// Mended: the run's future ended neither way when the feature went mid-run.
TEST_F(DeviceServicesTest, FeatureDestroyedMidRunCancelsTheRun)
{
    // Destroying the feature while tasks are running ends the run's future canceled.
    setInstalled(OldBootVersion, OldTuningVersion, OldAppVersion);
    const QFuture<bool> run = feature->performFwUpdate();
    ASSERT_TRUE(waitFor([&] { return feature->fwUpdateProgress() > 0.0; }, 30000));

    feature.reset();
    ASSERT_TRUE(waitForFinished(run));
    EXPECT_EQ(describe(run), "canceled");
    // Whatever the loudspeaker still reports reaches nobody.
    device.wrapper()->dfuCancelAllTasks();
    FeatureTestDevice::settle();
}

TEST_F(DeviceServicesTest, FeatureDestroyedWhileTheInformationIsReadCancelsTheRun)
{
    // Destroyed before the information read finishes, before any update task is queued.
    const QFuture<bool> run = feature->performFwUpdate();
    ASSERT_FALSE(run.isFinished());
    feature.reset();
    ASSERT_TRUE(waitForFinished(run, 30000));
    EXPECT_EQ(describe(run), "canceled");
    // The information read the run started ends with the feature, and its
    // steps let the wrapper go. Left running, it would keep the wrapper past
    // the device and go on into later cases without its loudspeaker.
    EXPECT_TRUE(waitFor([&] { return device.wrapper().use_count() == 1; }, LongWaitMs));
}

// The information read ended while it waits for the loudspeaker: by its
// owner's destruction, or by a cancel of its future. It ends canceled, asks
// nothing more, writes nothing above Debug and lets the wrapper go, also
// once what it waited for would have timed out.
struct EndedReadCase
{
    const char* name;
    // Left unanswered, the read waits for it.
    OcaMethod held;
    // True ends the read by deleting its owner; false ends it by canceling its future.
    bool ownerDestroyed;
    friend void PrintTo(const EndedReadCase& c, std::ostream* os) { *os << c.name; }
};

class InformationReadEnded : public DeviceServicesTest,
                             public testing::WithParamInterface<EndedReadCase>
{
protected:
    // What the read asks: the firmware-update object and the model.
    int askedFrom(int index) const
    {
        // Counts commands from index on that go to the DFU object or are the model-description
        // call. The index is the number of commands received before the read was ended.
        const OcaMethod model = oca::object_model::device_manager::GetModelDescription::method;
        const QList<Ocp1::Command> received = device.fake().receivedCommands();
        int count = 0;
        for (int i = index; i < received.size(); ++i) {
            const Ocp1::Command& command = received.at(i);
            count += command.targetONo == oca_dfu::object_model::dfu::objectNumber ||
                    (command.targetONo == model.oNo && command.methodId == model.methodId)
                ? 1
                : 0;
        }
        return count;
    }
};

// The held method goes unanswered, so the read waits on it. Once its command is seen, the read is
// ended and the method is answered again. The test then waits twice past the command timeout, so
// any retry or timeout handling would have acted before the checks.
TEST_P(InformationReadEnded, AsksAndWritesNothingMore)
{
    const EndedReadCase& c = GetParam();
    // Recorded before the read, so the last check shows that the read released every reference it
    // took.
    const long wrapperHolders = wrapper().use_count();
    auto owner = std::make_unique<QObject>();
    device.fake().setUnanswered(c.held.oNo, c.held.methodId, true);
    QFuture<FwUpdateInfo> info =
        DeviceServices::getFullFwUpdateInfo(wrapper(), uidText(), owner.get());
    ASSERT_TRUE(waitFor(
        [&] {
            for (const Ocp1::Command& command : device.fake().receivedCommands()) {
                if (command.targetONo == c.held.oNo && command.methodId == c.held.methodId)
                    return true;
            }
            return false;
        },
        30000));
    log.clear();
    // Commands received up to this point are excluded from the count of what was asked afterwards.
    const int sent = device.fake().receivedCommands().size();

    if (c.ownerDestroyed)
        owner.reset();
    else
        info.cancel();
    ASSERT_TRUE(waitForFinished(info, 30000));
    device.fake().setUnanswered(c.held.oNo, c.held.methodId, false);
    ASSERT_TRUE(device.waitPastTheCommandTimeout());
    ASSERT_TRUE(device.waitPastTheCommandTimeout());
    FeatureTestDevice::settle();

    EXPECT_TRUE(info.isCanceled());
    EXPECT_EQ(askedFrom(sent), 0);
    // Only lines below Info are allowed after the end.
    EXPECT_THAT(log.messagesFrom(Logging::Info), testing::IsEmpty());
    EXPECT_EQ(wrapper().use_count(), wrapperHolders);
    // A surviving owner must keep no child objects from the read.
    if (owner)
        EXPECT_TRUE(owner->children().isEmpty());
}

// Holding the version read stops the chain at its first step.
const OcaMethod heldVersion = oca_dfu::object_model::dfu::GetSegmentVersion::method;
// Read again while the procedure list is prepared.
const OcaMethod heldModel = oca::object_model::device_manager::GetModelDescription::method;

INSTANTIATE_TEST_SUITE_P(
    Waiting, InformationReadEnded,
    testing::Values(EndedReadCase{"ForTheVersionByItsOwner", heldVersion, true},
                    EndedReadCase{"ForTheVersionByACancel", heldVersion, false},
                    EndedReadCase{"ForTheProcedureListByItsOwner", heldModel, true},
                    EndedReadCase{"ForTheProcedureListByACancel", heldModel, false}),
    [](const testing::TestParamInfo<EndedReadCase>& info) { return info.param.name; });

// Mended: the information's future never ended when its loudspeaker object
// went while the procedure list was being built.
TEST_F(DeviceServicesTest, WrapperDestroyedWhileTheProcedureListIsBuiltCancelsTheInformation)
{
    // A wrapper of the test's own, with short command timings, so the test can drop the last
    // reference itself while the fixture's device keeps its own wrapper.
    setInstalled(OldBootVersion, OldTuningVersion, OldAppVersion);
    std::shared_ptr<LumoWrapper> wrapper =
        LumoWrapper::create(device.fake().address(), device.fake().port());
    wrapper->setCommandInterval(1ms);
    wrapper->setCommandTimeout(300ms);
    wrapper->setHeartbeatInterval(60s);
    wrapper->connectToDevice();
    ASSERT_TRUE(waitFor([&] { return wrapper->state() == oca::DeviceState::Connected; }));
    FeatureTestDevice::settle();

    // The procedure list waits for the loudspeaker's model, which never comes.
    const OcaMethod model = oca::object_model::device_manager::GetModelDescription::method;
    // Returning nothing for the model description leaves that call unanswered.
    device.fake().setMethod(model.oNo, model.methodId,
                            [](const Ocp1::Command&) { return std::nullopt; });

    const QFuture<FwUpdateInfo> info = DeviceServices::getFullFwUpdateInfo(wrapper, uidText());
    ASSERT_TRUE(waitFor([&] {
        const std::vector<std::string> lines = log.messages();
        return std::find(lines.begin(), lines.end(), "creating procedure list") != lines.end();
    }));
    // Only the last step waits now, holding no reference to the wrapper.
    ASSERT_FALSE(info.isFinished());
    wrapper.reset();
    ASSERT_TRUE(waitForFinished(info, 30000));
    // Losing the wrapper mid-step ends the information canceled rather than leaving it waiting.
    EXPECT_EQ(describe(info), "canceled");
}

// ---------------------------------------------------------------------------
// Outcome tables: each step driven with the outcome of the one before.

struct InfoCase
{
    // The name doubles as the gtest row name. start builds the future under test, and lines may
    // contain <id> for the call id saved by restartLog.
    const char* name;
    std::function<QFuture<FwUpdateInfo>(DeviceServicesTest&)> start;
    std::vector<std::string> lines;
    std::vector<Logging::Severity> severities;
    std::string outcome;
};

void PrintTo(const InfoCase& c, std::ostream* out)
{
    *out << c.name;
}

// A ready folder status, for feeding the chain steps directly.
QFuture<FieldUpdateStatus> ready(FieldUpdateStatus status)
{
    return QtTools::createReadyFuture(status);
}

// The chain from the folder's status on, as the information builds it.
QFuture<FwUpdateInfo> fromFolder(const std::shared_ptr<LumoWrapper>& wrapper,
                                 const QFuture<FieldUpdateStatus>& status)
{
    // Runs OnFolderOpened and then OnProcedureList from the given status, with guardedEnd closing
    // the chain. The record starts out default, so its date is invalid in the outcome.
    const auto record = std::make_shared<FwUpdateInfo>();
    return Steps::guardedEnd(FutureTools::Chain<FieldUpdateStatus>(status, wrapper.get())
                                 .then(Steps::OnFolderOpened{wrapper, QStringLiteral("a1b27")})
                                 .then(Steps::OnProcedureList{record, nullptr}));
}

// Skips the folder step and hands OnProcedureList the status straight away.
QFuture<FwUpdateInfo> fromProcedureList(const std::shared_ptr<LumoWrapper>& wrapper,
                                        const QFuture<FieldUpdateStatus>& status)
{
    const auto record = std::make_shared<FwUpdateInfo>();
    return Steps::guardedEnd(FutureTools::Chain<FieldUpdateStatus>(status, wrapper.get())
                                 .then(Steps::OnProcedureList{record, nullptr}));
}

// The package with its manifest naming another product line.
class OtherSeriesPackage
{
public:
    // Copies the embedded package into a temporary folder, changing the series attribute in
    // update.dfu only, so the package check rejects it. QTemporaryDir removes the folder when the
    // object goes.
    OtherSeriesPackage()
    {
        const QString embedded =
            QStringLiteral(":/fwManifest/KVS-M4-Release2-20241031-field-update");
        QDirIterator files(embedded, QDir::Files);
        while (files.hasNext()) {
            QFile in(files.next());
            in.open(QIODevice::ReadOnly);
            QByteArray bytes = in.readAll();
            if (files.fileName() == QLatin1String("update.dfu"))
                bytes.replace("series=\"Lumo\"", "series=\"Kestrel\"");
            QFile out(QDir(m_dir.path()).filePath(files.fileName()));
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
        }
    }
    QDir dir() const { return QDir(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

class InformationOutcome : public DeviceServicesTest, public testing::WithParamInterface<InfoCase>
{};

TEST_P(InformationOutcome, LinesAndFuture)
{
    const InfoCase& c = GetParam();
    // Restarted before start, so the lines begin at the step under test and <id> resolves to the
    // next call id.
    restartLog();
    const QFuture<FwUpdateInfo> future = c.start(*this);
    ASSERT_TRUE(waitForFinished(future, 30000));
    EXPECT_EQ(describe(future), c.outcome);
    EXPECT_THAT(log.messages(), ElementsAreArray(expanded(c.lines)));
    EXPECT_THAT(log.severities(), ElementsAreArray(c.severities));
}

// Expected when the version future is canceled: the empty optional is reported as the error.
const std::string canceledVersion =
    "Failed to retrieve fw date, error: \"[DeviceServices::getFullFwUpdateInfo, Optional is empty "
    "(future canceled?)]\"";

// A canceled or failed version read writes one Error for itself and one for each later step as the
// cancel passes down. A result without a version ends canceled without writing anything.
INSTANTIATE_TEST_SUITE_P(
    Rows, InformationOutcome,
    testing::Values(
        InfoCase{
            "NoWrapper",
            [](DeviceServicesTest&) { return DeviceServices::getFullFwUpdateInfo({}, "a1b27"); },
            {},
            {},
            "canceled"},
        InfoCase{"VersionReadCanceled",
                 [](DeviceServicesTest& t) {
                     return Steps::informationChain(QtTools::createCanceledFuture<TaskResponse>(),
                                                    t.wrapper(), "a1b27");
                 },
                 {canceledVersion, "failed to open field update folder",
                  "Failed to read procedure list"},
                 {Logging::Error, Logging::Error, Logging::Error},
                 "canceled"},
        InfoCase{"VersionReadAnsweredWithAnError",
                 [](DeviceServicesTest& t) {
                     return Steps::informationChain(
                         QtTools::createReadyFuture(taskError(oca::RequestError::Timeout)),
                         t.wrapper(), "a1b27");
                 },
                 {"Failed to retrieve fw date, error: "
                  "\"[DeviceServices::getFullFwUpdateInfo, Timeout]\"",
                  "failed to open field update folder", "Failed to read procedure list"},
                 {Logging::Error, Logging::Error, Logging::Error},
                 "canceled"},
        InfoCase{"VersionReadWithoutVersion",
                 [](DeviceServicesTest& t) {
                     return Steps::informationChain(
                         QtTools::createReadyFuture(taskResult(DfuTaskResultState::Cancelled)),
                         t.wrapper(), "a1b27");
                 },
                 {},
                 {},
                 "canceled"},
        InfoCase{"FolderNotOpenedWithMessage",
                 [](DeviceServicesTest& t) {
                     // A folder error with a message logs the message quoted. The procedure-list
                     // step then reports its own failure.
                     return fromFolder(t.wrapper(),
                                       ready({FieldUpdateResponse::FolderNotFound,
                                              QStringLiteral("No such folder.")}));
                 },
                 {"Could not open field update folder: \"No such folder.\"",
                  "Failed to read procedure list"},
                 {Logging::Error, Logging::Error},
                 "canceled"},
        InfoCase{"FolderNotOpenedWithoutMessage",
                 [](DeviceServicesTest& t) {
                     return fromFolder(t.wrapper(),
                                       ready({FieldUpdateResponse::ParseError, std::nullopt}));
                 },
                 {"Could not open field update folder", "Failed to read procedure list"},
                 {Logging::Error, Logging::Error},
                 "canceled"},
        InfoCase{"FolderStatusCanceled",
                 [](DeviceServicesTest& t) {
                     return fromFolder(t.wrapper(),
                                       QtTools::createCanceledFuture<FieldUpdateStatus>());
                 },
                 {"failed to open field update folder", "Failed to read procedure list"},
                 {Logging::Error, Logging::Error},
                 "canceled"},
        InfoCase{"NoPackageOpenSeriesTestEmpty",
                 [](DeviceServicesTest& t) {
                     // Restarted again because ready({}) gives a default status, which is read as
                     // Ok. The package check then runs as a logged synchronous call with a fresh
                     // id. No package is open, so it answers an empty optional, which is logged as
                     // false.
                     t.restartLog();
                     return fromFolder(t.wrapper(), ready({}));
                 },
                 {"[OCA call] Device-ID: \"a1b27\"; Call-ID: <id>; fieldUpdateIsLumoUpdate() "
                  "synchronous call",
                  "[OCA call] Device-ID: \"a1b27\"; Call-ID: <id>; fieldUpdateIsLumoUpdate() "
                  "synchronous call finished with result: std::optional()",
                  "FieldUpdateResponse::Ok, fieldUpateIsLumoUpdate() = false",
                  "Failed to read procedure list"},
                 {Logging::Debug, Logging::Debug, Logging::Info, Logging::Error},
                 "canceled"},
        InfoCase{"PackageOfAnotherSeries",
                 [](DeviceServicesTest& t) {
                     // static keeps one temporary package for the whole run. It is opened before
                     // restartLog, so only the check's lines are compared, and the check answers
                     // false for the other series.
                     static OtherSeriesPackage package;
                     const QFuture<FieldUpdateStatus> opened =
                         t.wrapper()->fieldUpdateOpenFolder(package.dir());
                     waitForFinished(opened);
                     t.restartLog();
                     return fromFolder(t.wrapper(), ready({}));
                 },
                 {"[OCA call] Device-ID: \"a1b27\"; Call-ID: <id>; fieldUpdateIsLumoUpdate() "
                  "synchronous call",
                  "[OCA call] Device-ID: \"a1b27\"; Call-ID: <id>; fieldUpdateIsLumoUpdate() "
                  "synchronous call finished with result: std::optional(false)",
                  "FieldUpdateResponse::Ok, fieldUpateIsLumoUpdate() = false",
                  "Failed to read procedure list"},
                 {Logging::Debug, Logging::Debug, Logging::Info, Logging::Error},
                 "canceled"},
        InfoCase{"ProcedureListCanceled",
                 [](DeviceServicesTest& t) {
                     return fromProcedureList(t.wrapper(),
                                              QtTools::createCanceledFuture<FieldUpdateStatus>());
                 },
                 {"Failed to read procedure list"},
                 {Logging::Error},
                 "canceled"},
        InfoCase{"ProcedureListNothingToDo",
                 [](DeviceServicesTest& t) {
                     // Nothing to do ends with a result: the default record's invalid date and a
                     // false flag.
                     return fromProcedureList(t.wrapper(),
                                              ready({FieldUpdateResponse::NothingToDo,
                                                     QStringLiteral("Nothing to do.")}));
                 },
                 {"FieldUpdateResponse::NothingToDo, no need for fw update"},
                 {Logging::Info},
                 "{, false}"},
        InfoCase{"ProcedureListOk",
                 [](DeviceServicesTest& t) { return fromProcedureList(t.wrapper(), ready({})); },
                 {"Recieved some procedure list, device needs fw update"},
                 {Logging::Info},
                 "{, true}"},
        InfoCase{"ProcedureListOtherWithMessage",
                 [](DeviceServicesTest& t) {
                     // Any other response fails the step with an Error. A message, when present,
                     // is quoted.
                     return fromProcedureList(t.wrapper(),
                                              ready({FieldUpdateResponse::HwNotEligible,
                                                     QStringLiteral("Hardware too old.")}));
                 },
                 {"Unexpected response: \"Hardware too old.\""},
                 {Logging::Error},
                 "canceled"},
        InfoCase{"ProcedureListOtherWithoutMessage",
                 [](DeviceServicesTest& t) {
                     return fromProcedureList(t.wrapper(),
                                              ready({FieldUpdateResponse::Error, std::nullopt}));
                 },
                 {"Unexpected response"},
                 {Logging::Error},
                 "canceled"}),
    [](const testing::TestParamInfo<InfoCase>& info) { return std::string(info.param.name); });

// The basic variant's continuation.
struct BasicCase
{
    const char* name;
    std::function<QFuture<TaskResponse>()> version;
    std::vector<std::string> lines;
    // The expected describe() text.
    std::string outcome;
};

void PrintTo(const BasicCase& c, std::ostream* out)
{
    *out << c.name;
}

class BasicOutcome : public DeviceServicesTest, public testing::WithParamInterface<BasicCase>
{};

TEST_P(BasicOutcome, LinesAndFuture)
{
    const BasicCase& c = GetParam();
    QtTools::Promise<FwUpdateInfo> promise;
    const QFuture<FwUpdateInfo> future = promise.future();
    // OnBasicFwDate receives the version future directly and fulfils or cancels the promise.
    FutureTools::onFinished(c.version(), wrapper().get(), Steps::OnBasicFwDate{std::move(promise)});
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(describe(future), c.outcome);
    EXPECT_THAT(log.messages(), ElementsAreArray(c.lines));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BasicOutcome,
    testing::Values(
        BasicCase{"VersionReadCanceled",
                  [] { return QtTools::createCanceledFuture<TaskResponse>(); },
                  {"Failed to retrieve fw date, error: \"[DeviceServices::getBasicFwUpdateInfo, "
                   "Optional is empty (future canceled?)]\""},
                  "canceled"},
        BasicCase{
            "VersionReadAnsweredWithAnError",
            [] { return QtTools::createReadyFuture(taskError(oca::RequestError::NotConnected)); },
            {"Failed to retrieve fw date, error: \"[DeviceServices::getBasicFwUpdateInfo, "
             "NotConnected]\""},
            "canceled"},
        BasicCase{
            "VersionReadWithoutVersion",
            [] { return QtTools::createReadyFuture(taskResult(DfuTaskResultState::Cancelled)); },
            {},
            "canceled"},
        BasicCase{"VersionOfAFailedTask",
                  [] {
                      // A version is enough for the basic read even when the task ended in Error.
                      // The date is taken from it and the flag is false.
                      return QtTools::createReadyFuture(
                          taskResult(DfuTaskResultState::Error, OldAppVersion));
                  },
                  {},
                  infoText(OldAppVersion, false)}),
    [](const testing::TestParamInfo<BasicCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceServicesTest, BasicInformationWithoutWrapper)
{
    // Without a wrapper the basic read ends canceled immediately and logs nothing.
    EXPECT_EQ(describe(DeviceServices::getBasicFwUpdateInfo({}, uidText())), "canceled");
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(DeviceServicesTest, VersionOfAFailedTaskStillGoesOn)
{
    const QFuture<FwUpdateInfo> future = Steps::informationChain(
        QtTools::createReadyFuture(taskResult(DfuTaskResultState::Error, OldAppVersion)), wrapper(),
        uidText());
    ASSERT_TRUE(waitForFinished(future, 30000));
    // The package has work to do on whatever the loudspeaker reports; only the
    // date comes from the injected read.
    ASSERT_EQ(future.resultCount(), 1);
    EXPECT_EQ(future.result().fwDate, dateOf(OldAppVersion));
}

// The update run's steps.
struct RunCase
{
    const char* name;
    std::function<QFuture<bool>(DeviceServicesTest&)> start;
    // Expected lines after restartLog; the empty line only comes from performFwUpdate itself.
    std::vector<std::string> lines;
    IDeviceServices::FwUpdateState state;
    std::string outcome;
};

void PrintTo(const RunCase& c, std::ostream* out)
{
    *out << c.name;
}

// A run under way, as the run's start leaves it.
void runUnderWay(DeviceServicesTest& t)
{
    // Puts the feature in progress, as a run's start would, and restarts the log, so only the
    // step's own lines remain.
    t.services()->setFwUpdateState(IDeviceServices::UpdateInProgress);
    t.restartLog();
}

QFuture<bool> fromInformation(DeviceServicesTest& t, const QFuture<FwUpdateInfo>& info)
{
    runUnderWay(t);
    // Starts updateChain from a chosen information outcome.
    return Steps::updateChain(info, t.services(), t.wrapper());
}

QFuture<bool> fromLastTask(DeviceServicesTest& t, const QFuture<TaskResponse>& last)
{
    runUnderWay(t);
    // Feeds OnDfuTaskResult the last task's response directly, as if every earlier task had run.
    return Steps::guardedEnd(FutureTools::Chain<TaskResponse>(last, t.services())
                                 .then(Steps::OnDfuTaskResult{t.services(), t.wrapper()}));
}

// Logged when the run's chain ends with no last-task result, after any earlier failure line.
const char* const lastFutureMissing = "Failed to retrieve fw update last future";
// Logged for any final task state other than Completed.
const char* const notCompleted =
    "Fw update DFU task return result other than Completed, fw update failed";

class RunOutcome : public DeviceServicesTest, public testing::WithParamInterface<RunCase>
{};

TEST_P(RunOutcome, LinesStateAndFuture)
{
    const RunCase& c = GetParam();
    const QFuture<bool> future = c.start(*this);
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(describe(future), c.outcome);
    EXPECT_EQ(feature->fwUpdateState(), c.state);
    EXPECT_THAT(log.messages(), ElementsAreArray(c.lines));
    // Whatever the outcome, the progress relay's connection is gone afterwards.
    EXPECT_FALSE(d()->progressConnection);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RunOutcome,
    testing::Values(
        RunCase{"AlreadyInProgress",
                [](DeviceServicesTest& t) {
                    // With the state already in progress, performFwUpdate refuses with false and
                    // leaves the state as it is.
                    runUnderWay(t);
                    return t.services()->performFwUpdate();
                },
                {""},
                IDeviceServices::UpdateInProgress,
                "false"},
        RunCase{"InformationCanceled",
                [](DeviceServicesTest& t) {
                    // A canceled information read ends the run canceled and failed.
                    return fromInformation(t, QtTools::createCanceledFuture<FwUpdateInfo>());
                },
                {"Failed to retrieve fw update info", lastFutureMissing},
                IDeviceServices::UpdateFailed,
                "canceled"},
        RunCase{"NoUpdateNeeded",
                [](DeviceServicesTest& t) {
                    // Information saying no update is needed stops the run before anything is
                    // queued.
                    return fromInformation(
                        t, QtTools::createReadyFuture(FwUpdateInfo{dateOf(AppVersion), false}));
                },
                {"Update launched for device that does not need it", lastFutureMissing},
                IDeviceServices::UpdateFailed,
                "canceled"},
        RunCase{"StartAnsweredWithAStatus",
                [](DeviceServicesTest& t) {
                    // No package is open on the loudspeaker object.
                    return fromInformation(
                        t, QtTools::createReadyFuture(FwUpdateInfo{dateOf(AppVersion), true}));
                },
                {"fieldUpdatePerformUpdate() failed", lastFutureMissing},
                IDeviceServices::UpdateFailed,
                "canceled"},
        RunCase{"LastTaskCanceled",
                [](DeviceServicesTest& t) {
                    return fromLastTask(t, QtTools::createCanceledFuture<TaskResponse>());
                },
                {lastFutureMissing},
                IDeviceServices::UpdateFailed,
                "canceled"},
        RunCase{"LastTaskAnsweredWithAnError",
                [](DeviceServicesTest& t) {
                    // An error response ends the run false rather than canceled.
                    return fromLastTask(
                        t,
                        QtTools::createReadyFuture(taskError(oca::RequestError::ConnectionLost)));
                },
                {"Fw update DFU task returned error: "
                 "\"[DeviceServices::performFwUpdateImpl, ConnectionLost]\""},
                IDeviceServices::UpdateFailed,
                "false"},
        RunCase{"LastTaskError",
                [](DeviceServicesTest& t) {
                    return fromLastTask(
                        t, QtTools::createReadyFuture(taskResult(DfuTaskResultState::Error)));
                },
                {notCompleted},
                IDeviceServices::UpdateFailed,
                "false"},
        RunCase{"LastTaskCancelled",
                [](DeviceServicesTest& t) {
                    return fromLastTask(
                        t, QtTools::createReadyFuture(taskResult(DfuTaskResultState::Cancelled)));
                },
                {notCompleted},
                IDeviceServices::UpdateFailed,
                "false"},
        RunCase{"LastTaskTimedOut",
                [](DeviceServicesTest& t) {
                    return fromLastTask(
                        t, QtTools::createReadyFuture(taskResult(DfuTaskResultState::TimedOut)));
                },
                {notCompleted},
                IDeviceServices::UpdateFailed,
                "false"},
        RunCase{"LastTaskCompleted",
                [](DeviceServicesTest& t) {
                    // Only Completed ends the run true and successful, with no lines.
                    return fromLastTask(
                        t, QtTools::createReadyFuture(taskResult(DfuTaskResultState::Completed)));
                },
                {},
                IDeviceServices::UpdateSuccess,
                "true"}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceServicesTest, AnUpToDateLoudspeakerEndsTheRunFailedWithoutQueuingAnUpdate)
{
    // On an up-to-date loudspeaker the run ends canceled and failed. No DFU action reaches the
    // fake, because nothing was queued.
    StateLog states(feature.get());
    const QFuture<bool> run = feature->performFwUpdate();
    ASSERT_TRUE(waitForFinished(run, 30000));
    EXPECT_EQ(describe(run), "canceled");
    EXPECT_EQ(feature->fwUpdateState(), IDeviceServices::UpdateFailed);
    EXPECT_THAT(states.states,
                ElementsAre(IDeviceServices::UpdateInProgress, IDeviceServices::UpdateFailed));
    const std::vector<std::string> lines = log.messages();
    EXPECT_THAT(std::vector<std::string>(lines.end() - 2, lines.end()),
                ElementsAre("Update launched for device that does not need it", lastFutureMissing));
    EXPECT_TRUE(dfu->actionsReceived().isEmpty());
}

// Mended: without a loudspeaker object the run stayed in progress for ever
// and refused every later run.
TEST(DeviceServicesWithoutWrapper, RunFailsAndTheNextOneStartsAgain)
{
    // No fixture here, so the log capture is taken directly.
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    DeviceServices feature({}, UidType::fromString(QStringLiteral("a1b27")));
    std::vector<int> states;
    QObject::connect(&feature, &IDeviceServices::fwUpdateStateChanged,
                     [&](IDeviceServices::FwUpdateState state) { states.push_back(state); });
    QSignalSpy progress(&feature, &IDeviceServices::fwUpdateProgressChanged);

    // Two runs in a row show that the first leaves the state failed, not in progress, so the
    // second is not refused.
    for (int run = 0; run < 2; ++run) {
        log.clear();
        const QFuture<bool> future = feature.performFwUpdate();
        EXPECT_EQ(describe(future), "canceled");
        EXPECT_EQ(feature.fwUpdateState(), IDeviceServices::UpdateFailed);
        EXPECT_THAT(log.messages(),
                    ElementsAre("", "Failed to retrieve fw update info", lastFutureMissing));
    }
    // Each run changes state exactly twice: into progress and then out of it.
    EXPECT_THAT(states, ElementsAre(1, 3, 1, 3));
    EXPECT_EQ(progress.count(), 0);
}

// ---------------------------------------------------------------------------
// Reset, reboot and firmware date failures.

std::vector<std::string> withoutCallLines(const std::vector<std::string>& lines)
{
    // Drops the OCA call lines, whose number depends on retries, keeping only the feature's own
    // lines.
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        if (!contains(line, "[OCA call]"))
            kept.push_back(line);
    }
    return kept;
}

TEST_F(DeviceServicesTest, ResetAcceptedAtOnce)
{
    // The reset is a trigger on the factory-defaults object, and exactly one trigger is recorded.
    const LoggedOcaCalls::CallId id = nextCallId();
    const QFuture<bool> future = feature->reset();
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(describe(future), "true");
    EXPECT_THAT(log.messages(),
                ElementsAre("Command: Factory reset", callLine(id, "resetToFactoryDefaults() call"),
                            callLine(id, "resetToFactoryDefaults() finished with result: success"),
                            "Command: Factory reset. Reply got from oca lib",
                            "... going to return result"));
    ASSERT_EQ(device.lumo().triggers().size(), 1);
    EXPECT_EQ(device.lumo().triggers().front().object, FakeLumoObjects::FactoryDefaults);
}

TEST_F(DeviceServicesTest, ResetThreeFailedAttemptsCancelWithoutReply)
{
    // After three failed attempts the reset ends canceled. With the call lines removed, only the
    // command line is left.
    device.failReplies(FakeLumoObjects::ParameterError);
    const QFuture<bool> future = feature->reset();
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_EQ(describe(future), "canceled");
    EXPECT_THAT(withoutCallLines(log.messages()), ElementsAre("Command: Factory reset"));
}

TEST_F(DeviceServicesTest, RebootTaskAnsweredWithAnError)
{
    // The reboot's error is written as the last line, at Error, and the future ends canceled.
    device.failReplies(FakeLumoObjects::ParameterError);
    const QFuture<bool> future = feature->reboot();
    ASSERT_TRUE(waitForFinished(future, 30000));
    EXPECT_EQ(describe(future), "canceled");
    const std::vector<std::string> lines = withoutCallLines(log.messages());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.at(2), "Command: reboot. Reply got from oca lib");
    EXPECT_EQ(lines.at(3), "... error returned: \"[DeviceServices::reboot, OcaParameterError]\"");
    EXPECT_EQ(log.severities().back(), Logging::Error);
}

TEST_F(DeviceServicesTest, RebootTaskCancelledEndsFalse)
{
    const QFuture<bool> future = feature->reboot();
    // Canceling all DFU tasks right after the reboot is queued ends the reboot task without
    // completing it. The future then ends false rather than canceled.
    device.wrapper()->dfuCancelAllTasks();
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_EQ(describe(future), "false");
    EXPECT_THAT(
        withoutCallLines(log.messages()),
        ElementsAre("Command: reboot", "Rebooting via DFU. This can brake DFU operations queue",
                    "Command: reboot. Reply got from oca lib", "... going to return result"));
}

TEST_F(DeviceServicesTest, FirmwareDateTaskAnsweredWithAnError)
{
    // The error response ends the date canceled, with the error text on the last line.
    device.failReplies(FakeLumoObjects::ParameterError);
    const QFuture<QDate> future = feature->getFwDate();
    ASSERT_TRUE(waitForFinished(future, 30000));
    EXPECT_TRUE(future.isCanceled());
    const std::vector<std::string> lines = withoutCallLines(log.messages());
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.at(2), "Command: Get firmware version. Reply got from oca lib");
    EXPECT_EQ(lines.at(3),
              "... error returned: \"[DeviceServices::getFwDate, OcaParameterError]\"");
}

TEST_F(DeviceServicesTest, FirmwareDateWithoutVersionIsCanceled)
{
    const QFuture<QDate> future = feature->getFwDate();
    // Canceling the tasks leaves the version read without a version. The date ends canceled, with
    // a bare error line at Error.
    device.wrapper()->dfuCancelAllTasks();
    ASSERT_TRUE(waitForFinished(future));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_THAT(withoutCallLines(log.messages()),
                ElementsAre("Command: Get firmware version",
                            "Requesting FW version via DFU. This can brake DFU operations queue!",
                            "Command: Get firmware version. Reply got from oca lib",
                            "Checking availability firmware version", "... error returned"));
    EXPECT_EQ(log.severities().back(), Logging::Error);
}

TEST_F(DeviceServicesTest, FeatureDestroyedCancelsPendingRebootAndDate)
{
    // Destroying the feature cancels both pending futures.
    const QFuture<bool> reboot = feature->reboot();
    const QFuture<QDate> date = feature->getFwDate();
    feature.reset();
    FeatureTestDevice::settle();
    EXPECT_TRUE(reboot.isCanceled());
    EXPECT_TRUE(date.isCanceled());
}

// ---------------------------------------------------------------------------
// State and progress.

TEST_F(DeviceServicesTest, StateSignalledOnlyOnAChange)
{
    // Setting pending on a fresh feature, which is already pending, emits nothing, and setting
    // failed twice emits only once.
    StateLog states(feature.get());
    feature->setFwUpdateState(IDeviceServices::UpdatePending);
    feature->setFwUpdateState(IDeviceServices::UpdateFailed);
    feature->setFwUpdateState(IDeviceServices::UpdateFailed);
    EXPECT_THAT(states.states, ElementsAre(IDeviceServices::UpdateFailed));
    EXPECT_EQ(feature->fwUpdateState(), IDeviceServices::UpdateFailed);
}

TEST_F(DeviceServicesTest, ProgressSignalledOnlyForAChangeOfAMillionthOrMore)
{
    // Changes smaller than 1e-6 from the stored value are neither emitted nor stored. 0.5+4e-7 and
    // 0.5-9e-7 are each within a millionth of 0.5, so they are dropped, while 0.5+2e-6 is not.
    // Setting 0.0 on a fresh feature is no change.
    std::vector<double> emitted;
    QObject::connect(feature.get(), &IDeviceServices::fwUpdateProgressChanged,
                     [&](double value) { emitted.push_back(value); });
    feature->setFwUpdateProgress(0.0);
    feature->setFwUpdateProgress(0.5);
    feature->setFwUpdateProgress(0.5 + 4e-7);
    feature->setFwUpdateProgress(0.5 - 9e-7);
    feature->setFwUpdateProgress(0.5 + 2e-6);
    EXPECT_THAT(emitted, ElementsAre(0.5, 0.5 + 2e-6));
    EXPECT_EQ(feature->fwUpdateProgress(), 0.5 + 2e-6);
}

struct ProgressCase
{
    const char* name;
    quint64 taskCount;
    // Pairs of task id and that task's fraction done, in the order they are reported.
    std::vector<std::pair<uint, float>> reports;
    // After each report.
    std::vector<double> progress;
    std::vector<double> emitted;
};

void PrintTo(const ProgressCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgressRelay : public DeviceServicesTest, public testing::WithParamInterface<ProgressCase>
{};

TEST_P(ProgressRelay, TaskChangesCountAsFinishedTasks)
{
    const ProgressCase& c = GetParam();
    d()->establishProgressConnection(c.taskCount);
    std::vector<double> emitted;
    QObject::connect(feature.get(), &IDeviceServices::fwUpdateProgressChanged,
                     [&](double value) { emitted.push_back(value); });

    std::vector<std::string> expectedLines;
    for (std::size_t i = 0; i < c.reports.size(); ++i) {
        const auto [taskId, value] = c.reports.at(i);
        progress(taskId, value);
        EXPECT_NEAR(feature->fwUpdateProgress(), c.progress.at(i), 1e-4) << "report " << i;
        // Each report logs one Info line, with the fraction printed to six decimals.
        expectedLines.push_back(
            QString::asprintf("progress: taskId=%u, taskProgress=%f", taskId, double(value))
                .toStdString());
    }
    ASSERT_EQ(emitted.size(), c.emitted.size());
    for (std::size_t i = 0; i < emitted.size(); ++i)
        EXPECT_NEAR(emitted.at(i), c.emitted.at(i), 1e-4) << "signal " << i;
    EXPECT_THAT(log.messages(), ElementsAreArray(expectedLines));
    EXPECT_THAT(log.severities(), testing::Each(Logging::Info));
}

// Unchanged values are not signalled again. For example, 0.3000001 in OneTask differs from 0.3 by
// less than a millionth.
INSTANTIATE_TEST_SUITE_P(
    Examples, ProgressRelay,
    testing::Values(
        ProgressCase{"FourTasksSkippingIds",
                     4,
                     {{1, 0.0f}, {1, 1.0f}, {2, 0.0f}, {4, 1.0f}},
                     {0.0, 0.25, 0.25, 0.75},
                     {0.25, 0.75}},
        ProgressCase{"TwoTasks",
                     2,
                     {{5, 0.25f}, {5, 1.0f}, {6, 0.5f}, {6, 1.0f}},
                     {0.125, 0.5, 0.75, 1.0},
                     {0.125, 0.5, 0.75, 1.0}},
        ProgressCase{"ThreeTasks",
                     3,
                     {{7, 0.5f}, {7, 1.0f}, {8, 0.0f}, {8, 0.5f}, {9, 1.0f}},
                     {1.0 / 6, 1.0 / 3, 1.0 / 3, 0.5, 1.0},
                     {1.0 / 6, 1.0 / 3, 0.5, 1.0}},
        ProgressCase{
            "OneTask", 1, {{3, 0.3f}, {3, 0.3000001f}, {3, 1.0f}}, {0.3, 0.3, 1.0}, {0.3, 1.0}}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST_F(DeviceServicesTest, ProgressLineWithSixDecimals)
{
    // Two tasks, so the single report below also changes progress, to 0.125.
    d()->establishProgressConnection(2);
    progress(5, 0.25f);
    EXPECT_THAT(log.messages(), ElementsAre("progress: taskId=5, taskProgress=0.250000"));
}

TEST_F(DeviceServicesTest, NoProgressChangeOnceTheRunHasEnded)
{
    // Connected for two tasks, so half of the first gives 0.25. Once the run's last task
    // completes, the relay is disconnected, so a later report changes nothing and writes no line.
    d()->establishProgressConnection(2);
    progress(5, 0.5f);
    const QFuture<bool> run =
        fromLastTask(*this, QtTools::createReadyFuture(taskResult(DfuTaskResultState::Completed)));
    ASSERT_TRUE(waitForFinished(run));
    QSignalSpy signalled(feature.get(), &IDeviceServices::fwUpdateProgressChanged);
    progress(6, 1.0f);
    EXPECT_EQ(signalled.count(), 0);
    EXPECT_DOUBLE_EQ(feature->fwUpdateProgress(), 0.25);
    EXPECT_TRUE(log.messages().empty());
}

TEST_F(DeviceServicesTest, ANewRunStartsFromZero)
{
    // Two finished tasks of two bring progress to 1.
    d()->establishProgressConnection(2);
    progress(5, 1.0f);
    progress(6, 1.0f);
    ASSERT_DOUBLE_EQ(feature->fwUpdateProgress(), 1.0);

    std::vector<double> emitted;
    QObject::connect(feature.get(), &IDeviceServices::fwUpdateProgressChanged,
                     [&](double value) { emitted.push_back(value); });
    // A new connection resets progress to 0 and emits it. With four tasks, half of the first then
    // gives 0.125.
    d()->establishProgressConnection(4);
    progress(9, 0.5f);
    EXPECT_THAT(emitted, ElementsAre(0.0, 0.125));
    // One relay at a time: the earlier connection is gone.
    EXPECT_DOUBLE_EQ(feature->fwUpdateProgress(), 0.125);
}

} // namespace
