/*
 * Tests velt::SettingsCommit::commit, which takes a QSettings holding new values and the values
 * the caller expects to find stored. It reports true only when the stored file holds those values
 * when read back. On failure the file is left with its previous bytes. In every case no extra file
 * may remain beside the settings file. The full-disk case runs through a disabled test that a
 * wrapper starts inside a small mounted file system.
 */
#include "analyticstestsupport.h"

#include <common/settingscommit.h>

#include <tessel_test/smallfilesystem.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;

class SettingsCommitTest : public testing::Test
{
protected:
    QStringList filesBesideTheSettings() const
    {
        // The files are sorted by name, so a leftover temporary file shows up as an extra entry.
        return QFileInfo(settings.userFile()).absoluteDir().entryList(QDir::Files, QDir::Name);
    }

    TemporarySettings settings;
};

TEST_F(SettingsCommitTest, WrittenValuesReadBack)
{
    // A JSON object stored in a QVariant is compared below through toJsonValue, after a round trip
    // through the INI file.
    const QVariant record = QVariant::fromValue(QJsonValue(QJsonObject{{"hash", "7"}}));
    QSettings written;
    written.setValue(QStringLiteral("snapshots"), record);
    written.setValue(QStringLiteral("tutorialShown"), false);

    EXPECT_TRUE(velt::SettingsCommit::commit(
        written,
        {{QStringLiteral("snapshots"), record}, {QStringLiteral("tutorialShown"), false}}));
    // The file is read on its own, apart from the QSettings object that wrote it.
    EXPECT_EQ(QSettings(settings.userFile(), QSettings::IniFormat)
                  .value(QStringLiteral("snapshots"))
                  .toJsonValue(),
              record.toJsonValue());
    // Nothing of the check stays behind.
    EXPECT_THAT(filesBesideTheSettings(), ElementsAre("Tessel.conf"));
}

TEST_F(SettingsCommitTest, FileThatCannotBeWrittenFails)
{
    // The settings' folder is a file: nothing can be written below it.
    QFile blocker(QFileInfo(settings.userFile()).absolutePath());
    // A plain file now sits where the settings folder should be.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QSettings written;
    written.setValue(QStringLiteral("snapshots"), 1);
    // commit reports the failure instead of throwing.
    EXPECT_FALSE(velt::SettingsCommit::commit(written, {{QStringLiteral("snapshots"), 1}}));
}

TEST_F(SettingsCommitTest, FileWithoutTheValueIsReplacedByThePreviousOne)
{
    // The old contents are recorded so the restore can be checked byte for byte.
    TemporarySettings::write(settings.userFile(), QStringLiteral("kept"), QStringLiteral("old"));
    const QByteArray before = [this] {
        QFile file(settings.userFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    QSettings written;
    // "new" is written while the caller expects 2, so the read-back cannot match.
    written.setValue(QStringLiteral("kept"), QStringLiteral("new"));

    // Read back, the file does not hold what the caller counted on.
    EXPECT_FALSE(velt::SettingsCommit::commit(written, {{QStringLiteral("kept"), 2}}));
    QFile file(settings.userFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    EXPECT_THAT(filesBesideTheSettings(), ElementsAre("Tessel.conf"));
}

// The settings' folder on a full file system of 64 KiB. Run by the test
// below in a user and mount namespace.
TEST_F(SettingsCommitTest, DISABLED_OnAFullFileSystem)
{
    // An empty path means no small file system could be mounted.
    const QString mounted = tessel_test::smallFileSystem();
    ASSERT_FALSE(mounted.isEmpty());
    // Redirecting the native user path puts the default QSettings file inside the mount.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, mounted);
    const QString file = mounted + QStringLiteral("/Velt/Tessel.conf");
    TemporarySettings::write(file, QStringLiteral("kept"), QStringLiteral("old"));
    const auto contents = [&file] {
        QFile stored(file);
        return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    {
        QFile filler(mounted + QStringLiteral("/filler"));
        // Unbuffered makes each 512-byte write reach the file system, so the first short write
        // means the disk is full.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'f');
        while (filler.write(block) == block.size()) {
        }
    }

    {
        // The 4096-character value cannot fit in the space that is left.
        const QString value(4096, QLatin1Char('n'));
        QSettings written;
        written.setValue(QStringLiteral("kept"), value);
        EXPECT_FALSE(velt::SettingsCommit::commit(written, {{QStringLiteral("kept"), value}}));
        EXPECT_EQ(contents(), before);
    }
    // Nor does the settings object, trying once more when destroyed.
    EXPECT_EQ(contents(), before);
    // Hidden is included so that temporary files whose names start with a dot are also caught.
    EXPECT_THAT(QDir(mounted + QStringLiteral("/Velt")).entryList(QDir::Files | QDir::Hidden),
                ElementsAre("Tessel.conf"));
}

TEST_F(SettingsCommitTest, FullFileSystemLeavesTheFileAsItWas)
{
    // The filter selects the disabled test by name. A non-empty skipped text means the environment
    // could not provide the namespace or the mount. passed(1) expects exactly one passing test.
    const tessel_test::SmallFileSystemRun run =
        tessel_test::runOnSmallFileSystem(QStringLiteral("*DISABLED_OnAFullFileSystem"));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_TRUE(run.passed(1)) << run.output.toStdString();
}

} // namespace
