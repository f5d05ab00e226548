/*
 * Tests SoundIdModeSubcontroller over fake features that answer at once unless a test holds,
 * cancels or refuses a reply. They cover the coefficient fetch at initialisation, the three
 * read-only profile properties and their change signals, the protected record exchanged by pack()
 * and unpack(), and the five-write sequence that sends a profile. The fixture builds the
 * subcontroller with a cross-mode subcontroller over the same fake pool and short timings. Each
 * test scripts replies, calls one entry point, then checks the fakes' call log, the captured log
 * lines, the signals, and the profile read back through pack(). Further fixtures drop the input
 * gain or biquad feature.
 */
#include "modetest.h"

#include <L05-device-controller/soundidmodesubcontroller.h>

#include <serialisation/structio.h>

#include <QJsonArray>
#include <QMetaProperty>

#include <functional>

using namespace mode_test;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using Coefficients = QVector<lumo_oca::BiquadDirect>;
using fake_features::FakeReply;

// Filters the captured log down to the lines of the subcontroller under test, leaving out those of
// the cross-mode subcontroller.
const std::vector<std::string> soundIdModule{"SoundIdModeSubcontroller"};

class SoundIdTest : public testing::Test
{
protected:
    // Kinds defaults to every fake feature; the fixtures near the end pass a set with one feature
    // removed, so one constructor serves all three.
    explicit SoundIdTest(FakeFeatureSet::Kinds kinds = FakeFeatureSet::All)
        : device(kinds)
    {
        // Cleared before the subcontroller is built, so the checked lines are those of this test,
        // construction included, and none of an earlier test.
        capturedLog().clear();
        // The cross-mode subcontroller is made over the same pool, so its writes land in the same
        // call log as the subcontroller's own and a test sees one interleaved sequence.
        soundId = std::make_unique<SoundIdModeSubcontroller>(crossModeOf(device), QJsonValue(),
                                                             device.pool, UidType());
        // Retries come 10 ms apart, so the failing-fetch test reaches its reading error quickly
        // while the long watchdog never preempts an answer.
        soundId->setFetchTimings(shortTimings());
    }

    ~SoundIdTest() override
    {
        // Destroyed first and then settled, so deferred deletions and queued calls of the
        // subcontroller run while the fakes still exist.
        soundId.reset();
        settle();
    }

    // The reply the initial fetch waits on; a test scripts it before calling
    // initialaizeProperty(true).
    FakeReply<Coefficients>& coefficientsReply()
    {
        return device.biquadsSettings->reply<Coefficients>(
            QStringLiteral("getAllFiltersDirectCoeffs"));
    }

    // Each entry reads "method(argument)", as in roomChannelSent.
    QStringList calls() const { return device.log->calls(); }

    FakeFeatureSet device;
    std::unique_ptr<SoundIdModeSubcontroller> soundId;
};

// With no fetch asked for, initialisation completes inside the call: one initializedChanged(true),
// no call to the loudspeaker, properties left disabled.
TEST_F(SoundIdTest, WithoutFetchIsInitialisedAtOnceAndStaysDisabled)
{
    // Spied before the call because the emission happens inside it.
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);

    soundId->initialaizeProperty(false);

    EXPECT_THAT(arguments(initialized), ElementsAre(QVariant(true)));
    EXPECT_FALSE(soundId->propertiesEnabled());
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_TRUE(soundId->isReady());
}

// Properties are enabled as soon as the fetch starts, but initializedChanged waits for the
// coefficients to arrive.
TEST_F(SoundIdTest, FetchEnablesAndCountsOnceTheCoefficientsAreRead)
{
    // Held, so the test can look at the state between the request and its answer.
    coefficientsReply().answerLater();
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);

    soundId->initialaizeProperty(true);

    EXPECT_TRUE(soundId->propertiesEnabled());
    EXPECT_EQ(calls(), QStringList{QStringLiteral("getAllFiltersDirectCoeffs()")});
    EXPECT_EQ(initialized.count(), 0);

    // Six entries; the test checks only that the fetch completes, not what the entries contain.
    ASSERT_TRUE(coefficientsReply().finish(Coefficients(6)));
    settle();
    EXPECT_THAT(arguments(initialized), ElementsAre(QVariant(true)));
    EXPECT_THAT(linesOf(soundIdModule),
                ElementsAre("D Fetching biquads directional coeffs...",
                            "D Biquads directional coeffs fetched"));
    EXPECT_TRUE(soundId->isReady());
}

// A fetch canceled on every attempt gives up after four calls, the first try and three retries,
// then raises the reading error once and never reports initialised.
TEST_F(SoundIdTest, AFetchThatKeepsFailingEndsInTheReadingError)
{
    coefficientsReply().answerCanceled();
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);
    QSignalSpy readingError(soundId.get(), &SubcontrollerBase::readingErrorChanged);

    soundId->initialaizeProperty(true);

    // waitFor runs the event loop until the condition holds, because retries are timed and settle
    // does not wait on the clock.
    ASSERT_TRUE(waitFor([&] { return readingError.count() == 1; }));
    settle();
    EXPECT_EQ(device.log->count(QStringLiteral("getAllFiltersDirectCoeffs")), 4);
    EXPECT_THAT(arguments(readingError), ElementsAre(QVariant(true)));
    EXPECT_EQ(initialized.count(), 0);
    EXPECT_THAT(errorsOf(soundIdModule), ElementsAre("E Biquads directional coeffs fetch failed!"));
    EXPECT_FALSE(soundId->isReady());
}

// enableProperties and disableProperties only flip the flag: no signal and no call to the
// loudspeaker.
TEST_F(SoundIdTest, PropertiesAreSwitchedWithoutSignals)
{
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);

    soundId->enableProperties();
    EXPECT_TRUE(soundId->propertiesEnabled());
    soundId->disableProperties();
    EXPECT_FALSE(soundId->propertiesEnabled());

    EXPECT_EQ(initialized.count(), 0);
    EXPECT_THAT(calls(), IsEmpty());
}

using ChannelProfile = SoundIdModeSubcontroller::ChannelProfile;

// Returned as the unpack result and logged as an error line whenever a record does not load.
const char* const soundIdInconsistency =
    "SoundIdModeSubcontroller: inconsistency of the QJsonValue with the current data structure";

// A channel profile with two filters, a delay and a gain; sending it produces exactly
// roomChannelSent.
ChannelProfile roomChannel()
{
    ChannelProfile profile;
    profile.profileName = QStringLiteral("Room A");
    profile.channelName = QStringLiteral("Left");
    profile.delay = 1.5;
    profile.gain = -2.0;
    profile.biquads = {{0, -1.9f, 0.9f, 1.0f, -1.9f, 0.9f}, {1, -1.8f, 0.8f, 1.0f, -1.8f, 0.8f}};
    return profile;
}

// A second, different profile with one filter and default gain and delay, used to see whether the
// held profile was replaced or kept.
ChannelProfile otherChannel()
{
    ChannelProfile profile;
    profile.profileName = QStringLiteral("Studio");
    profile.channelName = QStringLiteral("Right");
    profile.biquads = {{0, 0.5f, 0.25f, 1.0f, 0.5f, 0.25f}};
    return profile;
}

// The five writes for roomChannel in the order sent: profile flag 2, coefficients (logged as 2,
// the two filters), apply, gain -2 and delay 1.5; mid(0, n) takes the first n when a sequence
// stops early.
const QStringList roomChannelSent{"setFilterProfileFlag(2)", "setAllFiltersDirectCoeffs(2)",
                                  "applySentCoeffsToDSP(0)", "setGain(-2)",
                                  "setMillisecondDelay(1.5)"};

// Compares profiles as text so that a mismatch prints readably; std::to_string gives six decimals,
// e.g. 1.5 becomes "1.500000".
std::string describe(const ChannelProfile& profile)
{
    std::string text = profile.profileName.toStdString() + "/" + profile.channelName.toStdString() +
        " delay " + std::to_string(profile.delay) + " gain " + std::to_string(profile.gain) +
        " filters";
    for (const lumo_oca::BiquadDirect& b : profile.biquads) {
        text += " {" + std::to_string(b.index) + " " + std::to_string(b.a1) + " " +
            std::to_string(b.a2) + " " + std::to_string(b.b0) + " " + std::to_string(b.b1) + " " +
            std::to_string(b.b2) + "}";
    }
    return text;
}

// The profile the subcontroller holds, read back through its record.
ChannelProfile heldProfile(SoundIdModeSubcontroller& soundId)
{
    ChannelProfile held;
    // Loaded in the protected form pack() writes, so this reads the held profile back and also
    // exercises pack().
    StructIO::ssJsonLoad(soundId.pack(), held, true);
    return held;
}

// The three change signals, in the order they came.
class ProfileSignals
{
public:
    explicit ProfileSignals(SoundIdModeSubcontroller& soundId)
    {
        // m_context owns the connections, so they end when this object is destroyed, before the
        // subcontroller in each test.
        QObject::connect(&soundId, &SoundIdModeSubcontroller::profileNameChanged, &m_context,
                         [this] { m_order << QStringLiteral("profileName"); });
        QObject::connect(&soundId, &SoundIdModeSubcontroller::isChannelChanged, &m_context,
                         [this] { m_order << QStringLiteral("isChannel"); });
        QObject::connect(&soundId, &SoundIdModeSubcontroller::channelNameChanged, &m_context,
                         [this] { m_order << QStringLiteral("channelName"); });
    }

    const QStringList& order() const { return m_order; }
    // One round: every signal once, in the order the views expect.
    static QStringList rounds(int count)
    {
        // The order the subcontroller emits in, name then channel name then isChannel, differs
        // from the declaration order checked in PropertiesAndSignalsAsQmlSeesThem.
        QStringList order;
        for (int i = 0; i < count; ++i)
            order << QStringLiteral("profileName") << QStringLiteral("channelName")
                  << QStringLiteral("isChannel");
        return order;
    }

private:
    QObject m_context;
    QStringList m_order;
};

// The names, the channel and their signals.

TEST_F(SoundIdTest, ShowsTheScheduledProfileAndAnnouncesEveryChange)
{
    // Before any schedule the properties read as an empty name, no channel and an empty channel
    // name.
    EXPECT_EQ(soundId->profileName(), QVariant(QString()));
    EXPECT_EQ(soundId->isChannel(), QVariant(false));
    EXPECT_EQ(soundId->channelName(), QVariant(QString()));
    ProfileSignals announced(*soundId);

    // Scheduling replaces the held profile and emits all three signals once.
    soundId->scheduleProfile(roomChannel());
    EXPECT_EQ(soundId->property("profileName"), QVariant(QStringLiteral("Room A")));
    EXPECT_EQ(soundId->property("isChannel"), QVariant(true));
    EXPECT_EQ(soundId->property("channelName"), QVariant(QStringLiteral("Left")));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(1));

    // The same profile again is announced again.
    soundId->scheduleProfile(roomChannel());
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(2));

    // No channel assigned.
    soundId->scheduleProfile(ChannelProfile());
    EXPECT_EQ(soundId->isChannel(), QVariant(false));
    EXPECT_EQ(soundId->channelName(), QVariant(QString()));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(3));

    // Scheduling sends nothing.
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(soundIdModule), IsEmpty());
}

// Checks the meta-object as QML sees it: signals declared in the order profileName, isChannel,
// channelName, and every property read-only with a notify signal named after it.
TEST_F(SoundIdTest, PropertiesAndSignalsAsQmlSeesThem)
{
    const QMetaObject* meta = soundId->metaObject();
    const int profileNameSignal = meta->indexOfSignal("profileNameChanged()");
    const int isChannelSignal = meta->indexOfSignal("isChannelChanged()");
    const int channelNameSignal = meta->indexOfSignal("channelNameChanged()");
    ASSERT_GE(profileNameSignal, 0);
    EXPECT_LT(profileNameSignal, isChannelSignal);
    EXPECT_LT(isChannelSignal, channelNameSignal);
    for (const char* name : {"profileName", "isChannel", "channelName"}) {
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        ASSERT_TRUE(property.isValid()) << name;
        EXPECT_FALSE(property.isWritable()) << name;
        EXPECT_EQ(property.notifySignal().name(), QByteArray(name) + "Changed");
    }
}

// The record: kept or sent, by the mode in effect.

TEST_F(SoundIdTest, PackReadsBackAsTheHeldProfile)
{
    // The empty profile's whole protected record in compact form: the profile nested under
    // "content" with versions and the hash as decimal text; the hash text is compared verbatim.
    EXPECT_EQ(compactJson(soundId->pack()),
              R"({"content":{"content":{"biquads":{"content":[],"version":0},)"
              R"("channelName":{"content":"","version":0},"delay":0,"gain":0,)"
              R"("profileName":{"content":"","version":0}},"version":0},"hash":"3514681607"})");
    soundId->scheduleProfile(roomChannel());
    EXPECT_EQ(describe(heldProfile(*soundId)), describe(roomChannel()));
}

// With properties disabled, unpack finishes inside the call with no messages, replaces the held
// profile, announces it once and sends nothing.
TEST_F(SoundIdTest, UnpackWhileDisabledKeepsTheProfileWithoutSending)
{
    soundId->scheduleProfile(roomChannel());
    // Packed first so that the held profile can be changed and the record's effect seen.
    const QJsonValue record = soundId->pack();
    soundId->scheduleProfile(otherChannel());
    ProfileSignals announced(*soundId);

    const QFuture<QStringList> unpacked = soundId->unpack(record);

    ASSERT_TRUE(unpacked.isFinished());
    ASSERT_FALSE(unpacked.isCanceled());
    EXPECT_THAT(unpacked.result(), IsEmpty());
    EXPECT_EQ(describe(heldProfile(*soundId)), describe(roomChannel()));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(1));
    EXPECT_THAT(calls(), IsEmpty());
}

// With properties enabled, unpack sends the profile first and keeps it only once the last write,
// the delay, is accepted.
TEST_F(SoundIdTest, UnpackWhileEnabledSendsTheProfileAndKeepsItOnceAccepted)
{
    soundId->scheduleProfile(roomChannel());
    const QJsonValue record = soundId->pack();
    soundId->scheduleProfile(otherChannel());
    soundId->enableProperties();
    // The delay is the last write of the sequence; holding it leaves unpack pending after the
    // first four writes.
    auto& delay = device.delay->reply<bool>(QStringLiteral("setMillisecondDelay"));
    delay.answerLater();
    ProfileSignals announced(*soundId);

    const QFuture<QStringList> unpacked = soundId->unpack(record);
    settle();
    // While the delay is pending the held profile is still otherChannel and nothing is announced.
    EXPECT_FALSE(unpacked.isFinished());
    EXPECT_EQ(soundId->channelName(), QVariant(QStringLiteral("Right")));
    EXPECT_THAT(announced.order(), IsEmpty());

    ASSERT_TRUE(delay.finish(true));
    ASSERT_TRUE(waitForFinished(unpacked));
    ASSERT_FALSE(unpacked.isCanceled());
    EXPECT_THAT(unpacked.result(), IsEmpty());
    EXPECT_EQ(calls(), roomChannelSent);
    EXPECT_EQ(describe(heldProfile(*soundId)), describe(roomChannel()));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(1));
    // A sequence that succeeds leaves no sending error recorded.
    EXPECT_TRUE(soundId->sendingErrorIds().isEmpty());
    EXPECT_THAT(errorsByModule(), IsEmpty());
}

// Two failed unpacks: one whose write is canceled, one whose write answers false; both keep
// otherChannel and both still announce.
TEST_F(SoundIdTest, UnpackWhoseSendFailsKeepsTheProfile)
{
    soundId->scheduleProfile(roomChannel());
    const QJsonValue room = soundId->pack();
    soundId->scheduleProfile(ChannelProfile());
    const QJsonValue empty = soundId->pack();
    soundId->scheduleProfile(otherChannel());
    soundId->enableProperties();
    ProfileSignals announced(*soundId);

    // A refused write cancels the record's application.
    device.biquadsSettings->reply<bool>(QStringLiteral("setFilterProfileFlag")).answerCanceled();
    // The flag is the first write, so nothing after it is sent.
    const QFuture<QStringList> canceled = soundId->unpack(room);
    ASSERT_TRUE(waitForFinished(canceled));
    EXPECT_TRUE(canceled.isCanceled());
    EXPECT_THAT(errorsByModule(),
                ElementsAre("[SoundIdModeSubcontroller] E Failed to set filter profile flag",
                            "[CrossModeFuncSubcontroller] E Apply biqads coeffs was unsuccessful",
                            "[SoundIdModeSubcontroller] E Failed to apply biquads direct coeffs"));
    // Either failure records error id 0.
    EXPECT_EQ(soundId->sendingErrorIds(), QVector<int>{0});

    // A send answered false is reported as a text.
    capturedLog().clear();
    // The flag is accepted this time; the apply answers false.
    device.biquadsSettings->reply<bool>(QStringLiteral("setFilterProfileFlag")).answerNow(true);
    device.biquadsSettings->reply<bool>(QStringLiteral("applySentCoeffsToDSP")).answerNow(false);
    // The empty record sends only the flag, coefficients and apply (see
    // EmptyProfileOnlyResetsTheFilters), so the false apply is where it fails.
    const QFuture<QStringList> refused = soundId->unpack(empty);
    ASSERT_TRUE(waitForFinished(refused));
    ASSERT_FALSE(refused.isCanceled());
    EXPECT_EQ(refused.result(), QStringList{QStringLiteral("SoundID profile hasn't been set")});
    EXPECT_THAT(errorsByModule(),
                ElementsAre("[SoundIdModeSubcontroller] E Failed to apply biquads direct coeffs"));
    EXPECT_EQ(soundId->sendingErrorIds(), QVector<int>{0});

    // Neither failure replaced otherChannel, yet each unpack emitted one round of signals.
    EXPECT_EQ(describe(heldProfile(*soundId)), describe(otherChannel()));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(2));
}

// Stored records that do not load: refused whole, nothing sent or changed.

struct RefusedChannelCase
{
    const char* name;
    // A record to unpack that is expected to be refused.
    QJsonValue record;
};

// Makes gtest print the case name instead of the struct's bytes.
void PrintTo(const RefusedChannelCase& c, std::ostream* out)
{
    *out << c.name;
}

// The room channel's record with another "hash".
QJsonValue withHash(const QJsonValue& hash)
{
    // The room channel's protected record with its "hash" replaced; QJsonObject::insert removes
    // the key when given an Undefined value, which gives the HashMissing case.
    ChannelProfile profile = roomChannel();
    QJsonObject record = StructIO::ssJsonSave(profile, true).toObject();
    record.insert(QStringLiteral("hash"), hash);
    return record;
}

class SoundIdRefusedRecord : public SoundIdTest,
                             public testing::WithParamInterface<RefusedChannelCase>
{};

// Each record is tried with properties disabled and then enabled; either way the future finishes
// inside the call with the inconsistency text, and no profile, signal or call changes.
TEST_P(SoundIdRefusedRecord, ChangesNothingAndSaysSo)
{
    soundId->scheduleProfile(otherChannel());
    for (bool enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        // Disabling first covers the path that would only store; enabling second covers the path
        // that would send.
        enabled ? soundId->enableProperties() : soundId->disableProperties();
        // Cleared each pass so errorsOf sees that pass's single line.
        capturedLog().clear();
        // A fresh recorder per pass, so the two passes are checked apart.
        ProfileSignals announced(*soundId);

        const QFuture<QStringList> unpacked = soundId->unpack(GetParam().record);

        ASSERT_TRUE(unpacked.isFinished());
        ASSERT_FALSE(unpacked.isCanceled());
        EXPECT_EQ(unpacked.result(), QStringList{QString::fromLatin1(soundIdInconsistency)});
        EXPECT_THAT(errorsOf(soundIdModule), ElementsAre(std::string("E ") + soundIdInconsistency));
        EXPECT_EQ(describe(heldProfile(*soundId)), describe(otherChannel()));
        EXPECT_THAT(announced.order(), IsEmpty());
        EXPECT_THAT(calls(), IsEmpty());
    }
}

// Non-object values, a record saved without protection, and a hash wrong in value or in type;
// 4294967296.0 is 2 to the 32nd, one past the largest 32-bit unsigned value.
INSTANTIATE_TEST_SUITE_P(
    Records, SoundIdRefusedRecord,
    testing::Values(RefusedChannelCase{"Undefined", QJsonValue(QJsonValue::Undefined)},
                    RefusedChannelCase{"Null", QJsonValue()},
                    RefusedChannelCase{"Number", QJsonValue(7)},
                    RefusedChannelCase{"Text", QJsonValue(QStringLiteral("Room A"))},
                    RefusedChannelCase{"Array", QJsonArray{1, 2}},
                    RefusedChannelCase{"Unprotected", StructIO::ssJsonSave(roomChannel(), false)},
                    RefusedChannelCase{"WrongHash", withHash(QStringLiteral("4139715301"))},
                    RefusedChannelCase{"HashMissing", withHash(QJsonValue(QJsonValue::Undefined))},
                    RefusedChannelCase{"HashFractional", withHash(1.5)},
                    RefusedChannelCase{"HashBool", withHash(true)},
                    RefusedChannelCase{"HashNotDecimal", withHash(QStringLiteral("Room A"))},
                    RefusedChannelCase{"HashNegative", withHash(-1)},
                    RefusedChannelCase{"HashBeyond32Bits", withHash(4294967296.0)},
                    RefusedChannelCase{"HashObject", withHash(QJsonObject())}),
    [](const auto& info) { return std::string(info.param.name); });

// Last settings: kept, never sent; a record that does not load leaves the
// empty profile.

TEST_F(SoundIdTest, LastSettingsKeptWithoutSending)
{
    // applyLastSettings keeps a loadable record even with properties enabled, announces once and
    // neither sends nor logs.
    soundId->scheduleProfile(roomChannel());
    const QJsonValue record = soundId->pack();
    soundId->scheduleProfile(otherChannel());
    soundId->enableProperties();
    ProfileSignals announced(*soundId);

    soundId->applyLastSettings(record);

    EXPECT_EQ(describe(heldProfile(*soundId)), describe(roomChannel()));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(1));
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(soundIdModule), IsEmpty());
}

// Unlike unpack, a record that fails to load here does not keep the held profile: it is reset to
// the default empty profile, which is announced and logged.
TEST_F(SoundIdTest, LastSettingsThatDoNotLoadLeaveTheEmptyProfile)
{
    soundId->scheduleProfile(otherChannel());
    ProfileSignals announced(*soundId);

    // A protected room-channel record whose hash does not match.
    soundId->applyLastSettings(withHash(QStringLiteral("1")));

    EXPECT_EQ(describe(heldProfile(*soundId)), describe(ChannelProfile()));
    EXPECT_EQ(soundId->isChannel(), QVariant(false));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(1));
    EXPECT_THAT(errorsOf(soundIdModule), ElementsAre(std::string("E ") + soundIdInconsistency));
    EXPECT_THAT(calls(), IsEmpty());
}

// Sending a new profile: kept once accepted, announced either way.

TEST_F(SoundIdTest, NewProfileFailingIsAnnouncedAndRecordedAsASendingError)
{
    // setNewProfile sends first: a failure keeps otherChannel but still announces once, records
    // error 0 and leaves isReady false; a later success stores the profile and clears the errors.
    soundId->scheduleProfile(otherChannel());
    // setGain is the fourth write, so the first three go through before the failure.
    device.inputGain->reply<bool>(QStringLiteral("setGain")).answerCanceled();
    ProfileSignals announced(*soundId);

    const QFuture<bool> failed = soundId->setNewProfile(roomChannel());
    ASSERT_TRUE(waitForFinished(failed));
    EXPECT_TRUE(failed.isCanceled());
    EXPECT_EQ(describe(heldProfile(*soundId)), describe(otherChannel()));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(1));
    EXPECT_EQ(soundId->sendingErrorIds(), QVector<int>{0});
    EXPECT_FALSE(soundId->isReady());
    EXPECT_THAT(errorsByModule(),
                ElementsAre("[SoundIdModeSubcontroller] E Failed to apply biquads direct coeffs"));

    // The retry succeeds and clears the recorded error id.
    device.inputGain->reply<bool>(QStringLiteral("setGain")).answerNow(true);
    const QFuture<bool> sent = soundId->setNewProfile(roomChannel());
    ASSERT_TRUE(waitForFinished(sent));
    ASSERT_FALSE(sent.isCanceled());
    EXPECT_TRUE(sent.result());
    EXPECT_EQ(describe(heldProfile(*soundId)), describe(roomChannel()));
    EXPECT_EQ(announced.order(), ProfileSignals::rounds(2));
    EXPECT_TRUE(soundId->sendingErrorIds().isEmpty());
}

// Sending a profile: one write after another, each once the one before was
// accepted.

TEST_F(SoundIdTest, WritesGoOneAfterAnother)
{
    // Every write of the sequence is held, so the test answers them one by one.
    auto& flag = device.biquadsSettings->reply<bool>(QStringLiteral("setFilterProfileFlag"));
    auto& coefficients =
        device.biquadsSettings->reply<bool>(QStringLiteral("setAllFiltersDirectCoeffs"));
    auto& apply = device.biquadsSettings->reply<bool>(QStringLiteral("applySentCoeffsToDSP"));
    auto& gain = device.inputGain->reply<bool>(QStringLiteral("setGain"));
    auto& delay = device.delay->reply<bool>(QStringLiteral("setMillisecondDelay"));
    for (auto* reply : {&flag, &coefficients, &apply, &gain, &delay})
        reply->answerLater();
    soundId->scheduleProfile(roomChannel());

    // The profile is captured when the sequence starts, so the schedule on the next line does not
    // change what is sent.
    const QFuture<bool> applied = soundId->applyCurrentProfile();
    // A later schedule does not change a running sequence.
    soundId->scheduleProfile(otherChannel());

    // Before each answer exactly one more write has gone out and the future is still pending: no
    // write is sent before the one ahead of it is accepted.
    int step = 0;
    for (auto* reply : {&flag, &coefficients, &apply, &gain, &delay}) {
        settle();
        EXPECT_EQ(calls(), roomChannelSent.mid(0, step + 1));
        EXPECT_FALSE(applied.isFinished());
        ASSERT_TRUE(reply->finish(true));
        ++step;
    }
    ASSERT_TRUE(waitForFinished(applied));
    EXPECT_TRUE(applied.result());
    EXPECT_EQ(calls(), roomChannelSent);
}

struct ApplicationCase
{
    const char* name;
    // Scripts the fake replies before the sequence; empty in the case where every write is
    // accepted.
    std::function<void(FakeFeatureSet&)> script;
    // Taken from roomChannelSent: the refused write is the last one made.
    int callsMade; // of roomChannelSent
    std::vector<std::string> errors;
    // Whether the future ends with a result rather than canceled.
    bool accepted;
    // The cross-mode record afterwards, and its signals.
    double gain;
    double delay;
    int gainChanged;
    int delayChanged;
    int needUpdateChanged;
};

// Prints the case name in gtest output.
void PrintTo(const ApplicationCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProfileApplication : public SoundIdTest, public testing::WithParamInterface<ApplicationCase>
{};

TEST_P(ProfileApplication, StopsAtTheFirstRefusedWrite)
{
    // Every case sends roomChannel and checks how far the sequence got and what the cross-mode
    // subcontroller recorded.
    const ApplicationCase& c = GetParam();
    CrossModeFunctionSubcontroller& crossMode = *soundId->crossModeFunctions();
    if (c.script)
        c.script(device);
    soundId->scheduleProfile(roomChannel());
    // Spied on the cross-mode subcontroller, which keeps gain and delay once the loudspeaker
    // accepts them.
    QSignalSpy gainChanged(&crossMode, &CrossModeFunctionSubcontroller::gainChanged);
    QSignalSpy delayChanged(&crossMode, &CrossModeFunctionSubcontroller::delayChanged);
    QSignalSpy needUpdateChanged(&crossMode,
                                 &CrossModeFunctionSubcontroller::needUpdateBiquadsChanged);
    ProfileSignals announced(*soundId);

    const QFuture<bool> applied = soundId->applyCurrentProfile();
    ASSERT_TRUE(waitForFinished(applied));
    // Runs queued emissions so the spies count them all.
    settle();

    EXPECT_EQ(calls(), roomChannelSent.mid(0, c.callsMade));
    EXPECT_EQ(errorsByModule(), c.errors);
    if (c.accepted) {
        ASSERT_FALSE(applied.isCanceled());
        EXPECT_TRUE(applied.result());
        // An accepted sequence leaves needUpdateBiquads true.
        EXPECT_EQ(crossMode.needUpdateBiquads(), QVariant(true));
    } else {
        EXPECT_TRUE(applied.isCanceled());
    }
    EXPECT_EQ(crossMode.gain(), QVariant(c.gain));
    EXPECT_EQ(crossMode.delay(), QVariant(c.delay));
    EXPECT_EQ(gainChanged.count(), c.gainChanged);
    EXPECT_EQ(delayChanged.count(), c.delayChanged);
    EXPECT_EQ(needUpdateChanged.count(), c.needUpdateChanged);
    // The callers report; the sequence itself leaves the subcontroller be.
    EXPECT_THAT(announced.order(), IsEmpty());
    EXPECT_TRUE(soundId->sendingErrorIds().isEmpty());
    // The held profile stays roomChannel whatever happened: the sequence only sends it.
    EXPECT_EQ(describe(heldProfile(*soundId)), describe(roomChannel()));
}

// Builds a script making one method of one fake feature either canceled or answer false; the
// member pointer selects which fake of the set.
template <typename Feature>
std::function<void(FakeFeatureSet&)> refuse(std::shared_ptr<Feature> FakeFeatureSet::*feature,
                                            const char* method, bool canceled = true)
{
    return [feature, method, canceled](FakeFeatureSet& device) {
        // template is required because the feature type depends on the template parameter.
        auto& reply = (device.*feature)->template reply<bool>(QString::fromLatin1(method));
        canceled ? reply.answerCanceled() : reply.answerNow(false);
    };
}

// A refused write at position n stops the sequence after n calls, with canceled and false behaving
// alike; only flag and coefficient refusals log errors, and the gain is recorded in the cross-mode
// subcontroller only once setGain is accepted.
INSTANTIATE_TEST_SUITE_P(
    Writes, ProfileApplication,
    testing::Values(
        ApplicationCase{"AllAccepted", {}, 5, {}, true, -2.0, 1.5, 1, 1, 1},
        ApplicationCase{"FlagRefused",
                        refuse(&FakeFeatureSet::biquadsSettings, "setFilterProfileFlag"),
                        1,
                        {"[SoundIdModeSubcontroller] E Failed to set filter profile flag",
                         "[CrossModeFuncSubcontroller] E Apply biqads coeffs was unsuccessful"},
                        false,
                        0.0,
                        0.0,
                        0,
                        0,
                        0},
        ApplicationCase{"FlagFalse",
                        refuse(&FakeFeatureSet::biquadsSettings, "setFilterProfileFlag", false),
                        1,
                        {"[SoundIdModeSubcontroller] E Failed to set filter profile flag",
                         "[CrossModeFuncSubcontroller] E Apply biqads coeffs was unsuccessful"},
                        false,
                        0.0,
                        0.0,
                        0,
                        0,
                        0},
        ApplicationCase{"CoefficientsRefused",
                        refuse(&FakeFeatureSet::biquadsSettings, "setAllFiltersDirectCoeffs"),
                        2,
                        {"[CrossModeFuncSubcontroller] E Apply biqads coeffs was unsuccessful"},
                        false,
                        0.0,
                        0.0,
                        0,
                        0,
                        0},
        ApplicationCase{"DspApplyRefused",
                        refuse(&FakeFeatureSet::biquadsSettings, "applySentCoeffsToDSP"),
                        3,
                        {},
                        false,
                        0.0,
                        0.0,
                        0,
                        0,
                        0},
        ApplicationCase{"DspApplyFalse",
                        refuse(&FakeFeatureSet::biquadsSettings, "applySentCoeffsToDSP", false),
                        3,
                        {},
                        false,
                        0.0,
                        0.0,
                        0,
                        0,
                        0},
        ApplicationCase{"GainRefused",
                        refuse(&FakeFeatureSet::inputGain, "setGain"),
                        4,
                        {},
                        false,
                        0.0,
                        0.0,
                        0,
                        0,
                        0},
        ApplicationCase{"GainFalse",
                        refuse(&FakeFeatureSet::inputGain, "setGain", false),
                        4,
                        {},
                        false,
                        0.0,
                        0.0,
                        0,
                        0,
                        0},
        // The gain stays recorded: the loudspeaker has it.
        ApplicationCase{"DelayRefused",
                        refuse(&FakeFeatureSet::delay, "setMillisecondDelay"),
                        5,
                        {},
                        false,
                        -2.0,
                        0.0,
                        1,
                        0,
                        0}),
    [](const auto& info) { return std::string(info.param.name); });

// A profile without a channel sends only the flag, empty coefficients and apply and succeeds, but
// its gain and delay are neither sent nor recorded, and needUpdateBiquads does not fire.
TEST_F(SoundIdTest, EmptyProfileOnlyResetsTheFilters)
{
    CrossModeFunctionSubcontroller& crossMode = *soundId->crossModeFunctions();
    ChannelProfile channelless;
    channelless.gain = 6.0;
    channelless.delay = 3.0;
    soundId->scheduleProfile(channelless);
    QSignalSpy needUpdateChanged(&crossMode,
                                 &CrossModeFunctionSubcontroller::needUpdateBiquadsChanged);

    const QFuture<bool> applied = soundId->applyCurrentProfile();
    ASSERT_TRUE(waitForFinished(applied));
    settle();

    ASSERT_FALSE(applied.isCanceled());
    EXPECT_TRUE(applied.result());
    EXPECT_EQ(calls(),
              (QStringList{"setFilterProfileFlag(2)", "setAllFiltersDirectCoeffs(0)",
                           "applySentCoeffsToDSP(0)"}));
    EXPECT_EQ(crossMode.gain(), QVariant(0.0));
    EXPECT_EQ(crossMode.delay(), QVariant(0.0));
    EXPECT_EQ(needUpdateChanged.count(), 0);
}

// An equal value is not announced again; the filters are, every time.
TEST_F(SoundIdTest, SameValuesSentAgainAreNotAnnouncedAgain)
{
    // The cross-mode subcontroller starts at the profile's values, so what the sequence sends
    // matches what it holds.
    CrossModeFunctionSubcontroller& crossMode = *soundId->crossModeFunctions();
    crossMode.setGain_internal(-2.0);
    crossMode.setDelay_internal(1.5);
    ChannelProfile profile = roomChannel();
    // Off by 1e-13, which the expected zero gainChanged shows is treated as equal.
    profile.gain = -2.0 + 1e-13;
    soundId->scheduleProfile(profile);
    QSignalSpy gainChanged(&crossMode, &CrossModeFunctionSubcontroller::gainChanged);
    QSignalSpy delayChanged(&crossMode, &CrossModeFunctionSubcontroller::delayChanged);
    QSignalSpy needUpdateChanged(&crossMode,
                                 &CrossModeFunctionSubcontroller::needUpdateBiquadsChanged);

    // Two full sequences: gain and coefficients are sent both times, the equal gain and delay are
    // not announced, but needUpdateBiquadsChanged fires each time.
    for (int i = 0; i < 2; ++i) {
        const QFuture<bool> applied = soundId->applyCurrentProfile();
        ASSERT_TRUE(waitForFinished(applied));
        EXPECT_TRUE(applied.result());
    }

    EXPECT_EQ(device.log->count(QStringLiteral("setGain")), 2);
    EXPECT_EQ(device.log->count(QStringLiteral("setAllFiltersDirectCoeffs")), 2);
    EXPECT_EQ(gainChanged.count(), 0);
    EXPECT_EQ(delayChanged.count(), 0);
    EXPECT_EQ(needUpdateChanged.count(), 2);
}

// Whatever the sequence cannot reach any more, it does not send to.
TEST_F(SoundIdTest, SendsNothingOnceThePoolIsGone)
{
    soundId->scheduleProfile(roomChannel());
    // With the pool gone before the start, the future is canceled inside the call and nothing is
    // sent.
    device.pool.reset();

    const QFuture<bool> applied = soundId->applyCurrentProfile();
    EXPECT_TRUE(applied.isFinished());
    EXPECT_TRUE(applied.isCanceled());
    EXPECT_THAT(calls(), IsEmpty());
}

// The pool goes away while the flag write is pending; the sequence ends canceled after the
// coefficients.
TEST_F(SoundIdTest, StopsWhereThePoolWentAwayMeanwhile)
{
    auto& flag = device.biquadsSettings->reply<bool>(QStringLiteral("setFilterProfileFlag"));
    flag.answerLater();
    soundId->scheduleProfile(roomChannel());

    const QFuture<bool> applied = soundId->applyCurrentProfile();
    device.pool.reset();
    ASSERT_TRUE(flag.finish(true));
    ASSERT_TRUE(waitForFinished(applied));

    EXPECT_TRUE(applied.isCanceled());
    // The feature taken at the start stays for the coefficients.
    EXPECT_EQ(calls(), roomChannelSent.mid(0, 2));
}

class SoundIdWithoutGainTest : public SoundIdTest
{
protected:
    // Every kind except InputGain, built with the flags' bitwise operators.
    SoundIdWithoutGainTest()
        : SoundIdTest(FakeFeatureSet::Kinds(FakeFeatureSet::All) &
                      ~FakeFeatureSet::Kinds(FakeFeatureSet::InputGain))
    {
    }
};

// Without an input gain feature the sequence sends flag, coefficients and apply, then ends
// canceled where the gain would go.
TEST_F(SoundIdWithoutGainTest, StopsBeforeTheGain)
{
    soundId->scheduleProfile(roomChannel());

    const QFuture<bool> applied = soundId->applyCurrentProfile();
    ASSERT_TRUE(waitForFinished(applied));

    EXPECT_TRUE(applied.isCanceled());
    EXPECT_EQ(calls(), roomChannelSent.mid(0, 3));
}

// Without the biquad feature the subcontroller is inert.

class SoundIdWithoutBiquadsTest : public SoundIdTest
{
protected:
    // Every kind except BiquadsSettings.
    SoundIdWithoutBiquadsTest()
        : SoundIdTest(FakeFeatureSet::Kinds(FakeFeatureSet::All) &
                      ~FakeFeatureSet::Kinds(FakeFeatureSet::BiquadsSettings))
    {
    }
};

// Without the biquad feature, initialaizeProperty does nothing either way: unlike the no-fetch
// case above, it never reports initialised and the properties stay disabled.
TEST_F(SoundIdWithoutBiquadsTest, FetchesNothingAndIsNeverInitialised)
{
    QSignalSpy initialized(soundId.get(), &SubcontrollerBase::initializedChanged);

    soundId->initialaizeProperty(true);
    soundId->initialaizeProperty(false);

    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(soundIdModule), IsEmpty());
    EXPECT_FALSE(soundId->propertiesEnabled());
    EXPECT_EQ(initialized.count(), 0);
    EXPECT_FALSE(soundId->initialized());
}

// Without the biquad feature, the properties are invalid QVariants, pack() is null, and every
// entry point refuses or ignores its input without signals, calls, log lines or errors.
TEST_F(SoundIdWithoutBiquadsTest, ShowsNothingStoresNothingSendsNothing)
{
    soundId->enableProperties();
    ProfileSignals announced(*soundId);

    for (const QVariant& value :
         {soundId->profileName(), soundId->isChannel(), soundId->channelName()})
        EXPECT_FALSE(value.isValid());
    EXPECT_TRUE(soundId->pack().isNull());

    // A loadable protected record, so every refusal below comes from the missing feature and not
    // the record.
    const QJsonValue record = StructIO::ssJsonSave(roomChannel(), true);
    EXPECT_TRUE(soundId->unpack(record).isCanceled());
    soundId->applyLastSettings(record);
    EXPECT_TRUE(soundId->setNewProfile(roomChannel()).isCanceled());
    EXPECT_TRUE(soundId->applyCurrentProfile().isCanceled());
    settle();

    EXPECT_THAT(announced.order(), IsEmpty());
    EXPECT_THAT(calls(), IsEmpty());
    EXPECT_THAT(linesOf(soundIdModule), IsEmpty());
    EXPECT_TRUE(soundId->sendingErrorIds().isEmpty());
}

} // namespace
