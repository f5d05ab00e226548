/*
 * Tests SoundIdController against an emulated loudspeaker system. parseSoundIdProfile loads a file
 * into the selected profile and the Channels model, and role 257 assigns loudspeakers to channels.
 * apply() switches every offered loudspeaker to the SoundId mode with its assigned channel profile
 * or an empty one, sets AudioSystemSettings to SoundID, and moves the state from Initial to Active
 * or Inactive as the switches end. Each switch is counted from its log line. Further tests cover
 * pack and unpack of the stored name and path, the singleton registration, and the profiles folder
 * taken from the data folder.
 */
#include "audiosystemtest.h"
#include "datafolder.h"
#include "soundidtest.h"

#include <L09-c-soundid-controller/channels.h>
#include <L09-c-soundid-controller/soundidcontroller.h>

#include <L05-device-controller/soundidmodesubcontroller.h>

#include <serialisation/structio.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QUrl>

#include <gmock/gmock.h>

namespace {

using namespace audiosystem_test;
using soundid_test::roomDocument;
using soundid_test::writeFile;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using State = SoundIdController::SoundIdState;
using ChannelProfile = SoundIdModeSubcontrollerData::ChannelProfile;

// Compact JSON text lets pack() be compared exactly with an expected string.
QByteArray compact(const QJsonValue& value)
{
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

QStringList channelNames(const QAbstractItemModel& channels)
{
    // Role 256 holds each channel's name.
    QStringList names;
    for (int row = 0; row < channels.rowCount(); ++row)
        names.append(channels.index(row, 0).data(256).toString());
    return names;
}

// The channel profile a loudspeaker holds as its current one.
ChannelProfile currentProfile(const DeviceControllerPtr& controller)
{
    // The loudspeaker's subcontroller packs its current profile, and loading that back gives a
    // ChannelProfile to inspect.
    ChannelProfile profile;
    StructIO::ssJsonLoad(controller->modeController()->soundIdSubcontroller()->pack(), profile,
                         true);
    return profile;
}

class SoundIdControllerTest : public SystemTest
{
protected:
    SoundIdControllerTest()
    {
        // QSignalSpy needs these enum types registered to record signal arguments.
        qRegisterMetaType<SoundIdController::SoundIdState>();
        qRegisterMetaType<AudioSystemSettings::DeviceMode>();
    }

    QString profileFile(const QString& name, const QByteArray& content)
    {
        // Files go under the fixture's temporary folder, and a write failure is a test failure.
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }

    // Loads "My Room" with the channels "Left" (three filters) and "Right".
    void loadRoom()
    {
        ASSERT_EQ(controller->parseSoundIdProfile(
                      profileFile(QStringLiteral("My Room.velt"), roomDocument("Room"))),
                  SoundIdController::Load_Success);
    }

    void assign(int channelRow, const UidType& uid)
    {
        QAbstractItemModel* channels = controller->channels();
        // Role 257 is the selected device uid of a channel row.
        ASSERT_TRUE(channels->setData(channels->index(channelRow, 0), uid.toVariant(), 257));
    }

    int switchLines() const
    {
        // Counts the forced switch commands logged so far. Each loudspeaker that apply switches
        // adds one line, and tests wait on this count.
        int count = 0;
        for (const std::string& line : linesOf("SoundIdController")) {
            if (line == "Command: ModeController::setMode(mode=DeviceMode(3, SoundId), force=true)")
                ++count;
        }
        return count;
    }

    Channels* channels() const { return qobject_cast<Channels*>(controller->channels()); }

    QTemporaryDir dir;
    Loudspeakers system;
    AudioSystemSettings settings;
    // Declared last, so it is built after the system and settings and destroyed before them.
    std::unique_ptr<SoundIdController> controller = std::make_unique<SoundIdController>();
};

TEST_F(SoundIdControllerTest, LoadGivesChannelsAndName)
{
    QSignalSpy selected(controller.get(), &SoundIdController::selectedProfileNameChanged);
    QSignalSpy reset(controller->channels(), &QAbstractItemModel::modelReset);
    QSignalSpy state(controller.get(), &SoundIdController::stateChanged);

    loadRoom();

    // The selected name is the file's base name, "My Room", not the name "Room" inside the
    // document, which later shows as profileName.
    EXPECT_EQ(controller->selectedProfileName(), QStringLiteral("My Room"));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].toString(), QStringLiteral("My Room"));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(channelNames(*controller->channels()), (QStringList{"Left", "Right"}));
    // Loading alone sets no applied name and changes no state.
    EXPECT_TRUE(controller->appliedProfileName().isEmpty());
    EXPECT_EQ(state.count(), 0);

    // The same file as a URL, the space escaped: the name is emitted again.
    const QString url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("My Room.velt")))
                            .toString(QUrl::FullyEncoded);
    ASSERT_TRUE(url.startsWith(QLatin1String("file:///")));
    ASSERT_TRUE(url.contains(QLatin1String("%20")));
    // The escaped URL loads the same file, and the name is emitted again although it did not
    // change.
    EXPECT_EQ(controller->parseSoundIdProfile(url), SoundIdController::Load_Success);
    EXPECT_EQ(selected.count(), 2);
    EXPECT_EQ(controller->selectedProfileName(), QStringLiteral("My Room"));
}

TEST_F(SoundIdControllerTest, FailedLoadKeepsTheLast)
{
    loadRoom();
    assign(0, uidOf("a1"));
    QSignalSpy selected(controller.get(), &SoundIdController::selectedProfileNameChanged);
    QSignalSpy reset(controller->channels(), &QAbstractItemModel::modelReset);

    // A profile at 48000 gives Load_ParseFailed, an unstable biquad gives
    // Load_StabilityCheckFailed, and a missing file gives Load_ParseFailed.
    const QString low =
        profileFile(QStringLiteral("Low.velt"),
                    soundid_test::document(soundid_test::profile(48000, "Low", "")));
    EXPECT_EQ(controller->parseSoundIdProfile(low), SoundIdController::Load_ParseFailed);
    const QString unstable =
        profileFile(QStringLiteral("Unstable.velt"),
                    soundid_test::document(soundid_test::profile(
                        96000, "U", soundid_test::channel("C", soundid_test::biquad("0", "1")))));
    EXPECT_EQ(controller->parseSoundIdProfile(unstable),
              SoundIdController::Load_StabilityCheckFailed);
    EXPECT_EQ(controller->parseSoundIdProfile(dir.filePath(QStringLiteral("none.velt"))),
              SoundIdController::Load_ParseFailed);

    // None of the failed loads emits, resets the channels or drops an assignment.
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(controller->selectedProfileName(), QStringLiteral("My Room"));
    EXPECT_EQ(channelNames(*controller->channels()), (QStringList{"Left", "Right"}));
    EXPECT_EQ(channels()->assignedChannelName(uidOf("a1")), QStringLiteral("Left"));
}

TEST_F(SoundIdControllerTest, SecondLoadReplacesChannelsAndClearsAssignments)
{
    loadRoom();
    assign(1, uidOf("a1"));
    controller->apply();

    const QString studio = profileFile(QStringLiteral("Studio.velt"),
                                       soundid_test::document(soundid_test::profile(
                                           96000, "Studio", soundid_test::channel("Centre", ""))));
    ASSERT_EQ(controller->parseSoundIdProfile(studio), SoundIdController::Load_Success);

    EXPECT_EQ(channelNames(*controller->channels()), QStringList{"Centre"});
    // The new load drops the assignment, but the applied name stays "My Room" until the next
    // apply.
    EXPECT_TRUE(channels()->assignedChannelName(uidOf("a1")).isEmpty());
    EXPECT_EQ(controller->selectedProfileName(), QStringLiteral("Studio"));
    EXPECT_EQ(controller->appliedProfileName(), QStringLiteral("My Room"));
}

TEST_F(SoundIdControllerTest, ApplyWithoutLoudspeakers)
{
    loadRoom();
    QSignalSpy updated(controller.get(), &SoundIdController::controllerUpdated);
    QSignalSpy applied(controller.get(), &SoundIdController::appliedProfileNameChanged);
    QSignalSpy mode(&settings, &AudioSystemSettings::modeChanged);

    // With no loudspeakers, apply still succeeds. It emits each signal once, sets the mode and the
    // Active state, and logs no switch command.
    EXPECT_EQ(controller->apply(), SoundIdController::Apply_Success);

    EXPECT_EQ(updated.count(), 1);
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied[0][0].toString(), QStringLiteral("My Room"));
    EXPECT_EQ(mode.count(), 1);
    EXPECT_EQ(settings.mode(), AudioSystemSettings::SoundID);
    EXPECT_EQ(controller->state(), SoundIdController::Active);
    EXPECT_EQ(switchLines(), 0);
    EXPECT_THAT(linesOf("SoundIdController"), ::testing::Contains("Apply SoundID settings"));
}

TEST_F(SoundIdControllerTest, ApplyWithoutAProfileGivesEveryLoudspeakerTheEmptyOne)
{
    const DeviceControllerPtr a1 = system.add("a1");
    ASSERT_TRUE(a1);
    ASSERT_EQ(system.offered(), 1);

    EXPECT_EQ(controller->apply(), SoundIdController::Apply_Success);

    // With no profile loaded, the loudspeaker is still switched and gets a profile without
    // biquads.
    EXPECT_TRUE(waitFor([&] { return switchLines() == 1; }));
    EXPECT_TRUE(waitFor([&] { return a1->modeController()->mode() == ModeController::SoundId; }));
    EXPECT_EQ(currentProfile(a1).biquads.size(), 0);
    // No name was loaded: the rule gives Initial, the switch then Active.
    EXPECT_EQ(controller->state(), SoundIdController::Active);
}

TEST_F(SoundIdControllerTest, ApplyGivesEachLoudspeakerItsChannel)
{
    const DeviceControllerPtr a1 = system.add("a1");
    const DeviceControllerPtr a2 = system.add("a2");
    ASSERT_TRUE(a1 && a2);
    ASSERT_EQ(system.offered(), 2);
    loadRoom();
    assign(0, a1->uid());
    QSignalSpy updated(controller.get(), &SoundIdController::controllerUpdated);

    EXPECT_EQ(controller->apply(), SoundIdController::Apply_Success);

    // Apply is taken as done once three controllerUpdated signals have come for the two
    // loudspeakers.
    EXPECT_TRUE(waitFor([&] { return updated.count() == 3; }));
    EXPECT_EQ(switchLines(), 2);
    EXPECT_EQ(a1->modeController()->mode(), ModeController::SoundId);
    EXPECT_EQ(a2->modeController()->mode(), ModeController::SoundId);
    EXPECT_EQ(controller->state(), SoundIdController::Active);

    // a1 was assigned row 0, "Left". It holds the document's profile name, the channel's delay and
    // gain, and 20 biquads with the channel's three filters first.
    const ChannelProfile left = currentProfile(a1);
    EXPECT_EQ(left.profileName, QStringLiteral("Room"));
    EXPECT_EQ(left.channelName, QStringLiteral("Left"));
    EXPECT_EQ(left.delay, 1.5);
    EXPECT_EQ(left.gain, -2.5);
    ASSERT_EQ(left.biquads.size(), 20);
    EXPECT_EQ(left.biquads[0].index, 4u);
    EXPECT_EQ(left.biquads[0].a1, -1.5f);
    EXPECT_EQ(left.biquads[0].a2, 0.6f);
    EXPECT_EQ(left.biquads[1].index, 0u);
    EXPECT_EQ(left.biquads[1].a1, 0.1f);
    EXPECT_EQ(left.biquads[2].index, 19u);
    EXPECT_EQ(left.biquads[2].b0, 1.0f);
    EXPECT_EQ(left.biquads[2].b1, 0.5f);
    EXPECT_EQ(left.biquads[2].b2, 0.25f);
    // The filters the channel leaves unused are cleared, in index order.
    const std::vector<quint32> unused{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    for (int i = 3; i < 20; ++i)
        EXPECT_EQ(left.biquads[i], lumo_oca::BiquadDirect{unused[std::size_t(i - 3)]})
            << "entry " << i;

    // a2 has no channel, so its profile is empty.
    const ChannelProfile none = currentProfile(a2);
    EXPECT_TRUE(none.profileName.isEmpty());
    EXPECT_TRUE(none.channelName.isEmpty());
    EXPECT_EQ(none.biquads.size(), 0);

    // Already in SoundID mode: both are switched again.
    EXPECT_EQ(controller->apply(), SoundIdController::Apply_Success);
    EXPECT_TRUE(waitFor([&] { return switchLines() == 4; }));
}

// Applied to an emulated loudspeaker, whose bank keeps one set per filter as
// a real one does: each filter the channel uses holds its own coefficients,
// every other one is cleared.
class SoundIdControllerPlacements
    : public SoundIdControllerTest,
      public ::testing::WithParamInterface<soundid_test::FilterPlacement>
{};

TEST_P(SoundIdControllerPlacements, EachFilterHoldsItsOwnCoefficients)
{
    const DeviceControllerPtr a1 = system.add("a1");
    ASSERT_TRUE(a1);
    ASSERT_EQ(system.offered(), 1);
    // The bank is held weakly in the system's map and locked here so the test can read it.
    const std::shared_ptr<GatedBiquads> bank = system.kinds.banks->value(a1->uid()).lock();
    ASSERT_TRUE(bank);
    ASSERT_EQ(controller->parseSoundIdProfile(profileFile(
                  QStringLiteral("Room.velt"), soundid_test::placementDocument(GetParam()))),
              SoundIdController::Load_Success);
    assign(0, a1->uid());

    controller->apply();
    EXPECT_TRUE(waitFor([&] { return switchLines() == 1; }));

    const QVector<lumo_oca::BiquadDirect> expected = soundid_test::appliedBank(GetParam());
    QVector<lumo_oca::BiquadDirect> held;
    // The bank is read again on each poll until it matches the expected one.
    EXPECT_TRUE(waitFor([&] {
        QFuture<QVector<lumo_oca::BiquadDirect>> read = bank->getAllFiltersDirectCoeffs();
        held = tessel_test::waitForFinished(read) && !read.isCanceled() ? read.result()
                                                                        : decltype(held)();
        return held == expected;
    }));
    EXPECT_EQ(held, expected);
}

INSTANTIATE_TEST_SUITE_P(Placements, SoundIdControllerPlacements,
                         ::testing::ValuesIn(soundid_test::filterPlacements),
                         [](const ::testing::TestParamInfo<soundid_test::FilterPlacement>& info) {
                             return std::string(info.param.name);
                         });

// The state while the loudspeakers' switches end, in the order and with the
// outcomes of each row. Once one failed, the state stays Inactive until the
// next apply or mode change.
struct StateCase
{
    // Used as the instantiation's name suffix.
    const char* name;
    // Per step: the loudspeaker (0 or 1) and its outcome; nothing cancels.
    std::vector<std::pair<int, std::optional<bool>>> steps;
    // The state expected after each step.
    std::vector<State> states;
};

// Lets gtest print a case by its name.
void PrintTo(const StateCase& c, std::ostream* os)
{
    *os << c.name;
}

class SoundIdControllerStates : public SoundIdControllerTest,
                                public ::testing::WithParamInterface<StateCase>
{};

TEST_P(SoundIdControllerStates, LastApply)
{
    const StateCase& c = GetParam();
    const std::array<DeviceControllerPtr, 2> loudspeakers{system.add("a1"), system.add("a2")};
    ASSERT_TRUE(loudspeakers[0] && loudspeakers[1]);
    ASSERT_EQ(system.offered(), 2);
    loadRoom();
    // The mode is already SoundID, so apply must not change it, and the state starts at Initial.
    settings.setMode(AudioSystemSettings::SoundID);
    ASSERT_EQ(controller->state(), SoundIdController::Initial);
    std::array<QtTools::Promise<bool>, 2> resets;
    // Each loudspeaker's switch waits on its promise until the test finishes or cancels it.
    for (int i = 0; i < 2; ++i)
        system.kinds.gates->insert(loudspeakers[i]->uid(), resets[i]);
    QSignalSpy mode(&settings, &AudioSystemSettings::modeChanged);

    controller->apply();
    // While both switches are held, the state stays Initial and the mode is not signalled.
    EXPECT_EQ(controller->state(), SoundIdController::Initial);
    EXPECT_EQ(mode.count(), 0);

    std::vector<State> states;
    // Each step releases one gate, waits for that switch's log line and records the state. In
    // FailureThenSuccess, loudspeaker 1 failing gives Inactive, and loudspeaker 0 succeeding
    // afterwards leaves it Inactive.
    for (const auto& [which, outcome] : c.steps) {
        const int before = switchLines();
        if (outcome)
            resets[which].finish(*outcome);
        else
            resets[which].cancel();
        EXPECT_TRUE(waitFor([&] { return switchLines() == before + 1; }));
        states.push_back(controller->state());
    }
    EXPECT_EQ(states, c.states);
}

INSTANTIATE_TEST_SUITE_P(
    Switches, SoundIdControllerStates,
    ::testing::Values(StateCase{"BothSucceed",
                                {{0, true}, {1, true}},
                                {SoundIdController::Active, SoundIdController::Active}},
                      StateCase{"SuccessThenFailure",
                                {{0, true}, {1, false}},
                                {SoundIdController::Active, SoundIdController::Inactive}},
                      StateCase{"FailureThenSuccess",
                                {{1, false}, {0, true}},
                                {SoundIdController::Inactive, SoundIdController::Inactive}},
                      StateCase{"CanceledThenSuccess",
                                {{0, std::nullopt}, {1, true}},
                                {SoundIdController::Inactive, SoundIdController::Inactive}}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return info.param.name; });

TEST_F(SoundIdControllerTest, FailureHoldsUntilTheNextApplyOrModeChange)
{
    const DeviceControllerPtr a1 = system.add("a1");
    ASSERT_TRUE(a1);
    loadRoom();
    // The gate is entered with std::nullopt, and a1's switch then ends with the state Inactive.
    system.kinds.gates->insert(a1->uid(), std::nullopt);

    controller->apply();
    EXPECT_TRUE(waitFor([&] { return switchLines() == 1; }));
    EXPECT_EQ(controller->state(), SoundIdController::Inactive);
    EXPECT_EQ(settings.mode(), AudioSystemSettings::SoundID);

    // The rule again on a mode change.
    settings.setMode(AudioSystemSettings::Simple);
    EXPECT_EQ(controller->state(), SoundIdController::Inactive);
    settings.setMode(AudioSystemSettings::SoundID);
    EXPECT_EQ(controller->state(), SoundIdController::Active);

    // A new apply starts afresh.
    system.kinds.gates->remove(a1->uid());
    controller->apply();
    EXPECT_EQ(controller->state(), SoundIdController::Initial);
    EXPECT_TRUE(waitFor([&] { return switchLines() == 2; }));
    EXPECT_EQ(controller->state(), SoundIdController::Active);
}

TEST_F(SoundIdControllerTest, ModeChangesApplyTheRule)
{
    QSignalSpy state(controller.get(), &SoundIdController::stateChanged);
    // Extended gives Inactive. SoundID with nothing applied gives Initial. Each change emits
    // stateChanged once.
    settings.setMode(AudioSystemSettings::Extended);
    EXPECT_EQ(controller->state(), SoundIdController::Inactive);
    settings.setMode(AudioSystemSettings::SoundID);
    EXPECT_EQ(controller->state(), SoundIdController::Initial);
    EXPECT_EQ(state.count(), 2);
}

TEST_F(SoundIdControllerTest, PackOfANewController)
{
    // This run's own data folder has no profiles folder, so the path is empty.
    ASSERT_FALSE(QFileInfo(SoundIdController::defaultProfilesFolder()).exists());
    EXPECT_TRUE(controller->defaultProfilesPath().isEmpty());
    EXPECT_EQ(compact(controller->pack()),
              R"({"content":{"content":{"profileName":{"content":"","version":0},)"
              R"("profilePath":{"content":"","version":0}},"version":0},"hash":"3120499727"})");

    ASSERT_EQ(controller->parseSoundIdProfile(
                  profileFile(QStringLiteral("Room A.velt"), roomDocument("Room"))),
              SoundIdController::Load_Success);
    controller->apply();
    // After apply, only profileName changes, to the selected file's base name, and the hash
    // changes with it.
    EXPECT_EQ(compact(controller->pack()),
              R"({"content":{"content":{"profileName":{"content":"Room A","version":0},)"
              R"("profilePath":{"content":"","version":0}},"version":0},"hash":"3832654418"})");
}

TEST_F(SoundIdControllerTest, UnpackReplacesBothTexts)
{
    SoundIdControllerData::Settings stored;
    stored.profilePath = QStringLiteral("file:////elsewhere");
    stored.profileName = QStringLiteral("Stored");
    settings.setMode(AudioSystemSettings::SoundID);
    QSignalSpy applied(controller.get(), &SoundIdController::appliedProfileNameChanged);

    // Both texts are replaced by the stored ones, and the path is taken as given. In SoundID mode
    // the stored name gives Active.
    controller->unpack(StructIO::ssJsonSave(stored, true));

    EXPECT_EQ(controller->appliedProfileName(), QStringLiteral("Stored"));
    EXPECT_EQ(controller->defaultProfilesPath(), QStringLiteral("file:////elsewhere"));
    EXPECT_EQ(applied.count(), 1);
    EXPECT_EQ(controller->state(), SoundIdController::Active);
    EXPECT_THAT(linesOf("SoundIdController", Logging::Warn), IsEmpty());

    // An empty name in SoundID mode: Initial.
    controller->unpack(StructIO::ssJsonSave(SoundIdControllerData::Settings(), true));
    EXPECT_EQ(controller->state(), SoundIdController::Initial);
}

TEST_F(SoundIdControllerTest, UnpackWithAWrongHashKeepsTheRecord)
{
    loadRoom();
    controller->apply();
    settings.setMode(AudioSystemSettings::Off);
    ASSERT_EQ(controller->state(), SoundIdController::Inactive);
    QJsonObject value = controller->pack().toObject();
    value.insert("hash", "1");
    QSignalSpy applied(controller.get(), &SoundIdController::appliedProfileNameChanged);
    log.clear();

    // A record with a replaced hash is refused whole with one warning. appliedProfileNameChanged
    // still fires once, carrying the kept name.
    controller->unpack(value);

    EXPECT_THAT(linesOf("SoundIdController", Logging::Warn),
                ElementsAre("SoundIdController::unpack failed!"));
    EXPECT_EQ(controller->appliedProfileName(), QStringLiteral("My Room"));
    ASSERT_EQ(applied.count(), 1);
    EXPECT_EQ(applied[0][0].toString(), QStringLiteral("My Room"));
    EXPECT_EQ(controller->state(), SoundIdController::Inactive);
}

TEST_F(SoundIdControllerTest, RegisteredAsTheSingleton)
{
    // Constructing the controller makes it the instance, and destroying it clears the instance.
    EXPECT_EQ(SoundIdController::instance(), controller.get());
    controller.reset();
    EXPECT_EQ(SoundIdController::instance(), nullptr);
}

// The folder is taken from the data folder of the platform when the program
// is loaded; its file URL keeps four slashes.
TEST(SoundIdControllerFolder, ExistingProfilesFolder)
{
    // The included datafolder.h sets this to a temporary folder before static objects are built.
    const QByteArray data = qgetenv("XDG_DATA_HOME");
    ASSERT_FALSE(data.isEmpty());
    const QString folder = SoundIdController::defaultProfilesFolder();
    EXPECT_EQ(folder,
              QString::fromLocal8Bit(data) +
                  QStringLiteral("/Sonarworks/SoundID Reference/Sonarworks Projects/"
                                 "Exported Presets"));
    // The folder is created only now, so only the controller built below sees it.
    ASSERT_TRUE(QDir().mkpath(folder));

    {
        Loudspeakers system;
        AudioSystemSettings settings;
        // Clearing the log first leaves only this controller's messages.
        tessel_test::LogCapture::instance().clear();
        SoundIdController controller;
        EXPECT_EQ(controller.defaultProfilesPath(), QStringLiteral("file:///") + folder);
        EXPECT_TRUE(controller.defaultProfilesPath().startsWith(QLatin1String("file:////")));
        EXPECT_THAT(
            tessel_test::LogCapture::instance().messages(),
            ::testing::Contains("Sonarworks presets folder: \"" + folder.toStdString() + "\""));
        SoundIdControllerData::Settings packed;
        StructIO::ssJsonLoad(controller.pack(), packed, true);
        // pack() stores the profiles path as profilePath.
        EXPECT_EQ(packed.profilePath, controller.defaultProfilesPath());
    }
    // Removes the folder tree the test created under the data folder.
    QDir(QString::fromLocal8Bit(data) + QStringLiteral("/Sonarworks")).removeRecursively();
}

} // namespace
