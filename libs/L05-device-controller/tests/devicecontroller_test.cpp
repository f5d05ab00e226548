/*
 * Tests how DeviceController drives its StateHandler from the signals of its settings
 * subcontrollers and its mode controller, which log lines it writes, when
 * initialAudioSystemSubcontroller refuses to start the modes, how reads that failed are made again
 * after growing pauses and when that stops, and how factory resets, snapshots and the QVariant
 * pointer forms behave. Most tests first set the fake features' replies (answered, held or
 * canceled), then call build() and drive the event loop with settle() or waitFor() before checking
 * state, log lines and the calls the fakes recorded. The mode controller is started only by
 * initialAudioSystemSubcontroller, after both settings subcontrollers are ready. The final fixture
 * puts the real features over a FeatureTestDevice instead of the fakes, to check that the same
 * paths hold end to end.
 */
#include "devicetest.h"

#include <L05-device-controller/advancemodesubcontroller.h>
#include <L05-device-controller/eqbandparameterslist.h>

#include <L03-features/DeviceFeatures/biquadssettings.h>
#include <L03-features/DeviceFeatures/bpeq.h>
#include <L03-features/DeviceFeatures/delay.h>
#include <L03-features/DeviceFeatures/deviceinfo.h>
#include <L03-features/DeviceFeatures/deviceservices.h>
#include <L03-features/DeviceFeatures/inputgain.h>
#include <L03-features/DeviceFeatures/inputselection.h>
#include <L03-features/DeviceFeatures/outputmode.h>
#include <L03-features/DeviceFeatures/sleep.h>
#include <L03-features/DeviceFeatures/voicing.h>

#include <feature_device/featuretestdevice.h>

#include <QJsonObject>

using namespace device_test;
using testing::ElementsAre;
using testing::IsEmpty;
using DeviceState = StateHandler::DeviceState;

namespace {

// Device configuration that marks the loudspeaker as needing a firmware update; it is placed in
// info.config before build().
const QJsonObject needsUpdate{{QStringLiteral("needsFwUpdate"), true}};

// The state as the settings subcontrollers drive it, by their signals:
// C and S are the common settings and the sleep settings; + and - report
// the initialisation, r a reading error, s a sending error.

struct SettingsStateCase
{
    // Case name, used for the test name and by PrintTo.
    const char* name;
    // Two-letter events passed to raise(), in this order.
    std::vector<const char*> events;
    // The state expected once all events are raised.
    DeviceState state;
};

void PrintTo(const SettingsStateCase& c, std::ostream* out)
{
    *out << c.name;
}

class SettingsState : public DeviceControllerTest,
                      public testing::WithParamInterface<SettingsStateCase>
{
protected:
    // Both settings reads are held unanswered, so the state starts at Initializing and only the
    // signals the case raises can move it.
    void SetUp() override
    {
        // Nothing initialises by itself.
        device.deviceInfo->reply<QString>(QStringLiteral("getDeviceName")).answerLater();
        device.sleep->reply<bool>(QStringLiteral("getSleepState")).answerLater();
        build();
    }

    // The first letter picks the subcontroller (C the common settings, any other letter the sleep
    // settings) and the second the signal; an unknown second letter emits nothing. The signals are
    // emitted on the subcontroller objects, as if the subcontrollers had sent them.
    void raise(const std::string& event)
    {
        SubcontrollerBase* target = event[0] == 'C'
            ? static_cast<SubcontrollerBase*>(controller->commonSettings())
            : static_cast<SubcontrollerBase*>(controller->settings());
        switch (event[1]) {
        case '+':
            Q_EMIT target->initializedChanged(true);
            break;
        case '-':
            Q_EMIT target->initializedChanged(false);
            break;
        case 'r':
            Q_EMIT target->readingErrorChanged(true);
            break;
        case 's':
            Q_EMIT target->sendingErrorChanged(false);
            break;
        }
    }
};

// Checks Initializing before any event, so a change can only come from the events.
TEST_P(SettingsState, FollowsTheSettingsSubcontrollers)
{
    const SettingsStateCase& c = GetParam();
    EXPECT_EQ(state(), StateHandler::Initializing);
    for (const char* event : c.events)
        raise(event);
    EXPECT_EQ(state(), c.state);
}

// One subcontroller initialised is not enough; a failure shows only once the other has reported
// too, but a reading error shows at once; a sending error before ready is forgotten once both
// initialise, while after ready it gives SendCommandError and a reading error gives
// InitializingError.
INSTANTIATE_TEST_SUITE_P(
    DeviceController, SettingsState,
    testing::Values(
        SettingsStateCase{"Nothing", {}, StateHandler::Initializing},
        SettingsStateCase{"OneInitialized", {"C+"}, StateHandler::Initializing},
        SettingsStateCase{"BothInitialized", {"C+", "S+"}, StateHandler::IsReady},
        SettingsStateCase{"SleepFailed", {"C+", "S-"}, StateHandler::InitializingError},
        SettingsStateCase{"CommonFailedFirst", {"C-", "S+"}, StateHandler::InitializingError},
        SettingsStateCase{"OneFailedOnePending", {"C-"}, StateHandler::Initializing},
        SettingsStateCase{"ReadingError", {"Cr"}, StateHandler::InitializingError},
        SettingsStateCase{
            "ReadingErrorStaysWhileOnePending", {"Cr", "S+"}, StateHandler::InitializingError},
        SettingsStateCase{"SendingError", {"C+", "S+", "Ss"}, StateHandler::SendCommandError},
        SettingsStateCase{"SendingErrorBeforeReady", {"Cs", "C+", "S+"}, StateHandler::IsReady},
        SettingsStateCase{
            "ReadingErrorAfterReady", {"C+", "S+", "Sr"}, StateHandler::InitializingError}),
    [](const auto& info) { return std::string(info.param.name); });

// Both settings reads are held, so no line comes from a real answer; the log is cleared after
// build() and only the four emitted signals' lines remain.
TEST_F(DeviceControllerTest, SettingsReportsLogged)
{
    device.deviceInfo->reply<QString>(QStringLiteral("getDeviceName")).answerLater();
    device.sleep->reply<bool>(QStringLiteral("getSleepState")).answerLater();
    build();
    capturedLog().clear();

    Q_EMIT controller->commonSettings()->initializedChanged(true);
    Q_EMIT controller->settings()->initializedChanged(false);
    Q_EMIT controller->settings()->readingErrorChanged(true);
    Q_EMIT controller->commonSettings()->sendingErrorChanged(true);

    // A success is logged at V and each failure at W, each with the device's name and the
    // subcontroller's class name in quotes, in the order the signals were emitted.
    EXPECT_THAT(
        linesOf(deviceModule),
        ElementsAre(
            R"(V Device "spk-1": "DeviceCommonSettingsSubcontroller" initialized successfully)",
            R"(W Device "spk-1": "DeviceSettingsSubcontroller" not initialized)",
            R"(W Device "spk-1": "DeviceSettingsSubcontroller" reading error!)",
            R"(W Device "spk-1": "DeviceCommonSettingsSubcontroller" sending error!)"));
}

// getDeviceName keeps the fake's default reply, so the common settings initialise while the sleep
// read stays held and the state stays Initializing.
TEST_F(DeviceControllerTest, ReadyOnceBothSettingsAreFetched)
{
    device.sleep->reply<bool>(QStringLiteral("getSleepState")).answerLater();
    build();
    ASSERT_TRUE(waitFor([this] { return controller->commonSettings()->initialized(); }));
    EXPECT_EQ(state(), StateHandler::Initializing);

    // finish answers the call already waiting, with false as the sleep state.
    device.sleep->reply<bool>(QStringLiteral("getSleepState")).finish(false);
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));
    // Once ready, the common settings give the fake device's address and canonical name.
    EXPECT_EQ(controller->commonSettings()->ip(), QVariant(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(controller->commonSettings()->canonicalName(), QVariant(QStringLiteral("spk-1")));
    // The mode controller waits for the system.
    EXPECT_EQ(device.log->count(QStringLiteral("getFilterProfileFlag")), 0);
}

TEST_F(DeviceControllerTest, AccessorsHandOutTheInfoAndTheObjects)
{
    // The codename comes from the second field of the low device id.
    info.lowDeviceId = SomeLowDeviceId(
        LowEmulatedDeviceId{QStringLiteral("spk-1"), QStringLiteral("lumo-8"), {}, info.uid});
    info.fwDate = QDate(2026, 3, 1);
    build();
    EXPECT_EQ(controller->uid(), info.uid);
    EXPECT_EQ(controller->codename(), QStringLiteral("lumo-8"));
    EXPECT_EQ(controller->lowDeviceId(), info.lowDeviceId);
    // The firmware date set on info comes back through the updater as a QVariant.
    EXPECT_EQ(controller->updater()->fwDate(), QVariant(QDate(2026, 3, 1)));
    EXPECT_NE(controller->modeController(), nullptr);
    EXPECT_NE(controller->modeController()->bpSubcontroller(), nullptr);
    EXPECT_NE(controller->stateHandler(), nullptr);
    EXPECT_NE(controller->settings(), nullptr);
}

// The mode controller's reports, once the system has started it. Its
// filter-profile read never answers, so only the test's signals count.

struct ModeStateCase
{
    const char* name;
    std::vector<const char*> events;
    DeviceState state;
    std::vector<std::string> lines;
};

void PrintTo(const ModeStateCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeState : public DeviceControllerTest, public testing::WithParamInterface<ModeStateCase>
{};

TEST_P(ModeState, FollowsTheModeController)
{
    const ModeStateCase& c = GetParam();
    // The profile-flag read is held, so the mode controller never finishes by itself and only the
    // signals emitted below decide the state.
    device.biquadsSettings
        ->reply<DeviceFeatures::IBiquadsSettings::ProfileFlag>(
            QStringLiteral("getFilterProfileFlag"))
        .answerLater();
    build();
    // The settings are ready first; the modes can start only then.
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));
    // Cleared so the expected lines begin with the start of the modes.
    capturedLog().clear();

    // Starting the modes takes the state back to Initializing and makes exactly one profile-flag
    // read.
    controller->initialAudioSystemSubcontroller();
    EXPECT_EQ(state(), StateHandler::Initializing);
    EXPECT_EQ(device.log->count(QStringLiteral("getFilterProfileFlag")), 1);

    ModeController* mode = controller->modeController();
    for (const std::string event : c.events) {
        if (event == "M+")
            Q_EMIT mode->initialaizedSuccessful(true);
        else if (event == "M-")
            Q_EMIT mode->initialaizedSuccessful(false);
        else if (event == "Mr")
            Q_EMIT mode->readingErrorChanged(false);
        else if (event == "Ms")
            Q_EMIT mode->sendingErrorChanged(true);
    }
    EXPECT_EQ(state(), c.state);
    EXPECT_EQ(linesOf(deviceModule), c.lines);
}

// Each report adds one line after "initializing subcontrollers..."; ReadyAgainAfterAnError shows
// that a later success takes the state from InitializingError back to IsReady.
INSTANTIATE_TEST_SUITE_P(
    DeviceController, ModeState,
    testing::Values(ModeStateCase{"Started",
                                  {},
                                  StateHandler::Initializing,
                                  {R"(V Device "spk-1": initializing subcontrollers...)"}},
                    ModeStateCase{"Initialized",
                                  {"M+"},
                                  StateHandler::IsReady,
                                  {R"(V Device "spk-1": initializing subcontrollers...)",
                                   R"(V Device "spk-1": ModeController initialized successfully)"}},
                    ModeStateCase{"NotInitialized",
                                  {"M-"},
                                  StateHandler::InitializingError,
                                  {R"(V Device "spk-1": initializing subcontrollers...)",
                                   R"(W Device "spk-1": ModeController not initialized)"}},
                    ModeStateCase{"ReadingError",
                                  {"Mr"},
                                  StateHandler::InitializingError,
                                  {R"(V Device "spk-1": initializing subcontrollers...)",
                                   R"(W Device "spk-1": ModeController reading error!)"}},
                    ModeStateCase{"SendingError",
                                  {"M+", "Ms"},
                                  StateHandler::SendCommandError,
                                  {R"(V Device "spk-1": initializing subcontrollers...)",
                                   R"(V Device "spk-1": ModeController initialized successfully)",
                                   R"(W Device "spk-1": ModeController sending error!)"}},
                    ModeStateCase{
                        "ReadyAgainAfterAnError",
                        {"Mr", "M+"},
                        StateHandler::IsReady,
                        {R"(V Device "spk-1": initializing subcontrollers...)",
                         R"(W Device "spk-1": ModeController reading error!)",
                         R"(V Device "spk-1": ModeController initialized successfully)"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceControllerTest, ModeControllerStartsAndInitializes)
{
    // The profile flag (Advance) and the voicing (Ext) are answered at once, so the mode
    // controller can finish without the test's help.
    device.biquadsSettings
        ->reply<DeviceFeatures::IBiquadsSettings::ProfileFlag>(
            QStringLiteral("getFilterProfileFlag"))
        .answerNow(DeviceFeatures::IBiquadsSettings::Advance);
    device.voicing->reply<DeviceFeatures::IVoicing::Option>(QStringLiteral("getVoicing"))
        .answerNow(DeviceFeatures::IVoicing::Ext);
    build();
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));
    // Created after the settings are ready, so it counts only the changes that starting the modes
    // causes.
    QSignalSpy stateChanged(controller->stateHandler(), &StateHandler::stateChanged);

    controller->initialAudioSystemSubcontroller();
    ASSERT_TRUE(waitFor([this] { return controller->modeController()->subcontrollerIsReady(); }));
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));
    EXPECT_EQ(stateChanged.count(), 2); // Initializing, then IsReady
    // The mode follows the profile flag answered above.
    EXPECT_EQ(controller->modeController()->mode(), ModeController::Advance);
    // The number of getFilterMetaCoeffs reads made while the modes start is pinned here.
    EXPECT_EQ(device.log->count(QStringLiteral("getFilterMetaCoeffs")), 6);
}

// The refusals of initialAudioSystemSubcontroller, each with its line; a
// refused call reads nothing and leaves the state as it was.

struct RefusalCase
{
    const char* name;
    // Runs on the fakes and the info before build().
    std::function<void(FakeFeatureSet&, DeviceControllerInfo&)> before; // before construction
    // Runs on the controller once it has settled after build().
    std::function<void(DeviceController&)> afterReady;                  // once settled
    // The single log line the refused call must write.
    const char* line;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class Refusal : public DeviceControllerTest, public testing::WithParamInterface<RefusalCase>
{};

// State, profile-flag reads and a spy are taken after everything has settled, so the refused call
// is judged on its own: exactly one line, no state change and no new flag read.
TEST_P(Refusal, LogsAndChangesNothing)
{
    const RefusalCase& c = GetParam();
    if (c.before)
        c.before(device, info);
    build();
    settle();
    if (c.afterReady)
        c.afterReady(*controller);
    settle();
    const DeviceState before = state();
    const int flagReads = device.log->count(QStringLiteral("getFilterProfileFlag"));
    QSignalSpy stateChanged(controller->stateHandler(), &StateHandler::stateChanged);
    capturedLog().clear();

    controller->initialAudioSystemSubcontroller();

    EXPECT_THAT(linesOf(deviceModule), ElementsAre(c.line));
    EXPECT_EQ(state(), before);
    EXPECT_EQ(stateChanged.count(), 0);
    EXPECT_EQ(device.log->count(QStringLiteral("getFilterProfileFlag")), flagReads);
}

// SecondCall starts the modes in afterReady, so the call under test is the second; a held name or
// sleep read leaves the settings unfetched; a rename whose reply is canceled, a forced reading
// error, or a canceled setSleepState reply puts one settings subcontroller in error.
INSTANTIATE_TEST_SUITE_P(
    DeviceController, Refusal,
    testing::Values(
        RefusalCase{
            "NeedsFwUpdate",
            [](FakeFeatureSet&, DeviceControllerInfo& info) { info.config = needsUpdate; }, nullptr,
            R"(V Device "spk-1": cannot initialize subcontrollers (device needs fw update))"},
        RefusalCase{
            "SecondCall", nullptr,
            [](DeviceController& controller) { controller.initialAudioSystemSubcontroller(); },
            R"(V Device "spk-1": cannot initialize subcontrollers multiple times)"},
        RefusalCase{
            "SleepStateNotFetched",
            [](FakeFeatureSet& device, DeviceControllerInfo&) {
                device.sleep->reply<bool>(QStringLiteral("getSleepState")).answerLater();
            },
            nullptr,
            R"(V Device "spk-1": cannot initialize subcontrollers prior to device settings)"},
        RefusalCase{
            "NameNotFetched",
            [](FakeFeatureSet& device, DeviceControllerInfo&) {
                device.deviceInfo->reply<QString>(QStringLiteral("getDeviceName")).answerLater();
            },
            nullptr,
            R"(V Device "spk-1": cannot initialize subcontrollers prior to device settings)"},
        RefusalCase{
            "RenameFailed",
            [](FakeFeatureSet& device, DeviceControllerInfo&) {
                device.deviceInfo->reply<bool>(QStringLiteral("setDeviceName")).answerCanceled();
            },
            [](DeviceController& controller) {
                controller.commonSettings()->setDeviceName(QStringLiteral("Studio B"));
            },
            R"(V Device "spk-1": cannot initialize subcontrollers (error when )"
            R"(initializing DeviceCommonSettingsSubcontroller))"},
        RefusalCase{
            "CommonReadingError", nullptr,
            [](DeviceController& controller) { controller.commonSettings()->setReadingError(); },
            R"(V Device "spk-1": cannot initialize subcontrollers (error when )"
            R"(initializing DeviceCommonSettingsSubcontroller))"},
        RefusalCase{"SleepWriteBackFailed",
                    [](FakeFeatureSet& device, DeviceControllerInfo&) {
                        device.sleep->reply<bool>(QStringLiteral("setSleepState")).answerCanceled();
                    },
                    nullptr,
                    R"(V Device "spk-1": cannot initialize subcontrollers (error when )"
                    R"(initializing DeviceSettingsSubcontroller))"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeviceControllerTest, StartsOnceTheSleepStateIsSentAgain)
{
    // Kept as a reference, so the same reply can later be switched to answer.
    auto& writeBack = device.sleep->reply<bool>(QStringLiteral("setSleepState"));
    writeBack.answerCanceled();
    build();
    settle();
    // With setSleepState canceled, the sleep settings are not ready even after settling.
    ASSERT_FALSE(controller->subcontrollerIsReady(controller->settings()));
    // Refused because the settings are not ready; it reads no profile flag.
    controller->initialAudioSystemSubcontroller();
    EXPECT_EQ(device.log->count(QStringLiteral("getFilterProfileFlag")), 0);

    // Later setSleepState calls are answered true at once; the explicit call below then makes the
    // sleep settings ready.
    writeBack.answerNow(true);
    ASSERT_TRUE(waitForFinished(controller->settings()->setSleepState(true)));
    EXPECT_TRUE(controller->subcontrollerIsReady(controller->settings()));
    capturedLog().clear();
    // The refused call did not count as a first start, so this one starts the modes: one
    // profile-flag read and one success line.
    controller->initialAudioSystemSubcontroller();
    EXPECT_THAT(linesOf(deviceModule),
                ElementsAre(R"(V Device "spk-1": initializing subcontrollers...)",
                            R"(V Device "spk-1": ModeController initialized successfully)"));
    EXPECT_EQ(device.log->count(QStringLiteral("getFilterProfileFlag")), 1);
}

// A loudspeaker that needs a firmware update has only its information and
// services features: no sleep, no modes.

class NeedsFwUpdate : public DeviceControllerTest
{
protected:
    // Only the device-information and device-services fakes exist; info.config is set before
    // build().
    NeedsFwUpdate()
        : DeviceControllerTest(FakeFeatureSet::DeviceInfo | FakeFeatureSet::DeviceServices)
    {
        info.config = needsUpdate;
    }
};

TEST_F(NeedsFwUpdate, ReadyWithoutModes)
{
    // Held, so the common settings stay pending while the sleep settings, with no sleep feature,
    // initialise at once.
    device.deviceInfo->reply<QString>(QStringLiteral("getDeviceName")).answerLater();
    build();
    // The sleep settings had nothing to fetch.
    EXPECT_TRUE(controller->settings()->initialized());
    EXPECT_THAT(
        linesOf(deviceModule),
        ElementsAre(R"(V Device "spk-1": "DeviceSettingsSubcontroller" initialized successfully)"));
    // The sleep settings alone do not make the device ready.
    EXPECT_EQ(state(), StateHandler::Initializing);

    device.deviceInfo->reply<QString>(QStringLiteral("getDeviceName")).finish(QStringLiteral("A"));
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));
    // No sleep feature and no mode features, so the mode controller has no advance subcontroller.
    EXPECT_EQ(controller->modeController()->advanceSubcontroller(), nullptr);
    EXPECT_TRUE(controller->updater()->needsFwUpdate().toBool());

    capturedLog().clear();
    // Even with both settings ready, the firmware-update flag refuses the start of the modes.
    controller->initialAudioSystemSubcontroller();
    EXPECT_THAT(
        linesOf(deviceModule),
        ElementsAre(
            R"(V Device "spk-1": cannot initialize subcontrollers (device needs fw update))"));
}

TEST_F(NeedsFwUpdate, FactoryResetWithoutModes)
{
    build();
    QSignalSpy resetDone(controller->commonSettings(),
                         &DeviceCommonSettingsSubcontroller::factoryResetWasSuccessful);
    // Runs with only the information and services features; no mode subcontroller takes part.
    const QFuture<bool> reset = controller->commonSettings()->factoryReset();
    ASSERT_TRUE(waitForFinished(reset));
    // Settled after the future finishes, so the success signal has been delivered when it is
    // counted.
    settle();
    EXPECT_EQ(resetDone.count(), 1);
    // Exactly one reset call reached the fake.
    EXPECT_EQ(device.log->count(QStringLiteral("reset")), 1);
}

TEST_F(DeviceControllerTest, FactoryResetResetsTheFilterSettings)
{
    build();
    settle();
    auto* advance = controller->modeController()->advanceSubcontroller();
    auto* bands = qobject_cast<EQBandParametersList*>(advance->bandsList());
    ASSERT_NE(bands, nullptr);
    // Band 2 edited away from its reset gain of 0.
    bands->getBands()[2].g = 6.0f;
    // Sent bands mark the filters as edited.
    ModeController* mode = controller->modeController();
    // Marks the filters as edited, as sending bands would.
    advance->crossModeFunctions()->setNeedUpdateBiquads(true);
    ASSERT_EQ(mode->needUpdateBiquads(), QVariant(true));
    // Emitted directly, without calling factoryReset(): the controller's reaction to the success
    // signal alone must reset the bands and clear the edited mark.
    Q_EMIT controller->commonSettings()->factoryResetWasSuccessful();
    EXPECT_EQ(bands->getBands()[2].g, 0.0f);
    EXPECT_EQ(mode->needUpdateBiquads(), QVariant(false));
}

// Reads that failed for good, made again after a pause that grows.

constexpr DeviceController::RereadPauses quickPauses{10ms, 40ms};

// One getter of the fakes, held: each call waits until the test refuses it
// (canceled) or answers it.
struct HeldGetter
{
    // Number of calls to the getter waiting for an answer.
    std::function<int()> pending;
    // Cancels the waiting calls, as a loudspeaker refusing the read would.
    std::function<void()> refuse;
    // Answers with the held value, both the waiting calls and those after.
    std::function<void()> answer;
};

template <typename T>
HeldGetter hold(fake_features::FakeFeature& feature, const char* method, T value)
{
    // The lambdas capture the reply by reference, so they always see its current pending calls.
    fake_features::FakeReply<T>& reply = feature.reply<T>(QString::fromLatin1(method));
    // Calls wait from the start; nothing is answered until the test decides.
    reply.answerLater();
    // Once answered, the calls that follow are answered at once.
    return {[&reply] { return reply.pendingCount(); }, [&reply] { reply.cancel(); },
            [&reply, value] {
                // answerNow covers the calls made from now on and finish the call already waiting;
                // the answer is given while a call waits, so both are needed.
                reply.answerNow(value);
                reply.finish(value);
            }};
}

// The controller's lines of one device that contain part.
std::vector<std::string> deviceLines(const std::string& device, const std::string& part)
{
    // Only deviceModule's lines, and only those whose device prefix matches exactly, so spk-1 does
    // not take spk-2's lines.
    std::vector<std::string> found;
    for (const std::string& line : linesOf(deviceModule)) {
        if (line.find("Device \"" + device + "\": ") != std::string::npos &&
            line.find(part) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

// The pause before each try of a device, in ms, as logged.
std::vector<int> tryPauses(const std::string& device = "spk-1")
{
    std::vector<int> pauses;
    for (const std::string& line : deviceLines(device, "reading again what failed")) {
        // The pause is the number after the last " after "; 7 is the length of that text.
        const std::size_t at = line.rfind(" after ");
        // std::stoi reads the leading digits and stops at the first character that is not one: a
        // line ending " after 20" gives 20.
        pauses.push_back(std::stoi(line.substr(at + 7)));
    }
    return pauses;
}

// Number of lines of the device that contain the report.
int readingErrors(const std::string& device = "spk-1", const char* report = "reading error!")
{
    return int(deviceLines(device, report).size());
}

struct FailedReadCase
{
    const char* name;
    // Holds the getter the case's read depends on.
    std::function<HeldGetter(FakeFeatureSet&)> getter;
    bool modes; // a read of the mode controller, once the system started it
    // States recorded from the connection onwards.
    std::vector<DeviceState> states;
    // The controller's report of each failure.
    const char* report = "reading error!";
};

void PrintTo(const FailedReadCase& c, std::ostream* out)
{
    *out << c.name;
}

class FailedRead : public DeviceControllerTest, public testing::WithParamInterface<FailedReadCase>
{
protected:
    // Refuses every attempt of the read until the device has reported count
    // failures.
    void refuseRead(const HeldGetter& getter, int count)
    {
        // Counts the failures reported so far, with the case's own wording of the report.
        const auto failures = [] { return readingErrors("spk-1", GetParam().report); };
        while (true) {
            // Waits until either an attempt is waiting or enough failures are logged; checking the
            // count first leaves an attempt made after the last needed failure waiting for the
            // test's next step.
            ASSERT_TRUE(waitFor([&] { return getter.pending() > 0 || failures() >= count; }));
            if (failures() >= count)
                return;
            getter.refuse();
        }
    }
};

TEST_P(FailedRead, MadeAgainUntilAnsweredThenReady)
{
    const FailedReadCase& c = GetParam();
    const HeldGetter getter = c.getter(device);
    build();
    // Pauses of 10 ms growing to at most 40 ms, so the three tries take little time.
    controller->setRereadPauses(quickPauses);
    // For the reads made again, and for the modes' first.
    controller->commonSettings()->setFetchTimings(shortTimings());
    controller->settings()->setFetchTimings(shortTimings());
    for (SubcontrollerBase* subcontroller : controller->modeController()->subcontrollers())
        subcontroller->setFetchTimings(shortTimings());
    // A mode read can only happen after the modes start, which needs the settings ready first.
    if (c.modes)
        ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));
    std::vector<DeviceState> states;
    // Connected after build(), so the initial Initializing is not recorded; only changes from then
    // on are.
    QObject::connect(controller->stateHandler(), &StateHandler::stateChanged,
                     controller->stateHandler(), [&] { states.push_back(state()); });
    if (c.modes)
        controller->initialAudioSystemSubcontroller();

    // The first read and two tries fail, the third try is answered.
    for (int failed = 1; failed <= 3; ++failed)
        ASSERT_NO_FATAL_FAILURE(refuseRead(getter, failed));
    // After the third failure the state shows the error.
    EXPECT_EQ(state(), StateHandler::InitializingError);
    // Waits for the fourth attempt before answering it.
    ASSERT_TRUE(waitFor([&] { return getter.pending() > 0; }));
    getter.answer();
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));

    // The pause starts at 10 and doubles up to 40: 10, 20, 40.
    EXPECT_EQ(tryPauses(), (std::vector<int>{10, 20, 40}));
    // Each failure was reported once; the answered try adds no report.
    EXPECT_EQ(readingErrors("spk-1", c.report), 3);
    EXPECT_EQ(deviceLines("spk-1", "what failed was read at try 3").size(), 1U);
    EXPECT_EQ(states, c.states);
    EXPECT_TRUE(controller->subcontrollerIsReady(controller->commonSettings()));
    EXPECT_TRUE(controller->subcontrollerIsReady(controller->settings()));
    EXPECT_EQ(controller->modeController()->subcontrollerIsReady(), c.modes);
    // Settling after ready shows that no more tries start once everything was read.
    settle();
    EXPECT_EQ(getter.pending(), 0);
    EXPECT_EQ(tryPauses().size(), 3U);
}

// The settings reads start with the state already at Initializing, so they record only the error
// and ready; the mode reads record the Initializing from starting the modes first. A failed
// profile-flag or voicing read is reported as the mode controller not initialised instead of a
// reading error.
INSTANTIATE_TEST_SUITE_P(
    DeviceController, FailedRead,
    testing::Values(
        FailedReadCase{"DeviceName",
                       [](FakeFeatureSet& device) {
                           return hold(*device.deviceInfo, "getDeviceName",
                                       QStringLiteral("Studio A"));
                       },
                       false,
                       {StateHandler::InitializingError, StateHandler::IsReady}},
        FailedReadCase{
            "SleepState",
            [](FakeFeatureSet& device) { return hold(*device.sleep, "getSleepState", true); },
            false,
            {StateHandler::InitializingError, StateHandler::IsReady}},
        FailedReadCase{
            "SelectedInput",
            [](FakeFeatureSet& device) {
                return hold(*device.inputSelection, "getSelectedInput",
                            DeviceFeatures::IInputSelection::RCA);
            },
            true,
            {StateHandler::Initializing, StateHandler::InitializingError, StateHandler::IsReady}},
        FailedReadCase{
            "BassLevel",
            [](FakeFeatureSet& device) { return hold(*device.bpeq, "getBass", 3); },
            true,
            {StateHandler::Initializing, StateHandler::InitializingError, StateHandler::IsReady}},
        // The mode controller's own reads, before its subcontrollers start.
        FailedReadCase{
            "ProfileFlag",
            [](FakeFeatureSet& device) {
                return hold(*device.biquadsSettings, "getFilterProfileFlag",
                            DeviceFeatures::IBiquadsSettings::Advance);
            },
            true,
            {StateHandler::Initializing, StateHandler::InitializingError, StateHandler::IsReady},
            "ModeController not initialized"},
        FailedReadCase{
            "Voicing",
            [](FakeFeatureSet& device) {
                return hold(*device.voicing, "getVoicing", DeviceFeatures::IVoicing::Pure);
            },
            true,
            {StateHandler::Initializing, StateHandler::InitializingError, StateHandler::IsReady},
            "ModeController not initialized"}),
    [](const auto& info) { return std::string(info.param.name); });

// A loudspeaker that refuses the read at once is tried no faster: the pause
// runs from the end of each failed try, doubles and stops growing at the
// longest.
TEST_F(DeviceControllerTest, RefusedReadTriedAfterAPauseThatGrowsToItsLongest)
{
    // Every getSelectedInput call is canceled at once, so each try fails as soon as it is made.
    auto& input = device.inputSelection->reply<DeviceFeatures::IInputSelection::Input>(
        QStringLiteral("getSelectedInput"));
    input.answerCanceled();
    build();
    // Pauses start at 5 ms and stop growing at 20 ms.
    controller->setRereadPauses({5ms, 20ms});
    controller->modeController()->bpSubcontroller()->crossModeFunctions()->setFetchTimings(
        shortTimings());
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));
    controller->initialAudioSystemSubcontroller();
    // Six tries cover the doubling (5, 10, 20) and several at the longest.
    ASSERT_TRUE(waitFor([] { return tryPauses().size() >= 6; }));
    input.answerNow(DeviceFeatures::IInputSelection::RCA);
    ASSERT_TRUE(waitFor([this] { return state() == StateHandler::IsReady; }));

    const std::vector<int> pauses = tryPauses();
    ASSERT_GE(pauses.size(), 6U);
    // 5 doubles to 10, then 20, where it stays.
    EXPECT_EQ(std::vector<int>(pauses.begin(), pauses.begin() + 6),
              (std::vector<int>{5, 10, 20, 20, 20, 20}));
    for (std::size_t i = 6; i < pauses.size(); ++i)
        EXPECT_EQ(pauses.at(i), 20);
    // Each try starts at least its pause after the reading error before it.
    const auto messages = capturedLog().messages();
    const auto times = capturedLog().creationTimes();
    std::int64_t failedAt = -1;
    std::size_t tries = 0;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (messages.at(i).find("reading error!") != std::string::npos) {
            failedAt = times.at(i);
        } else if (messages.at(i).find("reading again what failed") != std::string::npos) {
            ASSERT_GE(failedAt, 0);
            // The log times are compared in nanoseconds, so the pause in ms is scaled by 1000000:
            // a 20 ms pause needs a gap of at least 20000000.
            EXPECT_GE(times.at(i) - failedAt, std::int64_t(pauses.at(tries)) * 1000000)
                << "try " << tries + 1;
            ++tries;
        }
    }
    // Every logged try was matched to a reading error before it and to a logged pause.
    EXPECT_EQ(tries, pauses.size());
    EXPECT_EQ(controller->modeController()->input(), QVariant(1));
}

// The failed reads of a loudspeaker that left the device list, is being
// updated or is gone are not made again, while another one's are; a try
// under way when it stops asks nothing more.

struct StopCase
{
    const char* name;
    std::function<void(std::shared_ptr<DeviceController>&, FakeFeatureSet&)> stop;
    bool duringTry; // stopped while a try's read waits for its answer
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class RereadingStopped : public DeviceControllerTest, public testing::WithParamInterface<StopCase>
{
protected:
    // Both loudspeakers share the same configuration; the second one differs only in its canonical
    // name and has its own fakes.
    RereadingStopped()
    {
        info.config = needsUpdate;
        other.info = info;
        other.info.canonicalName = QStringLiteral("spk-2");
    }

    // Releases the second controller in the destructor body, while its fakes and the base fixture
    // still exist.
    ~RereadingStopped() override { other.controller.reset(); }

    // Counts the getDeviceName entries among the recorded calls.
    int nameReads() const { return int(calls().filter(QStringLiteral("getDeviceName")).size()); }

    struct Other
    {
        FakeFeatureSet device;
        DeviceControllerInfo info;
        std::shared_ptr<DeviceController> controller;
    } other;
};

TEST_P(RereadingStopped, NoGetterAfterwards)
{
    // Kept so a case can switch it to held during a try.
    auto& name = device.deviceInfo->reply<QString>(QStringLiteral("getDeviceName"));
    name.answerCanceled();
    // Both loudspeakers fail their name read, so both make it again; the second keeps going and
    // serves as the clock.
    other.device.deviceInfo->reply<QString>(QStringLiteral("getDeviceName")).answerCanceled();
    build();
    other.controller = std::make_shared<DeviceController>(other.info, other.device.pool);
    for (DeviceController* each : {controller.get(), other.controller.get()}) {
        // Equal pauses of 10 ms, so the tries come at a steady rate.
        each->setRereadPauses({10ms, 10ms});
        each->commonSettings()->setFetchTimings(shortTimings());
    }
    // The first loudspeaker has already made one try before it is stopped.
    ASSERT_TRUE(waitFor([] { return tryPauses("spk-1").size() == 1; }));
    if (GetParam().duringTry) {
        // The next attempt waits for an answer that never comes.
        name.answerLater();
        // A try's read is now waiting when the stop comes.
        ASSERT_TRUE(waitFor([&] { return name.pendingCount() > 0; }));
    }

    const int reads = nameReads();
    // Stops the first loudspeaker by the case's means: leaving the list, a firmware update in
    // progress, or destruction.
    GetParam().stop(controller, device);
    // The call under way ends: the feature asks the loudspeaker no more.
    EXPECT_EQ(name.pendingCanceledCount(), name.pendingCount());
    const std::size_t tries = tryPauses("spk-1").size();
    const std::size_t othersTries = tryPauses("spk-2").size();
    // Three more tries of the second loudspeaker show that time passed and rereading ran, yet the
    // first made no further read or try.
    ASSERT_TRUE(waitFor([&] { return tryPauses("spk-2").size() >= othersTries + 3; }));
    EXPECT_EQ(nameReads(), reads);
    EXPECT_EQ(tryPauses("spk-1").size(), tries);
}

// Each way a loudspeaker's rereading stops; duringTry is false in all three and is set by
// stopCasesBetweenAndDuringTries.
const StopCase stopCases[] = {
    {"LeftTheList",
     [](std::shared_ptr<DeviceController>& controller, FakeFeatureSet&) {
         controller->stopRereading();
     },
     false},
    {"FirmwareUpdate",
     [](std::shared_ptr<DeviceController>&, FakeFeatureSet& device) {
         device.deviceServices->setFwUpdateState(DeviceFeatures::IDeviceServices::UpdateInProgress);
     },
     false},
    {"Destroyed",
     [](std::shared_ptr<DeviceController>& controller, FakeFeatureSet&) { controller.reset(); },
     false},
};

// Each stop case comes twice, once as given and once with duringTry set; the instantiation adds
// the matching name suffix.
std::vector<StopCase> stopCasesBetweenAndDuringTries()
{
    std::vector<StopCase> all;
    for (const StopCase& between : stopCases) {
        all.push_back(between);
        StopCase during = between;
        during.duringTry = true;
        all.push_back(during);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(DeviceController, RereadingStopped,
                         testing::ValuesIn(stopCasesBetweenAndDuringTries()), [](const auto& info) {
                             return std::string(info.param.name) +
                                 (info.param.duringTry ? "DuringATry" : "BetweenTries");
                         });

TEST_F(DeviceControllerTest, SnapshotAppliedBackHasNoErrors)
{
    build();
    settle();
    // The controller's snapshot is the mode controller's packed state, with four top-level keys.
    const QJsonValue snapshot = controller->makeSnapshot();
    EXPECT_EQ(snapshot, controller->modeController()->pack());
    EXPECT_EQ(snapshot.toObject().keys(),
              (QStringList{QStringLiteral("AdvanceEQ"), QStringLiteral("Backplate"),
                           QStringLiteral("CrossFunction"), QStringLiteral("SoundId")}));

    // Applying the unchanged snapshot back with every write answered gives an empty list of
    // errors.
    const QFuture<QStringList> applied =
        controller->applySnapshot(snapshot, ModeController::Backplate);
    ASSERT_TRUE(waitForFinished(applied));
    ASSERT_FALSE(applied.isCanceled());
    EXPECT_THAT(applied.result(), IsEmpty());
}

TEST_F(DeviceControllerTest, SnapshotErrorsHeadedByTheDevice)
{
    // Answered with a name, which heads the error list below.
    device.deviceInfo->reply<QString>(QStringLiteral("getDeviceName"))
        .answerNow(QStringLiteral("Studio A"));
    build();
    settle();
    const QJsonValue snapshot = controller->makeSnapshot();
    // setGain and setMillisecondDelay are answered false after the snapshot was taken, so only
    // applying it fails.
    device.inputGain->reply<bool>(QStringLiteral("setGain")).answerNow(false);
    device.delay->reply<bool>(QStringLiteral("setMillisecondDelay")).answerNow(false);

    const QFuture<QStringList> applied =
        controller->applySnapshot(snapshot, ModeController::Backplate);
    ASSERT_TRUE(waitForFinished(applied));
    ASSERT_FALSE(applied.isCanceled());
    // The device line first, then one line per failed setting in the order shown, with the texts
    // as the controller writes them.
    EXPECT_EQ(applied.result(),
              (QStringList{QStringLiteral("Device Studio A"),
                           QStringLiteral("Input gain hasn't  been set"),
                           QStringLiteral("Signal delay hasn't  been set")}));
}

// lockFromQVariant: the two pointer forms, and nothing else.

TEST_F(DeviceControllerTest, LockFromQVariant)
{
    build();
    // A weak pointer made from the same controller.
    const DeviceControllerWPtr weak = controller;
    EXPECT_EQ(DeviceController::lockFromQVariant(QVariant::fromValue(controller)), controller);
    EXPECT_EQ(DeviceController::lockFromQVariant(QVariant::fromValue(weak)), controller);
    // Neither a QVariant of another type nor an empty one holds a controller.
    EXPECT_EQ(DeviceController::lockFromQVariant(QVariant(7)), nullptr);
    EXPECT_EQ(DeviceController::lockFromQVariant(QVariant()), nullptr);

    // Only the weak form is kept, so resetting the shared pointer leaves nothing to lock.
    const QVariant held = QVariant::fromValue(weak);
    controller.reset();
    settle();
    EXPECT_EQ(DeviceController::lockFromQVariant(held), nullptr);
}

TEST(DeviceControllerTypes, RegisteredUnderTheirNames)
{
    // Each name looks up the same id that qMetaTypeId gives for the type.
    EXPECT_EQ(QMetaType::type("DeviceControllerPtr"), qMetaTypeId<DeviceControllerPtr>());
    EXPECT_EQ(QMetaType::type("DeviceControllerWPtr"), qMetaTypeId<DeviceControllerWPtr>());
    EXPECT_NE(QMetaType::type("DeviceControllerPtr"), QMetaType::UnknownType);
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<StateHandler::DeviceState>()),
                 "StateHandler::DeviceState");
}

// End to end: the real features over the fake loudspeaker on 127.0.0.1.

class DeviceControllerOverTheLoudspeaker : public testing::Test
{
protected:
    void SetUp() override
    {
        // The connection must succeed before any feature is added.
        ASSERT_TRUE(device.connect());
        // Each feature is built on the device's wrapper and uid and added to the pool the
        // controller will read from.
        add<DeviceFeatures::BiquadsSettings>();
        add<DeviceFeatures::BPEQ>();
        add<DeviceFeatures::Delay>();
        add<DeviceFeatures::DeviceInfo>();
        add<DeviceFeatures::DeviceServices>();
        add<DeviceFeatures::InputGain>();
        add<DeviceFeatures::InputSelection>();
        add<DeviceFeatures::OutputMode>();
        add<DeviceFeatures::Sleep>();
        add<DeviceFeatures::Voicing>();
        FeatureTestDevice::settle();
        // Cleared so only lines written by the test's own controller are checked.
        capturedLog().clear();
    }

    void TearDown() override
    {
        // The controller is released before the pool it reads from, then the event loop runs out
        // what is left.
        controller.reset();
        pool.reset();
        FeatureTestDevice::settle();
    }

    template <typename Feature>
    void add()
    {
        pool->addFeature(std::make_shared<Feature>(device.wrapper(), device.uid()));
    }

    FeatureTestDevice device;
    std::shared_ptr<TransportFeaturePool> pool = std::make_shared<TransportFeaturePool>();
    std::shared_ptr<DeviceController> controller;
};

TEST_F(DeviceControllerOverTheLoudspeaker, ReadyStartsItsModesAndAppliesItsSnapshot)
{
    // The filter bank holds the parametric bands, in force (voicing Ext).
    device.lumo().setProfileFlag(0);
    // The voicing value is set on the fake objects before the controller is built, so its first
    // reads see it.
    device.lumo().setValue(FakeLumoObjects::Voicing, 2);
    DeviceControllerInfo info;
    info.uid = device.uid();
    info.canonicalName = QStringLiteral("spk-1");
    // A band range and no firmware update, so the modes may start.
    info.config = QJsonObject{{QStringLiteral("EQMinFreq"), 20},
                              {QStringLiteral("EQMaxFreq"), 20000},
                              {QStringLiteral("needsFwUpdate"), false}};
    controller = std::make_shared<DeviceController>(info, pool);
    StateHandler* state = controller->stateHandler();
    ASSERT_TRUE(waitFor([&] { return state->state() == StateHandler::IsReady; }));
    // Ready means the device name was read from the loudspeaker.
    EXPECT_TRUE(controller->commonSettings()->deviceName().isValid());

    QSignalSpy stateChanged(state, &StateHandler::stateChanged);
    controller->initialAudioSystemSubcontroller();
    EXPECT_EQ(state->state(), StateHandler::Initializing);
    ASSERT_TRUE(waitFor([&] { return state->state() == StateHandler::IsReady; }));
    ModeController* modes = controller->modeController();
    EXPECT_TRUE(modes->subcontrollerIsReady());
    EXPECT_EQ(modes->mode(), ModeController::Advance);
    // Two changes: Initializing when the modes start, then IsReady.
    EXPECT_EQ(stateChanged.count(), 2);

    const QJsonValue snapshot = controller->makeSnapshot();
    FeatureTestDevice::settle();
    // Clears what the loudspeaker has received so far, so the check below sees only the commands
    // applying the snapshot sent.
    device.fake().clearReceived();
    const QFuture<QStringList> applied =
        controller->applySnapshot(snapshot, ModeController::Advance);
    ASSERT_TRUE(waitForFinished(applied));
    ASSERT_FALSE(applied.isCanceled());
    EXPECT_THAT(applied.result(), IsEmpty());
    EXPECT_FALSE(device.fake().receivedCommands().isEmpty());
    // The apply has ended and the state is ready again.
    EXPECT_FALSE(modes->applySnapshotInProcessing());
    EXPECT_EQ(state->state(), StateHandler::IsReady);
    // None of these modules logged an error during the whole run.
    EXPECT_THAT(errorsOf({"DeviceController", "ModeController", "AdvanceModeSubcontroller",
                          "BackplateModeSubcontroller", "CrossModeFuncSubcontroller"}),
                IsEmpty());
}

// The loudspeaker leaves its selected input unanswered for longer than the
// read's whole budget, tries included, while it answers everything else:
// once it answers again the same controller reads it and turns ready.
TEST_F(DeviceControllerOverTheLoudspeaker, UnansweredReadMadeAgainOnceAnswered)
{
    // AES3 left, the same number on both sides.
    device.lumo().setValue(FakeLumoObjects::SelectedInput, 2);
    // The getter's method id, used to hold only that read and to count its commands.
    const OcaMethodID getInput = device.lumo().scalar(FakeLumoObjects::SelectedInput).getter;
    DeviceControllerInfo info;
    info.uid = device.uid();
    info.canonicalName = QStringLiteral("spk-1");
    controller = std::make_shared<DeviceController>(info, pool);
    StateHandler* state = controller->stateHandler();
    ASSERT_TRUE(waitFor([&] { return state->state() == StateHandler::IsReady; }));
    controller->setRereadPauses(quickPauses);
    ModeController* modes = controller->modeController();
    // One attempt per read; the watchdog leaves the other reads, queued
    // together, time to be answered on a loaded machine.
    SubcontrollerBase::FetchTimings timings;
    timings.watchdog = 1000ms;
    timings.retries = 0;
    modes->bpSubcontroller()->crossModeFunctions()->setFetchTimings(timings);
    // Connected before the modes start, so every change from then on is recorded.
    std::vector<DeviceState> states;
    QObject::connect(state, &StateHandler::stateChanged, state,
                     [&] { states.push_back(state->state()); });
    // Counts exact lines of the CrossModeFuncSubcontroller module equal to line.
    const auto inputLines = [](const std::string& line) {
        const std::vector<std::string> lines = linesOf({"CrossModeFuncSubcontroller"});
        return std::count(lines.begin(), lines.end(), line);
    };

    // From now on the loudspeaker leaves only the selected-input read unanswered.
    device.fake().setUnanswered(FakeLumoObjects::SelectedInput, getInput, true);
    controller->initialAudioSystemSubcontroller();
    // The first read and a try went unanswered.
    ASSERT_TRUE(waitFor([&] { return inputLines("E Input mode fetch failed!") >= 2; }));
    EXPECT_EQ(state->state(), StateHandler::InitializingError);
    // The loudspeaker answers the input again; a later try reads it.
    device.fake().setUnanswered(FakeLumoObjects::SelectedInput, getInput, false);
    ASSERT_TRUE(waitFor([&] { return state->state() == StateHandler::IsReady; }));

    EXPECT_TRUE(modes->subcontrollerIsReady());
    // The value set on the fake objects before the controller was built.
    EXPECT_EQ(modes->input(), QVariant(DeviceFeatures::IInputSelection::AES3Left));
    EXPECT_EQ(states,
              (std::vector<DeviceState>{StateHandler::Initializing, StateHandler::InitializingError,
                                        StateHandler::IsReady}));
    // Every read of the input but the last failed, each followed by a try.
    const long failures = inputLines("E Input mode fetch failed!");
    // Each read logs one fetch line; there is one more fetch than failures because the last read
    // was answered.
    EXPECT_EQ(inputLines("D Fetching input mode..."), failures + 1);
    // Every failure was followed by a logged try.
    EXPECT_GE(tryPauses().size(), std::size_t(failures));
    int asked = 0;
    for (const Ocp1::Command& command :
         device.fake().receivedCommandsTo(FakeLumoObjects::SelectedInput))
        asked += command.methodId == getInput ? 1 : 0;
    // At least two input reads reached the loudspeaker: an unanswered one and the answered one.
    EXPECT_GE(asked, 2);
}

} // namespace
