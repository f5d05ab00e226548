/*
 * Tests CrossModeFunctionSubcontroller, first against fake features and at the end against a
 * simulated loudspeaker. The CrossModeTest fixture builds a FakeFeatureSet with output mode,
 * delay, input gain, input selection and biquad features, and a subcontroller on its pool. Tests
 * drive the subcontroller either by emitting feature signals or by calling its setters. They then
 * check the device's call log, signals caught by QSignalSpy and log lines under the module's
 * category. Parameterised tables cover how mute maps onto output modes, the three value sends, and
 * the unpacking of settings records.
 */
#include "loudspeakertest.h"

#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>

#include <serialisation/structio.h>

#include <QJsonDocument>
#include <QJsonObject>

using namespace subcontroller_test;
using Mode = DeviceFeatures::IOutputMode::Mode;
using Input = DeviceFeatures::IInputSelection::Input;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Log category that linesOf filters on. Inconsistency is the text that unpack both logs and
// returns when it refuses a record.
constexpr const char* Module = "CrossModeFuncSubcontroller";
constexpr const char* Inconsistency =
    "CrossModeFunctionSubcontroller: inconsistency of the QJsonValue with the current data "
    "structure";

// Feature kinds in the full fixture. Tests that lack a feature remove one bit with & ~Kinds(...).
constexpr FakeFeatureSet::Kinds CrossModeKinds = FakeFeatureSet::OutputMode |
    FakeFeatureSet::Delay | FakeFeatureSet::InputGain | FakeFeatureSet::InputSelection |
    FakeFeatureSet::BiquadsSettings;

// Renders a record as one-line JSON, so a packed record, hash included, can be compared as a
// string. A value that is not an object becomes an empty object through toObject.
std::string compact(const QJsonValue& value)
{
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact).toStdString();
}

// A protected record of the given fields, with a hash that matches.
QJsonValue record(const QJsonObject& fields)
{
    // Wraps the fields in a content/version 0 envelope before jsonProtect adds the hash. This
    // gives the {"content":{"content":...,"version":0},"hash":...} shape that the packed-record
    // tests expect.
    return StructIO::Internal::jsonProtect(QJsonObject{{"content", fields}, {"version", 0}});
}

// Fixture shared by the TEST_F and TEST_P cases. The device is declared before the subcontroller,
// so the subcontroller is destroyed first.
class CrossModeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Starts each test with an empty log, so linesOf sees only this test's lines.
        capturedLog().clear();
        // Short fetch timings let retry loops, such as the four fetch attempts in
        // ExhaustedFetchText, finish within waitFor.
        subcontroller->setFetchTimings(shortTimings());
    }
    // Lets queued futures and chained continuations run before the members are destroyed.
    void TearDown() override { settle(); }

    // Emits the feature's change signal. The subcontroller takes the mode as stored without
    // calling the device, so calls(device) stays empty.
    void storeMode(Mode mode) { Q_EMIT device.outputMode->outputModeChanged(mode); }

    FakeFeatureSet device{CrossModeKinds};
    std::unique_ptr<CrossModeFunctionSubcontroller> subcontroller =
        std::make_unique<CrossModeFunctionSubcontroller>(QJsonValue(), device.pool);
};

TEST(CrossModeWithoutFeatures, EverythingInvalidAndCanceled)
{
    // Each pass removes exactly one of the four value features. The biquad feature stays in every
    // pass.
    for (const auto missing : {FakeFeatureSet::OutputMode, FakeFeatureSet::Delay,
                               FakeFeatureSet::InputGain, FakeFeatureSet::InputSelection}) {
        // Prints the missing kind's number, so a failure shows which pass it came from.
        SCOPED_TRACE(int(missing));
        FakeFeatureSet device(CrossModeKinds & ~FakeFeatureSet::Kinds(missing));
        CrossModeFunctionSubcontroller subcontroller(QJsonValue(), device.pool);
        QSignalSpy initialized(&subcontroller, &SubcontrollerBase::initializedChanged);
        QSignalSpy needUpdate(&subcontroller,
                              &CrossModeFunctionSubcontroller::needUpdateBiquadsChanged);
        capturedLog().clear();

        // Every getter returns an invalid QVariant when a feature is missing.
        for (const QVariant& value :
             {subcontroller.mute(), subcontroller.delay(), subcontroller.gain(),
              subcontroller.input(), subcontroller.needUpdateBiquads()})
            EXPECT_FALSE(value.isValid());
        // Every setter returns a future that is already finished and canceled, without waiting on
        // the event loop.
        for (const QFuture<bool>& sent :
             {subcontroller.setInput(1), subcontroller.setGain(1.0), subcontroller.setDelay(1.0),
              subcontroller.setOutputMode(2), subcontroller.setMute(true)}) {
            EXPECT_TRUE(sent.isFinished());
            EXPECT_TRUE(sent.isCanceled());
        }
        // Without features, setting the flag emits no needUpdateBiquadsChanged.
        subcontroller.setNeedUpdateBiquads(true);
        EXPECT_EQ(needUpdate.count(), 0);
        // Initialisation still completes, at once, with exactly one initializedChanged and no
        // fetch.
        subcontroller.initialaizeProperty(true);
        EXPECT_EQ(initialized.count(), 1);

        // A valid record is canceled, the default record packed.
        EXPECT_TRUE(subcontroller.unpack(subcontroller.pack()).isCanceled());
        // The default record holds delay 0, gain 0, input 0 and mode 1, with its hash.
        EXPECT_EQ(compact(subcontroller.pack()),
                  R"({"content":{"content":{"delay":0,"gain":0,"input":0,"mode":1},)"
                  R"("version":0},"hash":"1386458283"})");
        // Nothing in this pass reaches the device or the module log.
        EXPECT_TRUE(device.log->calls().isEmpty());
        EXPECT_THAT(capturedLog().messages(), IsEmpty());
    }
}

TEST_F(CrossModeTest, FetchRecordsTheFourValues)
{
    // Each getter is answered synchronously, so initialaizeProperty completes inside the call
    // without waitFor.
    device.outputMode->reply<Mode>("getOutputMode").answerNow(Mode::Mute);
    device.delay->reply<double>("getMillisecondDelay").answerNow(2.5);
    device.inputGain->reply<double>("getGain").answerNow(-3.5);
    device.inputSelection->reply<Input>("getSelectedInput").answerNow(Input::AES3Left);
    QSignalSpy mute(subcontroller.get(), &CrossModeFunctionSubcontroller::muteChanged);
    QSignalSpy initialized(subcontroller.get(), &SubcontrollerBase::initializedChanged);

    subcontroller->initialaizeProperty(true);
    EXPECT_EQ(initialized.count(), 1);
    // Mode::Mute fetched from the device shows as mute true, emitted once.
    EXPECT_THAT(arguments(mute), ElementsAre(QVariant(true)));
    EXPECT_EQ(subcontroller->delay(), QVariant(2.5));
    EXPECT_EQ(subcontroller->gain(), QVariant(-3.5));
    // The Input enum value AES3Left is exposed as its integer, 2.
    EXPECT_EQ(subcontroller->input(), QVariant(2));
    // Fetched values are not sent back.
    EXPECT_EQ(calls(device),
              (QStringList{"getOutputMode()", "getMillisecondDelay()", "getGain()",
                           "getSelectedInput()"}));
    // The fetch order is fixed: mode, delay, gain, input, each logged before and after.
    EXPECT_THAT(linesOf(Module),
                ElementsAre("D Fetching output mode...", "D Output mode fetched",
                            "D Fetching delay value...", "D Delay value fetched",
                            "D Fetching gain value...", "D Gain value fetched",
                            "D Fetching input mode...", "D Input mode fetched"));
}

TEST_F(CrossModeTest, ExhaustedFetchText)
{
    // Every getSelectedInput reply is canceled, so the fetch of that value keeps retrying.
    device.inputSelection->reply<Input>("getSelectedInput").answerCanceled();
    QSignalSpy readingError(subcontroller.get(), &SubcontrollerBase::readingErrorChanged);
    subcontroller->initialaizeProperty(true);
    // Retries are spaced by the fetch timings, so the error signal arrives only after the event
    // loop runs.
    ASSERT_TRUE(waitFor([&]() { return readingError.count() == 1; }));
    EXPECT_EQ(linesOf(Module).back(), "E Input mode fetch failed!");
    // Four attempts in all before giving up, and initialisation is then not reported.
    EXPECT_EQ(device.log->count("getSelectedInput"), 4);
    EXPECT_FALSE(subcontroller->initialized());
}

// The mode sent for a mute request, by stored mode.
struct MuteCase
{
    // Mode number emitted before the request, through storeMode.
    int stored;
    // The requested mute state passed to setMute.
    bool mute;
    // The exact call text expected on the device.
    const char* sent;
    const char* error; // logged before sending, or null
};

void PrintTo(const MuteCase& c, std::ostream* out)
{
    *out << "stored " << c.stored << (c.mute ? ", mute" : ", unmute");
}

class MuteTable : public CrossModeTest, public testing::WithParamInterface<MuteCase>
{};

// Clearing the log after storeMode keeps only the lines of the mute request itself.
TEST_P(MuteTable, ModeSent)
{
    const MuteCase& c = GetParam();
    storeMode(Mode(c.stored));
    capturedLog().clear();
    subcontroller->setMute(c.mute);
    // Each request sends exactly one setOutputMode, whatever the stored mode.
    EXPECT_EQ(calls(device), QStringList{QString::fromLatin1(c.sent)});
    std::vector<std::string> expected;
    if (c.error) {
        expected.push_back(std::string("E ") + c.error);
        // The confirmed mode replaces the stored one, whose mute component
        // is asked for.
        expected.push_back("E retrieveMuteComponent: wrong output mode: 9");
    }
    EXPECT_EQ(linesOf(Module), expected);
}

// From the table, modes 1 and 2 mute to 5 and mode 3 mutes to 4. Muted modes 4 and 5 unmute to 3
// and 1, and 4 and 5 stay as they are when muted again. Unknown mode 9 falls back to 5 or 1, with
// an error logged.
INSTANTIATE_TEST_SUITE_P(Modes, MuteTable,
                         testing::Values(MuteCase{1, true, "setOutputMode(5)", nullptr},
                                         MuteCase{1, false, "setOutputMode(1)", nullptr},
                                         MuteCase{2, true, "setOutputMode(5)", nullptr},
                                         MuteCase{2, false, "setOutputMode(2)", nullptr},
                                         MuteCase{3, true, "setOutputMode(4)", nullptr},
                                         MuteCase{3, false, "setOutputMode(3)", nullptr},
                                         MuteCase{4, true, "setOutputMode(4)", nullptr},
                                         MuteCase{4, false, "setOutputMode(3)", nullptr},
                                         MuteCase{5, true, "setOutputMode(5)", nullptr},
                                         MuteCase{5, false, "setOutputMode(1)", nullptr},
                                         MuteCase{9, true, "setOutputMode(5)",
                                                  "addMuteComponent: wrong output mode"},
                                         MuteCase{9, false, "setOutputMode(1)",
                                                  "removeMuteComponent: wrong output mode"}));

// muteChanged fires only when the mute component changes, not on every mode change.
TEST_F(CrossModeTest, MuteNotifications)
{
    QSignalSpy mute(subcontroller.get(), &CrossModeFunctionSubcontroller::muteChanged);
    storeMode(Mode::Solo);
    // Solo is not muted and signals nothing.
    EXPECT_EQ(mute.count(), 0);
    storeMode(Mode::Mute);
    // Mute and MuteWhileDimmed are both muted, so the second emits no further signal.
    storeMode(Mode::MuteWhileDimmed);
    EXPECT_THAT(arguments(mute), ElementsAre(QVariant(true)));
    EXPECT_EQ(subcontroller->mute(), QVariant(true));
}

// Dim is mode 3. Muting sends 4 and unmuting sends 3, so the dimmed state survives the round trip.
TEST_F(CrossModeTest, MutingAndUnmutingADimmedLoudspeaker)
{
    storeMode(Mode::Dim);
    QSignalSpy mute(subcontroller.get(), &CrossModeFunctionSubcontroller::muteChanged);
    // Each confirmed send updates mute and signals it.
    EXPECT_TRUE(subcontroller->setMute(true).result());
    EXPECT_EQ(subcontroller->mute(), QVariant(true));
    EXPECT_TRUE(subcontroller->setMute(false).result());
    EXPECT_THAT(arguments(mute), ElementsAre(QVariant(true), QVariant(false)));
    EXPECT_EQ(calls(device), (QStringList{"setOutputMode(4)", "setOutputMode(3)"}));
}

// The request is still sent when already muted, but the state does not change.
TEST_F(CrossModeTest, MutingAMutedLoudspeakerSignalsNothing)
{
    storeMode(Mode::Mute);
    QSignalSpy mute(subcontroller.get(), &CrossModeFunctionSubcontroller::muteChanged);
    EXPECT_TRUE(subcontroller->setMute(true).result());
    EXPECT_EQ(mute.count(), 0);
    // The mode is already 5 and stays 5, so no signal.
    EXPECT_EQ(calls(device), QStringList{"setOutputMode(5)"});
}

TEST_F(CrossModeTest, FailedMuteShowsTheStoredState)
{
    // Every setOutputMode reply is canceled.
    device.outputMode->reply<bool>("setOutputMode").answerCanceled();
    QSignalSpy mute(subcontroller.get(), &CrossModeFunctionSubcontroller::muteChanged);
    EXPECT_TRUE(subcontroller->setMute(true).isCanceled());
    // A failed send re-emits the stored state, false here, so a bound control goes back to it.
    EXPECT_THAT(arguments(mute), ElementsAre(QVariant(false)));
    // Sending error id 0 stands for output mode; gain, delay and input use 1, 2 and 3 in the Sends
    // table.
    EXPECT_EQ(subcontroller->sendingErrorIds(), QVector<int>{0});
    EXPECT_THAT(linesOf(Module), ElementsAre("E Failed to change output mode value"));
}

// setOutputMode takes the feature's own Mode type through QVariant. Text that is not a number
// converts to 0.
TEST_F(CrossModeTest, OutputModeOfTheFeaturesOwnType)
{
    QSignalSpy mute(subcontroller.get(), &CrossModeFunctionSubcontroller::muteChanged);
    EXPECT_TRUE(subcontroller->setOutputMode(QVariant::fromValue(Mode::Mute)).result());
    subcontroller->setOutputMode(QVariant(QStringLiteral("loud")));
    EXPECT_EQ(calls(device), (QStringList{"setOutputMode(5)", "setOutputMode(0)"}));
    // Sending Mode::Mute, which is 5, yields mute true as the first signal.
    EXPECT_EQ(arguments(mute).front(), QVariant(true));
}

// Each value's send: the conversion, the call and the failure's text.
struct SendCase
{
    const char* name;
    // Member pointers let one test body drive each of the three values.
    QFuture<bool> (CrossModeFunctionSubcontroller::*setter)(const QVariant&);
    void (CrossModeFunctionSubcontroller::*signal)(const QVariant&);
    QVariant (CrossModeFunctionSubcontroller::*getter)() const;
    // The value given to the setter, which may be text needing conversion.
    QVariant sent;
    const char* call;
    // The value the getter and signal show after a confirmed send.
    QVariant stored;
    // Id expected in sendingErrorIds after failures.
    int id;
    // Log text for a failed send, without the level prefix.
    const char* failure;
};

void PrintTo(const SendCase& c, std::ostream* out)
{
    *out << c.name;
}

class Sends : public CrossModeTest, public testing::WithParamInterface<SendCase>
{};

TEST_P(Sends, ConfirmedThenRefused)
{
    const SendCase& c = GetParam();
    QSignalSpy changed(subcontroller.get(), c.signal);
    // The default replies confirm, so result() is true and the value is stored.
    EXPECT_TRUE(((*subcontroller).*c.setter)(c.sent).result());
    EXPECT_EQ(((*subcontroller).*c.getter)(), c.stored);
    EXPECT_EQ(calls(device), QStringList{QString::fromLatin1(c.call)});
    EXPECT_THAT(arguments(changed), ElementsAre(c.stored));

    // The same value again is sent, and confirmed without a signal.
    EXPECT_TRUE(((*subcontroller).*c.setter)(c.sent).result());
    // Still one signal after the repeated send, since the stored value is unchanged.
    EXPECT_EQ(changed.count(), 1);

    // Every send fails from now on: the control goes back each time. A
    // send that ends unanswered reads the value back, here the one shown.
    device.inputGain->reply<double>("getGain").answerNow(-3.5);
    device.inputSelection->reply<bool>("selectInput").answerNow(false);
    device.inputGain->reply<bool>("setGain").answerCanceled();
    device.delay->reply<bool>("setMillisecondDelay").answerNow(false);
    ((*subcontroller).*c.setter)(QVariant(4));
    ((*subcontroller).*c.setter)(QVariant(4));
    // The confirmed signal plus one re-emission of the stored value for each failed send.
    EXPECT_THAT(arguments(changed), ElementsAre(c.stored, c.stored, c.stored));
    // Two failures of the same value leave a single id in the list.
    EXPECT_EQ(subcontroller->sendingErrorIds(), QVector<int>{c.id});
    const std::string failure = std::string("E ") + c.failure;
    // Each failed send logs its own line.
    EXPECT_THAT(linesOf(Module), ElementsAre(failure, failure));
}

// Input is sent as the text "1" and stored as the integer 1. Gain and delay pass through as
// doubles.
INSTANTIATE_TEST_SUITE_P(
    Values, Sends,
    testing::Values(SendCase{"Input", &CrossModeFunctionSubcontroller::setInput,
                             &CrossModeFunctionSubcontroller::inputChanged,
                             &CrossModeFunctionSubcontroller::input, QVariant(QStringLiteral("1")),
                             "selectInput(1)", QVariant(1), 3, "Failed to change input value"},
                    SendCase{"Gain", &CrossModeFunctionSubcontroller::setGain,
                             &CrossModeFunctionSubcontroller::gainChanged,
                             &CrossModeFunctionSubcontroller::gain, QVariant(-3.5), "setGain(-3.5)",
                             QVariant(-3.5), 1, "Failed to change gain value"},
                    SendCase{"Delay", &CrossModeFunctionSubcontroller::setDelay,
                             &CrossModeFunctionSubcontroller::delayChanged,
                             &CrossModeFunctionSubcontroller::delay, QVariant(2.5),
                             "setMillisecondDelay(2.5)", QVariant(2.5), 2,
                             "Failed to change delay value"}),
    [](const testing::TestParamInfo<SendCase>& info) { return info.param.name; });

// Copies of the log and gain pointers are taken before reset, so the call log can still be read
// once the device and its pool are gone.
TEST(CrossModeWithoutPool, SendsCanceledAsWithoutFeatures)
{
    auto device = std::make_unique<FakeFeatureSet>(CrossModeKinds);
    CrossModeFunctionSubcontroller subcontroller(QJsonValue(), device->pool);
    QSignalSpy gain(&subcontroller, &CrossModeFunctionSubcontroller::gainChanged);
    const auto log = device->log;
    const auto inputGain = device->inputGain;
    device.reset();
    capturedLog().clear();
    // Once the pool is gone, each send is canceled before any call is made.
    for (const QFuture<bool>& sent :
         {subcontroller.setGain(1.0), subcontroller.setMute(true), subcontroller.setInput(2)})
        EXPECT_TRUE(sent.isCanceled());
    EXPECT_TRUE(log->calls().isEmpty());
    EXPECT_EQ(gain.count(), 0);
    // A canceled send here records no sending error and logs nothing.
    EXPECT_TRUE(subcontroller.sendingErrorIds().isEmpty());
    EXPECT_THAT(linesOf(Module), IsEmpty());
}

// Taken as holding every feature, while the pool has no gain feature.
class CrossModeAssumingFeatures : public CrossModeFunctionSubcontroller
{
public:
    using CrossModeFunctionSubcontroller::CrossModeFunctionSubcontroller;
    // Sets the flag directly, skipping the availability check the subcontroller would otherwise
    // make.
    void assumeFeaturesAvailable() { featuresAvailable = true; }
};

// The device has no gain feature, yet the subcontroller believes all features are present.
TEST(CrossModeWithoutAFeature, SendCanceledAsWithoutFeatures)
{
    FakeFeatureSet device(FakeFeatureSet::OutputMode | FakeFeatureSet::Delay |
                          FakeFeatureSet::InputSelection | FakeFeatureSet::BiquadsSettings);
    CrossModeAssumingFeatures subcontroller(QJsonValue(), device.pool);
    subcontroller.assumeFeaturesAvailable();
    QSignalSpy gain(&subcontroller, &CrossModeFunctionSubcontroller::gainChanged);
    capturedLog().clear();

    EXPECT_TRUE(subcontroller.setGain(1.0).isCanceled());
    EXPECT_TRUE(calls(device).isEmpty());
    EXPECT_EQ(gain.count(), 0);
    EXPECT_TRUE(subcontroller.sendingErrorIds().isEmpty());
    EXPECT_THAT(linesOf(Module), IsEmpty());
    // Only the pool reports the missing feature. The subcontroller's own category stays empty.
    EXPECT_THAT(linesOf("TransportFeaturePool"),
                testing::Contains("E Don't have feature: \"IInputGain\""));
}

// A value that is not numeric converts to 0 for both a double and an int send.
TEST_F(CrossModeTest, NonNumericValuesSendZero)
{
    subcontroller->setDelay(QVariant(QStringLiteral("soon")));
    subcontroller->setInput(QVariant(QStringLiteral("XLR")));
    EXPECT_EQ(calls(device), (QStringList{"setMillisecondDelay(0)", "selectInput(0)"}));
}

// Notified values are compared with tolerance before a change signal is emitted.
TEST_F(CrossModeTest, FuzzyComparisonOfNotifiedValues)
{
    QSignalSpy delay(subcontroller.get(), &CrossModeFunctionSubcontroller::delayChanged);
    QSignalSpy gain(subcontroller.get(), &CrossModeFunctionSubcontroller::gainChanged);
    Q_EMIT device.delay->millisecondDelayChanged(0.0);
    // 0.0 equals the initial delay of 0, so there is no signal.
    EXPECT_EQ(delay.count(), 0);
    // 1e-13 counts as different from 0 and is signalled.
    Q_EMIT device.delay->millisecondDelayChanged(1e-13);
    EXPECT_THAT(arguments(delay), ElementsAre(QVariant(1e-13)));
    Q_EMIT device.inputGain->gainChanged(2.0);
    // 2.0 + 1e-15 counts as equal to 2.0, so gain signals once.
    Q_EMIT device.inputGain->gainChanged(2.0 + 1e-15);
    EXPECT_THAT(arguments(gain), ElementsAre(QVariant(2.0)));
    Q_EMIT device.inputSelection->inputChanged(Input::RCA);
    // The notified enum RCA is stored as the integer 1.
    EXPECT_EQ(subcontroller->input(), QVariant(1));
}

// Each call to setNeedUpdateBiquads emits, and the getter reports the last value set.
TEST_F(CrossModeTest, NeedUpdateBiquadsSignalledOnEveryCall)
{
    QSignalSpy flag(subcontroller.get(), &CrossModeFunctionSubcontroller::needUpdateBiquadsChanged);
    subcontroller->setNeedUpdateBiquads(false);
    subcontroller->setNeedUpdateBiquads(true);
    EXPECT_THAT(arguments(flag), ElementsAre(QVariant(false), QVariant(true)));
    EXPECT_EQ(subcontroller->needUpdateBiquads(), QVariant(true));
}

// Applying written coefficients.

TEST_F(CrossModeTest, ApplyAfterACanceledWrite)
{
    // A write that is already canceled leads to an apply that is canceled, with no device call.
    QFuture<bool> written = QtTools::createCanceledFuture<bool>();
    const QFuture<bool> applied = subcontroller->applySentCoeffsToDSP(written, 2);
    // The apply waits on the write through a continuation, so the event loop must run first.
    settle();
    EXPECT_TRUE(applied.isCanceled());
    EXPECT_TRUE(calls(device).isEmpty());
    // A debug line with empty text comes before the error.
    EXPECT_THAT(linesOf(Module), ElementsAre("D ", "E Apply biqads coeffs was unsuccessful"));
}

TEST_F(CrossModeTest, ApplyAfterAFinishedWriteStartsAtOnce)
{
    // When the write is already done, the apply call is issued synchronously, with the index
    // passed through unchanged.
    QFuture<bool> written = QtTools::createReadyFuture(true);
    const QFuture<bool> applied = subcontroller->applySentCoeffsToDSP(written, 2);
    EXPECT_EQ(calls(device), QStringList{"applySentCoeffsToDSP(2)"});
    ASSERT_TRUE(waitForFinished(applied));
    EXPECT_TRUE(applied.result());
}

// The apply reply is held open, to show that the write is awaited and that the apply's outcome is
// passed on.
TEST_F(CrossModeTest, ApplyAfterALaterWrite)
{
    auto& apply = device.biquadsSettings->reply<bool>("applySentCoeffsToDSP");
    apply.answerLater();
    QtTools::Promise<bool> write;
    QFuture<bool> written = write.future();
    const QFuture<bool> applied = subcontroller->applySentCoeffsToDSP(written, 0);
    // Nothing is sent while the write is still pending.
    settle();
    EXPECT_TRUE(calls(device).isEmpty());
    write.finish(true);
    // Finishing the write starts exactly one apply call.
    ASSERT_TRUE(waitFor([&]() { return apply.pendingCount() == 1; }));
    EXPECT_FALSE(applied.isFinished());
    // Canceling the device reply cancels the returned future.
    apply.cancel();
    ASSERT_TRUE(waitForFinished(applied));
    EXPECT_TRUE(applied.isCanceled());
    EXPECT_EQ(calls(device), QStringList{"applySentCoeffsToDSP(0)"});
}

// A write answered false stops the chain: no apply call, an error is logged, and the future still
// finishes.
TEST_F(CrossModeTest, ApplyAfterAWriteAnsweredFalse)
{
    QFuture<bool> written = QtTools::createReadyFuture(false);
    EXPECT_TRUE(waitForFinished(subcontroller->applySentCoeffsToDSP(written, 1)));
    EXPECT_TRUE(calls(device).isEmpty());
    EXPECT_EQ(linesOf(Module).back(), "E Apply biqads coeffs was unsuccessful");
}

// Without the biquad feature, the apply is canceled at once, even though the write is still
// pending.
TEST(CrossModeWithoutBiquads, ApplyCanceledAtOnce)
{
    FakeFeatureSet device(CrossModeKinds & ~FakeFeatureSet::Kinds(FakeFeatureSet::BiquadsSettings));
    CrossModeFunctionSubcontroller subcontroller(QJsonValue(), device.pool);
    QtTools::Promise<bool> write;
    QFuture<bool> written = write.future();
    const QFuture<bool> applied = subcontroller.applySentCoeffsToDSP(written, 0);
    EXPECT_TRUE(applied.isFinished());
    EXPECT_TRUE(applied.isCanceled());
}

// The settings record.

TEST_F(CrossModeTest, PackedRecord)
{
    // The emitted values are stored without device calls and packed as input 1, gain -3.5, delay
    // 2.5 and mode 5.
    Q_EMIT device.inputSelection->inputChanged(Input::RCA);
    Q_EMIT device.inputGain->gainChanged(-3.5);
    Q_EMIT device.delay->millisecondDelayChanged(2.5);
    storeMode(Mode::Mute);
    EXPECT_EQ(compact(subcontroller->pack()),
              R"({"content":{"content":{"delay":2.5,"gain":-3.5,"input":1,"mode":5},)"
              R"("version":0},"hash":"741701558"})");
}

// Packing, then unpacking the result, resends each value in the order input, gain, delay, mode.
TEST_F(CrossModeTest, PackedRecordUnpackedSendsTheSameValues)
{
    Q_EMIT device.inputSelection->inputChanged(Input::AES3Sum);
    Q_EMIT device.inputGain->gainChanged(-3.5);
    Q_EMIT device.delay->millisecondDelayChanged(2.5);
    storeMode(Mode::Dim);
    const QFuture<QStringList> unpacked = subcontroller->unpack(subcontroller->pack());
    ASSERT_TRUE(waitForFinished(unpacked));
    // An empty list means every send was confirmed.
    EXPECT_EQ(unpacked.result(), QStringList());
    EXPECT_EQ(calls(device),
              (QStringList{"selectInput(4)", "setGain(-3.5)", "setMillisecondDelay(2.5)",
                           "setOutputMode(3)"}));
}

// One unpack input and the calls it should cause.
struct RecordCase
{
    const char* name;
    QJsonValue json;
    // Empty when the record is refused.
    QStringList sent;
};

void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.name;
}

class Records : public CrossModeTest, public testing::WithParamInterface<RecordCase>
{};

// A refused record makes no call, returns a one-item list with Inconsistency and logs it once.
TEST_P(Records, ReadOrRefused)
{
    const RecordCase& c = GetParam();
    const QFuture<QStringList> unpacked = subcontroller->unpack(c.json);
    ASSERT_TRUE(waitForFinished(unpacked));
    EXPECT_EQ(calls(device), c.sent);
    if (c.sent.isEmpty()) {
        ASSERT_TRUE(unpacked.isFinished());
        EXPECT_EQ(unpacked.result(), QStringList{QString::fromLatin1(Inconsistency)});
        EXPECT_THAT(linesOf(Module), ElementsAre(std::string("E ") + Inconsistency));
    } else {
        EXPECT_EQ(unpacked.result(), QStringList());
    }
}

// Baseline record fields. The cases below change one key at a time.
const QJsonObject fields{{"input", 1}, {"gain", -3.5}, {"delay", 2.5}, {"mode", 5}};

// An undefined value removes the key, and any other value replaces or adds it.
QJsonObject with(const char* key, const QJsonValue& value)
{
    QJsonObject changed = fields;
    if (value.isUndefined())
        changed.remove(QLatin1String(key));
    else
        changed.insert(QLatin1String(key), value);
    return changed;
}

// Keeps the hash computed for fields but swaps in content with gain 3.5, so the hash no longer
// matches.
QJsonValue withOtherHash()
{
    QJsonObject json = record(fields).toObject();
    json.insert("content", QJsonObject{{"content", with("gain", 3.5)}, {"version", 0}});
    return json;
}

// Refused: an undefined value, a hash that does not match, a missing hash, a missing input or
// mode, and a fractional input. Accepted: input as decimal text. Mode 7 is sent unchecked, and a
// missing gain sends 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Records,
    testing::Values(RecordCase{"Valid",
                               record(fields),
                               {"selectInput(1)", "setGain(-3.5)", "setMillisecondDelay(2.5)",
                                "setOutputMode(5)"}},
                    RecordCase{"Undefined", QJsonValue(QJsonValue::Undefined), {}},
                    RecordCase{"HashOfOtherContent", withOtherHash(), {}},
                    RecordCase{"Unprotected", QJsonObject{{"content", fields}, {"version", 0}}, {}},
                    RecordCase{"NoInput", record(with("input", QJsonValue::Undefined)), {}},
                    RecordCase{"NoMode", record(with("mode", QJsonValue::Undefined)), {}},
                    RecordCase{"FractionalInput", record(with("input", 1.5)), {}},
                    RecordCase{"InputAsDecimalText",
                               record(with("input", "1")),
                               {"selectInput(1)", "setGain(-3.5)", "setMillisecondDelay(2.5)",
                                "setOutputMode(5)"}},
                    RecordCase{"ModeOutOfRange",
                               record(with("mode", 7)),
                               {"selectInput(1)", "setGain(-3.5)", "setMillisecondDelay(2.5)",
                                "setOutputMode(7)"}},
                    RecordCase{"NoGain",
                               record(with("gain", QJsonValue::Undefined)),
                               {"selectInput(1)", "setGain(0)", "setMillisecondDelay(2.5)",
                                "setOutputMode(5)"}}),
    [](const testing::TestParamInfo<RecordCase>& info) { return info.param.name; });

TEST_F(CrossModeTest, RefusedValuesListed)
{
    // Only the delay send is answered false; the other three confirm.
    device.delay->reply<bool>("setMillisecondDelay").answerNow(false);
    const QFuture<QStringList> unpacked = subcontroller->unpack(record(fields));
    ASSERT_TRUE(waitForFinished(unpacked));
    // A send answered false adds its message to the result, and the unpack still completes
    // normally.
    EXPECT_EQ(unpacked.result(), QStringList{"Signal delay hasn't  been set"});
}

TEST_F(CrossModeTest, CanceledSendCancelsTheUnpack)
{
    // A canceled gain send cancels the whole unpack while the delay send is still pending.
    device.inputGain->reply<bool>("setGain").answerCanceled();
    device.delay->reply<bool>("setMillisecondDelay").answerLater();
    QSignalSpy delay(subcontroller.get(), &CrossModeFunctionSubcontroller::delayChanged);
    const QFuture<QStringList> unpacked = subcontroller->unpack(record(fields));
    ASSERT_TRUE(waitForFinished(unpacked));
    EXPECT_TRUE(unpacked.isCanceled());
    // The other sends still complete on their own.
    device.delay->reply<bool>("setMillisecondDelay").finish(true);
    ASSERT_TRUE(waitFor([&]() { return delay.count() == 1; }));
    EXPECT_EQ(subcontroller->delay(), QVariant(2.5));
    EXPECT_EQ(subcontroller->input(), QVariant(1));
    // Only gain, id 1, is recorded as a sending error.
    EXPECT_EQ(subcontroller->sendingErrorIds(), QVector<int>{1});
}

// An unreadable record logs the inconsistency and falls back to the default record, resetting gain
// from -3.5 to 0.
TEST_F(CrossModeTest, LastSettingsUnreadableSendTheDefaults)
{
    Q_EMIT device.inputGain->gainChanged(-3.5);
    subcontroller->applyLastSettings(QJsonValue(QJsonValue::Undefined));
    EXPECT_EQ(calls(device),
              (QStringList{"selectInput(0)", "setGain(0)", "setMillisecondDelay(0)",
                           "setOutputMode(1)"}));
    EXPECT_THAT(linesOf(Module), ElementsAre(std::string("E ") + Inconsistency));
    EXPECT_EQ(subcontroller->gain(), QVariant(0.0));
}

TEST_F(CrossModeTest, LastSettingsSent)
{
    // Unlike unpack, applyLastSettings returns no future; the calls are checked directly.
    subcontroller->applyLastSettings(record(fields));
    EXPECT_EQ(calls(device),
              (QStringList{"selectInput(1)", "setGain(-3.5)", "setMillisecondDelay(2.5)",
                           "setOutputMode(5)"}));
    // Mode 5 from the record makes mute read true once confirmed.
    EXPECT_EQ(subcontroller->mute(), QVariant(true));
}

// The container keeps its own shared_ptr, raising the use count to 2, and hands out the raw
// pointer.
TEST(CrossModeFuncContainer, HandsOutTheSharedSubcontroller)
{
    FakeFeatureSet device(CrossModeKinds);
    const auto shared = std::make_shared<CrossModeFunctionSubcontroller>(QJsonValue(), device.pool);
    const CrossModeFuncContainer container(shared);
    EXPECT_EQ(container.crossModeFunctions(), shared.get());
    EXPECT_EQ(shared.use_count(), 2);
}

} // namespace

namespace {

using CrossModeOnTheLoudspeaker = subcontroller_test::OnTheLoudspeaker;

TEST_F(CrossModeOnTheLoudspeaker, GainWriteConfirmedOnTheWire)
{
    // Method id whose payload the test inspects for gain writes.
    constexpr OcaMethodID setGain{5, 2};
    // A raw stored value of 3 is fetched as 1.5 dB.
    device.lumo().setValue(FakeLumoObjects::InputGain, 3);
    CrossModeFunctionSubcontroller subcontroller(QJsonValue(), pool);
    QSignalSpy initialized(&subcontroller, &SubcontrollerBase::initializedChanged);
    subcontroller.initialaizeProperty(true);
    // Over the simulated wire, the fetch completes asynchronously, so the test waits for the
    // signal.
    ASSERT_TRUE(waitFor([&]() { return initialized.count() == 1; }));
    EXPECT_EQ(subcontroller.gain(), QVariant(1.5));

    QSignalSpy gain(&subcontroller, &CrossModeFunctionSubcontroller::gainChanged);
    const QFuture<bool> sent = subcontroller.setGain(-3.5);
    ASSERT_TRUE(waitForFinished(sent));
    // The write must be confirmed, not canceled, before the payload is checked.
    ASSERT_FALSE(sent.isCanceled());
    EXPECT_TRUE(sent.result());
    settle();
    // Half-decibel steps, one signed byte.
    EXPECT_EQ(sentTo(FakeLumoObjects::InputGain, setGain),
              QList<QByteArray>{QByteArray(1, char(-7))});
    // The simulated object now holds -7 (-3.5 / 0.5), and the subcontroller shows -3.5 with a
    // single signal.
    EXPECT_EQ(device.lumo().value(FakeLumoObjects::InputGain), -7);
    EXPECT_EQ(subcontroller.gain(), QVariant(-3.5));
    EXPECT_THAT(arguments(gain), ElementsAre(QVariant(-3.5)));
    EXPECT_TRUE(subcontroller.isReady());
}

} // namespace
