/*
 * Checks BackplateModeSubcontroller, which holds a voicing and four tone values (bass, desk,
 * presence, treble). It writes them to the voicing and BPEQ features, reads them back and packs
 * them into a hashed record. While voicing writes are pending, the voice property shows the newest
 * one asked for; after a failure it returns to the confirmed voice, and pack always holds
 * confirmed values. unpack stores a record silently while properties are disabled and sends all
 * five values while they are enabled. applyLastSettings sends a record whatever the property
 * state.
 */
#include "modetest.h"

#include <L05-device-controller/backplatemodesubcontroller.h>

using namespace mode_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using DeviceFeatures::IVoicing;

// Limits log checks to this subcontroller's lines.
const std::vector<std::string> backplateModule{"BackplateModeSubcontroller"};

const char* const backplateInconsistency =
    "BackplateModeSubcontroller: inconsistency of the QJsonValue with the current data structure";

// Zel; bass -2, desk 0, presence 2, treble 0.
const char* const zelRecord =
    R"({"content":{"content":{"bass":-2,"desk":0,"presence":2,"treble":0,"voice":1},"version":0},)"
    R"("hash":"3058212811"})";

class BackplateTest : public testing::Test
{
protected:
    // The feature kinds are a parameter so a derived fixture can leave BPEQ out; the subcontroller
    // gets an empty configuration.
    explicit BackplateTest(FakeFeatureSet::Kinds kinds = FakeFeatureSet::All)
        : device(kinds)
    {
        capturedLog().clear();
        backplate = std::make_unique<BackplateModeSubcontroller>(crossModeOf(device), QJsonValue(),
                                                                 device.pool, UidType());
        backplate->setFetchTimings(shortTimings());
    }

    ~BackplateTest() override
    {
        // The subcontroller is destroyed before settle() runs, while the fake features it uses
        // still exist.
        backplate.reset();
        settle();
    }

    QStringList calls() const { return device.log->calls(); }

    FakeFeatureSet device;
    std::unique_ptr<BackplateModeSubcontroller> backplate;
};

// The voicing queue: the property shows the newest voicing asked for while
// writes are on their way, and the confirmed one afterwards.

struct VoicingAnswerCase
{
    const char* name;
    std::optional<bool> answer; // nothing: canceled
    // voiceAfter is the voice expected once the write is answered. voiceSignals counts
    // voiceChanged over the whole test, sendingErrors holds the expected error ids and errors the
    // expected error lines.
    int voiceAfter;
    int voiceSignals;
    QVector<int> sendingErrors;
    std::vector<std::string> errors;
};

class BackplateVoicingAnswer : public BackplateTest,
                               public testing::WithParamInterface<VoicingAnswerCase>
{};

TEST_P(BackplateVoicingAnswer, ShowsTheVoicingAskedForUntilTheAnswer)
{
    const VoicingAnswerCase& c = GetParam();
    // answerLater keeps the write pending until the test finishes or cancels it.
    auto& reply = device.voicing->reply<bool>(QStringLiteral("setVoicing"));
    reply.answerLater();
    QSignalSpy voiceChanged(backplate.get(), &BackplateModeSubcontroller::voiceChanged);

    const QFuture<bool> sent = backplate->setVoice(1);
    // While the write is pending, voice already shows 1 but voiceChanged has not fired.
    EXPECT_EQ(backplate->voice(), QVariant(1));
    EXPECT_EQ(voiceChanged.count(), 0);
    EXPECT_EQ(calls(), QStringList{QStringLiteral("setVoicing(1)")});

    if (c.answer)
        reply.finish(*c.answer);
    else
        reply.cancel();
    ASSERT_TRUE(waitForFinished(sent));
    settle();

    // A refused or canceled write shows the confirmed voice 0 again, signals once and records id
    // 0, the voicing's sending-error id.
    EXPECT_EQ(backplate->voice(), QVariant(c.voiceAfter));
    EXPECT_EQ(voiceChanged.count(), c.voiceSignals);
    EXPECT_EQ(backplate->sendingErrorIds(), c.sendingErrors);
    EXPECT_EQ(errorsOf(backplateModule), c.errors);
}

// Only an accepted write keeps voice 1; a false answer and a cancel are handled alike.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackplateVoicingAnswer,
    testing::Values(VoicingAnswerCase{"Accepted", true, 1, 1, {}, {}},
                    VoicingAnswerCase{
                        "Refused", false, 0, 1, {0}, {"E Failed to change voicing value"}},
                    VoicingAnswerCase{
                        "Canceled", std::nullopt, 0, 1, {0}, {"E Failed to change voicing value"}}),
    [](const testing::TestParamInfo<VoicingAnswerCase>& info) { return info.param.name; });

TEST_F(BackplateTest, TwoVoicingWritesInFlightLeaveTheQueueOldestFirst)
{
    // One reply object answers the two pending writes in the order they were sent.
    auto& reply = device.voicing->reply<bool>(QStringLiteral("setVoicing"));
    reply.answerLater();
    QSignalSpy voiceChanged(backplate.get(), &BackplateModeSubcontroller::voiceChanged);

    const QFuture<bool> first = backplate->setVoice(1);
    const QFuture<bool> second = backplate->setVoice(0);
    // The newest request wins while both writes are pending.
    EXPECT_EQ(backplate->voice(), QVariant(0));

    // The first answer confirms Zel and takes it from the queue; the
    // pending Pure is still what the property shows.
    reply.finish(true);
    ASSERT_TRUE(waitForFinished(first));
    settle();
    EXPECT_EQ(backplate->voice(), QVariant(0));
    EXPECT_EQ(voiceChanged.count(), 1);
    // pack already holds the confirmed voice 1 while voice still shows the pending 0.
    EXPECT_EQ(compactJson(backplate->pack()).find("\"voice\":1") != std::string::npos, true);

    reply.finish(true);
    ASSERT_TRUE(waitForFinished(second));
    settle();
    // The second answer confirms 0 and signals a second time.
    EXPECT_EQ(backplate->voice(), QVariant(0));
    EXPECT_EQ(voiceChanged.count(), 2);
    EXPECT_EQ(calls(),
              (QStringList{QStringLiteral("setVoicing(1)"), QStringLiteral("setVoicing(0)")}));
}

TEST_F(BackplateTest, PackDuringAVoicingWriteHoldsTheConfirmedVoice)
{
    // The voicing write stays pending for the rest of the test.
    device.voicing->reply<bool>(QStringLiteral("setVoicing")).answerLater();
    backplate->setVoice(1);
    ASSERT_EQ(backplate->voice(), QVariant(1));

    // The record holds the default confirmed values with voice 0, not the pending 1.
    EXPECT_EQ(compactJson(backplate->pack()),
              R"({"content":{"content":{"bass":0,"desk":0,"presence":0,"treble":0,"voice":0},)"
              R"("version":0},"hash":"3925585302"})");
}

struct VoiceValueCase
{
    const char* name;
    // The value handed to setVoice; sent is the call the voicing fake must log.
    QVariant value;
    const char* sent;
};

class BackplateVoiceValue : public BackplateTest, public testing::WithParamInterface<VoiceValueCase>
{};

TEST_P(BackplateVoiceValue, IsSentAsTheVoicingOfTheSameNumber)
{
    backplate->setVoice(GetParam().value);
    EXPECT_EQ(calls(), QStringList{QString::fromLatin1(GetParam().sent)});
}

// The enum, an int and numeric text all send 1. The results for the text "Zel" and an invalid
// QVariant fit a failed int conversion giving 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackplateVoiceValue,
    testing::Values(VoiceValueCase{"VoiceType",
                                   QVariant::fromValue(BackplateModeSubcontroller::VoiceType(
                                       BackplateModeSubcontrollerData::Zel)),
                                   "setVoicing(1)"},
                    VoiceValueCase{"Int", QVariant(1), "setVoicing(1)"},
                    VoiceValueCase{"NumberText", QVariant(QStringLiteral("1")), "setVoicing(1)"},
                    // No range check: the feature gets what it is given.
                    VoiceValueCase{"OutOfRange", QVariant(2), "setVoicing(2)"},
                    VoiceValueCase{"TextThatDoesNotConvert", QVariant(QStringLiteral("Zel")),
                                   "setVoicing(0)"},
                    VoiceValueCase{"Invalid", QVariant(), "setVoicing(0)"}),
    [](const testing::TestParamInfo<VoiceValueCase>& info) { return info.param.name; });

TEST_F(BackplateTest, FetchesTheFiveValuesInOrder)
{
    // Only voicing, bass and presence get scripted answers; desk and treble are left to the fakes'
    // unscripted replies.
    device.voicing->reply<IVoicing::Option>(QStringLiteral("getVoicing")).answerNow(IVoicing::Zel);
    device.bpeq->reply<int>(QStringLiteral("getBass")).answerNow(-4);
    device.bpeq->reply<int>(QStringLiteral("getPresence")).answerNow(2);
    QSignalSpy initialized(backplate.get(), &SubcontrollerBase::initializedChanged);
    QSignalSpy bassChanged(backplate.get(), &BackplateModeSubcontroller::bassChanged);
    QSignalSpy deskChanged(backplate.get(), &BackplateModeSubcontroller::deskChanged);

    // All replies are immediate, so the five reads and the initialisation complete within this
    // call.
    backplate->initialaizeProperty(true);

    EXPECT_EQ(calls(),
              (QStringList{QStringLiteral("getVoicing()"), QStringLiteral("getBass()"),
                           QStringLiteral("getDesk()"), QStringLiteral("getPresence()"),
                           QStringLiteral("getTreble()")}));
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(backplate->voice(), QVariant(1));
    EXPECT_EQ(backplate->bass(), QVariant(-4));
    EXPECT_EQ(backplate->presence(), QVariant(2));
    // Only a changed value is signalled.
    EXPECT_EQ(bassChanged.count(), 1);
    EXPECT_EQ(deskChanged.count(), 0);
    // Each read logs a fetching line and a fetched line, in fetch order.
    EXPECT_THAT(linesOf(backplateModule),
                ElementsAre("D Fetching voice type...", "D Voice type fetched",
                            "D Fetching bass value...", "D Bass value fetched",
                            "D Fetching desk value...", "D Desk value fetched",
                            "D Fetching presence value...", "D Presence value fetched",
                            "D Fetching treble value...", "D Treble value fetched"));
}

TEST_F(BackplateTest, AFetchedExtLeavesTheVoiceAndStillCounts)
{
    // A disabled unpack sets voice to 1 first.
    backplate->unpack(parseJson(zelRecord));
    ASSERT_EQ(backplate->voice(), QVariant(1));
    device.voicing->reply<IVoicing::Option>(QStringLiteral("getVoicing")).answerNow(IVoicing::Ext);
    QSignalSpy initialized(backplate.get(), &SubcontrollerBase::initializedChanged);
    QSignalSpy voiceChanged(backplate.get(), &BackplateModeSubcontroller::voiceChanged);

    backplate->initialaizeProperty(true);

    // A fetched Ext leaves the stored voice at 1 without a signal, yet initialisation completes
    // with no reading error.
    EXPECT_EQ(backplate->voice(), QVariant(1));
    EXPECT_EQ(voiceChanged.count(), 0);
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_TRUE(backplate->initialized());
    EXPECT_FALSE(backplate->readingError());
}

TEST_F(BackplateTest, ARefusedToneBandKeepsItsValueAndSignalsIt)
{
    device.bpeq->reply<bool>(QStringLiteral("setBass")).answerCanceled();
    QSignalSpy bassChanged(backplate.get(), &BackplateModeSubcontroller::bassChanged);

    const QFuture<bool> sent = backplate->setBass(-2);

    EXPECT_TRUE(sent.isCanceled());
    // The signal fires even though bass keeps its confirmed 0; the sending-error id for bass is 1.
    EXPECT_EQ(bassChanged.count(), 1);
    EXPECT_EQ(backplate->bass(), QVariant(0));
    EXPECT_EQ(backplate->sendingErrorIds(), QVector<int>{1});
    EXPECT_THAT(errorsOf(backplateModule), ElementsAre("E Failed to change bass value"));

    // The next confirmed write of the band clears its error.
    device.bpeq->reply<bool>(QStringLiteral("setBass")).answerNow(true);
    backplate->setBass(-2);
    EXPECT_EQ(backplate->bass(), QVariant(-2));
    EXPECT_EQ(bassChanged.count(), 2);
    EXPECT_THAT(backplate->sendingErrorIds(), IsEmpty());
}

TEST_F(BackplateTest, ToneBandNotificationsAreStoredAndSignalledOnChange)
{
    QSignalSpy trebleChanged(backplate.get(), &BackplateModeSubcontroller::trebleChanged);

    // A report equal to the stored 0 is not signalled, while 2 is stored and signalled; neither
    // report reaches the device.
    Q_EMIT device.bpeq->trebleChanged(0);
    EXPECT_EQ(trebleChanged.count(), 0);
    Q_EMIT device.bpeq->trebleChanged(2);
    EXPECT_EQ(trebleChanged.count(), 1);
    EXPECT_EQ(backplate->treble(), QVariant(2));
    EXPECT_THAT(calls(), IsEmpty());
}

TEST_F(BackplateTest, PackWritesTheConfirmedValuesWithTheirHash)
{
    // The fakes confirm these writes at once, so the confirmed values equal zelRecord's and pack
    // reproduces it exactly, hash included.
    backplate->setVoice(1);
    backplate->setBass(-2);
    backplate->setPresence(2);

    EXPECT_EQ(compactJson(backplate->pack()), zelRecord);
}

TEST_F(BackplateTest, UnpackWhileDisabledKeepsTheValuesSilently)
{
    QSignalSpy voiceChanged(backplate.get(), &BackplateModeSubcontroller::voiceChanged);
    QSignalSpy bassChanged(backplate.get(), &BackplateModeSubcontroller::bassChanged);

    // With properties disabled, the record is stored without calls or signals, and the future is
    // finished with no errors.
    const QFuture<QStringList> errors = backplate->unpack(parseJson(zelRecord));

    ASSERT_TRUE(errors.isFinished());
    EXPECT_THAT(errors.result(), IsEmpty());
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_EQ(voiceChanged.count() + bassChanged.count(), 0);
    EXPECT_EQ(compactJson(backplate->pack()), zelRecord);

    // They reach the loudspeaker when it enters Backplate mode.
    const QList<QFuture<bool>> restored = backplate->restoreImplValues();
    // Four futures, one per tone value; the voicing is not among them.
    EXPECT_EQ(restored.size(), 4);
    EXPECT_EQ(calls(),
              (QStringList{QStringLiteral("setBass(-2)"), QStringLiteral("setDesk(0)"),
                           QStringLiteral("setPresence(2)"), QStringLiteral("setTreble(0)")}));
}

struct UnpackCase
{
    const char* name;
    const char* refusedSetter; // answered false, or canceled
    // canceled chooses a canceled answer over false; resultCanceled and result are what the unpack
    // future should give.
    bool canceled;
    bool resultCanceled;
    QStringList result;
};

class BackplateUnpackEnabled : public BackplateTest, public testing::WithParamInterface<UnpackCase>
{};

TEST_P(BackplateUnpackEnabled, SendsTheFiveValuesAndAnswersWhatWasRefused)
{
    const UnpackCase& c = GetParam();
    if (c.refusedSetter) {
        // setVoicing belongs to the voicing fake, every other setter to the BPEQ fake.
        auto& reply = QString::fromLatin1(c.refusedSetter) == QLatin1String("setVoicing")
            ? device.voicing->reply<bool>(QStringLiteral("setVoicing"))
            : device.bpeq->reply<bool>(QString::fromLatin1(c.refusedSetter));
        if (c.canceled)
            reply.answerCanceled();
        else
            reply.answerNow(false);
    }
    backplate->enableProperties();

    // With properties enabled, all five values are written in order.
    const QFuture<QStringList> errors = backplate->unpack(parseJson(zelRecord));
    ASSERT_TRUE(waitForFinished(errors));

    QStringList sent{QStringLiteral("setVoicing(1)"), QStringLiteral("setBass(-2)"),
                     QStringLiteral("setDesk(0)"), QStringLiteral("setPresence(2)"),
                     QStringLiteral("setTreble(0)")};
    // An unanswered write reads its value back.
    if (c.canceled)
        sent.append(QString::fromLatin1(c.refusedSetter).replace(0, 3, QStringLiteral("get")) +
                    QStringLiteral("()"));
    // A canceled treble write is followed by getTreble(), the setter's name with "set" swapped for
    // "get".
    EXPECT_EQ(calls(), sent);
    EXPECT_EQ(errors.isCanceled(), c.resultCanceled);
    if (!c.resultCanceled)
        EXPECT_EQ(errors.result(), c.result);
}

// A false answer becomes a message in the result while the other writes go on; a canceled one
// cancels the whole result.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackplateUnpackEnabled,
    testing::Values(
        UnpackCase{"AllAccepted", nullptr, false, false, {}},
        UnpackCase{
            "DeskRefused", "setDesk", false, false, {QStringLiteral("Desk gain hasn't been set")}},
        UnpackCase{"VoicingRefused",
                   "setVoicing",
                   false,
                   false,
                   {QStringLiteral("Voice mode hasn't been selected")}},
        UnpackCase{"TrebleCanceled", "setTreble", true, true, {}}),
    [](const testing::TestParamInfo<UnpackCase>& info) { return info.param.name; });

struct DamagedRecordCase
{
    const char* name;
    // Parsed as a JSON object before it is handed to unpack.
    const char* json;
};

class BackplateDamagedRecord : public BackplateTest,
                               public testing::WithParamInterface<DamagedRecordCase>
{};

TEST_P(BackplateDamagedRecord, UnpackAnswersTheInconsistencyAndSendsNothing)
{
    backplate->enableProperties();
    const QFuture<QStringList> errors =
        backplate->unpack(QJsonDocument::fromJson(GetParam().json).object());

    ASSERT_TRUE(errors.isFinished());
    // Even with properties enabled, a refused record is answered at once with the inconsistency
    // text and logged once, and nothing is sent.
    EXPECT_EQ(errors.result(), QStringList{QString::fromLatin1(backplateInconsistency)});
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(errorsOf(backplateModule), ElementsAre(std::string("E ") + backplateInconsistency));
}

// The cases are a hash one off, a bare object without the record wrapper, and an empty object.
INSTANTIATE_TEST_SUITE_P(
    Cases, BackplateDamagedRecord,
    testing::Values(
        DamagedRecordCase{"AlteredHash",
                          R"({"content":{"content":{"bass":-2,"desk":0,"presence":2,"treble":0,)"
                          R"("voice":1},"version":0},"hash":"3058212812"})"},
        DamagedRecordCase{"NotARecord", R"({"voice":1})"}, DamagedRecordCase{"Empty", "{}"}),
    [](const testing::TestParamInfo<DamagedRecordCase>& info) { return info.param.name; });

TEST_F(BackplateTest, ApplyLastSettingsOfANonObjectSendsTheDefaults)
{
    // A non-object logs the inconsistency, yet all five values are still sent, each as 0.
    backplate->applyLastSettings(QJsonValue(42));

    EXPECT_THAT(errorsOf(backplateModule), ElementsAre(std::string("E ") + backplateInconsistency));
    EXPECT_EQ(calls(),
              (QStringList{QStringLiteral("setVoicing(0)"), QStringLiteral("setBass(0)"),
                           QStringLiteral("setDesk(0)"), QStringLiteral("setPresence(0)"),
                           QStringLiteral("setTreble(0)")}));
}

TEST_F(BackplateTest, ApplyLastSettingsSendsARecordWhateverTheProperties)
{
    // Properties are disabled, yet the record's five values are sent.
    backplate->disableProperties();
    backplate->applyLastSettings(parseJson(zelRecord));

    EXPECT_THAT(errorsOf(backplateModule), IsEmpty());
    EXPECT_EQ(calls(),
              (QStringList{QStringLiteral("setVoicing(1)"), QStringLiteral("setBass(-2)"),
                           QStringLiteral("setDesk(0)"), QStringLiteral("setPresence(2)"),
                           QStringLiteral("setTreble(0)")}));
}

class BackplateWithoutBPEQ : public BackplateTest
{
protected:
    // Every feature except BPEQ, so the voicing fake is still present.
    BackplateWithoutBPEQ()
        : BackplateTest(FakeFeatureSet::Kinds(QFlag(FakeFeatureSet::All & ~FakeFeatureSet::BPEQ)))
    {
    }
};

TEST_F(BackplateWithoutBPEQ, HasNoValuesAndSendsNothing)
{
    QSignalSpy bassChanged(backplate.get(), &BackplateModeSubcontroller::bassChanged);
    QSignalSpy initialized(backplate.get(), &SubcontrollerBase::initializedChanged);

    // Without BPEQ all five values are invalid, the voice too, even though the voicing fake
    // exists.
    for (const QVariant& value : {backplate->voice(), backplate->bass(), backplate->desk(),
                                  backplate->presence(), backplate->treble()})
        EXPECT_FALSE(value.isValid());
    // Setters answer canceled futures, and restoreImplValues has nothing to send.
    EXPECT_TRUE(backplate->setBass(2).isCanceled());
    EXPECT_TRUE(backplate->setVoice(1).isCanceled());
    EXPECT_THAT(backplate->restoreImplValues(), IsEmpty());
    backplate->initialaizeProperty(true);
    backplate->enableProperties();
    const QFuture<QStringList> errors = backplate->unpack(parseJson(zelRecord));
    ASSERT_TRUE(waitForFinished(errors));

    // unpack is canceled and initialisation is reported once without any read; nothing is logged
    // or sent.
    EXPECT_TRUE(errors.isCanceled());
    EXPECT_EQ(bassChanged.count(), 0);
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(backplateModule), IsEmpty());
}

} // namespace
