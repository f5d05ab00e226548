/*
 * Tests TSSettingsMigrator::migrate(), which copies keys from the older product's native
 * user-scope settings file into the current store held by TemporarySettings. The fixture writes
 * either store, by key or byte for byte, and collects the migrator's log lines, each expected at
 * Warn. The tests check which keys are copied and logged and what value they get. They also check
 * whether the older file is deleted, kept, or copied aside when a value in it cannot be read, and
 * how failures to write are reported, including a run on a file system that is remounted
 * read-only.
 */
#include "analyticstestsupport.h"

#include <common/tssettingsmigrator.h>

#include <tessel_test/logcapture.h>
#include <tessel_test/smallfilesystem.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A QRegion announcing 2^31-1 points among the older product's values.
const QByteArray olderWithAnUnreadableValue =
    "[General]\nsnapshots=older\n"
    "bomb=@Variant(\\0\\0\\0H\\0\\0\\0\\b\\0\\0\\0\\x3\\x7f\\xff\\xff\\xff)\n";

// The older product's store beside the current one, both in the test's
// folder.
class TSSettingsMigratorTest : public testing::Test
{
protected:
    // The log capture is one shared instance, so without clearing it earlier tests' messages would
    // show up here.
    void SetUp() override { log.clear(); }

    QString olderFile() const
    {
        // Builds the path from the older product's organisation and application names; the file
        // need not exist.
        return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Velt"),
                         QStringLiteral("Tesselle"))
            .fileName();
    }

    void writeOlder(const QString& key, const QVariant& value) const
    {
        TemporarySettings::write(olderFile(), key, value);
    }

    // The older store's file, byte for byte.
    void writeOlderFile(const QByteArray& bytes) const
    {
        // The folder may not exist yet, and QFile does not create it.
        QDir().mkpath(QFileInfo(olderFile()).absolutePath());
        QFile file(olderFile());
        // A fatal assertion here only leaves this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void writeCurrent(const QString& key, const QVariant& value) const
    {
        TemporarySettings::write(settings.userFile(), key, value);
    }

    // A default QSettings reads the current store with fallbacks enabled, so organisation-wide
    // values show up too.
    QVariant current(const QString& key) const { return QSettings().value(key); }

    std::vector<std::string> migratorLines() const
    {
        std::vector<std::string> lines;
        const auto messages = log.messages();
        const auto modules = log.modules();
        const auto severities = log.severities();
        // Messages, modules and severities are parallel lists read by the same index.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (modules[i] == "TSSettingsMigrator") {
                EXPECT_EQ(severities[i], Logging::Warn);
                lines.push_back(messages[i]);
            }
        }
        return lines;
    }

    TemporarySettings settings;
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
};

TEST_F(TSSettingsMigratorTest, copiesMissingKeysOnceUnderTheirGroupPath)
{
    writeOlder(QStringLiteral("Analytics/enabled"), true);
    writeOlder(QStringLiteral("snapshots"), QStringLiteral("older"));
    writeCurrent(QStringLiteral("snapshots"), QStringLiteral("current"));

    TSSettingsMigrator::migrate();

    EXPECT_THAT(migratorLines(),
                ElementsAre("Migrating setting from \"Tesselle\": \"Analytics/enabled\""));
    // The copied value reads back as the text "true", not as a bool.
    EXPECT_EQ(current(QStringLiteral("Analytics/enabled")), QVariant(QStringLiteral("true")));
    EXPECT_EQ(current(QStringLiteral("snapshots")), QVariant(QStringLiteral("current")));
    // After a successful migration the older file is removed, which is why the second run below
    // logs nothing.
    EXPECT_FALSE(QFile::exists(olderFile()));

    // A second start finds nothing more to do.
    log.clear();
    TSSettingsMigrator::migrate();
    EXPECT_THAT(migratorLines(), IsEmpty());
    EXPECT_FALSE(QFile::exists(olderFile()));
}

// The older store is read whole: a value Qt must not read is left out of it
// first, as from the current store.
TEST_F(TSSettingsMigratorTest, unreadableOlderValueIsLeftOutAndTheRestMigrated)
{
    const QByteArray older = olderWithAnUnreadableValue;
    ASSERT_NO_FATAL_FAILURE(writeOlderFile(older));

    // The older file holds one readable key and one value Qt must not read.
    TSSettingsMigrator::migrate();

    EXPECT_THAT(migratorLines(), ElementsAre("Migrating setting from \"Tesselle\": \"snapshots\""));
    // Only the readable key arrives in the current store.
    EXPECT_EQ(QSettings().allKeys(), QStringList{QStringLiteral("snapshots")});
    const QStringList copies =
        QFileInfo(olderFile())
            .absoluteDir()
            .entryList({QStringLiteral("Tesselle.conf.damaged-*")}, QDir::Files);
    // The older bytes are kept once, in a file named after the older store with a damaged- suffix,
    // next to it.
    ASSERT_EQ(copies.size(), 1);
    QFile copy(QFileInfo(olderFile()).absoluteDir().filePath(copies.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), older);
}

// Run by the test below, on a read-only file system of its own: the older
// store can be read only without the value, and nothing can move.
TEST_F(TSSettingsMigratorTest, DISABLED_OlderStoreWithAnUnreadableValueInAFolderThatCannotBeWritten)
{
    const QString mounted = tessel_test::smallFileSystem();
    ASSERT_FALSE(mounted.isEmpty());
    // Points the native user-scope path into the mounted file system, so both stores live there.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, mounted);
    const QByteArray older = olderWithAnUnreadableValue;
    ASSERT_NO_FATAL_FAILURE(writeOlderFile(older));
    // Made read-only only after the older file is written, so the migrator can neither move, copy
    // nor rewrite it.
    ASSERT_TRUE(tessel_test::remountSmallFileSystem(true));

    TSSettingsMigrator::migrate();

    // Nothing is migrated or logged, and the older file stays exactly as written.
    EXPECT_THAT(migratorLines(), IsEmpty());
    EXPECT_THAT(QSettings().allKeys(), IsEmpty());
    QFile kept(olderFile());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), older);
    // Made writable again so that the run can clean up.
    EXPECT_TRUE(tessel_test::remountSmallFileSystem(false));
}

TEST(TSSettingsMigratorOnAReadOnlyFileSystem, OlderStoreWithAnUnreadableValue)
{
    // Runs the disabled test above by its full name on the small file system; a non-empty skip
    // reason means that file system could not be used.
    const tessel_test::SmallFileSystemRun run = tessel_test::runOnSmallFileSystem(
        QStringLiteral("TSSettingsMigratorTest."
                       "DISABLED_OlderStoreWithAnUnreadableValueInAFolderThatCannotBeWritten"));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_TRUE(run.passed(1)) << run.output.toStdString();
}

TEST_F(TSSettingsMigratorTest, tourIsShownAgainAfterMigration)
{
    writeOlder(QStringLiteral("tutorialShown"), true);
    TSSettingsMigrator::migrate();
    EXPECT_FALSE(current(QStringLiteral("tutorialShown")).toBool());
    // Checks that the key was actually written as false, not merely missing.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("tutorialShown")));
}

TEST_F(TSSettingsMigratorTest, tourFlagAlreadyHeldIsLeftAlone)
{
    writeOlder(QStringLiteral("tutorialShown"), false);
    // The current store already holds the flag, so the older value is ignored and nothing is
    // logged.
    writeCurrent(QStringLiteral("tutorialShown"), true);
    TSSettingsMigrator::migrate();
    EXPECT_TRUE(current(QStringLiteral("tutorialShown")).toBool());
    EXPECT_THAT(migratorLines(), IsEmpty());
}

TEST_F(TSSettingsMigratorTest, withoutOlderSettingsNothingHappens)
{
    writeCurrent(QStringLiteral("snapshots"), QStringLiteral("current"));
    TSSettingsMigrator::migrate();
    EXPECT_THAT(migratorLines(), IsEmpty());
    EXPECT_EQ(QSettings().allKeys(), QStringList{QStringLiteral("snapshots")});
    // Without an older store no file is created for it, and the current keys are untouched.
    EXPECT_FALSE(QFile::exists(olderFile()));
}

TEST_F(TSSettingsMigratorTest, organisationWideSettingsAreNotTheOlderProducts)
{
    TemporarySettings::write(settings.organisationFile(), QStringLiteral("shared"), 1);
    TSSettingsMigrator::migrate();
    EXPECT_THAT(migratorLines(), IsEmpty());
    QSettings ownOnly;
    // Without this, contains() would find the organisation-wide key through the fallback.
    ownOnly.setFallbacksEnabled(false);
    EXPECT_FALSE(ownOnly.contains(QStringLiteral("shared")));
}

TEST_F(TSSettingsMigratorTest, OlderStoreIsKeptWhenTheCurrentOneCannotBeWritten)
{
    writeOlder(QStringLiteral("snapshots"), QStringLiteral("older set-ups"));
    writeOlder(QStringLiteral("tutorialShown"), true);
    // A folder where the current store's file would be: it can be neither
    // read nor written.
    ASSERT_TRUE(QDir().mkpath(settings.userFile()));

    TSSettingsMigrator::migrate();

    const auto messages = log.messages();
    const auto severities = log.severities();
    std::vector<std::string> errors;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        // Every module's errors are collected, not only the migrator's; exactly one is expected.
        if (severities[i] == Logging::Error)
            errors.push_back(messages[i]);
    }
    EXPECT_THAT(errors,
                ElementsAre("The settings could not be written to \"" +
                            settings.userFile().toStdString() +
                            "\"; the settings of \"Tesselle\" are kept in \"" +
                            olderFile().toStdString() + "\""));
    // Read directly from the file: the older store keeps its values, including tutorialShown,
    // which is not reset when nothing could be written.
    QSettings older(olderFile(), QSettings::IniFormat);
    EXPECT_EQ(older.value(QStringLiteral("snapshots")), QVariant(QStringLiteral("older set-ups")));
    EXPECT_EQ(older.value(QStringLiteral("tutorialShown")), QVariant(QStringLiteral("true")));
}

} // namespace
