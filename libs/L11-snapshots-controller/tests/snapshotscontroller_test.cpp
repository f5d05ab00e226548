/*
 * Tests SnapshotsController through the SnapshotsTest fixture: how it keeps its list under the
 * "snapshots" settings key; how it reads, converts or backs up what it finds there; how it behaves
 * when saving fails; and how it names, adds, removes, applies and restores snapshots. Most tests
 * store a record first, then make() builds the controller, which reads the record and may later
 * restore the current entry or the last settings under its Timings. The fixture's store(),
 * storedRecord() and storedValue() work on QSettings directly, so a test can compare what was
 * written with what the controller holds in memory. The copy buffer tests move one loudspeaker's
 * parametric EQ to another without touching the stored list.
 */
#include "oldformatwriter.h"
#include "snapshotstest.h"

#include <serialisation/structio.h>

#include <tessel_test/smallfilesystem.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

#include <gmock/gmock.h>

namespace snapshots_test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

QByteArray compactOf(const QJsonValue& value)
{
    return compact(value);
}

// Names are read as Latin-1, which covers the ASCII names used here.
SnapshotEntry entryOf(const char* name, const QJsonValue& data)
{
    return SnapshotEntry{QString::fromLatin1(name), data};
}

// --- the stored record ----------------------------------------------------

using SnapshotStoreTest = SnapshotsTest;

TEST_F(SnapshotStoreTest, DefaultRecordForm)
{
    // Pins the exact stored JSON: an outer content with its hash, each field inside its own
    // content/version pair, and an unset lastSettings saved as hasValue false.
    EXPECT_EQ(compactOf(StructIO::ssJsonSave(SnapshotsSettings(), true)),
              QByteArray("{\"content\":{\"content\":{\"currentIdx\":0,\"entries\":{\"content\":[],"
                         "\"version\":0},\"lastSettings\":{\"content\":{\"hasValue\":false},"
                         "\"version\":0}},\"version\":0},\"hash\":\"2638119858\"}"));
}

TEST_F(SnapshotStoreTest, FirstStart)
{
    make();
    EXPECT_TRUE(logged("SnapshotsController",
                       "Settings for SnapshotsController had not been found! (First start?)"));
    // With nothing stored, hasSnapshots() is false while one row shows the placeholder.
    EXPECT_FALSE(snapshots->hasSnapshots());
    EXPECT_EQ(snapshots->rowCount(), 1);
    EXPECT_EQ(snapshots->data(snapshots->index(0)).toString(),
              SnapshotsController::placeholderName);
    // Even the first start writes a record, with lastSettings taken from the system as it is, and
    // it makes no backup.
    const SnapshotsSettings stored = storedRecord();
    EXPECT_TRUE(stored.entries.isEmpty());
    EXPECT_EQ(stored.currentIdx, 0);
    ASSERT_TRUE(stored.lastSettings.has_value());
    EXPECT_EQ(*stored.lastSettings, controller->makeSnapshot());
    EXPECT_FALSE(QSettings().contains(QStringLiteral("snapshots-backup")));
}

TEST_F(SnapshotStoreTest, RecordSurvivesSaveAndRead)
{
    SnapshotsSettings record;
    QJsonObject object{{"a", 1}, {"b", QJsonArray{true, "x", QJsonValue()}}};
    // Repeated names and every JSON value kind, null included, must come back unchanged.
    record.entries = {entryOf("Twin", object),       entryOf("Twin", QJsonArray{1.5, "two", false}),
                      entryOf("Null", QJsonValue()), entryOf("Text", QStringLiteral("t")),
                      entryOf("Number", -7.25),      entryOf("Bool", true)};
    record.currentIdx = 1;
    record.lastSettings = QJsonValue(object);
    store(record);
    const QJsonValue written = storedValue().toJsonValue();

    // Long timers: nothing of the start-up restore writes meanwhile.
    SnapshotsController::Timings slow = shortTimings();
    slow.startupStoreDelay = 60s;
    make(slow);
    // save() writes back what was read, so the compact stored JSON must match exactly.
    snapshots->save();
    EXPECT_EQ(compactOf(storedValue().toJsonValue()), compactOf(written));
    snapshots.reset();

    // A second controller reads the saved record back.
    make(slow);
    ASSERT_EQ(snapshots->settings().entries.size(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(snapshots->settings().entries[i].name, record.entries[i].name);
        EXPECT_EQ(snapshots->settings().entries[i].data, record.entries[i].data) << i;
    }
    EXPECT_EQ(snapshots->currentIdx(), 1);
    EXPECT_EQ(snapshots->lastSettings(), QJsonValue(object));
}

TEST_F(SnapshotStoreTest, VersionsOtherThanZeroAreAccepted)
{
    SnapshotsSettings record;
    record.entries = {entryOf("One", QJsonValue(1))};
    // Takes the versioned layer under the outer envelope, sets its version to 3 and that of
    // entries to 9, then wraps it again with jsonProtect so the hash fits the changed content.
    QJsonObject versioned =
        StructIO::ssJsonSave(record, true).toObject().value("content").toObject();
    versioned.insert("version", 3);
    QJsonObject fields = versioned.value("content").toObject();
    QJsonObject entries = fields.value("entries").toObject();
    entries.insert("version", 9);
    fields.insert("entries", entries);
    versioned.insert("content", fields);
    QSettings().setValue(QStringLiteral("snapshots"),
                         QVariant::fromValue(StructIO::Internal::jsonProtect(versioned)));
    make();
    ASSERT_EQ(snapshots->settings().entries.size(), 1);
    EXPECT_EQ(snapshots->settings().entries[0].name, QStringLiteral("One"));
    // Such a record loads without a backup.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("snapshots-backup")));
}

TEST_F(SnapshotStoreTest, UnreadableValueIsBackedUp)
{
    SnapshotsSettings record;
    record.entries = {entryOf("Hours of work", QJsonValue(1))};
    QJsonObject renamed = StructIO::ssJsonSave(record, true).toObject();
    {
        QJsonDocument text(renamed);
        // Editing the text leaves the stored hash stale.
        QByteArray json = text.toJson().replace("Hours of work", "Hours of wark");
        renamed = QJsonDocument::fromJson(json).object();
    }
    // Drops currentIdx and protects again, so the hash fits and only the shape is wrong.
    QJsonObject withoutIndex = StructIO::ssJsonSave(record, true).toObject();
    {
        QJsonObject versioned = withoutIndex.value("content").toObject();
        QJsonObject fields = versioned.value("content").toObject();
        fields.remove("currentIdx");
        versioned.insert("content", fields);
        withoutIndex = StructIO::Internal::jsonProtect(versioned).toObject();
    }
    // As another version might write it: the hash matches, the shape not.
    const auto reshaped = [&record](const std::function<void(QJsonObject&)>& change) {
        QJsonObject versioned =
            StructIO::ssJsonSave(record, true).toObject().value("content").toObject();
        QJsonObject fields = versioned.value("content").toObject();
        change(fields);
        versioned.insert("content", fields);
        return QVariant::fromValue(StructIO::Internal::jsonProtect(versioned));
    };
    // The list moved one level down, then the list without its versioned wrapper, then a number as
    // a name, then no lastSettings field.
    const QVariant wrappedList = reshaped([](QJsonObject& fields) {
        QJsonObject entries = fields.value("entries").toObject();
        entries.insert("content", QJsonObject{{"list", entries.value("content")}});
        fields.insert("entries", entries);
    });
    const QVariant bareList = reshaped([](QJsonObject& fields) {
        fields.insert("entries", fields.value("entries").toObject().value("content"));
    });
    const QVariant numberedName = reshaped([](QJsonObject& fields) {
        QJsonObject entries = fields.value("entries").toObject();
        QJsonArray list = entries.value("content").toArray();
        QJsonObject entry = list.at(0).toObject();
        QJsonObject entryFields = entry.value("content").toObject();
        entryFields.insert("name", QJsonObject{{"content", 7}, {"version", 0}});
        entry.insert("content", entryFields);
        list.replace(0, entry);
        entries.insert("content", list);
        fields.insert("entries", entries);
    });
    const QVariant withoutLastSettings =
        reshaped([](QJsonObject& fields) { fields.remove("lastSettings"); });
    struct Case
    {
        const char* what;
        QVariant value;
        const char* error;
    };
    // Only substrings are checked, and "couldn't be loaded!" is part of the integrity message too,
    // so the cases using it accept either message.
    const char* const integrity = "couldn't be loaded! (Integrity check failed!)";
    const Case cases[] = {
        {"a name changed without its hash", QVariant::fromValue(QJsonValue(renamed)), integrity},
        {"the list wrapped in an object", wrappedList, integrity},
        {"the list without its envelope", bareList, integrity},
        {"a name that is a number", numberedName, integrity},
        {"no last settings", withoutLastSettings, integrity},
        {"no index", QVariant::fromValue(QJsonValue(withoutIndex)), "couldn't be loaded!"},
        {"an array", QVariant::fromValue(QJsonValue(QJsonArray{1, 2})), "couldn't be loaded!"},
        {"a text", QVariant(QStringLiteral("snapshots")),
         "(Is not QJsonValue. Corrupted data?), data type: \"QString\""},
        {"a number", QVariant(12), "data type: \"int\""},
    };
    for (const Case& c : cases) {
        // Each case starts from empty settings and an empty log.
        QSettings().clear();
        log.clear();
        QSettings().setValue(QStringLiteral("snapshots"), c.value);
        make();
        // The unreadable value is kept unchanged under the backup key, and the controller starts
        // with only the placeholder row and exactly one error line.
        EXPECT_EQ(storedValue("snapshots-backup"), c.value) << c.what;
        EXPECT_TRUE(snapshots->settings().entries.size() == 1 && !snapshots->hasSnapshots())
            << c.what;
        const auto errors = linesOf("SnapshotsController", Logging::Error);
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.what << ": " << errors[0];
        snapshots.reset();
    }
}

TEST_F(SnapshotStoreTest, ReadIndexIsBroughtIntoRange)
{
    struct Case
    {
        int stored;
        int expected;
    };
    // With three entries, -1 and anything from 3 up become 0, while 0 and 2 are kept.
    for (const Case& c : {Case{-1, 0}, Case{0, 0}, Case{2, 2}, Case{3, 0}, Case{99, 0}}) {
        SnapshotsSettings record;
        record.entries = {entryOf("A", QJsonValue()), entryOf("B", QJsonValue()),
                          entryOf("C", QJsonValue())};
        record.currentIdx = c.stored;
        store(record);
        make();
        EXPECT_EQ(snapshots->currentIdx(), c.expected) << c.stored;
        snapshots.reset();
    }
}

TEST_F(SnapshotStoreTest, OlderFormIsConvertedOnce)
{
    using namespace oldformat;
    // An older binary list: one entry with a version 1 system record, one with empty data, and
    // current index 1.
    const QByteArray old = oldformat::snapshots(
        {{QStringLiteral("Old A"), systemSnapshot(systemSettings(1, 2, 0), QByteArray(), {})},
         {QStringLiteral("Old B"), QByteArray()}},
        1);
    QSettings().setValue(QStringLiteral("snapshots"), old);
    make();
    EXPECT_TRUE(logged("SnapshotsController", "Load old style of snapshots"));
    // The original bytes stay under the backup key, while the main key now holds the JSON record.
    EXPECT_EQ(storedValue("snapshots-backup").toByteArray(), old);
    const SnapshotsSettings stored = storedRecord();
    ASSERT_EQ(stored.entries.size(), 2);
    EXPECT_EQ(stored.entries[0].name, QStringLiteral("Old A"));
    EXPECT_EQ(stored.entries[1].name, QStringLiteral("Old B"));
    EXPECT_EQ(stored.currentIdx, 1);
    snapshots.reset();

    log.clear();
    // The second start finds JSON and converts nothing.
    make();
    EXPECT_FALSE(logged("SnapshotsController", "Load old style of snapshots"));
    EXPECT_EQ(snapshots->settings().entries.size(), 2);
}

TEST_F(SnapshotStoreTest, EmptyOlderFormIsStoredAsJson)
{
    // The 26 bytes of an empty older list, as in the converter tests.
    QSettings().setValue(QStringLiteral("snapshots"),
                         QByteArray::fromHex("0e000000000000001a224d48") + QByteArray(14, '\0'));
    make();
    // After conversion the key holds a JSON value, not the bytes.
    EXPECT_EQ(storedValue().userType(), QMetaType::QJsonValue);
    EXPECT_TRUE(storedRecord().entries.isEmpty());
    EXPECT_FALSE(snapshots->hasSnapshots());
}

TEST_F(SnapshotStoreTest, FailedSavesAreReportedAndTheSetUpsKept)
{
    make();
    QSignalSpy failures(snapshots.get(), &SnapshotsController::saveFailed);
    // From here on the settings' folder is a file: nothing can be written.
    QTemporaryDir folder;
    const QString blocked = folder.filePath(QStringLiteral("file"));
    // A file where a folder is needed stops QSettings from creating the settings folder under it.
    QFile(blocked).open(QIODevice::WriteOnly);
    // Read from XDG_CONFIG_HOME and set back by the guard when the test ends.
    const QString folderBefore = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocked);
    const auto restore = qScopeGuard([&folderBefore] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folderBefore);
    });
    // The first error line must name the settings file under the blocked path exactly.
    const std::string error = "The snapshots could not be written to \"" +
        (blocked + QStringLiteral("/Velt/Tessel.conf")).toStdString() + "\"";

    struct Step
    {
        const char* what;
        std::function<void(SnapshotsController&)> run;
        QStringList names;
    };
    // The steps run in order on one controller: A and B are added, B is saved again, renamed to C
    // as the current entry, then C is removed.
    const Step steps[] = {
        {"save as", [](SnapshotsController& c) { c.makeSnapshot(QStringLiteral("A")); }, {"A"}},
        {"save as",
         [](SnapshotsController& c) { c.makeSnapshot(QStringLiteral("B")); },
         {"A", "B"}},
        {"save", [](SnapshotsController& c) { c.updateSnapshot(); }, {"A", "B"}},
        {"rename",
         [](SnapshotsController& c) { c.renameSnapshot(QStringLiteral("C")); },
         {"A", "C"}},
        {"delete", [](SnapshotsController& c) { c.remove(); }, {"A"}},
    };
    for (const Step& step : steps) {
        failures.clear();
        log.clear();
        step.run(*snapshots);
        // Each step emits saveFailed and logs the error, yet the list in memory still changes as
        // if the write had worked.
        EXPECT_GE(failures.size(), 1) << step.what;
        const auto errors = linesOf("SnapshotsController", Logging::Error);
        ASSERT_FALSE(errors.empty()) << step.what;
        EXPECT_EQ(errors[0], error) << step.what;
        QStringList names;
        for (const SnapshotEntry& entry : snapshots->settings().entries)
            names << entry.name;
        EXPECT_EQ(names, step.names) << step.what;
    }
}

// The settings' folder on a file system of 64 KiB of the test's own, first
// read-only, then full. Run by the test below in a user and mount namespace.
TEST_F(SnapshotStoreTest, DISABLED_OnAReadOnlyAndAFullFileSystem)
{
    // Empty when no small file system could be mounted.
    const QString mounted = tessel_test::smallFileSystem();
    ASSERT_FALSE(mounted.isEmpty());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, mounted);
    const QString file = mounted + QStringLiteral("/Velt/Tessel.conf");
    // Reads the settings file as it is on disk, or gives empty bytes if it can't be opened.
    const auto contents = [&file] {
        QFile stored(file);
        return stored.open(QIODevice::ReadOnly) ? stored.readAll() : QByteArray();
    };
    const auto names = [this] {
        QStringList list;
        for (const SnapshotEntry& entry : snapshots->settings().entries)
            list << entry.name;
        return list;
    };
    make();
    // One successful save first, so the file has contents to keep.
    snapshots->makeSnapshot(QStringLiteral("Kept"));
    const QByteArray kept = contents();
    ASSERT_TRUE(kept.contains("Kept"));
    QSignalSpy failures(snapshots.get(), &SnapshotsController::saveFailed);

    ASSERT_TRUE(tessel_test::remountSmallFileSystem(true));
    // On the read-only mount the new snapshot stays in memory and the file keeps its earlier
    // bytes.
    snapshots->makeSnapshot(QStringLiteral("Read-only"));
    EXPECT_GE(failures.size(), 1);
    EXPECT_EQ(names(), (QStringList{"Kept", "Read-only"}));
    EXPECT_EQ(contents(), kept);

    ASSERT_TRUE(tessel_test::remountSmallFileSystem(false));
    {
        QFile filler(mounted + QStringLiteral("/filler"));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(512, 'f');
        // Writes 512-byte blocks until a write comes up short, leaving the file system full.
        while (filler.write(block) == block.size()) {
        }
    }
    failures.clear();
    snapshots->makeSnapshot(QStringLiteral("Full"));
    EXPECT_GE(failures.size(), 1);
    EXPECT_EQ(names(), (QStringList{"Kept", "Read-only", "Full"}));
    // Neither missing nor cut.
    EXPECT_EQ(contents(), kept);
}

TEST_F(SnapshotStoreTest, ReadOnlyOrFullFileSystemKeepsTheStoredSetUps)
{
    // Runs the disabled test above in a run set up for the small file system; if that run can't be
    // set up, this test is skipped with the reason given.
    const tessel_test::SmallFileSystemRun run = tessel_test::runOnSmallFileSystem(
        QStringLiteral("*DISABLED_OnAReadOnlyAndAFullFileSystem"));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_TRUE(run.passed(1)) << run.output.toStdString();
}

// --- the controller ---------------------------------------------------------

TEST_F(SnapshotsTest, NamingRule)
{
    make();
    const QString stamp = nowText();
    // nowText() gives one stamp every time, so each name built from it can be checked exactly.
    EXPECT_EQ(stamp, QStringLiteral("2026-01-02T03:04:05.678"));
    EXPECT_EQ(snapshots->generateNewName(), QStringLiteral("New Snapshot (") + stamp + ")");

    struct Case
    {
        QString requested;
        QString expected;
    };
    // Each makes a snapshot in turn; the placeholder is shown only at first.
    const Case cases[] = {
        {SnapshotsController::placeholderName,
         SnapshotsController::placeholderName + " (" + stamp + ")"},
        {QString(), stamp},
        {QStringLiteral("Mix"), QStringLiteral("Mix")},
        {QStringLiteral("Mix"), QStringLiteral("Mix (") + stamp + ")"},
        {QStringLiteral("%2 and %1"), QStringLiteral("%2 and %1")},
        {QStringLiteral("%2 and %1"), QStringLiteral("%2 and %1 (") + stamp + ")"},
    };
    // The placeholder name and a taken name get " (stamp)" appended, an empty name becomes the
    // stamp alone, and "%2 and %1" stays literal, so no argument markers are filled in.
    for (const Case& c : cases) {
        snapshots->makeSnapshot(c.requested);
        EXPECT_EQ(snapshots->getCurrentName(), c.expected) << c.requested.toStdString();
    }
    // Renaming to a name in use, even the entry's own, appends the stamp again; a free name is
    // taken as is and written to the store.
    snapshots->renameSnapshot(QStringLiteral("Mix"));
    EXPECT_EQ(snapshots->getCurrentName(), QStringLiteral("Mix (") + stamp + ")");
    snapshots->renameSnapshot(snapshots->getCurrentName());
    EXPECT_EQ(snapshots->getCurrentName(), QStringLiteral("Mix (") + stamp + ") (" + stamp + ")");
    snapshots->renameSnapshot(QStringLiteral("Fresh"));
    EXPECT_EQ(snapshots->getCurrentName(), QStringLiteral("Fresh"));
    EXPECT_EQ(storedRecord().entries.last().name, QStringLiteral("Fresh"));
}

TEST_F(SnapshotsTest, FirstSnapshotReplacesThePlaceholder)
{
    make();
    makeServices();
    std::vector<std::string> order;
    QObject::connect(snapshots.get(), &SnapshotsController::hasSnapshotsChanged, [&](bool value) {
        order.push_back(value ? "hasSnapshots(true)" : "hasSnapshots(false)");
    });
    QObject::connect(snapshots.get(), &SnapshotsController::currentNameChanged,
                     [&] { order.push_back("currentName"); });
    QObject::connect(snapshots.get(), &QAbstractItemModel::modelReset,
                     [&] { order.push_back("reset"); });
    QObject::connect(snapshots.get(), &QAbstractItemModel::rowsInserted,
                     [&] { order.push_back("insert"); });
    QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
    QSignalSpy stored(services.get(), &BiquadDeviceServices::biquadsStored);
    log.clear();

    snapshots->makeSnapshot(QStringLiteral("First"));
    // The flag and the name first (in the order of their connections), then a
    // reset, no insertion; the last name change ends the operation.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_THAT(std::vector<std::string>(order.begin(), order.begin() + 2),
                UnorderedElementsAre("hasSnapshots(true)", "currentName"));
    EXPECT_EQ(order[2], "reset");
    EXPECT_EQ(order[3], "currentName");
    // Still one row, now the new entry in place of the placeholder.
    EXPECT_EQ(snapshots->rowCount(), 1);
    EXPECT_EQ(snapshots->data(snapshots->index(0)).toString(), QStringLiteral("First"));
    EXPECT_EQ(snapshots->currentIdx(), 0);
    EXPECT_EQ(snapshots->lastSettings(), controller->makeSnapshot());
    EXPECT_EQ(recordsOf("save"), 2);
    EXPECT_EQ(storedRecord().entries.size(), 1);
    // The new snapshot is also applied, storing the filter bank once.
    EXPECT_TRUE(waitFor([&] { return applied.count() == 1; }));
    EXPECT_EQ(stored.count(), 1);

    // With entries present, a new one is inserted as a row and made current.
    snapshots->makeSnapshot(QStringLiteral("Second"));
    EXPECT_EQ(order.back(), "currentName");
    EXPECT_NE(std::find(order.begin(), order.end(), "insert"), order.end());
    EXPECT_EQ(snapshots->currentIdx(), 1);
}

TEST_F(SnapshotsTest, Remove)
{
    struct Case
    {
        const char* what;
        int entries;
        int current;
        int expectedIdx;
        QStringList expectedNames;
        bool indexChanges;
    };
    const Case cases[] = {
        {"first of three", 3, 0, 0, {"B", "C"}, false},
        {"middle of three", 3, 1, 0, {"A", "C"}, true},
        {"last of three", 3, 2, 1, {"A", "B"}, true},
    };
    // Entries A, B and C hold modes 2, 3 and 4; removing the first keeps index 0 and sends no
    // index signal, while removing the middle or last moves to the entry before it.
    for (const Case& c : cases) {
        QSettings().clear();
        SnapshotsSettings record;
        const char* names[] = {"A", "B", "C"};
        for (int i = 0; i < c.entries; ++i)
            record.entries.append(
                entryOf(names[i], snapshotInMode(ModeController::DeviceMode(i + 2))));
        record.currentIdx = c.current;
        store(record);
        make();
        QSignalSpy index(snapshots.get(), &SnapshotsController::currentIdxChanged);
        QSignalSpy name(snapshots.get(), &SnapshotsController::currentNameChanged);
        QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
        snapshots->remove();
        EXPECT_EQ(snapshots->currentIdx(), c.expectedIdx) << c.what;
        EXPECT_EQ(index.count(), c.indexChanges ? 1 : 0) << c.what;
        EXPECT_GE(name.count(), 1) << c.what;
        QStringList names2;
        for (const SnapshotEntry& entry : storedRecord().entries)
            names2.append(entry.name);
        EXPECT_EQ(names2, c.expectedNames) << c.what;
        // The snapshot now current is applied.
        const QString expectedName = c.expectedNames.at(c.expectedIdx);
        // Maps the name now current back to the mode its entry was made in.
        const auto expectedMode = AudioSystemSettings::DeviceMode(expectedName == "A"       ? 2
                                                                      : expectedName == "B" ? 3
                                                                                            : 4);
        EXPECT_TRUE(waitFor([&] { return applied.count() == 1; })) << c.what;
        EXPECT_EQ(settings->mode(), expectedMode) << c.what;
        snapshots.reset();
    }
}

TEST_F(SnapshotsTest, RemoveTheOnlySnapshot)
{
    SnapshotsSettings record;
    record.entries = {entryOf("Only", snapshotInMode(ModeController::Advance))};
    record.lastSettings = QJsonValue(QStringLiteral("last"));
    store(record);
    make();
    ASSERT_TRUE(snapshots->hasSnapshots());
    QSignalSpy has(snapshots.get(), &SnapshotsController::hasSnapshotsChanged);
    QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
    // The list falls back to the placeholder, the flag signal fires once, lastSettings is
    // untouched and nothing is applied.
    snapshots->remove();
    EXPECT_FALSE(snapshots->hasSnapshots());
    EXPECT_EQ(has.count(), 1);
    EXPECT_EQ(snapshots->rowCount(), 1);
    EXPECT_EQ(snapshots->getCurrentName(), SnapshotsController::placeholderName);
    EXPECT_TRUE(storedRecord().entries.isEmpty());
    EXPECT_EQ(snapshots->lastSettings(), QJsonValue(QStringLiteral("last")));
    // A short wait so that a late apply would be counted.
    QTest::qWait(50);
    EXPECT_EQ(applied.count(), 0);
}

TEST_F(SnapshotsTest, SetCurrentIdxAppliesThenStoresLastSettings)
{
    SnapshotsSettings record;
    record.entries = {entryOf("A", snapshotInMode(ModeController::Backplate)),
                      entryOf("B", snapshotInMode(ModeController::Advance))};
    record.lastSettings = QJsonValue(QStringLiteral("before"));
    store(record);
    SnapshotsController::Timings timings = shortTimings();
    // Long enough to see lastSettings still old after the apply has changed the mode.
    timings.lastSettingsDelay = 300ms;
    make(timings);
    // Waits for the start-up restore to replace the stored value, then puts "before" back so the
    // change caused by setCurrentIdx can be seen.
    ASSERT_TRUE(waitFor([&] { return snapshots->lastSettings() != QJsonValue("before"); }));
    snapshots->storeLastSettings(QJsonValue(QStringLiteral("before")));

    QSignalSpy index(snapshots.get(), &SnapshotsController::currentIdxChanged);
    snapshots->setCurrentIdx(1);
    EXPECT_EQ(index.count(), 1);
    // The index is stored at once; lastSettings follows only after the apply and the delay.
    EXPECT_EQ(storedRecord().currentIdx, 1);
    EXPECT_EQ(snapshots->lastSettings(), QJsonValue(QStringLiteral("before")));
    // Entry B, made in Advance mode, shows as Extended.
    ASSERT_TRUE(waitFor([&] { return settings->mode() == AudioSystemSettings::Extended; }));
    EXPECT_EQ(snapshots->lastSettings(), QJsonValue(QStringLiteral("before")));
    ASSERT_TRUE(waitFor([&] { return snapshots->lastSettings() == record.entries[1].data; }));
    EXPECT_EQ(*storedRecord().lastSettings, record.entries[1].data);

    // The index already current: saved and applied again, no change signal.
    snapshots->setCurrentIdx(1);
    EXPECT_EQ(index.count(), 1);
}

TEST_F(SnapshotsTest, IndexOutsideTheListIsRefused)
{
    SnapshotsSettings record;
    record.entries = {entryOf("A", QJsonValue(1)), entryOf("B", QJsonValue(2))};
    store(record);
    SnapshotsController::Timings slow = shortTimings();
    slow.startupStoreDelay = 60s;
    make(slow);
    const QVariant before = storedValue();
    QSignalSpy index(snapshots.get(), &SnapshotsController::currentIdxChanged);
    QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
    // With two entries, -1, 2 and 100 are all out of range; each of the three calls logs one
    // warning and does nothing else.
    for (int i : {-1, 2, 100}) {
        log.clear();
        snapshots->setCurrentIdx(i, true);
        snapshots->setCurrentIdx(i, false);
        // restore() hands back a future that is already cancelled.
        EXPECT_TRUE(snapshots->restore(i).isCanceled());
        EXPECT_EQ(linesOf("SnapshotsController", Logging::Warn).size(), 3u) << i;
    }
    // Nothing was stored, signalled or applied.
    EXPECT_EQ(storedValue(), before);
    EXPECT_EQ(index.count(), 0);
    QTest::qWait(30);
    EXPECT_EQ(applied.count(), 0);
}

TEST_F(SnapshotsTest, ApplyChain)
{
    SnapshotsSettings record;
    record.entries = {entryOf("A", QJsonValue())};
    store(record);
    struct Case
    {
        const char* what;
        std::chrono::milliseconds syncWait;
        int extraSyncs;
    };
    const Case cases[] = {
        {"sync first", 60s, 0},
        {"timer first", 100ms, 0},
        {"two syncs", 60s, 2},
    };
    // Either the syncs come within a long sync wait, or a short wait ends with no syncs, or extra
    // syncs arrive.
    for (const Case& c : cases) {
        SnapshotsController::Timings timings = shortTimings();
        timings.syncWait = c.syncWait;
        make(timings);
        makeServices();
        QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
        QSignalSpy stored(services.get(), &BiquadDeviceServices::biquadsStored);
        const auto future = snapshots->apply(snapshotInMode(ModeController::SoundId));
        ASSERT_TRUE(waitForFinished(future)) << c.what;
        // A wait under 1 s marks the case where the timer has to finish the apply.
        const bool timerFirst = c.syncWait < 1s;
        // Without the system's syncs only the timer can end the wait.
        controller->blockSignals(timerFirst);
        for (int i = 0; i < c.extraSyncs; ++i)
            emit controller->syncDevicesFinished();
        ASSERT_TRUE(waitFor([&] { return applied.count() == 1; })) << c.what;
        controller->blockSignals(false);
        EXPECT_EQ(settings->mode(), AudioSystemSettings::SoundID) << c.what;
        // Neither a later sync nor the timer runs the last step again.
        if (!timerFirst)
            emit controller->syncDevicesFinished();
        QTest::qWait(150);
        // Exactly one snapshotApplied and one filter-bank store, whichever event ended the wait.
        EXPECT_EQ(applied.count(), 1) << c.what;
        EXPECT_EQ(stored.count(), 1) << c.what;
        services.reset();
        snapshots.reset();
        // Puts the mode back so the next case changes it again.
        settings->setMode(AudioSystemSettings::Simple);
    }
}

TEST_F(SnapshotsTest, ApplyWithoutServicesStillEndsInSnapshotApplied)
{
    make();
    QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
    // No services were made, yet the chain still ends with the signal.
    snapshots->apply(controller->makeSnapshot());
    EXPECT_TRUE(waitFor([&] { return applied.count() == 1; }));
}

TEST_F(SnapshotsTest, ApplyLastSettingsWithoutAny)
{
    SnapshotsSettings record;
    record.entries = {entryOf("A", QJsonValue())};
    store(record);
    SnapshotsController::Timings slow = shortTimings();
    slow.startupStoreDelay = 60s;
    make(slow);
    ASSERT_EQ(snapshots->lastSettings(), QJsonValue(QJsonValue::Null));
    QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
    // With null last settings the signal comes at once, before any event loop runs.
    snapshots->applyLastSettings();
    EXPECT_EQ(applied.count(), 1);
}

TEST_F(SnapshotsTest, StartUpRestoresTheCurrentSnapshot)
{
    // Joined before make(), so the wait for the snapshot's devices can report them all ready.
    const DeviceControllerPtr speaker = join("00000000000000010000000000000001");
    SnapshotsSettings record;
    record.entries = {entryOf("A", snapshotInMode(ModeController::Backplate)),
                      entryOf("B", snapshotInMode(ModeController::Off)),
                      entryOf("C", snapshotInMode(ModeController::Advance))};
    // Index 2 picks C, made in Advance, which shows as Extended.
    record.currentIdx = 2;
    record.lastSettings = QJsonValue(QStringLiteral("old"));
    store(record);
    make();
    QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
    EXPECT_TRUE(logged("WatchDevicesInSnapshot", "ALL DEVICES READY"));
    ASSERT_TRUE(waitFor([&] { return settings->mode() == AudioSystemSettings::Extended; }));
    ASSERT_TRUE(waitFor([&] { return snapshots->lastSettings() != QJsonValue("old"); }));
    // lastSettings then takes the system's state after the restore, both in memory and in the
    // store.
    EXPECT_EQ(snapshots->lastSettings(), controller->makeSnapshot());
    EXPECT_EQ(*storedRecord().lastSettings, controller->makeSnapshot());
    // A restore: no filter-bank store, no snapshotApplied().
    EXPECT_EQ(applied.count(), 0);
}

TEST_F(SnapshotsTest, StartUpAppliesTheLastSettingsWhenNoSnapshotIsStored)
{
    SnapshotsSettings record;
    // No entries, only last settings.
    record.lastSettings = snapshotInMode(ModeController::Advance);
    store(record);
    bool applied = false;
    make();
    QObject::connect(snapshots.get(), &SnapshotsController::snapshotApplied,
                     [&] { applied = true; });
    EXPECT_FALSE(snapshots->hasSnapshots());
    EXPECT_EQ(snapshots->getCurrentName(), SnapshotsController::placeholderName);
    // This start-up path applies the last settings in full and so emits snapshotApplied, unlike a
    // restore.
    ASSERT_TRUE(waitFor([&] { return applied; }));
    EXPECT_EQ(settings->mode(), AudioSystemSettings::Extended);
    // The stored last settings are then rewritten from the system's state.
    ASSERT_TRUE(
        waitFor([&] { return *storedRecord().lastSettings == controller->makeSnapshot(); }));
    EXPECT_TRUE(storedRecord().entries.isEmpty());
}

TEST_F(SnapshotsTest, StartUpWaitsForTheLoudspeakersOfTheSnapshot)
{
    const char* uid = "00000000000000020000000000000002";
    SnapshotsSettings record;
    {
        AudioSystemController::SnapshotData data;
        AudioSystemController::SnapshotData::fromJson(data, snapshotInMode(ModeController::Off));
        // An empty configuration for a uid that has not joined makes the restore wait for it.
        data.deviceConfigs.insert(QString::fromLatin1(uid), QJsonObject());
        record.entries = {entryOf("Waits", AudioSystemController::SnapshotData::toJson(data))};
    }
    store(record);
    make();
    QTest::qWait(50);
    // After 50 ms the mode is still not Off, because the restore is waiting.
    EXPECT_NE(settings->mode(), AudioSystemSettings::Off);
    // Adding the loudspeaker lets the restore finish without the timeout.
    system.add(uid, false);
    ASSERT_TRUE(waitFor([&] { return settings->mode() == AudioSystemSettings::Off; }));
    EXPECT_TRUE(logged("WatchDevicesInSnapshot", "ALL DEVICES READY"));
    EXPECT_FALSE(logged("WatchDevicesInSnapshot", "TIMEOUT"));
}

TEST_F(SnapshotsTest, QmlSingletonIsTheControllerItself)
{
    SnapshotsSettings record;
    record.entries = {entryOf("A", QJsonValue()), entryOf("B", QJsonValue())};
    record.currentIdx = 1;
    store(record);
    make();
    // Registers the controller for QML under the CppTypes module.
    SnapshotsController::registerTypes("CppTypes");
    const QPointer<SnapshotsController> alive(snapshots.get());
    {
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport CppTypes 1.0\n"
                          "QtObject { property QtObject self: SnapshotsController\n"
                          "           property int current: SnapshotsController.currentIdx }",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        ASSERT_TRUE(object) << component.errorString().toStdString();
        EXPECT_EQ(object->property("self").value<QObject*>(), snapshots.get());
        EXPECT_EQ(object->property("current").toInt(), 1);
        // C++ ownership keeps the QML engine from deleting the controller when the engine is
        // destroyed.
        EXPECT_EQ(QQmlEngine::objectOwnership(snapshots.get()), QQmlEngine::CppOwnership);
    }
    // The engine is gone; the controller stays with its owner.
    ASSERT_FALSE(alive.isNull());
    EXPECT_EQ(snapshots->rowCount(), 2);
}

// --- the copy buffer --------------------------------------------------------

TEST_F(SnapshotsTest, CopyBuffer)
{
    const DeviceControllerPtr a = join("000000000000000a000000000000000a");
    const DeviceControllerPtr b = join("000000000000000b000000000000000b");
    const DeviceControllerPtr c = join("000000000000000c000000000000000c");
    // a and b get different band gains, so their EQ snapshots differ.
    ASSERT_TRUE(waitForFinished(controller->applyPEQSnapshot(bandsWithGain(3.0f, 2.0f), a)));
    ASSERT_TRUE(waitForFinished(controller->applyPEQSnapshot(bandsWithGain(-4.0f, 2.0f), b)));
    make();
    // Waits until start-up has stored the last settings, so no delayed write changes the values
    // compared later.
    ASSERT_TRUE(waitFor([&] { return storedRecord().lastSettings == controller->makeSnapshot(); }));
    const QVariant stored = storedValue();
    const QJsonValue last = snapshots->lastSettings();
    QSignalSpy flag(snapshots.get(), &SnapshotsController::hasCopyBufferChanged);
    QSignalSpy applied(snapshots.get(), &SnapshotsController::snapshotApplied);
    EXPECT_FALSE(snapshots->hasCopyBuffer());

    // Two copies raise the flag only once, and the buffer keeps the later copy, b.
    snapshots->copyPEQ(a);
    snapshots->copyPEQ(b);
    EXPECT_TRUE(snapshots->hasCopyBuffer());
    ASSERT_EQ(flag.count(), 1);
    EXPECT_EQ(flag.at(0).at(0).toBool(), true);

    // Pasting copies b's EQ to c without applying a snapshot, writing the store or changing
    // lastSettings.
    snapshots->pastePEQ(c);
    ASSERT_TRUE(
        waitFor([&] { return controller->makePEQSnapshot(c) == controller->makePEQSnapshot(b); }));
    EXPECT_NE(controller->makePEQSnapshot(c), controller->makePEQSnapshot(a));
    QTest::qWait(30);
    EXPECT_EQ(applied.count(), 0);
    EXPECT_EQ(storedValue(), stored);
    EXPECT_EQ(snapshots->lastSettings(), last);
}

TEST_F(SnapshotsTest, CopyBufferForAGoneLoudspeakerOrAnEmptyBuffer)
{
    const DeviceControllerPtr a = join("000000000000000a000000000000000a");
    make();
    const QJsonValue before = controller->makePEQSnapshot(a);
    // Nothing copied yet: the paste does nothing.
    snapshots->pastePEQ(a);
    QTest::qWait(30);
    EXPECT_EQ(controller->makePEQSnapshot(a), before);

    // A weak pointer whose loudspeaker is destroyed at the end of the block.
    DeviceControllerWPtr gone;
    {
        FakeLoudspeaker temporary("000000000000000f000000000000000f");
        gone = temporary.build(false);
    }
    log.clear();
    // Each call on the gone loudspeaker logs one warning and leaves the buffer empty.
    snapshots->copyPEQ(gone);
    snapshots->pastePEQ(gone);
    EXPECT_FALSE(snapshots->hasCopyBuffer());
    EXPECT_EQ(linesOf("SnapshotsController", Logging::Warn).size(), 2u);
}

} // namespace
} // namespace snapshots_test
