/*
 * Tests ModeController, which builds three mode subcontrollers (Backplate, Advance and SoundID)
 * that share one cross-mode subcontroller. It derives the loudspeaker's mode when initialised and
 * carries out mode switches one at a time. Most tests run a ControllerRig over FakeFeatureSet
 * fakes: each fake reply is scripted with answerNow, answerLater or answerCanceled and later ended
 * with finish or cancel, and a shared log records every device call in order. Parameterised tables
 * cover a missing feature, initialisation, the filter-bank operations and each way through
 * setMode(). The queue tests check that a new request replaces any older waiting one. The last
 * fixture runs the real feature classes against FeatureTestDevice and names the commands the fake
 * loudspeaker received.
 */
#include "modecontrollertest.h"

#include <L03-features/DeviceFeatures/biquadssettings.h>
#include <L03-features/DeviceFeatures/bpeq.h>
#include <L03-features/DeviceFeatures/delay.h>
#include <L03-features/DeviceFeatures/inputgain.h>
#include <L03-features/DeviceFeatures/inputselection.h>
#include <L03-features/DeviceFeatures/outputmode.h>
#include <L03-features/DeviceFeatures/voicing.h>

#include <feature_device/featuretestdevice.h>

#include <QQmlComponent>
#include <QQmlContext>
#include <QtEndian>
#include <QQmlEngine>

#include <futures/onfinished.h>

#include <stdexcept>
#include <utility>

using namespace modecontroller_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Passed to errorsOf so that these checks compare only the error lines reported under the
// ModeController name.
const std::vector<std::string> controllerModule{"ModeController"};

using Kinds = FakeFeatureSet::Kinds;

// Construction.

TEST(ModeControllerConstruction, MakesTheFourSubcontrollersAndReadsNothing)
{
    // A default rig holds every fake feature and a controller built over them; the empty call log
    // at the end shows that building it sent nothing to the loudspeaker.
    ControllerRig rig;
    ModeController& controller = *rig.controller;

    // With all features present each mode subcontroller exists; ModeControllerWithoutFeature
    // covers the opposite case.
    EXPECT_NE(controller.bpSubcontroller(), nullptr);
    EXPECT_NE(controller.advanceSubcontroller(), nullptr);
    EXPECT_NE(controller.soundIdSubcontroller(), nullptr);
    // One cross-mode subcontroller, shared by the mode subcontrollers.
    EXPECT_EQ(controller.bpSubcontroller()->crossModeFunctions(),
              controller.advanceSubcontroller()->crossModeFunctions());
    // The checks compare pointers, so both pairs must name the very same cross-mode object, not
    // equal copies.
    EXPECT_EQ(controller.bpSubcontroller()->crossModeFunctions(),
              controller.soundIdSubcontroller()->crossModeFunctions());
    // The configuration reaches the subcontrollers unchanged.
    EXPECT_EQ(controller.advanceSubcontroller()->config(), deviceConfig());
    EXPECT_EQ(controller.soundIdSubcontroller()->config(), deviceConfig());
    // The Advance subcontroller's maxFreq() is checked against the fixed value 20000.
    EXPECT_EQ(controller.advanceSubcontroller()->maxFreq(), 20000);

    // Before initialSubcontrollers() nothing has been read, so both the mode and the filter bank's
    // mode are Invalid and no switch or snapshot is in progress.
    EXPECT_EQ(controller.mode(), ModeController::Invalid);
    EXPECT_EQ(controller.biquadsMode(), ModeController::Invalid);
    EXPECT_FALSE(controller.switchModeInProcessing());
    EXPECT_FALSE(controller.applySnapshotInProcessing());
    EXPECT_FALSE(controller.subcontrollerIsReady());
    // Construction makes no device call; all reads wait for initialSubcontrollers().
    EXPECT_THAT(rig.device.log->calls(), IsEmpty());
}

// Checks the QML side: the controller's properties can be read from a component, and QML itself
// cannot create the type.
TEST(ModeControllerConstruction, ShowsItselfToQml)
{
    ControllerRig rig;
    // Registers the QML types under the URI that the component below imports as version 1.0.
    ModeController::registerTypes("ModeControllerTest");
    QQmlEngine engine;
    // The rig keeps ownership of the controller; QML only sees it through a context property.
    engine.rootContext()->setContextProperty(QStringLiteral("controller"), rig.controller.get());
    QQmlComponent component(&engine);
    component.setData(R"(
import QtQml 2.15
import ModeControllerTest 1.0
QtObject {
    property int mode: controller.mode
    property bool advance: controller.mode === ModeController.Advance
    property bool panels: controller.bpSubcontroller !== null
                          && controller.advanceSubcontroller !== null
                          && controller.soundIdSubcontroller !== null
})",
                      QUrl());
    // create() returns null when the QML does not compile, so errorString() is printed with the
    // failed assertion to show why.
    std::unique_ptr<QObject> object(component.create());
    ASSERT_NE(object, nullptr) << component.errorString().toStdString();
    // The enum reaches QML as an int; before initialisation it is Invalid, so the advance
    // comparison is false while all three subcontroller pointers are non-null.
    EXPECT_EQ(object->property("mode"), QVariant(int(ModeController::Invalid)));
    EXPECT_EQ(object->property("advance"), QVariant(false));
    EXPECT_EQ(object->property("panels"), QVariant(true));

    // Instantiating ModeController directly in QML must fail with a message that points to the
    // device controller as its maker.
    QQmlComponent creating(&engine);
    creating.setData("import ModeControllerTest 1.0\nModeController {}", QUrl());
    EXPECT_TRUE(creating.isError());
    EXPECT_THAT(creating.errorString().toStdString(),
                testing::HasSubstr("made by the loudspeaker's device controller"));
}

// The parameter is the single feature kind that the rig leaves out.
class ModeControllerWithoutFeature : public testing::TestWithParam<FakeFeatureSet::Kind>
{};

// A loudspeaker whose firmware must be updated first lacks these features:
// nothing is made, and every request fails without touching anything.
TEST_P(ModeControllerWithoutFeature, HasNoSubcontrollersAndRefusesEveryRequest)
{
    // Kinds is a flag set: All with the parameter's bit cleared. For example, leaving out Voicing
    // keeps OutputMode and BiquadsSettings along with the rest.
    ControllerRig rig(Kinds(FakeFeatureSet::All) & ~Kinds(GetParam()));
    ModeController& controller = *rig.controller;
    QSignalSpy initialised(&controller, &ModeController::initialaizedSuccessful);
    QSignalSpy switching(&controller, &ModeController::switchModeInProcessingChanged);

    // The value getters return an invalid QVariant, and so do the same properties read through the
    // meta-object system.
    EXPECT_EQ(controller.bpSubcontroller(), nullptr);
    EXPECT_EQ(controller.advanceSubcontroller(), nullptr);
    EXPECT_EQ(controller.soundIdSubcontroller(), nullptr);
    for (const QVariant& value : {controller.mute(), controller.delay(), controller.gain(),
                                  controller.input(), controller.needUpdateBiquads()})
        EXPECT_FALSE(value.isValid());
    for (const char* property : {"mute", "delay", "gain", "input", "needUpdateBiquads"})
        EXPECT_FALSE(controller.property(property).isValid()) << property;

    // Each write and each mode request comes back already finished and canceled, so no caller is
    // left waiting on a pending future.
    for (const QFuture<bool>& refused :
         {controller.setMute(true), controller.setDelay(1.5), controller.setGain(-2.0),
          controller.setInput(1), controller.storeBiquads(), controller.restoreBiquads(),
          controller.resetBiquads(), controller.setMode(ModeController::Advance, false),
          controller.setMode(ModeController::Backplate, true)}) {
        EXPECT_TRUE(refused.isFinished());
        EXPECT_TRUE(refused.isCanceled());
    }
    // setProperty() still reports true for the existing gain property, but the empty call log at
    // the end shows that nothing reached the loudspeaker.
    EXPECT_TRUE(controller.setProperty("gain", 1.0));
    // Resetting the flag with no cross-mode subcontroller must be a harmless no-op.
    controller.resetNeedUpdateBiquadsFilag();

    // Both initialisation entry points are called, yet together they produce exactly one
    // initialaizedSuccessful(false) and one error line.
    controller.initialSubcontrollers();
    controller.onFeatureReadyTriggered();
    settle();
    EXPECT_THAT(arguments(initialised), ElementsAre(QVariant(false)));
    EXPECT_THAT(errorsOf(controllerModule),
                ElementsAre("E Cannot initialise the modes: the loudspeaker lacks the voicing, "
                            "biquads or output mode feature"));
    EXPECT_FALSE(controller.subcontrollerIsReady());
    EXPECT_EQ(controller.mode(), ModeController::Invalid);
    EXPECT_EQ(switching.count(), 0);
    EXPECT_THAT(rig.device.log->calls(), IsEmpty());
}

// One instance per required feature; the name generator turns each enum value into a readable test
// name.
INSTANTIATE_TEST_SUITE_P(Features, ModeControllerWithoutFeature,
                         testing::Values(FakeFeatureSet::OutputMode, FakeFeatureSet::Voicing,
                                         FakeFeatureSet::BiquadsSettings),
                         [](const testing::TestParamInfo<FakeFeatureSet::Kind>& info) {
                             switch (info.param) {
                             case FakeFeatureSet::OutputMode:
                                 return "OutputMode";
                             case FakeFeatureSet::Voicing:
                                 return "Voicing";
                             default:
                                 return "BiquadsSettings";
                             }
                         });

// Initialisation: the mode follows from the filter-profile flag and the
// voicing; the filter bank's subcontroller reads the loudspeaker.

struct InitialisationCase
{
    // Used both as the gtest test name and by PrintTo.
    const char* name;
    // When set, getFilterProfileFlag answers with this flag at once; nullopt makes the read
    // canceled.
    std::optional<IBiquadsSettings::ProfileFlag> flag; // nothing: the read fails
    // When set, getVoicing answers with this option at once; nullopt makes the read canceled.
    std::optional<IVoicing::Option> voicing;           // nothing: the read fails
    // Expected biquadsMode(), which follows the profile flag alone.
    Mode biquadsMode;
    // Expected mode(), which also depends on the voicing.
    Mode mode;
    // Whether the Advance subcontroller is expected to read its six bands with
    // getFilterMetaCoeffs.
    bool advanceReads;
    // Whether the SoundID subcontroller is expected to read getAllFiltersDirectCoeffs and enable
    // its properties.
    bool soundIdReads;
    // The single argument expected in initialaizedSuccessful.
    bool success;
    // The controller's expected error lines, in order.
    std::vector<std::string> errors;
};

// Makes gtest print a failing row by its name instead of dumping its bytes.
void PrintTo(const InitialisationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeControllerInitialisation : public testing::TestWithParam<InitialisationCase>
{};

// Scripts the two start-up reads, runs initialisation and checks the derived modes, the result
// signal and which subcontroller reads followed.
TEST_P(ModeControllerInitialisation, DerivesTheModeAndStartsTheSubcontrollers)
{
    const InitialisationCase& c = GetParam();
    ControllerRig rig;
    ModeController& controller = *rig.controller;
    // The scripted reply objects are set before initialSubcontrollers(), so the very first calls
    // already receive these answers.
    auto& flag = rig.device.biquadsSettings->reply<IBiquadsSettings::ProfileFlag>(
        QStringLiteral("getFilterProfileFlag"));
    auto& voicing = rig.device.voicing->reply<IVoicing::Option>(QStringLiteral("getVoicing"));
    if (c.flag)
        flag.answerNow(*c.flag);
    else
        flag.answerCanceled();
    if (c.voicing)
        voicing.answerNow(*c.voicing);
    else
        voicing.answerCanceled();
    QSignalSpy initialised(&controller, &ModeController::initialaizedSuccessful);
    QSignalSpy modeChanged(&controller, &ModeController::modeChanged);

    // settle() lets the queued continuations of the now-answered reads run before the checks.
    controller.initialSubcontrollers();
    settle();

    EXPECT_EQ(controller.biquadsMode(), c.biquadsMode);
    EXPECT_EQ(controller.mode(), c.mode);
    // Deriving the mode at start-up sets it without emitting modeChanged.
    EXPECT_EQ(modeChanged.count(), 0);
    EXPECT_THAT(arguments(initialised), ElementsAre(QVariant(c.success)));
    EXPECT_EQ(errorsOf(controllerModule), c.errors);

    const QStringList calls = rig.device.log->calls();
    ASSERT_FALSE(calls.isEmpty());
    // The flag is always read first; the voicing read follows only after a successful flag read,
    // so in FlagReadFailed getVoicing is never called.
    EXPECT_EQ(calls.at(0), QStringLiteral("getFilterProfileFlag()"));
    EXPECT_EQ(calls.size() > 1 && calls.at(1) == QStringLiteral("getVoicing()"), bool(c.flag));
    // The subcontrollers start only when both start-up reads succeeded.
    const bool started = c.flag && c.voicing;
    // The cross-mode and Backplate subcontrollers read whenever they start.
    EXPECT_EQ(calls.contains(QStringLiteral("getGain()")), started);
    EXPECT_EQ(calls.contains(QStringLiteral("getBass()")), started);
    // The Advance subcontroller reads bands 0 to 5, six getFilterMetaCoeffs calls, and only when
    // the filter bank holds the Advance profile.
    EXPECT_EQ(calls.contains(QStringLiteral("getFilterMetaCoeffs(0)")), c.advanceReads);
    EXPECT_EQ(rig.device.log->count(QStringLiteral("getFilterMetaCoeffs")), c.advanceReads ? 6 : 0);
    // Only a SoundID filter bank makes the SoundID subcontroller read direct coefficients and
    // enable its properties.
    EXPECT_EQ(calls.contains(QStringLiteral("getAllFiltersDirectCoeffs()")), c.soundIdReads);
    EXPECT_EQ(controller.soundIdSubcontroller()->propertiesEnabled(), c.soundIdReads);
    // Ready state matches the success signal: true exactly when every started subcontroller
    // finished its reads.
    EXPECT_EQ(controller.subcontrollerIsReady(), c.success);
}

// biquadsMode follows the flag in every row, while mode is Advance or SoundId only with the Ext
// voicing. For example, SoundIdPure gives SoundId filters but the Backplate mode, and only SoundID
// reads. A failed flag read leaves both modes Invalid. A failed voicing read keeps the flag's
// biquadsMode but leaves mode Invalid and starts nothing.
INSTANTIATE_TEST_SUITE_P(
    Reports, ModeControllerInitialisation,
    testing::Values(InitialisationCase{"AdvanceExt",
                                       IBiquadsSettings::Advance,
                                       IVoicing::Ext,
                                       ModeController::Advance,
                                       ModeController::Advance,
                                       true,
                                       false,
                                       true,
                                       {}},
                    InitialisationCase{"SoundIdExt",
                                       IBiquadsSettings::SoundID,
                                       IVoicing::Ext,
                                       ModeController::SoundId,
                                       ModeController::SoundId,
                                       false,
                                       true,
                                       true,
                                       {}},
                    InitialisationCase{"AdvancePure",
                                       IBiquadsSettings::Advance,
                                       IVoicing::Pure,
                                       ModeController::Advance,
                                       ModeController::Backplate,
                                       true,
                                       false,
                                       true,
                                       {}},
                    InitialisationCase{"AdvanceZel",
                                       IBiquadsSettings::Advance,
                                       IVoicing::Zel,
                                       ModeController::Advance,
                                       ModeController::Backplate,
                                       true,
                                       false,
                                       true,
                                       {}},
                    InitialisationCase{"SoundIdPure",
                                       IBiquadsSettings::SoundID,
                                       IVoicing::Pure,
                                       ModeController::SoundId,
                                       ModeController::Backplate,
                                       false,
                                       true,
                                       true,
                                       {}},
                    InitialisationCase{"SoundIdZel",
                                       IBiquadsSettings::SoundID,
                                       IVoicing::Zel,
                                       ModeController::SoundId,
                                       ModeController::Backplate,
                                       false,
                                       true,
                                       true,
                                       {}},
                    InitialisationCase{"FlagReadFailed",
                                       std::nullopt,
                                       IVoicing::Ext,
                                       ModeController::Invalid,
                                       ModeController::Invalid,
                                       false,
                                       false,
                                       false,
                                       {"E Read Biquads profile flag was failed"}},
                    InitialisationCase{"VoicingReadFailed",
                                       IBiquadsSettings::Advance,
                                       std::nullopt,
                                       ModeController::Advance,
                                       ModeController::Invalid,
                                       false,
                                       false,
                                       false,
                                       {"E Read Voicing optional was failed"}},
                    InitialisationCase{"VoicingReadFailedAfterSoundId",
                                       IBiquadsSettings::SoundID,
                                       std::nullopt,
                                       ModeController::SoundId,
                                       ModeController::Invalid,
                                       false,
                                       false,
                                       false,
                                       {"E Read Voicing optional was failed"}}),
    [](const testing::TestParamInfo<InitialisationCase>& info) {
        // Uses the row's own name as the test name.
        return std::string(info.param.name);
    });

// The end comes with the last of the four, whichever it is: here the
// SoundID read, long after the Advance subcontroller reported without one.
TEST(ModeControllerInitialisationEnd, ComesOnceWithTheLastSubcontroller)
{
    // report() scripts both start-up reads: SoundID filters with the Pure voicing, so the mode is
    // Backplate and the SoundID subcontroller has to read.
    ControllerRig rig;
    ModeController& controller = *rig.controller;
    rig.report({IBiquadsSettings::SoundID, IVoicing::Pure});
    auto& coefficients = rig.device.biquadsSettings->reply<QVector<lumo_oca::BiquadDirect>>(
        QStringLiteral("getAllFiltersDirectCoeffs"));
    // answerLater() keeps the direct-coefficient read pending until finish() is called below.
    coefficients.answerLater();
    QSignalSpy initialised(&controller, &ModeController::initialaizedSuccessful);
    // Watches the Advance subcontroller's own initialisation signal, apart from the controller's.
    QSignalSpy advanceInitialised(controller.advanceSubcontroller(),
                                  &SubcontrollerBase::initializedChanged);

    controller.initialSubcontrollers();
    settle();
    // The Advance subcontroller reports initialised without any read of its own, but the
    // controller waits for the one still pending.
    EXPECT_THAT(arguments(advanceInitialised), ElementsAre(QVariant(true)));
    EXPECT_EQ(initialised.count(), 0);
    EXPECT_FALSE(controller.subcontrollerIsReady());

    // finish() returns true only when a pending call was there to answer; the empty vector means
    // no SoundID filters.
    ASSERT_TRUE(coefficients.finish({}));
    settle();
    EXPECT_THAT(arguments(initialised), ElementsAre(QVariant(true)));
    EXPECT_TRUE(controller.subcontrollerIsReady());
}

TEST(ModeControllerInitialisationEnd, NeverComesAfterASubcontrollerFailedToRead)
{
    ControllerRig rig;
    ModeController& controller = *rig.controller;
    // With the Advance flag and the Ext voicing, the Backplate subcontroller still starts and
    // reads, so canceling its treble read makes it fail.
    rig.report({IBiquadsSettings::Advance, IVoicing::Ext});
    rig.device.bpeq->reply<int>(QStringLiteral("getTreble")).answerCanceled();
    QSignalSpy initialised(&controller, &ModeController::initialaizedSuccessful);
    QSignalSpy readingError(&controller, &ModeController::readingErrorChanged);

    controller.initialSubcontrollers();
    // waitFor keeps processing events until the relayed reading error arrives or the wait gives
    // up.
    ASSERT_TRUE(waitFor([&] { return readingError.count() == 1; }));
    settle();

    EXPECT_THAT(arguments(readingError), ElementsAre(QVariant(true)));
    // After the failure initialaizedSuccessful is never emitted, neither true nor false.
    EXPECT_EQ(initialised.count(), 0);
    EXPECT_FALSE(controller.subcontrollerIsReady());
}

// Relays: what any subcontroller reports reaches the device controller as
// it is; the controller keeps no combined state.

TEST(ModeControllerRelays, PassEachSubcontrollersErrorsOnAsTheyCome)
{
    // bringInto() drives the rig into the given mode; ASSERT_NO_FATAL_FAILURE stops the test if
    // that setup failed.
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    ModeController& controller = *rig.controller;
    QSignalSpy readingError(&controller, &ModeController::readingErrorChanged);
    QSignalSpy sendingError(&controller, &ModeController::sendingErrorChanged);
    // The shared cross-mode subcontroller can be reached through any mode subcontroller.
    SubcontrollerBase* cross = controller.bpSubcontroller()->crossModeFunctions();

    // A refused gain leaves the cross-mode subcontroller with a failed send.
    rig.device.inputGain->reply<bool>(QStringLiteral("setGain")).answerCanceled();
    // The canceled setGain leaves a failed send in the cross-mode subcontroller, and that alone
    // makes the controller not ready.
    controller.setGain(3.0);
    EXPECT_FALSE(controller.subcontrollerIsReady());

    // Each subcontroller's signal is emitted by hand; the controller relays every value in order,
    // true and false alike, without combining them.
    Q_EMIT cross->sendingErrorChanged(true);
    Q_EMIT controller.soundIdSubcontroller()->sendingErrorChanged(false);
    Q_EMIT controller.advanceSubcontroller()->readingErrorChanged(true);
    Q_EMIT controller.bpSubcontroller()->readingErrorChanged(false);
    EXPECT_THAT(arguments(sendingError), ElementsAre(QVariant(true), QVariant(false)));
    EXPECT_THAT(arguments(readingError), ElementsAre(QVariant(true), QVariant(false)));
    // The false changed nothing: the failed send stands.
    EXPECT_FALSE(controller.subcontrollerIsReady());

    // A later gain write that succeeds clears the cross-mode subcontroller's failure, and with it
    // the controller's not-ready state.
    rig.device.inputGain->reply<bool>(QStringLiteral("setGain")).answerNow(true);
    controller.setGain(3.0);
    EXPECT_TRUE(controller.subcontrollerIsReady());
}

TEST(ModeControllerRelays, CrossModeValuesAndTheirSignals)
{
    // Checks that the four cross-mode setters reach the device, that the getters show the new
    // values and that each change signal fires once.
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    ModeController& controller = *rig.controller;
    QSignalSpy mute(&controller, &ModeController::muteChanged);
    QSignalSpy delay(&controller, &ModeController::delayChanged);
    QSignalSpy gain(&controller, &ModeController::gainChanged);
    QSignalSpy input(&controller, &ModeController::inputChanged);
    QSignalSpy needUpdate(&controller, &ModeController::needUpdateBiquadsChanged);

    // The fakes answer at once by default, so every future is already finished with true when its
    // setter returns.
    const QFuture<bool> gainSent = controller.setGain(-2.5);
    const QFuture<bool> delaySent = controller.setDelay(1.5);
    const QFuture<bool> inputSent = controller.setInput(1);
    const QFuture<bool> muteSent = controller.setMute(true);
    for (const QFuture<bool>& sent : {gainSent, delaySent, inputSent, muteSent}) {
        ASSERT_TRUE(sent.isFinished());
        ASSERT_FALSE(sent.isCanceled());
        EXPECT_TRUE(sent.result());
    }
    // The log shows one device call per setter in call order; mute is written through
    // setOutputMode.
    EXPECT_EQ(rig.device.log->calls(),
              (QStringList{"setGain(-2.5)", "setMillisecondDelay(1.5)", "selectInput(1)",
                           "setOutputMode(5)"}));
    EXPECT_EQ(controller.gain(), QVariant(-2.5));
    // The delay is read through the property system to show that the Q_PROPERTY returns the same
    // value as the getter.
    EXPECT_EQ(controller.property("delay"), QVariant(1.5));
    EXPECT_EQ(controller.input().toInt(), 1);
    EXPECT_EQ(controller.mute(), QVariant(true));
    EXPECT_EQ(gain.count(), 1);
    EXPECT_EQ(delay.count(), 1);
    EXPECT_EQ(input.count(), 1);
    EXPECT_EQ(mute.count(), 1);

    // needUpdateBiquads is set on the cross-mode subcontroller and read back through the
    // controller.
    controller.bpSubcontroller()->crossModeFunctions()->setNeedUpdateBiquads(true);
    EXPECT_EQ(controller.needUpdateBiquads(), QVariant(true));
    controller.resetNeedUpdateBiquadsFilag();
    EXPECT_EQ(controller.needUpdateBiquads(), QVariant(false));
    // Two change signals: one for setting the flag and one for the reset.
    EXPECT_EQ(needUpdate.count(), 2);
}

// The input's analytics event.

struct InputEventCase
{
    // Used as the test name.
    const char* name;
    // The value passed to setInput().
    QVariant value;
    // The input name expected in the analytics event.
    const char* input;
};

void PrintTo(const InputEventCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeControllerInputEvent : public testing::TestWithParam<InputEventCase>
{};

// Checks which input name the analytics event carries for the value written.
TEST_P(ModeControllerInputEvent, NamesTheInputWritten)
{
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    // AnalyticsRig(true) sets up analytics with the user's consent given.
    AnalyticsRig analytics(true);

    rig.controller->setInput(GetParam().value);

    EXPECT_THAT(AnalyticsRig::events(), ElementsAre(inputEvent(GetParam().input)));
}

// Only values that convert to 1 name RCA: the int 1, the text "1", true and 1.0. Everything else
// names XLR, including an invalid value, 0, 2 and the text "RCA", which does not convert to 1.
INSTANTIATE_TEST_SUITE_P(
    Values, ModeControllerInputEvent,
    testing::Values(InputEventCase{"One", QVariant(1), "RCA"},
                    InputEventCase{"TextOne", QVariant(QStringLiteral("1")), "RCA"},
                    InputEventCase{"True", QVariant(true), "RCA"},
                    InputEventCase{"DoubleOne", QVariant(1.0), "RCA"},
                    InputEventCase{"Invalid", QVariant(), "XLR"},
                    InputEventCase{"Zero", QVariant(0), "XLR"},
                    InputEventCase{"Two", QVariant(2), "XLR"},
                    InputEventCase{"Text", QVariant(QStringLiteral("RCA")), "XLR"}),
    [](const testing::TestParamInfo<InputEventCase>& info) {
        return std::string(info.param.name);
    });

// Checks that an analytics event goes out for each write, even when the loudspeaker does not
// answer.
TEST(ModeControllerInputEvents, GoOutOnEveryWriteWhateverTheLoudspeakerSays)
{
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    AnalyticsRig analytics(true);
    // Every selectInput call is canceled, so none of the writes below is confirmed by the
    // loudspeaker.
    rig.device.inputSelection->reply<bool>(QStringLiteral("selectInput")).answerCanceled();

    rig.controller->setInput(1);
    rig.controller->setInput(1);
    // A write through the property system counts as a write too, and its event names XLR because
    // the value is 0.
    rig.controller->setProperty("input", 0);

    EXPECT_THAT(AnalyticsRig::events(),
                ElementsAre(inputEvent("RCA"), inputEvent("RCA"), inputEvent("XLR")));
    // Each unanswered write reads the input back.
    EXPECT_EQ(rig.device.log->calls(),
              (QStringList{"selectInput(1)", "getSelectedInput()", "selectInput(1)",
                           "getSelectedInput()", "selectInput(0)", "getSelectedInput()"}));
}

// Without consent the write succeeds as usual, but no event is recorded.
TEST(ModeControllerInputEvents, NoneWithoutConsent)
{
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    AnalyticsRig analytics(false);

    const QFuture<bool> sent = rig.controller->setInput(1);

    EXPECT_THAT(AnalyticsRig::events(), IsEmpty());
    EXPECT_TRUE(sent.isFinished() && !sent.isCanceled() && sent.result());
}

// With no Analytics instance, turning on recording in the analytics library still yields no event.
TEST(ModeControllerInputEvents, NoneWithoutTheAnalytics)
{
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    ASSERT_EQ(velt::Analytics::instance(), nullptr);
    // Recording is turned on directly in the library singleton, which would otherwise stay off.
    cly::Countly::getInstance().setRecording(true);

    const QFuture<bool> sent = rig.controller->setInput(1);

    EXPECT_THAT(AnalyticsRig::events(), IsEmpty());
    // Recording is turned off again before the checks, so that a failed expectation cannot leave
    // it on for the tests that follow.
    cly::Countly::getInstance().setRecording(false);
    // The missing analytics leaves the device write itself untouched.
    EXPECT_EQ(rig.device.log->calls(), QStringList{"selectInput(1)"});
    EXPECT_TRUE(sent.isFinished() && !sent.isCanceled() && sent.result());
}

// The filter bank: the feature's own answer, and no state of the
// controller's.

struct BankCase
{
    // Used as the test name.
    const char* name;
    // Pointer to the controller operation under test, called as (controller->*operation)().
    QFuture<bool> (ModeController::*operation)();
    // The fake feature's method, which is both the name of the scripted reply and the name in the
    // log.
    const char* method;
};

void PrintTo(const BankCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeControllerFilterBank : public testing::TestWithParam<BankCase>
{};

// Checks that each filter-bank operation passes the loudspeaker's answer on as it is and leaves
// the controller's mode state alone.
TEST_P(ModeControllerFilterBank, PassesTheLoudspeakersAnswerOn)
{
    const BankCase& c = GetParam();
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    auto& reply = rig.device.biquadsSettings->reply<bool>(QString::fromLatin1(c.method));
    // answerLater() keeps all three calls pending, to be answered in the order they were made.
    reply.answerLater();
    QSignalSpy modeChanged(rig.controller.get(), &ModeController::modeChanged);
    QSignalSpy switching(rig.controller.get(), &ModeController::switchModeInProcessingChanged);

    const QFuture<bool> accepted = (rig.controller.get()->*c.operation)();
    const QFuture<bool> refused = (rig.controller.get()->*c.operation)();
    const QFuture<bool> failed = (rig.controller.get()->*c.operation)();
    const QString call = QString::fromLatin1(c.method) + QStringLiteral("()");
    // Every call reaches the loudspeaker; nothing is merged or refused while an earlier one is
    // still pending.
    EXPECT_EQ(rig.device.log->calls(), (QStringList{call, call, call}));
    EXPECT_FALSE(accepted.isFinished());
    // The pending calls are answered in order: true, false, then canceled. Each future gets the
    // matching outcome, in call order.
    reply.finish(true);
    reply.finish(false);
    reply.cancel();
    // The canceled call is answered last, so waiting for it means all three have ended.
    ASSERT_TRUE(waitForFinished(failed));

    EXPECT_TRUE(accepted.result());
    EXPECT_FALSE(refused.result());
    EXPECT_TRUE(failed.isCanceled());
    // Filter-bank operations neither change either mode nor take part in the switch machinery.
    EXPECT_EQ(rig.controller->mode(), ModeController::Advance);
    EXPECT_EQ(rig.controller->biquadsMode(), ModeController::Advance);
    EXPECT_EQ(modeChanged.count(), 0);
    EXPECT_EQ(switching.count(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ModeControllerFilterBank,
    testing::Values(BankCase{"Store", &ModeController::storeBiquads, "storeFiltersCoeffs"},
                    BankCase{"Restore", &ModeController::restoreBiquads, "restoreFiltersCoeffs"},
                    BankCase{"Reset", &ModeController::resetBiquads, "resetFiltersCoeffs"}),
    [](const testing::TestParamInfo<BankCase>& info) { return std::string(info.param.name); });

// The mode switch, one row per way through it.

enum class Answer { True, False, Canceled };

struct SwitchCase
{
    // Used as the test name.
    const char* name;
    // The mode bringInto() sets up before the switch.
    Mode before;
    // The target passed to setMode(), which may be out of range.
    Mode target;
    // setMode()'s force argument; without it a request for the current mode changes nothing.
    bool force;
    // Sets the fakes' answers before the switch.
    std::function<void(FakeFeatureSet&)> script;
    // Drives a switch that waits on answers; without one the switch must
    // have ended when setMode() returns.
    std::function<void(FakeFeatureSet&)> drive;
    // The exact device calls the switch makes, in order.
    QStringList calls;
    // Whether the returned future ends with true, with false or canceled.
    Answer answer;
    // mode() after the switch.
    Mode modeAfter;
    // biquadsMode() after the switch; the unchanged sentinel (SIZE) means the value from before.
    Mode biquadsModeAfter;
    // Properties enabled: Backplate, Advance, SoundID.
    std::array<bool, 3> enabled;
    // Number of modeChanged signals expected.
    int modeChanged;
    // 2 means the switch entered and left processing; 0 means it never entered.
    int switchingChanged;
    // Error lines expected from the controller and the three mode subcontrollers together.
    std::vector<std::string> errors;
    // Scheduled on the SoundID subcontroller before the switch.
    std::optional<SoundIdModeSubcontroller::ChannelProfile> profile = std::nullopt;
};

void PrintTo(const SwitchCase& c, std::ostream* out)
{
    *out << c.name;
}

class ModeSwitch : public testing::TestWithParam<SwitchCase>
{};

// Runs one SwitchCase row: sets up the starting mode and the scripted answers, makes the request,
// drives the answers if needed, then checks calls, outcome, modes, signals and errors.
TEST_P(ModeSwitch, CallsTheLoudspeakerInOrderAndEndsAsItAnswers)
{
    const SwitchCase& c = GetParam();
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(c.before));
    ModeController& controller = *rig.controller;
    // Recorded before the switch so that rows marked unchanged can be checked against it.
    const Mode biquadsModeBefore = controller.biquadsMode();
    if (c.script)
        c.script(rig.device);
    if (c.profile)
        controller.soundIdSubcontroller()->scheduleProfile(*c.profile);
    QSignalSpy modeChanged(&controller, &ModeController::modeChanged);
    QSignalSpy switching(&controller, &ModeController::switchModeInProcessingChanged);

    const QFuture<bool> answer = controller.setMode(c.target, c.force);
    // With a drive function some answer is still pending, so the switch must still be in progress
    // when setMode() returns.
    if (c.drive) {
        EXPECT_TRUE(controller.switchModeInProcessing());
        c.drive(rig.device);
        ASSERT_TRUE(waitForFinished(answer));
    }
    // Every row, driven or not, must have ended by this point.
    ASSERT_TRUE(answer.isFinished());
    settle();

    EXPECT_EQ(rig.device.log->calls(), c.calls);
    switch (c.answer) {
    case Answer::True:
        ASSERT_FALSE(answer.isCanceled());
        EXPECT_TRUE(answer.result());
        break;
    case Answer::False:
        ASSERT_FALSE(answer.isCanceled());
        EXPECT_FALSE(answer.result());
        break;
    case Answer::Canceled:
        EXPECT_TRUE(answer.isCanceled());
        break;
    }
    EXPECT_EQ(controller.mode(), c.modeAfter);
    EXPECT_EQ(controller.biquadsMode(),
              c.biquadsModeAfter == ModeController::SIZE ? biquadsModeBefore : c.biquadsModeAfter);
    EXPECT_EQ(modeChanged.count(), c.modeChanged);
    EXPECT_EQ(switching.count(), c.switchingChanged);
    EXPECT_FALSE(controller.switchModeInProcessing());
    EXPECT_EQ(errorsOf({"ModeController", "BackplateModeSubcontroller", "AdvanceModeSubcontroller",
                        "SoundIdModeSubcontroller"}),
              c.errors);

    // Answering every pending call first makes the enabled flags reflect the settled state of each
    // subcontroller.
    rig.answerEverythingNow();
    EXPECT_EQ(rig.enabledFlags(), c.enabled);
}

// The bands the Advance subcontroller holds after its first read: the fakes
// report band 0 six times, so the others keep their defaults.
const QStringList bandSet{"resetFiltersCoeffs()",
                          "setFilterProfileFlag(1)",
                          "setFilterMetaCoeffs(0, false, 0, 0, 0, 0)",
                          "setFilterMetaCoeffs(1, false, 1, 100, 0, 4)",
                          "setFilterMetaCoeffs(2, false, 1, 200, 0, 4)",
                          "setFilterMetaCoeffs(3, false, 1, 400, 0, 4)",
                          "setFilterMetaCoeffs(4, false, 1, 800, 0, 4)",
                          "setFilterMetaCoeffs(5, false, 1, 1600, 0, 4)",
                          "applySentCoeffsToDSP(0)"};

// Prepends the switch's own reset. With bandSet, which begins with a reset of its own, the filter
// bank is reset twice: once by the switch and once by the Advance load.
QStringList resetThen(const QStringList& calls)
{
    return QStringList{"resetFiltersCoeffs()"} + calls;
}

// Entering a mode of the filter bank from Backplate: the voicing gives way.
const QStringList offFromBackplate{"resetFiltersCoeffs()", "applySentCoeffsToDSP(0)",
                                   "setVoicing(2)"};

// The Backplate load: voicing 0, then bass, desk, presence and treble each set to 0.
const QStringList toneBands{"setVoicing(0)", "setBass(0)", "setDesk(0)", "setPresence(0)",
                            "setTreble(0)"};

// Unchanged: stands for the mode the filter bank had before.
constexpr Mode unchanged = ModeController::SIZE;

// A channel with two filters, and what sending it asks of the loudspeaker.
SoundIdModeSubcontroller::ChannelProfile controllerRoomChannel()
{
    // Same data as the profile in SwitchesFromBackplateToSoundIdWithAProfile: two direct biquad
    // records plus a gain and a delay.
    SoundIdModeSubcontroller::ChannelProfile profile;
    profile.profileName = QStringLiteral("Room A");
    profile.channelName = QStringLiteral("Left");
    profile.delay = 1.55;
    profile.gain = -2.0;
    profile.biquads = {{0, -1.9f, 0.9f, 1.0f, -1.9f, 0.9f}, {1, -1.8f, 0.8f, 1.0f, -1.8f, 0.8f}};
    return profile;
}

// Flag, both records in one direct-coefficient call, apply, then gain and delay.
const QStringList controllerRoomChannelSent{
    "setFilterProfileFlag(2)", "setAllFiltersDirectCoeffs(2)", "applySentCoeffsToDSP(0)",
    "setGain(-2)", "setMillisecondDelay(1.55)"};

// The empty profile only resets the loudspeaker's SoundID filters.
const QStringList emptyProfileSent{"setFilterProfileFlag(2)", "setAllFiltersDirectCoeffs(0)",
                                   "applySentCoeffsToDSP(0)"};

// A request for the current mode without force is answered false with no calls and no switching
// signals. Invalid, SIZE and -1 are also answered false, but the switch enters and leaves
// processing. Entering Advance or SoundID from Backplate loads the filters and then writes voicing
// 2, which leaves the Backplate subcontroller enabled. Going to Backplate writes the tone bands
// and leaves the filter bank's mode as it was.
INSTANTIATE_TEST_SUITE_P(
    Rows, ModeSwitch,
    testing::Values(
        SwitchCase{"BackplateToAdvance",
                   ModeController::Backplate,
                   ModeController::Advance,
                   false,
                   {},
                   {},
                   resetThen(bandSet) + QStringList{"setVoicing(2)"},
                   Answer::True,
                   ModeController::Advance,
                   ModeController::Advance,
                   {true, true, false},
                   1,
                   2,
                   {}},
        SwitchCase{"AdvanceToOff",
                   ModeController::Advance,
                   ModeController::Off,
                   false,
                   {},
                   {},
                   {"resetFiltersCoeffs()", "applySentCoeffsToDSP(0)"},
                   Answer::True,
                   ModeController::Off,
                   ModeController::Off,
                   {false, false, false},
                   1,
                   2,
                   {}},
        SwitchCase{"OffToAdvance",
                   ModeController::Off,
                   ModeController::Advance,
                   false,
                   {},
                   {},
                   resetThen(bandSet),
                   Answer::True,
                   ModeController::Advance,
                   ModeController::Advance,
                   {false, true, false},
                   1,
                   2,
                   {}},
        SwitchCase{"AdvanceToBackplate",
                   ModeController::Advance,
                   ModeController::Backplate,
                   false,
                   {},
                   {},
                   toneBands,
                   Answer::True,
                   ModeController::Backplate,
                   unchanged,
                   {true, true, false},
                   1,
                   2,
                   {}},
        SwitchCase{
            "AdvanceToBackplateOneWriteFailing",
            ModeController::Advance,
            ModeController::Backplate,
            false,
            [](FakeFeatureSet& device) {
                // The voicing and the four tone writes are held pending so that drive can answer
                // each one separately.
                device.voicing->reply<bool>("setVoicing").answerLater();
                // Every tone-band write is held pending, so none is answered before drive runs.
                for (const char* band : {"setBass", "setDesk", "setPresence", "setTreble"})
                    device.bpeq->reply<bool>(band).answerLater();
            },
            [](FakeFeatureSet& device) {
                // All five are out before the first answer.
                EXPECT_EQ(device.log->calls(), toneBands);
                // Only the desk write is canceled; the other four succeed.
                device.voicing->reply<bool>("setVoicing").finish(true);
                device.bpeq->reply<bool>("setBass").finish(true);
                // The canceled desk write makes the whole switch end false, leaves the mode at
                // Advance and emits no modeChanged.
                device.bpeq->reply<bool>("setDesk").cancel();
                device.bpeq->reply<bool>("setPresence").finish(true);
                device.bpeq->reply<bool>("setTreble").finish(true);
            },
            // The unanswered desk level is read back.
            toneBands + QStringList{"getDesk()"},
            Answer::False,
            ModeController::Advance,
            unchanged,
            {true, true, false},
            0,
            2,
            {"E Failed to change desk value", "E Failed to change mode to backplate: no result"}},
        SwitchCase{"AdvanceToAdvanceForced",
                   ModeController::Advance,
                   ModeController::Advance,
                   true,
                   {},
                   {},
                   resetThen(bandSet),
                   Answer::True,
                   ModeController::Advance,
                   ModeController::Advance,
                   {false, true, false},
                   1,
                   2,
                   {}},
        SwitchCase{"AdvanceToAdvance",
                   ModeController::Advance,
                   ModeController::Advance,
                   false,
                   {},
                   {},
                   {},
                   Answer::False,
                   ModeController::Advance,
                   unchanged,
                   {true, true, false},
                   0,
                   0,
                   {}},
        SwitchCase{"BackplateToBackplate",
                   ModeController::Backplate,
                   ModeController::Backplate,
                   false,
                   {},
                   {},
                   {},
                   Answer::False,
                   ModeController::Backplate,
                   unchanged,
                   {true, true, false},
                   0,
                   0,
                   {}},
        SwitchCase{"ToInvalid",
                   ModeController::Advance,
                   ModeController::Invalid,
                   false,
                   {},
                   {},
                   {},
                   Answer::False,
                   ModeController::Advance,
                   unchanged,
                   {true, true, false},
                   0,
                   2,
                   {}},
        SwitchCase{"ToSize",
                   ModeController::Advance,
                   ModeController::SIZE,
                   true,
                   {},
                   {},
                   {},
                   Answer::False,
                   ModeController::Advance,
                   unchanged,
                   {true, true, false},
                   0,
                   2,
                   {}},
        SwitchCase{"ToOutOfRange",
                   ModeController::Advance,
                   Mode(-1),
                   false,
                   {},
                   {},
                   {},
                   Answer::False,
                   ModeController::Advance,
                   unchanged,
                   {true, true, false},
                   0,
                   2,
                   {}},
        SwitchCase{"ResetRefusedOnTheWayToSoundId",
                   ModeController::Advance,
                   ModeController::SoundId,
                   false,
                   [](FakeFeatureSet& device) {
                       // A refused reset stops the SoundID load at its first call; the request is
                       // canceled, three errors are logged and no subcontroller is left enabled.
                       device.biquadsSettings->reply<bool>("resetFiltersCoeffs").answerNow(false);
                   },
                   {},
                   {"resetFiltersCoeffs()"},
                   Answer::Canceled,
                   ModeController::Advance,
                   unchanged,
                   {false, false, false},
                   0,
                   2,
                   {"E Failed to reset all biquads",
                    "E Failed to load biquads, mode=DeviceMode(3, SoundId)",
                    "E Failed to change voicing selection"}},
        SwitchCase{"AdvanceToSoundIdEmptyProfile",
                   ModeController::Advance,
                   ModeController::SoundId,
                   false,
                   {},
                   {},
                   resetThen(emptyProfileSent),
                   Answer::True,
                   ModeController::SoundId,
                   ModeController::SoundId,
                   {false, false, true},
                   1,
                   2,
                   {}},
        SwitchCase{"BackplateToSoundId",
                   ModeController::Backplate,
                   ModeController::SoundId,
                   false,
                   {},
                   {},
                   resetThen(controllerRoomChannelSent) + QStringList{"setVoicing(2)"},
                   Answer::True,
                   ModeController::SoundId,
                   ModeController::SoundId,
                   {true, false, true},
                   1,
                   2,
                   {},
                   controllerRoomChannel()},
        SwitchCase{"BackplateToSoundIdVoicingCanceled",
                   ModeController::Backplate,
                   ModeController::SoundId,
                   false,
                   [](FakeFeatureSet& device) {
                       // The SoundID filters are already loaded when the voicing write is
                       // canceled; still the request is canceled and the mode stays Backplate.
                       device.voicing->reply<bool>("setVoicing").answerCanceled();
                   },
                   {},
                   resetThen(controllerRoomChannelSent) + QStringList{"setVoicing(2)"},
                   Answer::Canceled,
                   ModeController::Backplate,
                   unchanged,
                   {true, false, false},
                   0,
                   2,
                   {"E Failed to change voicing selection"},
                   controllerRoomChannel()},
        // The voicing was not written: the switch failed, as when canceled.
        SwitchCase{"BackplateToSoundIdVoicingFalse",
                   ModeController::Backplate,
                   ModeController::SoundId,
                   false,
                   [](FakeFeatureSet& device) {
                       // A voicing write answered false takes the same path as a canceled one.
                       device.voicing->reply<bool>("setVoicing").answerNow(false);
                   },
                   {},
                   resetThen(controllerRoomChannelSent) + QStringList{"setVoicing(2)"},
                   Answer::Canceled,
                   ModeController::Backplate,
                   unchanged,
                   {true, false, false},
                   0,
                   2,
                   {"E Failed to change voicing selection"},
                   controllerRoomChannel()},
        SwitchCase{"AdvanceToSoundIdGainRefused",
                   ModeController::Advance,
                   ModeController::SoundId,
                   false,
                   [](FakeFeatureSet& device) {
                       // A canceled gain write stops the load before the delay: mid(0, 4) keeps
                       // the flag, coefficients, apply and gain calls. No voicing is written after
                       // it.
                       device.inputGain->reply<bool>("setGain").answerCanceled();
                   },
                   {},
                   resetThen(controllerRoomChannelSent.mid(0, 4)),
                   Answer::Canceled,
                   ModeController::Advance,
                   unchanged,
                   {false, false, false},
                   0,
                   2,
                   {"E Failed to load biquads, mode=DeviceMode(3, SoundId)",
                    "E Failed to change voicing selection"},
                   controllerRoomChannel()},
        SwitchCase{"SoundIdToSoundIdForced",
                   ModeController::SoundId,
                   ModeController::SoundId,
                   true,
                   {},
                   {},
                   resetThen(controllerRoomChannelSent),
                   Answer::True,
                   ModeController::SoundId,
                   ModeController::SoundId,
                   {false, false, true},
                   1,
                   2,
                   {},
                   controllerRoomChannel()},
        SwitchCase{"SoundIdToSoundId",
                   ModeController::SoundId,
                   ModeController::SoundId,
                   false,
                   {},
                   {},
                   {},
                   Answer::False,
                   ModeController::SoundId,
                   unchanged,
                   {true, false, true},
                   0,
                   0,
                   {},
                   controllerRoomChannel()},
        SwitchCase{"SoundIdToOff",
                   ModeController::SoundId,
                   ModeController::Off,
                   false,
                   {},
                   {},
                   {"resetFiltersCoeffs()", "applySentCoeffsToDSP(0)"},
                   Answer::True,
                   ModeController::Off,
                   ModeController::Off,
                   {false, false, false},
                   1,
                   2,
                   {}},
        SwitchCase{"BackplateToAdvanceVoicingFailing",
                   ModeController::Backplate,
                   ModeController::Advance,
                   false,
                   [](FakeFeatureSet& device) {
                       // The Advance filters were already loaded when the voicing write failed, so
                       // the filter bank's mode is Advance while the mode stays Backplate.
                       device.voicing->reply<bool>("setVoicing").answerCanceled();
                   },
                   {},
                   resetThen(bandSet) + QStringList{"setVoicing(2)"},
                   Answer::Canceled,
                   ModeController::Backplate,
                   ModeController::Advance,
                   {true, false, false},
                   0,
                   2,
                   {"E Failed to change voicing selection"}},
        SwitchCase{"BackplateToOff",
                   ModeController::Backplate,
                   ModeController::Off,
                   false,
                   {},
                   {},
                   {"resetFiltersCoeffs()", "applySentCoeffsToDSP(0)", "setVoicing(2)"},
                   Answer::True,
                   ModeController::Off,
                   ModeController::Off,
                   {true, false, false},
                   1,
                   2,
                   {}}),
    [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The queue: one switch at a time, and of the requests waiting meanwhile
// only the newest.

// Records the order in which futures end.
class EndOrder
{
public:
    // Appends name to the record when the future ends, whether with a result or canceled;
    // m_context is the receiver object handed to onFinished.
    void watch(const QFuture<bool>& future, char name)
    {
        FutureTools::onFinished(future, &m_context,
                                [this, name](const std::optional<bool>&) { m_ended += name; });
    }
    // The names in the order the futures ended.
    const std::string& ended() const { return m_ended; }

private:
    // The receiver object passed to onFinished for every watched future.
    QObject m_context;
    // One character per future that ended, appended in order.
    std::string m_ended;
};

// Checks that of the requests made while a switch runs, only the newest one is carried out.
TEST(ModeSwitchQueue, OnlyTheNewestWaitingRequestIsCarriedOut)
{
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    ModeController& controller = *rig.controller;
    // Holding the apply call pending keeps the Off switch running while A, B and C arrive.
    auto& apply = rig.device.biquadsSettings->reply<bool>("applySentCoeffsToDSP");
    apply.answerLater();
    EndOrder order;

    // The Off switch starts at once and makes its reset and apply calls; A, B and C only wait
    // behind it.
    const QFuture<bool> running = controller.setMode(ModeController::Off, false);
    const QFuture<bool> a = controller.setMode(ModeController::Backplate, false);
    const QFuture<bool> b = controller.setMode(ModeController::SoundId, true);
    const QFuture<bool> c = controller.setMode(ModeController::Backplate, false);
    order.watch(running, 'X');
    order.watch(a, 'A');
    order.watch(b, 'B');
    order.watch(c, 'C');
    settle();
    EXPECT_EQ(rig.device.log->calls(),
              (QStringList{"resetFiltersCoeffs()", "applySentCoeffsToDSP(0)"}));
    EXPECT_TRUE(controller.switchModeInProcessing());
    // All four are unfinished: the running switch waits on apply, and the others wait behind it.
    for (const QFuture<bool>& waiting : {running, a, b, c})
        EXPECT_FALSE(waiting.isFinished());

    rig.device.log->clear();
    // Once apply is answered the Off switch ends. A and B are then canceled as replaced, and only
    // C, the newest request, runs.
    ASSERT_TRUE(apply.finish(true));
    ASSERT_TRUE(waitForFinished(c));
    settle();

    EXPECT_TRUE(running.result());
    EXPECT_TRUE(a.isCanceled());
    EXPECT_TRUE(b.isCanceled());
    ASSERT_FALSE(c.isCanceled());
    EXPECT_TRUE(c.result());
    // X ends first, A and B are canceled in the order they were made, and C ends last.
    EXPECT_EQ(order.ended(), "XABC");
    // A and B never reached the loudspeaker.
    EXPECT_EQ(rig.device.log->calls(), toneBands);
    EXPECT_EQ(controller.mode(), ModeController::Backplate);
    // Switching to Backplate leaves the filter bank as the Off switch left it.
    EXPECT_EQ(controller.biquadsMode(), ModeController::Off);
    EXPECT_FALSE(controller.switchModeInProcessing());
    EXPECT_THAT(errorsOf(controllerModule), IsEmpty());
}

// Checks that with no switch running the first step of a request happens inside setMode() itself.
TEST(ModeSwitchQueue, ARequestStartsBeforeSetModeReturnsWhenNoSwitchRuns)
{
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    // The reset is held pending, so the switch stops right after its first call.
    rig.device.biquadsSettings->reply<bool>("resetFiltersCoeffs").answerLater();
    QSignalSpy switching(rig.controller.get(), &ModeController::switchModeInProcessingChanged);

    const QFuture<bool> answer = rig.controller->setMode(ModeController::Off, false);

    EXPECT_EQ(rig.device.log->calls(), QStringList{"resetFiltersCoeffs()"});
    // One switching signal, for entering processing; leaving it waits for the reset's answer.
    EXPECT_EQ(switching.count(), 1);
    EXPECT_TRUE(rig.controller->switchModeInProcessing());
    EXPECT_FALSE(answer.isFinished());
}

// An answer given inside the switch re-enters the queue's check before the
// check has returned; a request made from there finds a consistent queue.
TEST(ModeSwitchQueue, ARequestMadeWhileARefusalIsAnsweredRunsOnItsOwn)
{
    // Checks that a request made from inside a refused switch's end signal still runs correctly
    // and leaves the queue usable.
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    ModeController& controller = *rig.controller;
    QFuture<bool> off;
    bool asked = false;
    // Makes a single Off request the first time processing turns off, which is while the refused
    // Invalid request is ending.
    QObject::connect(&controller, &ModeController::switchModeInProcessingChanged, &controller, [&] {
        if (controller.switchModeInProcessing() || asked)
            return;
        asked = true;
        off = controller.setMode(ModeController::Off, false);
    });

    // The Invalid request enters and leaves processing, so the handler runs inside this call.
    const QFuture<bool> refused = controller.setMode(ModeController::Invalid, false);

    ASSERT_TRUE(asked);
    ASSERT_TRUE(refused.isFinished());
    ASSERT_FALSE(refused.isCanceled());
    EXPECT_FALSE(refused.result());
    // With the fakes answering at once, the nested Off switch ran through before the outer
    // setMode() returned.
    ASSERT_TRUE(off.isFinished());
    ASSERT_FALSE(off.isCanceled());
    EXPECT_TRUE(off.result());
    EXPECT_EQ(rig.device.log->calls(),
              (QStringList{"resetFiltersCoeffs()", "applySentCoeffsToDSP(0)"}));
    EXPECT_EQ(controller.mode(), ModeController::Off);

    // A request answered at once, for the mode in force, leaves the queue
    // usable.
    const QFuture<bool> same = controller.setMode(ModeController::Off, false);
    ASSERT_TRUE(same.isFinished());
    EXPECT_FALSE(same.result());
    const QFuture<bool> advance = controller.setMode(ModeController::Advance, false);
    ASSERT_TRUE(advance.isFinished());
    EXPECT_TRUE(advance.result());
}

// On the way to Backplate the switch has ended before modeChanged(), so a
// request made by its handler runs at once; on the reset way it waits
// until the running switch has ended.
TEST(ModeSwitchQueue, RequestsFromModeChangedFollowTheSwitchesOwnOrder)
{
    // Checks when requests made from a modeChanged handler run: at once on the way to Backplate,
    // after the running switch on the reset way.
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    ModeController& controller = *rig.controller;
    std::optional<Mode> nextMode;
    QFuture<bool> next;
    bool nextEndedInHandler = false;
    // Makes the single pending request from inside modeChanged and notes whether it had already
    // ended before the handler returned.
    QObject::connect(&controller, &ModeController::modeChanged, &controller, [&] {
        if (!nextMode)
            return;
        // std::exchange clears nextMode, so a second modeChanged from the nested switch makes no
        // further request.
        next = controller.setMode(*std::exchange(nextMode, std::nullopt), false);
        nextEndedInHandler = next.isFinished();
    });

    nextMode = ModeController::Off;
    const QFuture<bool> backplate = controller.setMode(ModeController::Backplate, false);
    EXPECT_TRUE(nextEndedInHandler);
    ASSERT_TRUE(next.isFinished());
    EXPECT_TRUE(next.result());
    EXPECT_TRUE(backplate.result());
    // The tone bands of the switch to Backplate come first, then the nested Off request, which
    // starts from Backplate and so also writes voicing 2.
    EXPECT_EQ(rig.device.log->calls(), toneBands + offFromBackplate);
    EXPECT_EQ(controller.mode(), ModeController::Off);

    rig.device.log->clear();
    nextMode = ModeController::Backplate;
    const QFuture<bool> advance = controller.setMode(ModeController::Advance, false);
    // From Off to Advance, modeChanged comes while the switch is still running, so the Backplate
    // request waits.
    EXPECT_FALSE(nextEndedInHandler);
    ASSERT_TRUE(waitForFinished(next));
    EXPECT_TRUE(next.result());
    EXPECT_TRUE(advance.result());
    // The Advance load finishes first; the waiting Backplate request then writes its tone bands.
    EXPECT_EQ(rig.device.log->calls(), resetThen(bandSet) + toneBands);
    EXPECT_EQ(controller.mode(), ModeController::Backplate);
}

// Checks that destroying the controller cancels the running request and the waiting ones, and that
// late answers do nothing.
TEST(ModeSwitchQueue, DestroyingTheControllerCancelsEveryRequest)
{
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Advance));
    auto& reset = rig.device.biquadsSettings->reply<bool>("resetFiltersCoeffs");
    reset.answerLater();

    const QFuture<bool> running = rig.controller->setMode(ModeController::Off, false);
    const QFuture<bool> a = rig.controller->setMode(ModeController::Backplate, false);
    const QFuture<bool> b = rig.controller->setMode(ModeController::SoundId, false);
    // Destroying the controller while the reset is pending ends every future, running and waiting
    // alike.
    rig.controller.reset();
    settle();

    for (const QFuture<bool>& request : {running, a, b}) {
        EXPECT_TRUE(request.isFinished());
        EXPECT_TRUE(request.isCanceled());
    }
    // The loudspeaker's late answer finds nothing to go on with.
    ASSERT_TRUE(reset.finish(true));
    settle();
    // After destruction the late reset answer triggers no apply and no further call, and logs no
    // error.
    EXPECT_EQ(rig.device.log->calls(), QStringList{"resetFiltersCoeffs()"});
    EXPECT_THAT(errorsOf(controllerModule), IsEmpty());
}

// The mode is written where the switch leaves the filter bank: coming from
// Backplate once the voicing gave way, otherwise as soon as the filters are
// loaded; the request is answered only after that.
TEST(ModeSwitchCompletion, ModeChangesWithTheLoadOrWithTheVoicing)
{
    // Checks the point at which modeChanged fires in the switch, and that the request is still
    // unanswered at that point.
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Off));
    ModeController& controller = *rig.controller;
    QStringList callsAtChange;
    QFuture<bool> answer;
    bool answeredAtChange = true;
    bool watching = true;
    // Records the calls made so far and whether the request has ended at the moment the mode
    // changes; the switch must still be in progress.
    QObject::connect(&controller, &ModeController::modeChanged, &controller, [&] {
        if (!watching)
            return;
        callsAtChange = rig.device.log->calls();
        answeredAtChange = answer.isFinished();
        EXPECT_TRUE(controller.switchModeInProcessing());
    });

    auto& apply = rig.device.biquadsSettings->reply<bool>("applySentCoeffsToDSP");
    // While apply is pending the Advance load has not finished, so the mode must not have changed
    // yet.
    apply.answerLater();
    answer = controller.setMode(ModeController::Advance, false);
    settle();
    EXPECT_TRUE(callsAtChange.isEmpty());
    ASSERT_TRUE(apply.finish(true));
    ASSERT_TRUE(waitForFinished(answer));
    EXPECT_TRUE(answer.result());
    EXPECT_EQ(callsAtChange, resetThen(bandSet));
    // The mode changed while the request was still unanswered.
    EXPECT_FALSE(answeredAtChange);

    // The silent Backplate switch with immediate answers only sets up the next starting point.
    apply.answerNow(true);
    watching = false;
    ASSERT_TRUE(controller.setMode(ModeController::Backplate, false).result());
    watching = true;
    rig.device.log->clear();
    callsAtChange.clear();
    // From Backplate the mode waits for the voicing, so this reply is held pending instead.
    auto& voicing = rig.device.voicing->reply<bool>("setVoicing");
    voicing.answerLater();
    controller.soundIdSubcontroller()->scheduleProfile(controllerRoomChannel());
    answer = controller.setMode(ModeController::SoundId, false);
    settle();
    EXPECT_TRUE(callsAtChange.isEmpty());
    ASSERT_TRUE(voicing.finish(true));
    ASSERT_TRUE(waitForFinished(answer));
    EXPECT_TRUE(answer.result());
    // At the change every load call and the voicing write had already happened.
    EXPECT_EQ(callsAtChange, resetThen(controllerRoomChannelSent) + QStringList{"setVoicing(2)"});
    EXPECT_FALSE(answeredAtChange);
    EXPECT_EQ(controller.mode(), ModeController::SoundId);
}

// Checks that a request waiting behind a running switch starts from the mode that switch left.
TEST(ModeSwitchQueue, ARequestWaitingBehindTheSwitchStartsOnceItEnded)
{
    ControllerRig rig;
    ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Backplate));
    ModeController& controller = *rig.controller;
    auto& voicing = rig.device.voicing->reply<bool>("setVoicing");
    voicing.answerLater();
    controller.soundIdSubcontroller()->scheduleProfile(controllerRoomChannel());

    // The forced SoundID switch from Backplate waits on its voicing write; the Advance request
    // queues behind it.
    const QFuture<bool> soundId = controller.setMode(ModeController::SoundId, true);
    const QFuture<bool> advance = controller.setMode(ModeController::Advance, false);
    settle();
    EXPECT_EQ(rig.device.log->calls(),
              resetThen(controllerRoomChannelSent) + QStringList{"setVoicing(2)"});
    EXPECT_FALSE(advance.isFinished());

    rig.device.log->clear();
    ASSERT_TRUE(voicing.finish(true));
    ASSERT_TRUE(waitForFinished(advance));
    settle();
    EXPECT_TRUE(soundId.result());
    EXPECT_TRUE(advance.result());
    // It starts from SoundId: no voicing to write.
    EXPECT_EQ(rig.device.log->calls(), resetThen(bandSet));
    EXPECT_EQ(controller.mode(), ModeController::Advance);
    EXPECT_FALSE(controller.switchModeInProcessing());
    EXPECT_THAT(errorsOf(controllerModule), IsEmpty());
}

// A voicing feature that throws when told to.
class ThrowingVoicing : public fake_features::FakeVoicing
{
public:
    using FakeVoicing::FakeVoicing;

    // Throws before delegating to FakeVoicing, so a throwing call never appears in the call log.
    QFuture<bool> setVoicing(Option option) override
    {
        if (armed)
            throw std::runtime_error("voicing refused");
        return FakeVoicing::setVoicing(option);
    }

    // While true, every setVoicing call throws instead of sending.
    bool armed = false;
};

// Checks that an exception thrown by one step of a switch ends that request canceled and lets the
// next request run.
TEST(ModeSwitchQueue, AThrowingStepEndsItsRequestAndLetsTheNextOneRun)
{
    // Every feature but the voicing comes from the fakes; the throwing voicing is added in its
    // place.
    const Kinds withoutVoicing = Kinds(FakeFeatureSet::All) & ~Kinds(FakeFeatureSet::Voicing);
    FakeFeatureSet device(withoutVoicing);
    const auto voicing = std::make_shared<ThrowingVoicing>(device.log);
    device.voicing = voicing;
    device.add(voicing);
    // Built directly on the device's pool instead of a rig, so that the throwing voicing is the
    // one the controller uses.
    ModeController controller(deviceConfig(), device.pool, UidType());
    device.biquadsSettings->reply<IBiquadsSettings::ProfileFlag>("getFilterProfileFlag")
        .answerNow(IBiquadsSettings::Advance);
    controller.initialSubcontrollers();
    settle();
    // Only the Advance flag is scripted; the voicing the fake answers with gives the Backplate
    // mode.
    ASSERT_EQ(controller.mode(), ModeController::Backplate);
    device.log->clear();
    capturedLog().clear();

    auto& apply = device.biquadsSettings->reply<bool>("applySentCoeffsToDSP");
    apply.answerLater();
    // The throw comes at Advance's voicing write, after the filters are loaded and applied.
    voicing->armed = true;
    const QFuture<bool> advance = controller.setMode(ModeController::Advance, false);
    const QFuture<bool> off = controller.setMode(ModeController::Off, false);
    ASSERT_TRUE(apply.finish(true));
    ASSERT_TRUE(waitForFinished(advance));
    // The exception cancels the Advance request and is logged with its message, as the error check
    // below shows.
    EXPECT_TRUE(advance.isCanceled());

    // The waiting request runs: the filter bank is reset and applied, and
    // from Backplate the voicing is written (here: throws again).
    ASSERT_TRUE(waitFor([&] { return apply.pendingCount() == 1; }));
    // Disarmed before the apply is answered, so the Off switch's voicing write goes through
    // normally.
    voicing->armed = false;
    ASSERT_TRUE(apply.finish(true));
    ASSERT_TRUE(waitForFinished(off));
    settle();
    ASSERT_FALSE(off.isCanceled());
    EXPECT_TRUE(off.result());
    EXPECT_EQ(controller.mode(), ModeController::Off);
    EXPECT_FALSE(controller.switchModeInProcessing());
    EXPECT_THAT(
        errorsOf(controllerModule),
        ElementsAre("E Failed to switch mode, mode=DeviceMode(2, Advance): voicing refused"));
    // The voicing write that threw left no entry, so the log shows the Advance load followed by
    // the Off switch from Backplate.
    EXPECT_EQ(device.log->calls(), resetThen(bandSet) + offFromBackplate);
}

// End to end: the real features over the fake loudspeaker.

class ModeControllerOverTheLoudspeaker : public testing::Test
{
protected:
    using Fake = FakeLumoObjects;

    // Connects the fake loudspeaker, puts the seven real features on a pool that shares its
    // wrapper and uid, and clears the captured log so each test sees only its own errors.
    void SetUp() override
    {
        ASSERT_TRUE(device.connect());
        pool = std::make_shared<TransportFeaturePool>();
        const std::shared_ptr<LumoWrapper>& wrapper = device.wrapper();
        const UidType& uid = device.uid();
        pool->addFeature(std::make_shared<DeviceFeatures::BiquadsSettings>(wrapper, uid));
        pool->addFeature(std::make_shared<DeviceFeatures::BPEQ>(wrapper, uid));
        pool->addFeature(std::make_shared<DeviceFeatures::Delay>(wrapper, uid));
        pool->addFeature(std::make_shared<DeviceFeatures::InputGain>(wrapper, uid));
        pool->addFeature(std::make_shared<DeviceFeatures::InputSelection>(wrapper, uid));
        pool->addFeature(std::make_shared<DeviceFeatures::OutputMode>(wrapper, uid));
        pool->addFeature(std::make_shared<DeviceFeatures::Voicing>(wrapper, uid));
        // Lets the features finish their setup traffic before the test begins.
        FeatureTestDevice::settle();
        capturedLog().clear();
    }

    // The controller is destroyed before the pool it uses; the last settle() drains whatever those
    // deletions left queued.
    void TearDown() override
    {
        controller.reset();
        pool.reset();
        FeatureTestDevice::settle();
    }

    // The commands to the filter bank and the voicing, by name.
    QStringList modeCommands()
    {
        // The setter method IDs are taken from the fake's scalar table so the names match whatever
        // IDs the device uses.
        const OcaMethodID setVoicing = device.lumo().scalar(Fake::Voicing).setter;
        const OcaMethodID setGain = device.lumo().scalar(Fake::InputGain).setter;
        const OcaMethodID setDelay = device.lumo().scalar(Fake::SignalDelay).setter;
        QStringList names;
        for (const Ocp1::Command& command : device.fake().receivedCommands()) {
            const QByteArray& data = command.parameters.data;
            // The first four parameter bytes read as a big-endian signed 32-bit value, or -1 when
            // fewer than four bytes were sent.
            const auto number = [&data]() {
                return data.size() >= 4 ? qFromBigEndian<qint32>(data.constData()) : -1;
            };
            // Scalar setters are shown with their raw parameter bytes in hex; for example, voicing
            // 2 sent as two bytes reads "voicing 0002".
            if (command.targetONo == Fake::Voicing && command.methodId == setVoicing) {
                names.append(QStringLiteral("voicing %1").arg(QString::fromLatin1(data.toHex())));
            } else if (command.targetONo == Fake::InputGain && command.methodId == setGain) {
                names.append(QStringLiteral("gain %1").arg(QString::fromLatin1(data.toHex())));
            } else if (command.targetONo == Fake::SignalDelay && command.methodId == setDelay) {
                names.append(QStringLiteral("delay %1").arg(QString::fromLatin1(data.toHex())));
            } else if (command.targetONo == Fake::Biquads) {
                // Known biquad method indices become short names; any other index is shown as
                // definition level and index, so an unexpected call stays visible.
                switch (command.methodId.methodIndex) {
                case 2:
                    names.append(QStringLiteral("band %1").arg(number()));
                    break;
                case 4:
                    names.append(QStringLiteral("coefficients %1").arg(number()));
                    break;
                case 8:
                    names.append(QStringLiteral("reset"));
                    break;
                case 10:
                    names.append(QStringLiteral("profile flag %1").arg(number()));
                    break;
                case 12:
                    names.append(QStringLiteral("apply %1").arg(number()));
                    break;
                default:
                    names.append(QStringLiteral("biquads %1.%2")
                                     .arg(command.methodId.defLevel)
                                     .arg(command.methodId.methodIndex));
                }
            } else if (command.targetONo == Fake::Voicing) {
                names.append(QStringLiteral("voicing read"));
            }
        }
        return names;
    }

    FeatureTestDevice device;
    std::shared_ptr<TransportFeaturePool> pool;
    std::unique_ptr<ModeController> controller;
};

// Starts the controller over the fake loudspeaker, checks the derived Backplate mode, then
// switches to Advance and checks the commands sent.
TEST_F(ModeControllerOverTheLoudspeaker, DerivesBackplateAndSwitchesToAdvance)
{
    // The filter bank holds the parametric bands; the voicing is Zel.
    device.lumo().setProfileFlag(0);
    // With profile flag 0, which is Advance on the loudspeaker, and voicing 1, initialisation
    // derives Backplate over an Advance filter bank.
    device.lumo().setValue(Fake::Voicing, 1);
    controller = std::make_unique<ModeController>(deviceConfig(), pool, device.uid());
    QSignalSpy initialised(controller.get(), &ModeController::initialaizedSuccessful);

    controller->initialSubcontrollers();
    ASSERT_TRUE(waitFor([&] { return initialised.count() == 1; }));
    EXPECT_EQ(initialised.at(0).at(0), QVariant(true));
    EXPECT_EQ(controller->mode(), ModeController::Backplate);
    EXPECT_EQ(controller->biquadsMode(), ModeController::Advance);
    EXPECT_EQ(controller->bpSubcontroller()->voice(), QVariant(1));
    EXPECT_TRUE(controller->subcontrollerIsReady());

    // Settling before clearing leaves only the switch's own commands in the list.
    FeatureTestDevice::settle();
    device.fake().clearReceived();
    QSignalSpy modeChanged(controller.get(), &ModeController::modeChanged);
    const QFuture<bool> switched = controller->setMode(ModeController::Advance, false);
    ASSERT_TRUE(waitForFinished(switched));

    ASSERT_FALSE(switched.isCanceled());
    EXPECT_TRUE(switched.result());
    EXPECT_EQ(controller->mode(), ModeController::Advance);
    EXPECT_EQ(modeChanged.count(), 1);
    // The loudspeaker's own value of the Advance flag is 0.
    EXPECT_EQ(modeCommands(),
              (QStringList{"reset", "reset", "profile flag 0", "band 0", "band 1", "band 2",
                           "band 3", "band 4", "band 5", "apply 0", "voicing 0002"}));
    // The loudspeaker keeps voicing 2 after the switch.
    EXPECT_EQ(device.lumo().value(Fake::Voicing), 2);
    EXPECT_THAT(errorsOf(controllerModule), IsEmpty());
}

// Switches from Backplate to SoundID with a scheduled two-filter profile and checks both the
// commands and the values the loudspeaker stores.
TEST_F(ModeControllerOverTheLoudspeaker, SwitchesFromBackplateToSoundIdWithAProfile)
{
    device.lumo().setProfileFlag(0);
    device.lumo().setValue(Fake::Voicing, 1);
    controller = std::make_unique<ModeController>(deviceConfig(), pool, device.uid());
    QSignalSpy initialised(controller.get(), &ModeController::initialaizedSuccessful);
    controller->initialSubcontrollers();
    ASSERT_TRUE(waitFor([&] { return initialised.count() == 1; }));
    ASSERT_EQ(controller->mode(), ModeController::Backplate);

    SoundIdModeSubcontroller::ChannelProfile profile;
    profile.profileName = QStringLiteral("Room A");
    profile.channelName = QStringLiteral("Left");
    profile.gain = -2.0;
    profile.delay = 1.55;
    profile.biquads = {{0, -1.9f, 0.9f, 1.0f, -1.9f, 0.9f}, {1, -1.8f, 0.8f, 1.0f, -1.8f, 0.8f}};
    controller->soundIdSubcontroller()->scheduleProfile(profile);
    // Settles and clears the received commands so that only the switch's traffic is compared.
    FeatureTestDevice::settle();
    device.fake().clearReceived();

    const QFuture<bool> switched = controller->setMode(ModeController::SoundId, false);
    ASSERT_TRUE(waitForFinished(switched));

    ASSERT_FALSE(switched.isCanceled());
    EXPECT_TRUE(switched.result());
    EXPECT_EQ(controller->mode(), ModeController::SoundId);
    EXPECT_EQ(controller->biquadsMode(), ModeController::SoundId);
    // The loudspeaker's own value of the SoundID flag is 1; the gain goes in
    // half decibels, the delay in steps of 0.1 ms.
    EXPECT_EQ(modeCommands(),
              (QStringList{"reset", "profile flag 1", "coefficients 0", "coefficients 1", "apply 0",
                           "gain fc", "delay 0f", "voicing 0002"}));
    // The loudspeaker stores the SoundID flag as 1, and the second direct record holds the
    // profile's coefficients unchanged.
    EXPECT_EQ(device.lumo().profileFlag(), 1);
    EXPECT_EQ(device.lumo().directRecord(1).a1, -1.8f);
    EXPECT_EQ(device.lumo().directRecord(1).b2, 0.8f);
    // The gain of -2.0 in half decibels is -4, which the command carried as the single byte fc.
    // The 1.55 ms delay was stored as 15, sent as 0f.
    EXPECT_EQ(device.lumo().value(Fake::InputGain), -4);
    EXPECT_EQ(device.lumo().value(Fake::SignalDelay), 15);
    EXPECT_EQ(device.lumo().value(Fake::Voicing), 2);
    EXPECT_EQ(controller->gain(), QVariant(-2.0));
    EXPECT_EQ(controller->delay(), QVariant(1.55));
    // Loading the SoundID profile leaves needUpdateBiquads set, and the SoundID subcontroller
    // reports the profile's channel name.
    EXPECT_EQ(controller->needUpdateBiquads(), QVariant(true));
    EXPECT_EQ(controller->soundIdSubcontroller()->channelName(), QVariant(QStringLiteral("Left")));
    EXPECT_THAT(
        errorsOf({"ModeController", "SoundIdModeSubcontroller", "CrossModeFuncSubcontroller"}),
        IsEmpty());
}

} // namespace
