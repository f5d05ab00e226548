/*
 * Tests the audio system controller against two fixtures. RowsTest is a hand-built row model of
 * fake loudspeakers, and SystemControllerTest is a fuller emulated system. The tests check when
 * the initialised flag is recomputed, which role changes cause a sync, how pending last settings
 * and busy hold commands back, and how the mode, sleep and voicing follow the system settings.
 * They also cover re-reading a loudspeaker and exposing the controller as a QML singleton. Many
 * steps call processEvents, because the controller follows changes on a later pass of the event
 * loop.
 */
#include "systemcontrollertest.h"

#include <QQmlComponent>
#include <QQmlEngine>

#include <gmock/gmock.h>

namespace {

using namespace systemcontroller_test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// The function names of one module's Debug records.
std::vector<std::string> tracesOf(const tessel_test::LogCapture& log, const std::string& module)
{
    // The capture keeps parallel lists, so index i in modules, functions and severities describes
    // one record. Only Debug records are collected, such as those from the controller's bare
    // LOG_DEBUG lines.
    std::vector<std::string> traces;
    const auto modules = log.modules();
    const auto functions = log.functions();
    const auto severities = log.severities();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        if (modules[i] == module && severities[i] == Logging::Debug)
            traces.push_back(functions[i]);
    }
    return traces;
}

TEST_F(RowsTest, EmptyListIsInitialisedAndFinishesEveryPassAtOnce)
{
    EXPECT_EQ(AudioSystemController::instance(), controller.get());
    // An empty list counts as initialised at once.
    EXPECT_TRUE(controller->isInitialized());
    EXPECT_FALSE(controller->busy());

    QSignalSpy finished(controller.get(), &AudioSystemController::syncDevicesFinished);
    settings->setSleepState(true);
    EXPECT_EQ(finished.count(), 0); // the settings are followed one pass later
    // One event-loop pass runs the sync. With no rows it has nothing to send, so it finishes right
    // away.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(RowsTest, TraceRecordsOfConstructionAndDestruction)
{
    // Destroyed and built again, so that the log holds only this construction's records.
    controller.reset();
    log.clear();
    controller = std::make_unique<AudioSystemController>(rows, *settings, shortResync);
    EXPECT_THAT(
        tracesOf(log, "AudioSystemController"),
        ElementsAre("AudioSystemController", "reinitCache", "trySyncData", "updateInitState"));
    log.clear();
    controller.reset();
    EXPECT_THAT(tracesOf(log, "AudioSystemController"), ElementsAre("~AudioSystemController"));
    // Destruction also clears the singleton instance.
    EXPECT_EQ(AudioSystemController::instance(), nullptr);
}

TEST_F(RowsTest, InitialisedFollowsStatesNotInsertionsWhileTrue)
{
    FakeLoudspeaker first("f1");
    FakeLoudspeaker second("f2");
    rows.append(first.build(), QStringLiteral("spk-f1"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller->isInitialized());
    QSignalSpy changed(controller.get(), &AudioSystemController::isInitializedChanged);

    // A row that is not ready joins while the flag is true: not recomputed.
    rows.append(second.build(), QStringLiteral("spk-f2"), StateHandler::Initializing);
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isInitialized());

    // A change of its state is.
    rows.item(1)->setData(int(StateHandler::ConnectingError), DeviceRows::StateRole);
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller->isInitialized());

    // Removed while false: recomputed.
    rows.removeRow(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller->isInitialized());
    // Exactly two changes, false and then true. The insertion of the starting row caused none.
    ASSERT_EQ(changed.count(), 2);
    EXPECT_FALSE(changed.at(0).at(0).toBool());
    EXPECT_TRUE(changed.at(1).at(0).toBool());
}

TEST_F(RowsTest, ChangesOfOtherRolesDoNothing)
{
    // Adds a role the controller never reads. The controller is then recreated so that it starts
    // from the new role names.
    rows.setItemRoleNames([this] {
        QHash<int, QByteArray> names = rows.roleNames();
        names.insert(Qt::UserRole + 40, "other");
        return names;
    }());
    controller.reset();
    controller = std::make_unique<AudioSystemController>(rows, *settings, shortResync);
    FakeLoudspeaker speaker("f1");
    rows.append(speaker.build(), QStringLiteral("spk-f1"));
    QCoreApplication::processEvents();
    log.clear();

    rows.item(0)->setData(QStringLiteral("x"), Qt::UserRole + 40);
    QCoreApplication::processEvents();
    // A change of an unread role leaves no line at all from the controller.
    EXPECT_THAT(linesOf("AudioSystemController"), IsEmpty());

    // A role it reads is followed by a sync of the row.
    rows.item(0)->setData(QStringLiteral("renamed"), DeviceRows::NameRole);
    QCoreApplication::processEvents();
    // The sync line names the row that changed.
    EXPECT_THAT(linesOf("AudioSystemController"), ElementsAre(R"(syncItem("spk-f1", 2))"));
}

TEST_F(RowsTest, EmptyRoleListSyncsTheRangeButStartsNothing)
{
    FakeLoudspeaker speaker("f1");
    // The modes would never become ready: their start stays pending.
    speaker.features.biquadsSettings
        ->reply<DeviceFeatures::IBiquadsSettings::ProfileFlag>(
            QStringLiteral("getFilterProfileFlag"))
        .answerNever();
    rows.append(speaker.build(false), QStringLiteral("spk-f1"));
    // The row starts outside the system, in the Available section.
    rows.item(0)->setData(int(ExtendedDevicesLists::Available), DeviceRows::SectionRole);
    QCoreApplication::processEvents();
    ASSERT_TRUE(controller->isInitialized());
    // The pending record for this loudspeaker is an empty object, which cannot be read as
    // settings.
    controller->applyLastSettings(AudioSystemController::SnapshotData::toJson(
        {QJsonValue(),
         QJsonValue(),
         QJsonValue(),
         {{speaker.info.uid.toString(), QJsonObject()}}}));
    speaker.features.log->clear();

    // Without roles: the state is read again, nothing is started or handed over.
    rows.blockSignals(true);
    rows.item(0)->setData(int(StateHandler::Initializing), DeviceRows::StateRole);
    rows.item(0)->setData(int(ExtendedDevicesLists::InSystem), DeviceRows::SectionRole);
    rows.blockSignals(false);
    emit rows.dataChanged(rows.index(0, 0), rows.index(0, 0));
    QCoreApplication::processEvents();
    // The state is read again: Initializing makes the controller uninitialised.
    EXPECT_FALSE(controller->isInitialized());
    EXPECT_EQ(speaker.count("getFilterProfileFlag"), 0);
    EXPECT_EQ(speaker.count("setVoicing"), 0);

    // With the section among the roles: both.
    emit rows.dataChanged(rows.index(0, 0), rows.index(0, 0), {DeviceRows::SectionRole});
    QCoreApplication::processEvents();
    EXPECT_EQ(speaker.count("getFilterProfileFlag"), 1);
    EXPECT_EQ(speaker.count("setVoicing"), 1);
}

TEST_F(RowsTest, PendingLastSettingsEachTimeTheRowTurnsInSystem)
{
    FakeLoudspeaker speaker("f1");
    FakeLoudspeaker other("f2");
    // Both loudspeakers' modes stay not ready for the whole test.
    for (FakeLoudspeaker* held : {&speaker, &other}) {
        held->features.biquadsSettings
            ->reply<DeviceFeatures::IBiquadsSettings::ProfileFlag>(
                QStringLiteral("getFilterProfileFlag"))
            .answerNever();
    }
    rows.append(speaker.build(false), QStringLiteral("spk-f1"));
    rows.item(0)->setData(int(ExtendedDevicesLists::Available), DeviceRows::SectionRole);
    rows.append(other.build(false), QStringLiteral("spk-f2"));
    rows.item(1)->setData(int(ExtendedDevicesLists::Available), DeviceRows::SectionRole);
    // The settings are packed in Extended and then switched back to Simple, so that applying them
    // visibly changes the mode.
    settings->setMode(AudioSystemSettings::Extended);
    const QJsonValue extended = settings->pack();
    settings->setMode(AudioSystemSettings::Simple);
    QCoreApplication::processEvents();
    speaker.features.log->clear();
    other.features.log->clear();
    QSignalSpy busy(controller.get(), &AudioSystemController::busyChanged);

    // The system part at once; nothing goes to the loudspeakers yet.
    controller->applyLastSettings(AudioSystemController::SnapshotData::toJson(
        {extended, QJsonValue(), QJsonValue(), {{speaker.info.uid.toString(), QJsonObject()}}}));
    EXPECT_EQ(settings->mode(), AudioSystemSettings::Extended);
    EXPECT_EQ(speaker.count("setVoicing"), 0);

    // Two turns show that the pending record is sent each time the row joins, not used up after
    // the first time.
    for (int turn = 1; turn <= 2; ++turn) {
        rows.item(0)->setData(int(ExtendedDevicesLists::InSystem), DeviceRows::SectionRole);
        rows.item(1)->setData(int(ExtendedDevicesLists::InSystem), DeviceRows::SectionRole);
        // An unreadable record sends the defaults.
        EXPECT_EQ(speaker.count("setVoicing"), turn);
        rows.item(0)->setData(int(ExtendedDevicesLists::Available), DeviceRows::SectionRole);
        rows.item(1)->setData(int(ExtendedDevicesLists::Available), DeviceRows::SectionRole);
        // Lets the controller follow the section changes before the next turn.
        QCoreApplication::processEvents();
    }
    // Not to a loudspeaker that the settings do not name.
    EXPECT_EQ(other.count("setVoicing"), 0);
    // applyLastSettings never sets busy.
    EXPECT_EQ(busy.count(), 0);
}

TEST_F(RowsTest, DisplayNameCacheFollowsTheNameOfReadyRows)
{
    FakeLoudspeaker ready("f1");
    FakeLoudspeaker starting("f2");
    rows.append(ready.build(), QStringLiteral("spk-f1"));
    rows.append(starting.build(), QStringLiteral("spk-f2"), StateHandler::Initializing);
    rows.item(0)->setData(QStringLiteral("Old"), DeviceRows::NameCacheRole);
    rows.item(1)->setData(QStringLiteral("Old"), DeviceRows::NameCacheRole);
    QCoreApplication::processEvents();

    // The cache takes the current name of the ready row only. The row that is still starting keeps
    // "Old".
    EXPECT_EQ(rows.item(0)->data(DeviceRows::NameCacheRole).toString(), QStringLiteral("spk-f1"));
    EXPECT_EQ(rows.item(1)->data(DeviceRows::NameCacheRole).toString(), QStringLiteral("Old"));
}

TEST_F(RowsTest, NothingSentWhileBusy)
{
    FakeLoudspeaker speaker("f1");
    rows.append(speaker.build(), QStringLiteral("spk-f1"));
    QCoreApplication::processEvents();
    // The record is taken from the loudspeaker's own current state.
    const QJsonValue record = speaker.controller->makeSnapshot();
    // setGain is left unanswered, which keeps both the apply and busy pending.
    speaker.features.inputGain->reply<bool>(QStringLiteral("setGain")).answerLater();

    QSignalSpy finished(controller.get(), &AudioSystemController::syncDevicesFinished);
    const auto applied = controller->applySnapshot(AudioSystemController::SnapshotData::toJson(
        {settings->pack(), QJsonValue(), QJsonValue(), {{speaker.info.uid.toString(), record}}}));
    ASSERT_TRUE(controller->busy());
    QCoreApplication::processEvents();
    // Drops whatever the apply's own pass produced.
    finished.clear();
    speaker.features.log->clear();

    settings->setVoicing(AudioSystemSettings::Zel);
    settings->setSleepState(true);
    rows.item(0)->setData(QStringLiteral("renamed"), DeviceRows::NameRole);
    // Two passes, because settings changes are followed one pass later. Even so, nothing is sent
    // or finished while busy.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(speaker.count("setVoicing"), 0);
    EXPECT_EQ(speaker.count("setSleepState"), 0);

    // Once the apply is done the re-sync sends what changed meanwhile.
    while (speaker.features.inputGain->reply<bool>(QStringLiteral("setGain")).finish(true)) {
    }
    ASSERT_TRUE(waitForFinished(applied));
    EXPECT_FALSE(controller->busy());
    // The re-sync that applySnapshot schedules comes after the short resync delay and sends both
    // changes.
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_EQ(speaker.count("setVoicing"), 1);
    EXPECT_EQ(speaker.count("setSleepState"), 1);
}

TEST_F(RowsTest, HooksFollowTheRowsAcrossAReset)
{
    const DeviceControllerPtr leaving = system.add("a1", false);
    const DeviceControllerPtr joining = system.add("a2", false);
    rows.append(leaving, QStringLiteral("spk-a1"));
    QCoreApplication::processEvents();

    // The reset replaces the leaving row with the joining one in a single step.
    rows.resetTo([&] {
        rows.removeRows(0, rows.rowCount());
        rows.append(joining, QStringLiteral("spk-a2"));
    });
    QCoreApplication::processEvents();

    // The loudspeaker that left keeps the mode it chose.
    ASSERT_TRUE(
        waitForFinished(leaving->modeController()->setMode(ModeController::Advance, false)));
    QCoreApplication::processEvents();
    EXPECT_EQ(leaving->modeController()->mode(), ModeController::Advance);

    // The one that came is brought back to the system's mode at once.
    ASSERT_TRUE(
        waitForFinished(joining->modeController()->setMode(ModeController::Advance, false)));
    EXPECT_TRUE(
        waitFor([&] { return joining->modeController()->mode() == ModeController::Backplate; }));
}

TEST_F(SystemControllerTest, ModeChangedByTheLoudspeakerIsSentBack)
{
    const DeviceControllerPtr device = join("a1");
    QSignalSpy modeChanged(device->modeController(), &ModeController::modeChanged);

    ASSERT_TRUE(waitForFinished(device->modeController()->setMode(ModeController::Advance, false)));
    EXPECT_TRUE(
        waitFor([&] { return device->modeController()->mode() == ModeController::Backplate; }));
    // Two changes: to Advance, then back to Backplate.
    EXPECT_EQ(modeChanged.count(), 2);
}

TEST_F(SystemControllerTest, SleepFollowsTheSystem)
{
    const DeviceControllerPtr device = join("a1");
    settings->setSleepState(true);
    ASSERT_TRUE(waitFor([&] { return device->settings()->sleepState().toBool(); }));

    // Woken by someone else: put to sleep again.
    QSignalSpy sleepChanged(device->settings(), &DeviceSettingsSubcontroller::sleepStateChanged);
    // The loudspeaker is woken directly, outside the system.
    ASSERT_TRUE(waitForFinished(device->settings()->setSleepState(QVariant(false))));
    EXPECT_TRUE(waitFor([&] { return device->settings()->sleepState().toBool(); }));
    // At least two changes, because the wake and the renewed sleep may each report more than once.
    EXPECT_GE(sleepChanged.count(), 2);
}

struct VoicingCase
{
    // The name becomes the test's suffix.
    const char* name;
    AudioSystemSettings::DeviceMode mode;
    // Whether the system's voicing reaches the loudspeaker in this mode.
    bool sent;
};

class VoicingTest : public SystemControllerTest, public ::testing::WithParamInterface<VoicingCase>
{};

TEST_P(VoicingTest, SentOnlyInSimple)
{
    settings->setMode(GetParam().mode);
    const DeviceControllerPtr device = join("a1");
    QSignalSpy finished(controller.get(), &AudioSystemController::syncDevicesFinished);

    settings->setVoicing(AudioSystemSettings::Zel);
    ASSERT_TRUE(waitFor([&] { return finished.count() > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(device->modeController()->bpSubcontroller()->voice().toInt(),
              GetParam().sent ? AudioSystemSettings::Zel : AudioSystemSettings::Pure);
    // The loudspeaker's mode follows the system's mode in every case.
    EXPECT_EQ(device->modeController()->mode(), modeOf(GetParam().mode));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, VoicingTest,
    ::testing::Values(VoicingCase{"Simple", AudioSystemSettings::Simple, true},
                      VoicingCase{"Extended", AudioSystemSettings::Extended, false},
                      VoicingCase{"SoundID", AudioSystemSettings::SoundID, false},
                      VoicingCase{"Off", AudioSystemSettings::Off, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnreadableVoicingCase
{
    const char* name;
    AudioSystemSettings::VoicingMode system;
    bool sent;
};

class UnreadableVoicingTest : public RowsTest,
                              public ::testing::WithParamInterface<UnreadableVoicingCase>
{};

// Without its tone feature the backplate subcontroller reads no voicing and
// can send none: a voicing sent to it is refused with a canceled future,
// which ends the sync pass at once, before the pending sleep command.
TEST_P(UnreadableVoicingTest, CountsAsPure)
{
    FakeLoudspeaker speaker("f1",
                            FakeFeatureSet::Kinds(FakeFeatureSet::All) &
                                ~FakeFeatureSet::Kinds(FakeFeatureSet::BPEQ));
    const DeviceControllerPtr device = speaker.build();
    ASSERT_TRUE(device->modeController()->subcontrollerIsReady());
    ASSERT_EQ(device->modeController()->mode(), ModeController::Backplate);
    ASSERT_FALSE(device->modeController()->bpSubcontroller()->voice().isValid());
    settings->setVoicing(GetParam().system);
    rows.append(device, QStringLiteral("spk-f1"));
    QCoreApplication::processEvents();
    // The sleep reply is held back, which keeps the sync pass open.
    speaker.features.sleep->reply<bool>(QStringLiteral("setSleepState")).answerLater();
    speaker.features.log->clear();

    QSignalSpy finished(controller.get(), &AudioSystemController::syncDevicesFinished);
    settings->setSleepState(true);
    ASSERT_TRUE(waitFor([&] { return speaker.count("setSleepState") == 1; }));
    tessel_test::settle();
    // With Pure, the unreadable voice already counts as Pure, so nothing is sent and the pass
    // waits on sleep: 0. With Zel, a voicing is tried and refused, which ends the pass at once: 1.
    EXPECT_EQ(finished.count(), GetParam().sent ? 1 : 0);

    // Answering sleep ends the open pass in the Pure case. In the Zel case the pass has already
    // finished, so no second finish follows.
    ASSERT_TRUE(speaker.features.sleep->reply<bool>(QStringLiteral("setSleepState")).finish(true));
    EXPECT_TRUE(waitFor([&] { return finished.count() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 1);
    // The refused voicing never reaches the fake loudspeaker.
    EXPECT_EQ(speaker.count("setVoicing"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    SystemVoicings, UnreadableVoicingTest,
    ::testing::Values(UnreadableVoicingCase{"Pure", AudioSystemSettings::Pure, false},
                      UnreadableVoicingCase{"Zel", AudioSystemSettings::Zel, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemControllerTest, SettingsReachEveryLoudspeakerOfTheSystemOnly)
{
    const DeviceControllerPtr first = join("a1");
    const DeviceControllerPtr second = join("a2");
    // Added, but never joined to the system.
    const DeviceControllerPtr outside = system.add("a3", false);

    QSignalSpy finished(controller.get(), &AudioSystemController::syncDevicesFinished);
    settings->setMode(AudioSystemSettings::Extended);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    EXPECT_TRUE(waitFor([&] {
        return first->modeController()->mode() == ModeController::Advance &&
            second->modeController()->mode() == ModeController::Advance;
    }));
    // The loudspeaker outside the system keeps its mode.
    EXPECT_EQ(outside->modeController()->mode(), ModeController::Backplate);
    EXPECT_TRUE(controller->isInitialized());
}

// A loudspeaker of the system whose input read is refused for longer than
// the read's whole budget is tried again, and once it answers it joins the
// system as a loudspeaker that has just become ready: the system's mode and
// sleep state are sent to it.
TEST_F(SystemControllerTest, LoudspeakerReadAgainJoinsOnceItAnswers)
{
    const UidType uid = uidOf("b1");
    // The fake refuses every input read from this uid until it is removed from this set.
    system.kinds.refusedInputs->insert(uid);
    // Quick tries and reads, set before the system starts the modes.
    QObject::connect(
        &system.devices, &IDevicesList::deviceAdded, &system.devices,
        [](const DeviceControllerPtr& added) {
            added->setRereadPauses({10ms, 40ms});
            SubcontrollerBase::FetchTimings timings;
            timings.retryDelay = 10ms;
            added->modeController()->bpSubcontroller()->crossModeFunctions()->setFetchTimings(
                timings);
        });
    settings->setMode(AudioSystemSettings::Extended);
    settings->setSleepState(true);
    // The loudspeaker is injected and also added to the panels, so that it belongs to the system.
    system.detector->injectEmulatedDevice(Loudspeakers::emulatedId("b1"));
    system.panels.addItem(uid);

    // True once the controller has logged its retry of the failed reads.
    const auto tried = [this] {
        const std::vector<std::string> lines = linesOf("DeviceController", Logging::Info);
        return std::any_of(lines.cbegin(), lines.cend(), [](const std::string& line) {
            return line.find("reading again what failed") != std::string::npos;
        });
    };
    DeviceControllerPtr device;
    ASSERT_TRUE(waitFor([&] {
        device = system.devices.getDeviceCtrl(uid);
        return device && tried() &&
            device->stateHandler()->state() == StateHandler::InitializingError;
    }));
    // While its reads fail, the loudspeaker is neither in the list nor sent the system's sleep
    // state.
    EXPECT_FALSE(inList(device));
    EXPECT_FALSE(device->settings()->sleepState().toBool());

    // Lifting the refusal lets the next retry succeed.
    system.kinds.refusedInputs->remove(uid);
    EXPECT_TRUE(waitFor([&] {
        return inList(device) && device->modeController()->subcontrollerIsReady() &&
            device->modeController()->mode() == ModeController::Advance &&
            device->settings()->sleepState().toBool();
    }));
    // The same controller object joins; it is not replaced by a new one.
    EXPECT_EQ(system.devices.getDeviceCtrl(uid), device);
    EXPECT_TRUE(controller->isInitialized());
}

TEST_F(SystemControllerTest, QmlSingleton)
{
    AudioSystemController::registerTypes("CppTypes");
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // The QML code reads busy through the singleton and calls aboutToShutDown when it completes.
    component.setData("import QtQml 2.15\nimport CppTypes 1.0\n"
                      "QtObject { property bool busy: AudioSystemController.busy\n"
                      "           Component.onCompleted: AudioSystemController.aboutToShutDown() }",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_FALSE(object->property("busy").toBool());
    object.reset();
    // The engine never owned it.
    EXPECT_EQ(AudioSystemController::instance(), controller.get());
}

} // namespace
