// The device settings record of the mode controller: its four parts, the
// mode subcontrollers shown for the target mode, the joined texts and the
// applySnapshotInProcessing flag.

#include "modecontroller_p.h"
#include "modecontrollertest.h"

#include <L05-device-controller/eqbandparameterslist.h>

#include <serialisation/structio.h>

using namespace modecontroller_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Keys = ModeController::JsonKeysVocabulary;

// Input 1, gain -3.5, delay 2.5, output mode 5.
const char* const crossRecord =
    R"({"content":{"content":{"delay":2.5,"gain":-3.5,"input":1,"mode":5},"version":0},)"
    R"("hash":"741701558"})";
// Zel; bass -2, desk 0, presence 2, treble 0.
const char* const backplateRecord =
    R"({"content":{"content":{"bass":-2,"desk":0,"presence":2,"treble":0,"voice":1},"version":0},)"
    R"("hash":"3058212811"})";

// The text an unpack step gives when a part does not fit its subcontroller's data structure. When
// all four parts fail they come in the order cross-mode, Backplate, Advance, SoundID.
const QString crossRecordInconsistency = QStringLiteral(
    "CrossModeFunctionSubcontroller: inconsistency of the QJsonValue with the current data "
    "structure");
const QString backplateRecordInconsistency = QStringLiteral(
    "BackplateModeSubcontroller: inconsistency of the QJsonValue with the current data structure");
const QString advanceRecordInconsistency = QStringLiteral(
    "AdvanceModeSubcontroller: inconsistency of the QJsonValue with the current data structure");
const QString soundIdRecordInconsistency = QStringLiteral(
    "SoundIdModeSubcontroller: inconsistency of the QJsonValue with the current data structure");

// Parses text into its top-level object. A text that does not parse gives an empty object, because
// QJsonDocument::fromJson returns a null document.
QJsonValue parsedRecord(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// Each test starts with the rig in Backplate mode. A failure while bringing it there stops the
// test before its body runs.
class DeviceSettingsRecord : public testing::Test
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(rig.bringInto(ModeController::Backplate)); }

    QStringList calls() const { return rig.device.log->calls(); }

    // The record's texts, once unpacked for mode.
    QStringList unpacked(const QJsonValue& record, Mode mode)
    {
        // unpack() returns a future of the joined texts. Cancellation is checked before result()
        // is read, because a canceled future holds no value; the marker text makes such a case
        // fail visibly instead.
        const QFuture<QStringList> joined = rig.controller->unpack(record, mode);
        EXPECT_TRUE(waitForFinished(joined));
        EXPECT_FALSE(joined.isCanceled());
        return joined.isCanceled() ? QStringList{QStringLiteral("<canceled>")} : joined.result();
    }

    ControllerRig rig;
};

// pack() gives one object with exactly four keys, listed sorted because QJsonObject keeps its keys
// in order. Each value equals what that subcontroller's own pack() gives now. The cross-mode part
// comes from the subcontroller held under the Backplate one.
TEST_F(DeviceSettingsRecord, PackWritesEachPartUnderItsKey)
{
    ModeController& controller = *rig.controller;
    const QJsonObject record = controller.pack().toObject();
    EXPECT_EQ(record.keys(),
              (QStringList{QStringLiteral("AdvanceEQ"), QStringLiteral("Backplate"),
                           QStringLiteral("CrossFunction"), QStringLiteral("SoundId")}));
    EXPECT_EQ(record.value(Keys::crossKey),
              controller.bpSubcontroller()->crossModeFunctions()->pack());
    EXPECT_EQ(record.value(Keys::backplateKey), controller.bpSubcontroller()->pack());
    EXPECT_EQ(record.value(Keys::advanceKey), controller.advanceSubcontroller()->pack());
    EXPECT_EQ(record.value(Keys::soundIdKey), controller.soundIdSubcontroller()->pack());
    EXPECT_TRUE(record.value(Keys::soundIdKey).isObject());
}

// Before the parts are handed on, only the target mode's subcontroller
// shows its properties; the cross-mode part goes to its subcontroller in
// every mode, and the mode itself stays.

struct TargetCase
{
    // The mode handed to unpack(), and which of the three mode subcontrollers should end with
    // properties enabled.
    const char* name;
    Mode target;
    std::array<bool, 3> enabled; // Backplate, Advance, SoundID
};

// Lets gtest print the case by its name.
void PrintTo(const TargetCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnpackTarget : public DeviceSettingsRecord, public testing::WithParamInterface<TargetCase>
{};

// Unpacking the rig's own record gives no texts in every target mode. The four cross-mode setters
// are sent once each whatever the target, while the Backplate and Advance parts send only when
// their subcontroller is the target. The current mode stays Backplate and modeChanged is not
// emitted. Invalid and Off enable none of the three.
TEST_P(UnpackTarget, ShowsOnlyTheTargetModesSubcontroller)
{
    const TargetCase& c = GetParam();
    const QJsonValue record = rig.controller->pack();
    QSignalSpy modeChanged(rig.controller.get(), &ModeController::modeChanged);

    EXPECT_THAT(unpacked(record, c.target), IsEmpty());

    for (const char* method : {"selectInput", "setGain", "setMillisecondDelay", "setOutputMode"})
        EXPECT_EQ(rig.device.log->count(QString::fromLatin1(method)), 1) << method;
    // An enabled Backplate sends its record; the others send nothing here.
    EXPECT_EQ(rig.device.log->count(QStringLiteral("setBass")), c.enabled[0] ? 1 : 0);
    // Six writes, one setFilterMetaCoeffs for each band row of the Advance part.
    EXPECT_EQ(rig.device.log->count(QStringLiteral("setFilterMetaCoeffs")), c.enabled[1] ? 6 : 0);
    EXPECT_EQ(rig.controller->mode(), ModeController::Backplate);
    EXPECT_EQ(modeChanged.count(), 0);
    // enabledFlags() is compared in the order Backplate, Advance, SoundID, as in TargetCase.
    EXPECT_EQ(rig.enabledFlags(), c.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    ModeController, UnpackTarget,
    testing::Values(TargetCase{"Advance", ModeController::Advance, {false, true, false}},
                    TargetCase{"Backplate", ModeController::Backplate, {true, false, false}},
                    TargetCase{"SoundId", ModeController::SoundId, {false, false, true}},
                    TargetCase{"Invalid", ModeController::Invalid, {false, false, false}},
                    TargetCase{"Off", ModeController::Off, {false, false, false}}),
    [](const auto& info) { return std::string(info.param.name); });

// A number, an undefined value or an empty object gives every part as missing. Each of the four
// subcontrollers reports its inconsistency and none sends anything. The log is cleared each round
// so the check sees only that round's calls.
TEST_F(DeviceSettingsRecord, EmptyRecordHandsUndefinedPartsOn)
{
    // A record that is no object reads as an empty one.
    for (const QJsonValue& record : {QJsonValue(QJsonObject()), QJsonValue(7), QJsonValue()}) {
        rig.device.log->clear();
        EXPECT_EQ(unpacked(record, ModeController::Backplate),
                  (QStringList{crossRecordInconsistency, backplateRecordInconsistency,
                               advanceRecordInconsistency, soundIdRecordInconsistency}));
        EXPECT_THAT(calls(), IsEmpty());
    }
}

TEST_F(DeviceSettingsRecord, TextsJoinedInTheOrderOfTheParts)
{
    // answerNow(false) makes the fake refuse the call at once.
    rig.device.inputGain->reply<bool>(QStringLiteral("setGain")).answerNow(false);
    rig.device.delay->reply<bool>(QStringLiteral("setMillisecondDelay")).answerNow(false);
    rig.device.bpeq->reply<bool>(QStringLiteral("setPresence")).answerNow(false);
    // Valid cross-mode and Backplate parts, an array as the Advance part, and no SoundID part.
    const QJsonObject record{{Keys::crossKey, parsedRecord(crossRecord)},
                             {Keys::backplateKey, parsedRecord(backplateRecord)},
                             {Keys::advanceKey, QJsonArray()}};

    // The two cross-mode refusals come first, then the Backplate one, then the Advance array and
    // the missing SoundID part as inconsistencies: the order of the parts, not of the answers.
    EXPECT_EQ(unpacked(record, ModeController::Backplate),
              (QStringList{QStringLiteral("Input gain hasn't  been set"),
                           QStringLiteral("Signal delay hasn't  been set"),
                           QStringLiteral("Presence gain hasn't been set"),
                           advanceRecordInconsistency, soundIdRecordInconsistency}));
}

// Each part's texts follow those of the parts before it, in their own
// order. The SoundID subcontroller gives one text at most, so two are
// handed to the joining here.
TEST(DeviceSettingsRecordTexts, EachPartKeepsTheOrderOfItsOwnTexts)
{
    using Parts = QList<std::optional<QStringList>>;
    // Two SoundID texts are handed in directly, since the SoundID subcontroller alone gives at
    // most one.
    const QString treble = QStringLiteral("Treble gain hasn't been set");
    const QString profileNotSet = QStringLiteral("SoundID profile hasn't been set");

    // Empty parts add nothing, and the texts are concatenated part by part without reordering
    // inside a part. Both orders of the SoundID pair come out exactly as they went in.
    EXPECT_EQ(ModeControllerPrivate::joinedTexts(
                  Parts{QStringList(), QStringList{treble}, QStringList(),
                        QStringList{soundIdRecordInconsistency, profileNotSet}}),
              (QStringList{treble, soundIdRecordInconsistency, profileNotSet}));
    EXPECT_EQ(ModeControllerPrivate::joinedTexts(
                  Parts{QStringList(), QStringList{treble}, QStringList(),
                        QStringList{profileNotSet, soundIdRecordInconsistency}}),
              (QStringList{treble, profileNotSet, soundIdRecordInconsistency}));
}

TEST_F(DeviceSettingsRecord, CanceledPartsReportedAtTheirPlace)
{
    // setBass and setGain are canceled rather than refused.
    rig.device.bpeq->reply<bool>(QStringLiteral("setBass")).answerCanceled();
    rig.device.inputGain->reply<bool>(QStringLiteral("setGain")).answerCanceled();
    const QJsonObject record{{Keys::crossKey, parsedRecord(crossRecord)},
                             {Keys::backplateKey, parsedRecord(backplateRecord)},
                             {Keys::advanceKey, QJsonArray()}};

    // A part with a canceled send gives one "haven't been applied" text in place of its own texts,
    // at its position. The remaining parts follow.
    EXPECT_EQ(unpacked(record, ModeController::Backplate),
              (QStringList{QStringLiteral("CrossFunction settings haven't been applied"),
                           QStringLiteral("Backplate settings haven't been applied"),
                           advanceRecordInconsistency, soundIdRecordInconsistency}));
    // Canceled sends still clear the in-processing flag.
    EXPECT_FALSE(rig.controller->applySnapshotInProcessing());
}

// applySnapshotInProcessing: set while a record is applied, one signal each
// way, also when two applications overlap.

TEST_F(DeviceSettingsRecord, InProcessingWhileTheSendsAreAnswered)
{
    // setGain is answered only when the test finishes it, which holds the record open.
    auto& gain = rig.device.inputGain->reply<bool>(QStringLiteral("setGain"));
    gain.answerLater();
    QSignalSpy changed(rig.controller.get(), &ModeController::applySnapshotInProcessingChanged);

    // Off as the target still sends the cross-mode part, and with it the held setGain.
    const QFuture<QStringList> joined =
        rig.controller->unpack(rig.controller->pack(), ModeController::Off);
    // The flag is set synchronously by unpack(), with one signal.
    EXPECT_TRUE(rig.controller->applySnapshotInProcessing());
    EXPECT_EQ(changed.count(), 1);
    settle();
    // The future waits for the held answer even after pending events have run.
    EXPECT_FALSE(joined.isFinished());

    // Once the answer arrives the future finishes. After settling, the flag is clear and a second
    // signal has been emitted.
    gain.finish(true);
    ASSERT_TRUE(waitForFinished(joined));
    settle();
    EXPECT_FALSE(rig.controller->applySnapshotInProcessing());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(DeviceSettingsRecord, InProcessingChangesTwiceForAnsweredRecord)
{
    QSignalSpy changed(rig.controller.get(), &ModeController::applySnapshotInProcessingChanged);
    // Even when every send is answered at once, the flag goes up and down again: two signals, not
    // none.
    EXPECT_THAT(unpacked(rig.controller->pack(), ModeController::Backplate), IsEmpty());
    settle();
    EXPECT_FALSE(rig.controller->applySnapshotInProcessing());
    EXPECT_EQ(changed.count(), 2);
}

// Two unpacks that overlap raise the flag once. It is cleared when the first finishes, while the
// second is still pending. The second's end emits nothing further.
TEST_F(DeviceSettingsRecord, OverlappingRecordsShareTheFlag)
{
    auto& gain = rig.device.inputGain->reply<bool>(QStringLiteral("setGain"));
    gain.answerLater();
    QSignalSpy changed(rig.controller.get(), &ModeController::applySnapshotInProcessingChanged);
    const QJsonValue record = rig.controller->pack();

    const QFuture<QStringList> first = rig.controller->unpack(record, ModeController::Off);
    const QFuture<QStringList> second = rig.controller->unpack(record, ModeController::Off);
    EXPECT_EQ(changed.count(), 1);
    // Both records' setGain calls are pending before any answer, one for each record.
    ASSERT_EQ(gain.pendingCount(), 2);

    gain.finish(true); // the first record's
    ASSERT_TRUE(waitForFinished(first));
    settle();
    // The second record still waits on its own setGain answer.
    EXPECT_FALSE(second.isFinished());
    EXPECT_FALSE(rig.controller->applySnapshotInProcessing());
    EXPECT_EQ(changed.count(), 2);

    gain.finish(true);
    ASSERT_TRUE(waitForFinished(second));
    settle();
    EXPECT_FALSE(rig.controller->applySnapshotInProcessing());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(DeviceSettingsRecord, ControllerGoneBeforeTheRecordIsApplied)
{
    // setGain is never answered, so only the controller's destruction can end the record.
    rig.device.inputGain->reply<bool>(QStringLiteral("setGain")).answerNever();
    const QFuture<QStringList> joined =
        rig.controller->unpack(rig.controller->pack(), ModeController::Off);
    rig.controller.reset();
    settle();
    // Destroying the controller leaves the future finished and canceled, which releases anyone
    // waiting on it.
    EXPECT_TRUE(joined.isFinished());
    EXPECT_TRUE(joined.isCanceled());
}

// Last settings: each part to its subcontroller, nothing enabled, nothing
// waited for.

TEST_F(DeviceSettingsRecord, LastSettingsHandEachPartOn)
{
    // applyLastSettings() sends the cross-mode and Backplate parts with the record's values. It
    // loads the Advance part into the band list without sending it, leaves the in-processing flag
    // alone, and leaves SoundID disabled.
    QSignalSpy changed(rig.controller.get(), &ModeController::applySnapshotInProcessingChanged);
    auto* bands =
        qobject_cast<EQBandParametersList*>(rig.controller->advanceSubcontroller()->bandsList());
    ASSERT_NE(bands, nullptr);
    const QJsonValue advancePart = rig.controller->advanceSubcontroller()->pack();
    // The change makes band 1 differ from the packed part, so restoring gain 0.0 shows the Advance
    // part was read.
    bands->getBands()[1].g = 3.0f; // differs from the record
    const QJsonObject record{{Keys::crossKey, parsedRecord(crossRecord)},
                             {Keys::backplateKey, parsedRecord(backplateRecord)},
                             {Keys::advanceKey, advancePart}};

    rig.controller->applyLastSettings(record);

    // IsSupersetOf allows other calls besides these six; only these are required.
    EXPECT_THAT(calls(),
                testing::IsSupersetOf(
                    {QStringLiteral("selectInput(1)"), QStringLiteral("setGain(-3.5)"),
                     QStringLiteral("setMillisecondDelay(2.5)"), QStringLiteral("setVoicing(1)"),
                     QStringLiteral("setBass(-2)"), QStringLiteral("setPresence(2)")}));
    EXPECT_EQ(bands->getBands().at(1).g, 0.0f);
    // The Advance bands are stored without any band write going to the loudspeaker.
    EXPECT_EQ(rig.device.log->count(QStringLiteral("setFilterMetaCoeffs")), 0);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(rig.controller->soundIdSubcontroller()->propertiesEnabled());
}

// A record without its SoundID part hands an undefined value on, which
// the SoundID subcontroller reports and answers with the empty profile.
TEST_F(DeviceSettingsRecord, LastSettingsWithoutSoundIdPartLeaveTheEmptyProfile)
{
    using ChannelProfile = SoundIdModeSubcontroller::ChannelProfile;
    // A profile is scheduled first, so the missing SoundID part must clear it.
    SoundIdModeSubcontroller& soundId = *rig.controller->soundIdSubcontroller();
    ChannelProfile room;
    room.profileName = QStringLiteral("Room A");
    room.channelName = QStringLiteral("Left");
    room.biquads = {{0, -1.9f, 0.9f, 1.0f, -1.9f, 0.9f}};
    soundId.scheduleProfile(room);
    QStringList announced;
    // The context object ties the three connections to the test scope, so they are disconnected
    // when the test ends.
    QObject context;
    QObject::connect(&soundId, &SoundIdModeSubcontroller::profileNameChanged, &context,
                     [&] { announced << QStringLiteral("profileName"); });
    QObject::connect(&soundId, &SoundIdModeSubcontroller::channelNameChanged, &context,
                     [&] { announced << QStringLiteral("channelName"); });
    QObject::connect(&soundId, &SoundIdModeSubcontroller::isChannelChanged, &context,
                     [&] { announced << QStringLiteral("isChannel"); });
    const QJsonObject record{{Keys::crossKey, parsedRecord(crossRecord)},
                             {Keys::backplateKey, parsedRecord(backplateRecord)},
                             {Keys::advanceKey, rig.controller->advanceSubcontroller()->pack()}};

    rig.controller->applyLastSettings(record);

    // Exactly one error is logged, from the SoundID module, with its inconsistency text.
    EXPECT_THAT(
        errorsByModule(),
        ElementsAre("[SoundIdModeSubcontroller] E " + soundIdRecordInconsistency.toStdString()));
    // The subcontroller now packs the same as a default-built ChannelProfile, so the scheduled
    // profile is gone.
    EXPECT_EQ(soundId.pack(), StructIO::ssJsonSave(ChannelProfile(), true));
    EXPECT_EQ(soundId.profileName(), QVariant(QString()));
    EXPECT_EQ(soundId.channelName(), QVariant(QString()));
    EXPECT_EQ(soundId.isChannel(), QVariant(false));
    // Each of the three properties announces its change once, in this order.
    EXPECT_EQ(announced,
              (QStringList{QStringLiteral("profileName"), QStringLiteral("channelName"),
                           QStringLiteral("isChannel")}));
    // Nothing goes to the loudspeaker for the profile.
    for (const char* method :
         {"setFilterProfileFlag", "setAllFiltersDirectCoeffs", "applySentCoeffsToDSP"})
        EXPECT_EQ(rig.device.log->count(QString::fromLatin1(method)), 0) << method;
    EXPECT_FALSE(soundId.propertiesEnabled());
}

// Without its features (a loudspeaker that needs a firmware update) the
// controller has no subcontrollers to hand parts to.

TEST(DeviceSettingsRecordWithoutFeatures, AnswersSafely)
{
    // With only the DeviceInfo and DeviceServices features there are no subcontrollers. pack()
    // gives an empty object, and unpack() returns a future that is already finished and canceled.
    // applyLastSettings() does nothing: no signal and no call.
    ControllerRig rig(FakeFeatureSet::DeviceInfo | FakeFeatureSet::DeviceServices);
    QSignalSpy changed(rig.controller.get(), &ModeController::applySnapshotInProcessingChanged);

    EXPECT_EQ(rig.controller->pack(), QJsonValue(QJsonObject()));
    const QFuture<QStringList> joined =
        rig.controller->unpack(parsedRecord(R"({"CrossFunction":{}})"), ModeController::Advance);
    EXPECT_TRUE(joined.isFinished());
    EXPECT_TRUE(joined.isCanceled());
    rig.controller->applyLastSettings(parsedRecord(R"({"CrossFunction":{}})"));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_THAT(rig.device.log->calls(), IsEmpty());
}

} // namespace
