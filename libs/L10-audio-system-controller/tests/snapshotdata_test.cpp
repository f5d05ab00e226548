/*
 * Tests for the snapshot JSON format and for how AudioSystemController captures and restores a
 * whole set-up or one equaliser. SnapshotData tests check toJson/fromJson directly.
 * SystemControllerTest tests run against the emulated system. RowsTest tests drive
 * FakeLoudspeakers placed by hand in a DeviceRows list, where a reply can be refused, held pending
 * or dropped. Controller work is asynchronous, so each check comes after processEvents, waitFor or
 * waitForFinished.
 */
#include "systemcontrollertest.h"

#include <L05-device-controller/advancemodesubcontroller.h>
#include <L01-base-types/uidtype.h>

#include <QJsonArray>

#include <gmock/gmock.h>

namespace {

using namespace systemcontroller_test;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

using SnapshotData = AudioSystemController::SnapshotData;
using ErrorStatus = AudioSystemController::ApplySnapshotErrorStatus;

// QJsonDocument::fromJson gives a null document for text that is not valid JSON, and object() then
// gives an empty object.
QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// QJsonObject keeps its keys sorted, so ElementsAre on this list checks alphabetical order. A
// non-object gives an empty list.
QStringList keysOf(const QJsonValue& value)
{
    return value.toObject().keys();
}

// Keeps the array's order. A missing or non-array DeviceConfigs gives an empty list, and an entry
// without a string uid contributes an empty string.
QStringList deviceUids(const QJsonValue& snapshot)
{
    QStringList uids;
    for (const QJsonValue& entry :
         snapshot.toObject().value(QStringLiteral("DeviceConfigs")).toArray())
        uids.append(entry.toObject().value(QStringLiteral("DeviceUid")).toString());
    return uids;
}

// A device record that its loudspeaker cannot read.
const QJsonObject unreadableRecord{{QStringLiteral("CrossFunction"), 7}};

// toJson writes devices sorted by uid rather than in insertion order. b02 is inserted first here,
// yet a01 leads the expected text.
TEST(SnapshotDataTest, WritesTheFourKeysWithDevicesInUidOrder)
{
    SnapshotData data;
    data.systemConfig = QJsonObject{{QStringLiteral("s"), 1}};
    data.plugInsList = QJsonArray{2};
    data.soundIdConfig = QStringLiteral("three");
    data.deviceConfigs.insert(QStringLiteral("00000000000000000000000000000b02"), 2);
    data.deviceConfigs.insert(QStringLiteral("00000000000000000000000000000a01"), 1);

    EXPECT_EQ(compact(SnapshotData::toJson(data)),
              QByteArray(R"({"DeviceConfigs":[)"
                         R"({"DeviceSnapshot":1,"DeviceUid":"00000000000000000000000000000a01"},)"
                         R"({"DeviceSnapshot":2,"DeviceUid":"00000000000000000000000000000b02"}],)"
                         R"("PlugInsList":[2],"SoundIdConfig":"three","SysteConfig":{"s":1}})"));

    // A round trip through toJson and fromJson gives back every one of the four parts unchanged.
    SnapshotData read;
    SnapshotData::fromJson(read, SnapshotData::toJson(data));
    EXPECT_EQ(read.systemConfig, data.systemConfig);
    EXPECT_EQ(read.plugInsList, data.plugInsList);
    EXPECT_EQ(read.soundIdConfig, data.soundIdConfig);
    EXPECT_EQ(read.deviceConfigs, data.deviceConfigs);
}

// fromJson accepts any JSON value. The device map is always replaced, and systemConfig is defined
// only when its key is present.
TEST(SnapshotDataTest, ReadsAnyShape)
{
    struct Case
    {
        QJsonValue json;
        QMap<QString, QJsonValue> devices;
        // Whether SysteConfig is expected to be read as defined.
        bool systemConfig;
    };
    const Case cases[] = {
        {QJsonValue(42), {}, false},
        {QJsonArray{1, 2}, {}, false},
        {parse(R"({"SysteConfig": {}})"), {}, true},
        {parse(R"({"DeviceConfigs": {"DeviceUid": "a"}})"), {}, false},
        // Elements of other types and members of other types.
        {parse(R"({"DeviceConfigs": [3, {"DeviceUid": 5, "DeviceSnapshot": 6}, []]})"),
         {{QString(), QJsonValue(QJsonValue::Undefined)}},
         false},
        {parse(R"({"DeviceConfigs": [{"DeviceUid": "a", "DeviceSnapshot": 6}, 3]})"),
         {{QString(), QJsonValue(QJsonValue::Undefined)}, {QStringLiteral("a"), 6}},
         false},
        // The later of two entries for one uid wins.
        {parse(R"({"DeviceConfigs": [{"DeviceUid": "a", "DeviceSnapshot": 1},
                                     {"DeviceUid": "b", "DeviceSnapshot": 2},
                                     {"DeviceUid": "a", "DeviceSnapshot": 3}]})"),
         {{QStringLiteral("a"), 3}, {QStringLiteral("b"), 2}},
         false},
    };
    for (const Case& test : cases) {
        SnapshotData data;
        // A stale entry that is gone after every case shows that fromJson clears the map rather
        // than merging into it.
        data.deviceConfigs.insert(QStringLiteral("stale"), 1);
        SnapshotData::fromJson(data, test.json);
        EXPECT_EQ(data.deviceConfigs, test.devices) << compact(test.json).constData();
        // An absent part is read as undefined, not null, which is what separates a missing part
        // from an explicit null.
        EXPECT_EQ(!data.systemConfig.isUndefined(), test.systemConfig);
        EXPECT_TRUE(data.plugInsList.isUndefined());
        EXPECT_TRUE(data.soundIdConfig.isUndefined());
    }
}

// b2 joins before a1, yet the snapshot lists a1 first. c3 is added with add(..., false) and is
// expected to be absent from DeviceConfigs.
TEST_F(SystemControllerTest, MakeSnapshotTwiceGivesEqualJsonInUidOrder)
{
    const DeviceControllerPtr second = join("b2");
    const DeviceControllerPtr first = join("a1");
    system.add("c3", false);

    const QJsonValue snapshot = controller->makeSnapshot();
    EXPECT_THAT(keysOf(snapshot),
                ElementsAre("DeviceConfigs", "PlugInsList", "SoundIdConfig", "SysteConfig"));
    EXPECT_THAT(deviceUids(snapshot),
                ElementsAre(first->uid().toString(), second->uid().toString()));
    // The uid is written in its 32-character toString form.
    EXPECT_EQ(first->uid().toString().size(), 32);
    // Each top-level part is exactly what its owner packs: the settings, the panels list and the
    // SoundID controller.
    EXPECT_EQ(snapshot.toObject().value(QStringLiteral("SysteConfig")), settings->pack());
    EXPECT_EQ(snapshot.toObject().value(QStringLiteral("PlugInsList")), system.panels.pack());
    EXPECT_EQ(snapshot.toObject().value(QStringLiteral("SoundIdConfig")), soundId->pack());
    const QJsonArray devices = snapshot.toObject().value(QStringLiteral("DeviceConfigs")).toArray();
    EXPECT_EQ(devices.at(0).toObject().value(QStringLiteral("DeviceSnapshot")),
              first->makeSnapshot());

    // A second call with nothing changed must give equal JSON, so capturing has no side effect on
    // the set-up.
    EXPECT_EQ(controller->makeSnapshot(), snapshot);
}

// Saving while a loudspeaker of the system is away must not shrink the
// set-up: it keeps the record of the last snapshot made or applied until it
// leaves the system.
TEST_F(SystemControllerTest, OfflineLoudspeakerOfTheSystemKeepsItsConfiguration)
{
    const DeviceControllerPtr staying = join("a1");
    const DeviceControllerPtr leaving = join("b2");
    const QString away = leaving->uid().toString();
    const QJsonValue before = controller->makeSnapshot();
    ASSERT_THAT(deviceUids(before), ElementsAre(staying->uid().toString(), away));

    // Revoking takes b2 out of the ready list but not out of the panels. The snapshot then still
    // holds its record exactly as first captured.
    system.revoke("b2");
    ASSERT_TRUE(waitFor([&] { return !inList(leaving); }));
    SnapshotData stored;
    SnapshotData::fromJson(stored, before);
    SnapshotData taken;
    SnapshotData::fromJson(taken, controller->makeSnapshot());
    EXPECT_EQ(taken.deviceConfigs, stored.deviceConfigs);

    // A set-up applied while it is away brings its stored record, which
    // every later snapshot keeps.
    stored.deviceConfigs.insert(away, unreadableRecord);
    ASSERT_TRUE(waitForFinished(controller->applySnapshot(SnapshotData::toJson(stored))));
    // Two rounds show that the applied record is kept, not consumed by the first snapshot. Size 2
    // is one record for a1 and one for b2.
    for (int i = 0; i < 2; ++i) {
        SnapshotData again;
        SnapshotData::fromJson(again, controller->makeSnapshot());
        EXPECT_EQ(again.deviceConfigs.value(away), QJsonValue(unreadableRecord))
            << "snapshot " << i;
        EXPECT_EQ(again.deviceConfigs.size(), 2);
    }

    // Taken out of the system, it is gone from the set-up.
    system.panels.removeItem(leaving->uid());
    EXPECT_THAT(deviceUids(controller->makeSnapshot()), ElementsAre(staying->uid().toString()));
}

// A loudspeaker turns ready before its modes have read it; a snapshot taken
// then must not store their defaults as its settings.
TEST_F(RowsTest, ReturningLoudspeakerIsCapturedOnlyOnceItsSettingsAreRead)
{
    // First visit: the gain is answered at once, so the stored snapshot holds -3.0 for f1.
    FakeLoudspeaker before("f1");
    before.features.inputGain->reply<double>(QStringLiteral("getGain")).answerNow(-3.0);
    // Listing f1 in the panels makes it part of the system. This lets its record outlive its row,
    // as the offline test shows.
    system.panels.addItem(before.info.uid);
    rows.append(before.build(), QStringLiteral("spk-f1"));
    // Lets the controller handle the inserted row before it is asked for a snapshot.
    QCoreApplication::processEvents();
    const QJsonValue stored = controller->makeSnapshot();
    ASSERT_THAT(deviceUids(stored), ElementsAre(before.info.uid.toString()));
    ASSERT_EQ(before.controller->modeController()->gain(), QVariant(-3.0));
    rows.removeRow(0);

    // Second visit with the same uid: build(false) leaves the modes to the controller, and getGain
    // stays pending, so the modes have not read the loudspeaker yet.
    FakeLoudspeaker returning("f1");
    auto& gain = returning.features.inputGain->reply<double>(QStringLiteral("getGain"));
    gain.answerLater();
    rows.append(returning.build(false), QStringLiteral("spk-f1"));
    // One pending getGain shows that the controller itself started reading the modes.
    ASSERT_TRUE(waitFor([&] { return gain.pendingCount() == 1; }));
    ASSERT_FALSE(returning.controller->modeController()->settingsRead());
    // While its settings are unread, the snapshot keeps the stored record from the first visit
    // instead of the modes' defaults.
    EXPECT_EQ(compact(controller->makeSnapshot()), compact(stored));

    // Once the gain answers -7.5, the record is taken from the loudspeaker again.
    gain.finish(-7.5);
    ASSERT_TRUE(waitFor([&] { return returning.controller->modeController()->settingsRead(); }));
    SnapshotData taken;
    SnapshotData::fromJson(taken, controller->makeSnapshot());
    EXPECT_EQ(taken.deviceConfigs.value(returning.info.uid.toString()),
              returning.controller->makeSnapshot());
    EXPECT_EQ(returning.controller->modeController()->gain(), QVariant(-7.5));
}

TEST_F(SystemControllerTest, WithoutLoudspeakersTheDeviceListIsEmpty)
{
    const QJsonValue snapshot = controller->makeSnapshot();
    // With no loudspeakers, DeviceConfigs is still present as an empty array rather than missing.
    EXPECT_EQ(snapshot.toObject().value(QStringLiteral("DeviceConfigs")), QJsonArray());
}

TEST_F(RowsTest, LoudspeakerDueForAnUpdateIsNeitherCapturedNorRestored)
{
    FakeLoudspeaker current("f1");
    FakeLoudspeaker outdated("f2");
    // needsFwUpdate in the config makes the updater report the loudspeaker as outdated.
    outdated.info.config = QJsonObject{{QStringLiteral("needsFwUpdate"), true}};
    rows.append(current.build(), QStringLiteral("spk-f1"));
    rows.append(outdated.build(false), QStringLiteral("spk-f2"));
    ASSERT_TRUE(outdated.controller->updater()->needsFwUpdate().toBool());
    QCoreApplication::processEvents();

    const QJsonValue snapshot = controller->makeSnapshot();
    EXPECT_THAT(deviceUids(snapshot), ElementsAre(current.info.uid.toString()));

    SnapshotData data;
    SnapshotData::fromJson(data, snapshot);
    // A record for the outdated loudspeaker is added by hand. It is neither reported as a failure
    // nor sent: the apply gives no errors and no calls reach its features.
    data.deviceConfigs.insert(outdated.info.uid.toString(), unreadableRecord);
    // Clears the calls made while building, so only calls from this apply are counted.
    outdated.features.log->clear();
    const auto applied = controller->applySnapshot(SnapshotData::toJson(data));
    ASSERT_TRUE(waitForFinished(applied));
    EXPECT_TRUE(applied.result().isEmpty());
    EXPECT_THAT(outdated.features.log->calls(), IsEmpty());
}

TEST_F(RowsTest, ApplyReportsOnlyTheLoudspeakersThatFailed)
{
    FakeLoudspeaker failing("f1");
    FakeLoudspeaker fine("f2");
    rows.append(failing.build(), QStringLiteral("spk-f1"));
    rows.append(fine.build(), QStringLiteral("spk-f2"));
    QCoreApplication::processEvents();
    const QJsonValue snapshot = controller->makeSnapshot();
    // setGain is refused only after the snapshot is taken, so capturing is unaffected.
    failing.features.inputGain->reply<bool>(QStringLiteral("setGain")).answerNow(false);

    std::vector<std::string> events;
    QObject::connect(controller.get(), &AudioSystemController::busyChanged,
                     [&events](bool busy) { events.push_back(busy ? "busy" : "free"); });
    QObject::connect(controller.get(), &AudioSystemController::syncDevicesFinished,
                     [&events] { events.push_back("synced"); });
    const auto applied = controller->applySnapshot(snapshot);
    ASSERT_TRUE(waitForFinished(applied));
    // The future carries a single result: the list of statuses.
    ASSERT_EQ(applied.resultCount(), 1);
    const QList<ErrorStatus> statuses = applied.result();
    ASSERT_EQ(statuses.size(), 1);
    // The title is "Device " followed by the name from getDeviceName, and only the loudspeaker
    // that failed gets a status.
    EXPECT_EQ(statuses.at(0).title, QStringLiteral("Device Fake f1"));
    EXPECT_THAT(statuses.at(0).errors, ElementsAre(QStringLiteral("Input gain hasn't  been set")));

    // Unlocked first, then synced again.
    ASSERT_TRUE(waitFor([&] { return events.size() >= 3; }));
    EXPECT_THAT(std::vector<std::string>(events.begin(), events.begin() + 3),
                ElementsAre("busy", "free", "synced"));
}

TEST_F(SystemControllerTest, SnapshotWithoutDevicesStillSetsTheSystem)
{
    const DeviceControllerPtr device = join("a1");
    // The Extended system config is packed and then left, so the device first settles in the mode
    // that Simple maps to.
    settings->setMode(AudioSystemSettings::Extended);
    const QJsonValue extended = settings->pack();
    settings->setMode(AudioSystemSettings::Simple);
    QSignalSpy finished(controller.get(), &AudioSystemController::syncDevicesFinished);
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    ASSERT_TRUE(
        waitFor([&] { return device->modeController()->mode() == ModeController::Backplate; }));
    // Drops earlier sync finishes, so the wait below sees only the resync that follows the apply.
    finished.clear();

    QJsonObject snapshot = controller->makeSnapshot().toObject();
    // DeviceConfigs is removed, so only the system part of the snapshot changes anything.
    snapshot.remove(QStringLiteral("DeviceConfigs"));
    snapshot.insert(QStringLiteral("SysteConfig"), extended);
    const auto applied = controller->applySnapshot(snapshot);
    ASSERT_TRUE(waitForFinished(applied));
    EXPECT_TRUE(applied.result().isEmpty());
    EXPECT_FALSE(controller->busy());
    EXPECT_EQ(settings->mode(), AudioSystemSettings::Extended);
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    // The resync after the apply moves the device to the mode that Extended maps to.
    EXPECT_TRUE(
        waitFor([&] { return device->modeController()->mode() == ModeController::Advance; }));
}

TEST_F(SystemControllerTest, NonObjectTouchesNoLoudspeaker)
{
    const DeviceControllerPtr device = join("a1");
    const QJsonValue before = controller->makeSnapshot();
    // Clears the log, so only lines from this apply are matched.
    log.clear();

    const auto applied = controller->applySnapshot(QJsonValue(42));
    ASSERT_TRUE(waitForFinished(applied));
    EXPECT_TRUE(applied.result().isEmpty());
    EXPECT_FALSE(controller->busy());
    // Each record's owner refused the undefined value with its own line.
    EXPECT_THAT(linesOf("AudioSystemSettings", Logging::Error),
                ElementsAre("AudioSystemSettings::unpack failed!"));
    // The failed unpack leaves the set-up as it was.
    EXPECT_EQ(controller->makeSnapshot(), before);
}

TEST_F(RowsTest, LaterEntryForOneUidWins)
{
    FakeLoudspeaker speaker("f1");
    rows.append(speaker.build(), QStringLiteral("spk-f1"));
    QCoreApplication::processEvents();
    const QJsonValue record = speaker.controller->makeSnapshot();
    const QString uid = speaker.info.uid.toString();

    // Two entries for one uid, with the readable record last in one round and first in the other.
    // Only the later entry is applied, so errors appear exactly when it is the unreadable one.
    for (const bool readableLast : {true, false}) {
        QJsonObject snapshot = controller->makeSnapshot().toObject();
        QJsonArray devices{QJsonObject{{QStringLiteral("DeviceUid"), uid},
                                       {QStringLiteral("DeviceSnapshot"),
                                        readableLast ? QJsonValue(unreadableRecord) : record}},
                           QJsonObject{{QStringLiteral("DeviceUid"), uid},
                                       {QStringLiteral("DeviceSnapshot"),
                                        readableLast ? record : QJsonValue(unreadableRecord)}}};
        snapshot.insert(QStringLiteral("DeviceConfigs"), devices);
        const auto applied = controller->applySnapshot(snapshot);
        ASSERT_TRUE(waitForFinished(applied));
        EXPECT_EQ(applied.result().isEmpty(), readableLast);
    }
}

TEST_F(RowsTest, CanceledApplyUnlocksAndResyncs)
{
    FakeLoudspeaker leaving("f1");
    FakeLoudspeaker staying("f2");
    rows.append(leaving.build(), QStringLiteral("spk-f1"));
    rows.append(staying.build(), QStringLiteral("spk-f2"));
    QCoreApplication::processEvents();
    const QJsonValue snapshot = controller->makeSnapshot();
    // Holding leaving's setGain keeps the apply running until the loudspeaker goes.
    leaving.features.inputGain->reply<bool>(QStringLiteral("setGain")).answerLater();
    // Changed after the snapshot, so the later resync can be checked for this value on the
    // loudspeaker that stays.
    settings->setSleepState(true);

    QSignalSpy busy(controller.get(), &AudioSystemController::busyChanged);
    QSignalSpy finished(controller.get(), &AudioSystemController::syncDevicesFinished);
    const auto applied = controller->applySnapshot(snapshot);
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller->busy());
    // Drops sync finishes from before the cancel, so the count below sees only the resync after
    // it.
    finished.clear();

    // The loudspeaker goes while it applies.
    rows.removeRow(0);
    leaving.controller.reset();
    ASSERT_TRUE(waitForFinished(applied));
    EXPECT_TRUE(applied.isCanceled());
    EXPECT_FALSE(controller->busy());
    // busyChanged fires exactly twice: true on start, then false on cancel.
    ASSERT_EQ(busy.count(), 2);
    EXPECT_FALSE(busy.at(1).at(0).toBool());

    // The one that stayed is synced again.
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(staying.controller->settings()->sleepState().toBool());
}

TEST_F(RowsTest, SecondApplyIsNotRefused)
{
    FakeLoudspeaker speaker("f1");
    rows.append(speaker.build(), QStringLiteral("spk-f1"));
    QCoreApplication::processEvents();
    const QJsonValue snapshot = controller->makeSnapshot();
    auto& gain = speaker.features.inputGain->reply<bool>(QStringLiteral("setGain"));
    gain.answerLater();

    QSignalSpy busy(controller.get(), &AudioSystemController::busyChanged);
    const auto first = controller->applySnapshot(snapshot);
    const auto second = controller->applySnapshot(snapshot);
    // Both applies have sent setGain by the time applySnapshot returns, so the second was not held
    // back by the first.
    ASSERT_EQ(gain.pendingCount(), 2);
    gain.finish(true);
    ASSERT_TRUE(waitForFinished(first));
    // busy is already false while the second apply is still pending, and it changes only twice
    // across both.
    EXPECT_FALSE(controller->busy());
    EXPECT_FALSE(second.isFinished());
    gain.finish(true);
    ASSERT_TRUE(waitForFinished(second));
    EXPECT_EQ(busy.count(), 2);
}

TEST_F(RowsTest, EqualiserCopyAndPaste)
{
    FakeLoudspeaker source("f1");
    FakeLoudspeaker target("f2");
    rows.append(source.build(), QStringLiteral("spk-f1"));
    rows.append(target.build(), QStringLiteral("spk-f2"));
    QCoreApplication::processEvents();

    // The equaliser snapshot is the source's advance subcontroller pack, and it is not null.
    const QJsonValue peq = controller->makePEQSnapshot(source.controller);
    EXPECT_EQ(peq, source.controller->modeController()->advanceSubcontroller()->pack());
    EXPECT_FALSE(peq.isNull());

    // Pasting a valid equaliser gives an empty title and error list, and writes no Warn line.
    auto pasted = controller->applyPEQSnapshot(peq, target.controller);
    ASSERT_TRUE(waitForFinished(pasted));
    EXPECT_TRUE(pasted.result().title.isEmpty());
    EXPECT_TRUE(pasted.result().errors.isEmpty());
    EXPECT_THAT(linesOf("AudioSystemController", Logging::Warn), IsEmpty());

    // A band the loudspeaker refuses: the list, headed, and one Warn line.
    target.features.biquadsSettings->reply<bool>(QStringLiteral("setFilterMetaCoeffs"))
        .answerNow(false);
    // A non-object value is still applied rather than canceled. Together with the refused
    // coefficients, this gives a titled error result.
    pasted = controller->applyPEQSnapshot(QJsonValue(7), target.controller);
    ASSERT_TRUE(waitForFinished(pasted));
    ASSERT_FALSE(pasted.isCanceled());
    EXPECT_FALSE(pasted.result().title.isEmpty());
    const std::vector<std::string> warnings = linesOf("AudioSystemController", Logging::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    // The single Warn line holds the error list's debug form and includes the result's title.
    EXPECT_THAT(warnings[0], StartsWith("{Container; Size: "));
    EXPECT_THAT(warnings[0], HasSubstr(pasted.result().title.toStdString()));
}

TEST_F(RowsTest, EqualiserOfNoLoudspeakerOrOneWithoutModes)
{
    FakeLoudspeaker outdated(
        "f1", FakeFeatureSet::Kinds(QFlag(FakeFeatureSet::All & ~FakeFeatureSet::Voicing)));
    outdated.info.config = QJsonObject{{QStringLiteral("needsFwUpdate"), true}};
    outdated.build(false);
    const DeviceControllerPtr none;

    // For both a null controller and an outdated one without Voicing, the equaliser snapshot is
    // null. The paste returns a future that is already finished and canceled, without any wait.
    for (const DeviceControllerPtr& device : {none, outdated.controller}) {
        EXPECT_TRUE(controller->makePEQSnapshot(device).isNull());
        const auto pasted = controller->applyPEQSnapshot(QJsonObject(), device);
        EXPECT_TRUE(pasted.isFinished());
        EXPECT_TRUE(pasted.isCanceled());
    }
}

TEST_F(SystemControllerTest, SoundIdProfilesResentOnlyInSoundIdMode)
{
    const std::string inconsistent =
        "SoundIdModeSubcontroller: inconsistency of the QJsonValue with the current data structure";
    for (const AudioSystemSettings::DeviceMode mode :
         {AudioSystemSettings::Simple, AudioSystemSettings::SoundID}) {
        SCOPED_TRACE(int(mode));
        // The uids differ per round because loudspeakers from the first round stay in the system.
        const QByteArray first = mode == AudioSystemSettings::Simple ? "a1" : "a3";
        const QByteArray second = mode == AudioSystemSettings::Simple ? "a2" : "a4";
        settings->setMode(mode);
        const DeviceControllerPtr device = join(first.constData());

        // A snapshot whose SoundID part every loudspeaker refuses, so that
        // each hand-over shows as one line.
        QJsonObject snapshot = controller->makeSnapshot().toObject();
        QJsonArray devices;
        for (const QJsonValue& entry : snapshot.value(QStringLiteral("DeviceConfigs")).toArray()) {
            QJsonObject record = entry.toObject();
            QJsonObject deviceSnapshot = record.value(QStringLiteral("DeviceSnapshot")).toObject();
            // Replaces each device's SoundID part with a value its subcontroller cannot read.
            deviceSnapshot.insert(ModeController::JsonKeysVocabulary::soundIdKey, 5);
            record.insert(QStringLiteral("DeviceSnapshot"), deviceSnapshot);
            devices.append(record);
        }
        snapshot.insert(QStringLiteral("DeviceConfigs"), devices);
        // The resync that follows the apply, which may end while the apply's
        // end is still on its way here.
        const auto applied = controller->applySnapshot(snapshot);
        int resyncs = 0;
        // Disconnected whichever way the round ends.
        const QObject counting;
        QObject::connect(controller.get(), &AudioSystemController::syncDevicesFinished, &counting,
                         [&] { resyncs += applied.isFinished() ? 1 : 0; });
        ASSERT_TRUE(waitForFinished(applied));
        ASSERT_TRUE(waitFor([&] { return resyncs > 0; }));
        // Clears the log, so only lines caused by the next join are counted.
        log.clear();

        join(second.constData());
        QCoreApplication::processEvents();
        // Every loudspeaker of the snapshot that is in the list, again, each
        // time the list gains a loudspeaker.
        const auto lines = linesOf("SoundIdModeSubcontroller", Logging::Error);
        if (mode == AudioSystemSettings::SoundID) {
            ASSERT_THAT(lines, Not(IsEmpty()));
            // Each time the list gains a loudspeaker, every device record of the applied snapshot
            // is handed over again. The number of lines is therefore a multiple of the records,
            // for example three records giving three or six lines.
            EXPECT_EQ(lines.size() % std::size_t(devices.size()), 0u);
            EXPECT_THAT(lines, Each(inconsistent));
        } else {
            // In Simple mode the SoundID part is not handed over on a join.
            EXPECT_THAT(lines, IsEmpty());
        }
    }
}

} // namespace
