// The firmware-update operations: the field-update package and the DFU
// tasks, through the device against the fake loudspeaker's DFU object.

#include "lumotestsupport.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace lumo_test;
using namespace lumo_oca;
using oca_dfu_field_update::FieldUpdateResponse;
using oca_dfu_field_update::FieldUpdateStatus;

namespace {

// Qt resource path: the test package is built into the binary, so the tests read no files from the
// source tree.
const QString embeddedPackage =
    QStringLiteral(":/fwManifest/KVS-M4-Release2-20241031-field-update");
// Exact text every field-update query yields while no package is open.
const QString notInitialised =
    QStringLiteral("NotInitialised: First open a field update via fieldUpdateOpenFolder().");

// Builds "Key: message", or just "Key" when the status has no message; e.g. "FolderNotFound: ..."
// or "Ok".
QString describeStatus(const FieldUpdateStatus& status)
{
    QString text = keyText(status.response);
    if (status.message)
        text += QStringLiteral(": ") + *status.message;
    return text;
}

// Waits for the future and describes its status. A future that ended without a result, as a
// cancelled one does, reads as "canceled".
QString statusOf(const QFuture<FieldUpdateStatus>& future)
{
    EXPECT_TRUE(waitForFinished(future));
    if (future.resultCount() == 0)
        return QStringLiteral("canceled");
    return describeStatus(future.result());
}

// The embedded package copied to a folder, its manifest naming another
// product line.
class OtherSeriesPackage
{
public:
    // Copies every file of the embedded package into a temporary folder, changing only the series
    // attribute in update.dfu. If that exact text were missing, the copy would still name Lumo and
    // the wrong-series test would fail.
    OtherSeriesPackage()
    {
        EXPECT_TRUE(m_dir.isValid());
        QDirIterator files(embeddedPackage, QDir::Files);
        while (files.hasNext()) {
            const QString source = files.next();
            QFile in(source);
            EXPECT_TRUE(in.open(QIODevice::ReadOnly));
            QByteArray bytes = in.readAll();
            if (files.fileName() == QLatin1String("update.dfu"))
                bytes.replace("series=\"Lumo\"", "series=\"Kestrel\"");
            QFile out(QDir(m_dir.path()).filePath(files.fileName()));
            EXPECT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(bytes);
        }
    }

    // The folder lives only as long as this object; QTemporaryDir removes it on destruction.
    QDir dir() const { return QDir(m_dir.path()); }

private:
    QTemporaryDir m_dir;
};

class FieldUpdates : public LumoFixture
{
protected:
    // Folder openings read on the global thread pool; waiting here keeps such reads from touching
    // the device or the temporary folders after the fixture is torn down.
    void TearDown() override
    {
        // Folder reads still running must not outlive the test.
        QThreadPool::globalInstance()->waitForDone();
        LumoFixture::TearDown();
    }
};

TEST_F(FieldUpdates, NothingIsOpenBeforeAFolderIs)
{
    // With no package open, the procedure-list future is already finished when returned and
    // carries the not-initialised status.
    const auto procedure = device->fieldUpdateCreateProcedureList();
    EXPECT_TRUE(procedure.isFinished());
    EXPECT_EQ(statusOf(procedure), notInitialised);
    // fieldUpdatePerformUpdate returns its status directly in the variant instead of starting
    // work, since there is nothing to perform.
    const auto update = device->fieldUpdatePerformUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdateStatus>(update));
    EXPECT_EQ(describeStatus(std::get<FieldUpdateStatus>(update)), notInitialised);
    EXPECT_FALSE(device->fieldUpdateIsLumoUpdate());
    EXPECT_FALSE(device->fieldUpdateGetUpdateInfo());
    EXPECT_FALSE(device->fieldUpdateGetHwEligibilityInfo());
    EXPECT_FALSE(device->fieldUpdateGetFwEligibilityInfo());
}

TEST_F(FieldUpdates, TheEmbeddedPackageOpens)
{
    // Opening reads the folder asynchronously; statusOf waits for it to end.
    EXPECT_EQ(statusOf(device->fieldUpdateOpenFolder(QDir(embeddedPackage))), QStringLiteral("Ok"));
    EXPECT_EQ(device->fieldUpdateIsLumoUpdate(), std::optional<bool>(true));
    const auto info = device->fieldUpdateGetUpdateInfo();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->vendor, QStringLiteral("Velt"));
    EXPECT_EQ(info->series, QStringLiteral("Lumo"));
    EXPECT_EQ(info->version, 0x12BEC6C0u);
    ASSERT_TRUE(device->fieldUpdateGetFwEligibilityInfo());
    // The embedded package lists three firmware-eligibility entries.
    EXPECT_EQ(device->fieldUpdateGetFwEligibilityInfo()->size(), 3);
    EXPECT_TRUE(device->fieldUpdateGetHwEligibilityInfo());
}

// A failed open also discards the package opened before it.
TEST_F(FieldUpdates, AMissingFolderLeavesNothingOpen)
{
    ASSERT_EQ(statusOf(device->fieldUpdateOpenFolder(QDir(embeddedPackage))), QStringLiteral("Ok"));
    const QString status =
        statusOf(device->fieldUpdateOpenFolder(QDir(QStringLiteral("/no/such/package"))));
    // Only the key is checked, since the message after it carries the path.
    EXPECT_TRUE(status.startsWith(QStringLiteral("FolderNotFound: "))) << status.toStdString();
    EXPECT_FALSE(device->fieldUpdateIsLumoUpdate());
    EXPECT_EQ(statusOf(device->fieldUpdateCreateProcedureList()), notInitialised);
}

// A package of another series is still opened (its info can be read), but every further step
// refuses it with the same WrongSeries status.
TEST_F(FieldUpdates, APackageOfAnotherSeriesStaysOpenButIsRefused)
{
    const OtherSeriesPackage package;
    const QString wrongSeries = QStringLiteral("WrongSeries: This is not an Velt Lumo update.");
    EXPECT_EQ(statusOf(device->fieldUpdateOpenFolder(package.dir())), wrongSeries);
    // An engaged false, unlike the empty optional returned when nothing is open.
    EXPECT_EQ(device->fieldUpdateIsLumoUpdate(), std::optional<bool>(false));
    ASSERT_TRUE(device->fieldUpdateGetUpdateInfo());
    EXPECT_EQ(device->fieldUpdateGetUpdateInfo()->series, QStringLiteral("Kestrel"));
    const auto update = device->fieldUpdatePerformUpdate();
    ASSERT_TRUE(std::holds_alternative<FieldUpdateStatus>(update));
    EXPECT_EQ(describeStatus(std::get<FieldUpdateStatus>(update)), wrongSeries);
}

// A new opening first drops the open package. Until the read ends, queries behave as if nothing
// were open.
TEST_F(FieldUpdates, NoPackageIsOpenWhileAFolderIsRead)
{
    ASSERT_EQ(statusOf(device->fieldUpdateOpenFolder(QDir(embeddedPackage))), QStringLiteral("Ok"));
    const auto reading = device->fieldUpdateOpenFolder(QDir(embeddedPackage));
    EXPECT_FALSE(device->fieldUpdateIsLumoUpdate());
    EXPECT_FALSE(device->fieldUpdateGetUpdateInfo());
    EXPECT_EQ(statusOf(device->fieldUpdateCreateProcedureList()), notInitialised);
    EXPECT_EQ(statusOf(reading), QStringLiteral("Ok"));
    // Once the second read ends, its package is available.
    EXPECT_EQ(device->fieldUpdateIsLumoUpdate(), std::optional<bool>(true));
}

// Destroying the device cancels the read in progress: the future ends cancelled with no result.
TEST_F(FieldUpdates, ADeviceDestroyedDuringAReadCancelsTheOpening)
{
    const auto reading = device->fieldUpdateOpenFolder(QDir(embeddedPackage));
    device.reset();
    EXPECT_TRUE(waitForFinished(reading));
    EXPECT_TRUE(reading.isCanceled());
    EXPECT_EQ(reading.resultCount(), 0);
    // Lets the pool thread and any events it queued finish before the test ends, so nothing
    // outlives the destroyed device.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

// Installed and external versions of the same segment are set to different values, so each answer
// must come from its own query.
TEST_F(FieldUpdates, AVersionIsReadThroughTheDevicesAgent)
{
    dfuObject.setSegmentVersion(oca_dfu::DfuFlashSegment::Tuning, 0x0C82988F);
    // The true flag sets the external version instead of the installed one.
    dfuObject.setSegmentVersion(oca_dfu::DfuFlashSegment::Tuning, 0x065C1659, true);
    connectDevice();
    QList<float> progress;
    QObject receiver;
    QObject::connect(device.get(), &LumoDevice::dfuProgressChanged, &receiver,
                     [&](uint, float value, const QString&) { progress.append(value); });

    const auto installed = device->dfuGetInstalledVersion(oca_dfu::DfuFlashSegment::Tuning);
    const auto external = device->dfuGetExternalVersion(oca_dfu::DfuFlashSegment::Tuning);
    // Queued tasks do not run before dfuStartTasks.
    EXPECT_FALSE(installed.isFinished());
    ASSERT_TRUE(device->dfuStartTasks());
    ASSERT_TRUE(waitForFinished(installed));
    ASSERT_TRUE(waitForFinished(external));

    // Each future is paired with the version it must report.
    for (const auto& [future, version] :
         {std::pair(installed, 0x0C82988Fu), std::pair(external, 0x065C1659u)}) {
        const auto result = future.result();
        ASSERT_TRUE(std::holds_alternative<oca_dfu::DfuTaskResult>(result));
        const auto& task = std::get<oca_dfu::DfuTaskResult>(result);
        EXPECT_EQ(task.state, oca_dfu::DfuTaskResultState::Completed);
        ASSERT_TRUE(task.version);
        EXPECT_EQ(task.version->version, version);
    }
    // Each task reports progress 1.0 when done, so two tasks give two such reports.
    ASSERT_TRUE(waitFor([&] { return progress.count(1.0f) == 2; }));
    // A second call to dfuStartTasks returns false.
    EXPECT_FALSE(device->dfuStartTasks());
}

// The device is never connected here: both tasks are still queued when cancelled, and each still
// ends with a result, in the Cancelled state.
TEST_F(FieldUpdates, CancelledTasksEndCancelled)
{
    const auto reboot = device->dfuReboot(std::nullopt);
    const auto erase = device->dfuEraseExternalFlash();
    device->dfuCancelAllTasks();
    for (const auto& future : {reboot, erase}) {
        ASSERT_TRUE(waitForFinished(future));
        const auto result = future.result();
        ASSERT_TRUE(std::holds_alternative<oca_dfu::DfuTaskResult>(result));
        EXPECT_EQ(std::get<oca_dfu::DfuTaskResult>(result).state,
                  oca_dfu::DfuTaskResultState::Cancelled);
    }
}

} // namespace
