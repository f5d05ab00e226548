// Two loudspeakers found by the detector and built by the real factory into
// the device list, each leaving its selected input unanswered for longer
// than the read's whole budget once the system has started its modes: one
// that stays listed is read again until it answers and turns ready, one that
// leaves the list is not read again, whoever still holds its controller.

#include "devicestest.h"

#include <L06-devices-container/deviceslist.h>

#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/devicecontroller.h>
#include <L05-device-controller/statehandler.h>
#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>
#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>
#include <L04-subcontroller-base/devicesettingssubcontroller.h>
#include <L04-subcontroller-base/rereadschedule.h>

#include <lumo-oca/objectmodel.h>

#include <iostream>
#include <map>

namespace {

using namespace devices_test;

class RereadTest : public ListedLoudspeakersTest
{
protected:
    void SetUp() override
    {
        ListedLoudspeakersTest::SetUp();
        factory.setRetryDelay(20ms);
        for (int i = 0; i < 2; ++i) {
            auto speaker = std::make_unique<Loudspeaker>();
            speaker->identify(QStringLiteral("A1B2C3E%1").arg(i), QStringLiteral("Heron"));
            ASSERT_TRUE(speaker->connect());
            speaker->fake().setUnanswered(FakeLumoObjects::SelectedInput, inputGetter(*speaker),
                                          true);
            speakers.push_back(std::move(speaker));
        }
        settle();
        list = std::make_unique<DevicesList>(*detector);
        for (int i = 0; i < 2; ++i)
            Q_EMIT detector->connected(idOf(i));
        ASSERT_TRUE(waitFor([this] { return readyCount() == 2; }, 30000));

        for (const DeviceControllerPtr& controller : list->devices()) {
            controller->setRereadPauses({20ms, 80ms});
            // One attempt per read; the watchdog leaves the other reads,
            // queued together, time to be answered on a loaded machine.
            SubcontrollerBase::FetchTimings timings;
            timings.watchdog = 1000ms;
            timings.retries = 0;
            controller->modeController()->bpSubcontroller()->crossModeFunctions()->setFetchTimings(
                timings);
            controller->initialAudioSystemSubcontroller();
        }
    }

    static OcaMethodID inputGetter(Loudspeaker& speaker)
    {
        return speaker.device.lumo().scalar(FakeLumoObjects::SelectedInput).getter;
    }

    static QString nameOf(int i) { return QStringLiteral("Lumo-Heron-0%1").arg(i + 1); }

    SomeLowDeviceId idOf(int i) const
    {
        return SomeLowDeviceId(speakers.at(std::size_t(i))->id(nameOf(i)));
    }

    int readyCount() const
    {
        int ready = 0;
        for (const DeviceControllerPtr& device : list->devices())
            ready += device->stateHandler()->state() == StateHandler::IsReady ? 1 : 0;
        return ready;
    }

    DeviceControllerPtr controllerOf(int i) const
    {
        return list->getDeviceCtrl(UidType::fromString(QStringLiteral("A1B2C3E%1").arg(i)));
    }

    // The controller's lines of loudspeaker i that contain part.
    std::size_t linesOfSpeaker(int i, const std::string& part) const
    {
        const std::string device = "Device \"" + nameOf(i).toStdString() + "\": ";
        std::size_t count = 0;
        for (const std::string& line : linesOf("DeviceController")) {
            if (contains(line, device) && contains(line, part))
                ++count;
        }
        return count;
    }

    std::size_t triesOf(int i) const { return linesOfSpeaker(i, "reading again what failed"); }

    int inputReads(int i) const
    {
        Loudspeaker& speaker = *speakers.at(std::size_t(i));
        return speaker.commandsTo(FakeLumoObjects::SelectedInput, inputGetter(speaker));
    }
};

TEST_F(RereadTest, ListedLoudspeakerTurnsReadyOnceItAnswers)
{
    const DeviceControllerPtr controller = controllerOf(0);
    ASSERT_TRUE(controller);
    // A second try follows only a first that failed.
    ASSERT_TRUE(waitFor([this] { return triesOf(0) >= 2; }, 30000));
    EXPECT_EQ(controller->stateHandler()->state(), StateHandler::InitializingError);

    speakers.at(0)->fake().setUnanswered(FakeLumoObjects::SelectedInput,
                                         inputGetter(*speakers.at(0)), false);
    ASSERT_TRUE(waitFor(
        [&] { return controller->stateHandler()->state() == StateHandler::IsReady; }, 30000));
    EXPECT_TRUE(controller->modeController()->subcontrollerIsReady());
    // The same controller, still listed: nothing was built again.
    EXPECT_EQ(controllerOf(0), controller);
    EXPECT_EQ(list->devices().size(), 2);
    EXPECT_EQ(linesContaining("Start real device construction: ").size(), 2U);
    EXPECT_NE(controllerOf(1)->stateHandler()->state(), StateHandler::IsReady);
}

struct LeaveCase
{
    const char* name;
    bool silent; // the loudspeaker stops answering before it is reported gone
    friend void PrintTo(const LeaveCase& c, std::ostream* os) { *os << c.name; }
};

class LeftTheList : public RereadTest, public testing::WithParamInterface<LeaveCase>
{};

TEST_P(LeftTheList, NotReadAgain)
{
    // Held on, as a list model or an update in progress may hold it.
    const DeviceControllerPtr gone = controllerOf(0);
    ASSERT_TRUE(gone);
    ASSERT_TRUE(waitFor([this] { return triesOf(0) >= 1; }, 30000));

    if (GetParam().silent)
        speakers.at(0)->fake().setSilent(true);
    Q_EMIT detector->disconnected(idOf(0));
    ASSERT_FALSE(controllerOf(0));
    const std::size_t tries = triesOf(0);

    // Meanwhile the other one is tried three times more.
    const std::size_t othersTries = triesOf(1);
    ASSERT_TRUE(waitFor([&] { return triesOf(1) >= othersTries + 3; }, 30000));
    EXPECT_EQ(triesOf(0), tries);
    // One attempt per read: the first and those of the tries made before.
    settle();
    EXPECT_LE(inputReads(0), int(tries) + 1);
    EXPECT_EQ(gone->stateHandler()->state(), StateHandler::InitializingError);
}

INSTANTIATE_TEST_SUITE_P(Reported, LeftTheList,
                         testing::Values(LeaveCase{"Withdrawn", false}, LeaveCase{"Missing", true}),
                         [](const testing::TestParamInfo<LeaveCase>& info) {
                             return info.param.name;
                         });

} // namespace

namespace {

// Every read on a loudspeaker's way to IsReady, over the real stack: its
// identification (before a controller exists), the controller's settings
// (from its construction on) and the modes' (once the system takes the
// loudspeaker in). Each is left unanswered for longer than its whole budget,
// then answered: the same loudspeaker is listed and turns IsReady with its
// modes read, without a restart.

enum class StartPhase { Identification, Controller, Modes };

struct StartReadCase
{
    const char* name;
    OcaMethod getter;
    StartPhase phase;
    // The filter bank's set: 0 the parametric bands (Advance), 1 SoundID's.
    qint32 profileFlag = 0;
    friend void PrintTo(const StartReadCase& c, std::ostream* os) { *os << c.name; }
};

constexpr OcaONo deviceManager = 1;

class EveryStartRead : public ListedLoudspeakersTest,
                       public testing::WithParamInterface<StartReadCase>
{
protected:
    void SetUp() override
    {
        ListedLoudspeakersTest::SetUp();
        factory.setRetryDelay(20ms);
        auto added = std::make_unique<Loudspeaker>();
        added->identify(QString::fromLatin1(serial), QStringLiteral("Heron"));
        added->device.lumo().setProfileFlag(GetParam().profileFlag);
        ASSERT_TRUE(added->connect());
        // A firmware-update step left unanswered ends sooner.
        oca_dfu::DfuAgent::Timings dfu = added->wrapper()->dfuTimings();
        dfu.stepTimeout = 1000ms;
        added->wrapper()->setDfuTimings(dfu);
        speakers.push_back(std::move(added));
        settle();
        list = std::make_unique<DevicesList>(*detector);
        list->setRetryPauses({20ms, 80ms});
        QObject::connect(list.get(), &IDevicesList::deviceAdded, list.get(),
                         [this](const DeviceControllerPtr& controller) {
                             controller->setRereadPauses({20ms, 80ms});
                             // For the reads made again and the modes' first;
                             // the settings' first reads have begun already.
                             SubcontrollerBase::FetchTimings timings;
                             timings.watchdog = 1000ms;
                             timings.retries = 0;
                             controller->commonSettings()->setFetchTimings(timings);
                             controller->settings()->setFetchTimings(timings);
                             for (SubcontrollerBase* each :
                                  controller->modeController()->subcontrollers())
                                 each->setFetchTimings(timings);
                             // Before the loudspeaker has the requests that
                             // the construction sent.
                             if (GetParam().phase == StartPhase::Controller)
                                 hold(true);
                         });
    }

    Loudspeaker& speaker() const { return *speakers.front(); }
    void hold(bool unanswered) const
    {
        const OcaMethod& getter = GetParam().getter;
        speaker().fake().setUnanswered(getter.oNo, getter.methodId, unanswered);
    }
    int asked() const
    {
        return speaker().commandsTo(GetParam().getter.oNo, GetParam().getter.methodId);
    }

    DeviceControllerPtr controller() const
    {
        return list->getDeviceCtrl(UidType::fromString(QString::fromLatin1(serial)));
    }

    StateHandler::DeviceState state() const
    {
        const DeviceControllerPtr found = controller();
        return found ? found->stateHandler()->state() : StateHandler::NotInitialized;
    }

    static constexpr const char* serial = "A1B2C3F0";
};

TEST_P(EveryStartRead, AnsweredAfterItsBudgetTheLoudspeakerTurnsReadyAndJoins)
{
    const StartReadCase& c = GetParam();
    if (c.phase == StartPhase::Identification)
        hold(true);
    Q_EMIT detector->connected(SomeLowDeviceId(speaker().id()));

    if (c.phase == StartPhase::Identification) {
        // The first construction failed; the next has started.
        ASSERT_TRUE(waitFor(
            [this] {
                return linesContaining("Start real device construction: ").size() >= 2 &&
                    asked() >= 2;
            },
            60000));
        EXPECT_FALSE(controller());
    } else {
        if (c.phase == StartPhase::Modes) {
            ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }, 60000));
            hold(true);
            controller()->initialAudioSystemSubcontroller();
        }
        ASSERT_TRUE(waitFor(
            [this] {
                return !linesContaining("reading again what failed, try 1 ").empty() &&
                    asked() >= 2;
            },
            60000));
        EXPECT_EQ(state(), StateHandler::InitializingError);
    }
    const DeviceControllerPtr before = controller();

    hold(false);
    // The system takes in a loudspeaker that has turned ready.
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }, 60000));
    const DeviceControllerPtr ready = controller();
    if (c.phase != StartPhase::Modes) {
        ready->initialAudioSystemSubcontroller();
        ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }, 60000));
    }
    EXPECT_TRUE(ready->modeController()->subcontrollerIsReady());
    EXPECT_TRUE(ready->commonSettings()->deviceName().isValid());
    if (before)
        EXPECT_EQ(ready, before);
    EXPECT_EQ(list->devices().size(), 1);
    // No one was told the loudspeaker was gone.
    EXPECT_EQ(linesContaining("Removing device controller").size(), 0U);
}

namespace lumo = lumo_oca::object_model;

const StartReadCase startReads[] = {
    {"ModelDescription", {deviceManager, getModelDescriptionMethod}, StartPhase::Identification},
    {"SerialNumber", {deviceManager, getSerialNumberMethod}, StartPhase::Identification},
    {"FirmwareVersion", oca_dfu::object_model::dfu::GetSegmentVersion::method,
     StartPhase::Identification},
    {"DeviceName", lumo::identify::GetFriendlyName::method, StartPhase::Controller},
    {"DeviceSerialNumber", {deviceManager, getSerialNumberMethod}, StartPhase::Controller},
    {"ModelName", {deviceManager, getModelDescriptionMethod}, StartPhase::Controller},
    {"SleepState", lumo::config::GetSleep::method, StartPhase::Controller},
    {"ProfileFlag", lumo::dsp::BiquadsGetProfileFlag::method, StartPhase::Modes},
    {"Voicing", lumo::dsp::GetVoicing::method, StartPhase::Modes},
    {"OutputMode", lumo::outputs::GetOutputMode::method, StartPhase::Modes},
    {"Delay", lumo::dsp::GetSignalDelay::method, StartPhase::Modes},
    {"InputGain", lumo::inputs::GetInputGain::method, StartPhase::Modes},
    {"SelectedInput", lumo::inputs::GetSelectedInput::method, StartPhase::Modes},
    {"BassLevel", lumo::dsp::GetBassEqBand::method, StartPhase::Modes},
    {"DeskLevel", lumo::dsp::GetDeskEqBand::method, StartPhase::Modes},
    {"PresenceLevel", lumo::dsp::GetPresenceEqBand::method, StartPhase::Modes},
    {"TrebleLevel", lumo::dsp::GetTrebleEqBand::method, StartPhase::Modes},
    {"ParametricBands", lumo::dsp::BiquadsGetMetaCoeffs::method, StartPhase::Modes, 0},
    {"SoundIdFilters", lumo::dsp::BiquadsGetNormDirectCoeffs::method, StartPhase::Modes, 1},
};

INSTANTIATE_TEST_SUITE_P(Read, EveryStartRead, testing::ValuesIn(startReads),
                         [](const testing::TestParamInfo<StartReadCase>& info) {
                             return info.param.name;
                         });

// A loudspeaker whose identification is read again and that is then
// reported gone (withdrawn, or Missing: the detector says both alike) is
// not constructed again; another one still is.
TEST_F(ListedLoudspeakersTest, IdentificationNotReadAgainOnceGone)
{
    factory.setRetryDelay(20ms);
    for (int i = 0; i < 2; ++i) {
        auto speaker = std::make_unique<Loudspeaker>();
        speaker->identify(QStringLiteral("A1B2C3E%1").arg(i), QStringLiteral("Heron"));
        ASSERT_TRUE(speaker->connect());
        speaker->fake().setUnanswered(deviceManager, getSerialNumberMethod, true);
        speakers.push_back(std::move(speaker));
    }
    settle();
    list = std::make_unique<DevicesList>(*detector);
    list->setRetryPauses({10ms, 10ms});
    const auto idOf = [this](int i) {
        return SomeLowDeviceId(
            speakers.at(std::size_t(i))->id(QStringLiteral("Lumo-Heron-0%1").arg(i + 1)));
    };
    const auto asked = [this](int i) {
        return speakers.at(std::size_t(i))->commandsTo(deviceManager, getSerialNumberMethod);
    };
    for (int i = 0; i < 2; ++i)
        Q_EMIT detector->connected(idOf(i));
    ASSERT_TRUE(waitFor([&] { return asked(0) >= 2; }, 30000));

    Q_EMIT detector->disconnected(idOf(0));
    // The construction under way may still send its read.
    settle();
    const int gone = asked(0);
    const int others = asked(1);
    ASSERT_TRUE(waitFor([&] { return asked(1) >= others + 3; }, 30000));
    EXPECT_LE(asked(0), gone + 1);
    EXPECT_TRUE(list->devices().isEmpty());

    // The other one, answered at last, is listed.
    speakers.at(1)->fake().setUnanswered(deviceManager, getSerialNumberMethod, false);
    ASSERT_TRUE(waitFor([this] { return list->devices().size() == 1; }, 30000));
    EXPECT_TRUE(list->hasDevice(UidType::fromString(QStringLiteral("A1B2C3E1"))));
    EXPECT_EQ(linesContaining("Device controller created for device ID at try ").size(), 1U);
}

// A listed loudspeaker that refuses one getter (its sleep state) for as long
// as it is on the network: its read is tried for ever, but only a few tries
// (the 1st, 2nd, 4th ... 64th and 128th) write above Debug; the others write
// nothing there, their loudspeaker calls included. Each kind of line above
// Debug thus comes a few times per such try at most, however many tries
// there were.
TEST_F(ListedLoudspeakersTest, RefusedForGoodFewTriesWriteAboveDebug)
{
    constexpr int triesSeen = 130;
    auto refusing = std::make_unique<Loudspeaker>();
    ASSERT_TRUE(refusing->connect());
    const OcaMethod getSleep = lumo_oca::object_model::config::GetSleep::method;
    refusing->fake().setMethodReply(getSleep.oNo, getSleep.methodId,
                                    {FakeLoudspeaker::BadMethod, Ocp1::Parameters::empty});
    speakers.push_back(std::move(refusing));
    settle();
    list = std::make_unique<DevicesList>(*detector);
    QObject::connect(list.get(), &IDevicesList::deviceAdded, list.get(),
                     [](const DeviceControllerPtr& controller) {
                         controller->setRereadPauses({1ms, 1ms});
                         // The tries' one attempt, ended by the refusal or
                         // soon after it; the first read has its own.
                         SubcontrollerBase::FetchTimings timings;
                         timings.watchdog = 50ms;
                         timings.retries = 0;
                         controller->settings()->setFetchTimings(timings);
                     });
    log.clear();
    Q_EMIT detector->connected(SomeLowDeviceId(speakers.front()->id()));
    ASSERT_TRUE(waitFor(
        [this] {
            return linesContaining("Lumo-Heron-01\": reading again what failed, try ").size() >=
                triesSeen;
        },
        120000));
    list.reset();
    settle();

    // Each line above Debug by its kind: its module and its text without
    // its numbers but for those in quotes (names).
    std::map<std::string, int> kinds;
    const std::vector<std::string> messages = log.messages();
    const std::vector<std::string> modules = log.modules();
    const std::vector<Logging::Severity> severities = log.severities();
    int written = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (severities.at(i) < Logging::Info)
            continue;
        std::string kind = modules.at(i) + ": ";
        bool quoted = false;
        for (const char c : messages.at(i)) {
            quoted = c == '"' ? !quoted : quoted;
            kind += !quoted && c >= '0' && c <= '9' ? '#' : c;
        }
        ++kinds[kind];
        ++written;
    }
    int logged = 0;
    for (int n = 1; n <= triesSeen; ++n)
        logged += RereadSchedule::isLogged(n) ? 1 : 0;
    ASSERT_EQ(logged, 8);
    EXPECT_FALSE(kinds.empty());
    // The first read: four attempts, each with up to three calls.
    constexpr int firstRead = 4 * 3;
    for (const auto& [kind, count] : kinds) {
        SCOPED_TRACE(kind);
        // Each logged try writes a kind once, or twice where an attempt
        // meets its refusal and the watchdog both. Quiet tries that wrote
        // would add more than a hundred.
        EXPECT_LE(count, 2 * logged + firstRead);
    }
    std::cout << "lines above Debug in " << triesSeen << " tries: " << written << " ("
              << kinds.size() << " kinds)\n";
}

} // namespace
