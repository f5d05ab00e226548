/*
 * Tests the four-band tone feature against a fake loudspeaker: a read doubles the signed byte the
 * loudspeaker holds, and a write halves the level toward zero and sends only its low byte. Each
 * test waits on a QFuture the feature returns, then checks the fake's stored value and the
 * captured log texts, severities and modules. Band bundles each band's object, operations, signals
 * and expected texts, so one parameterised body covers bass, desk, presence and treble.
 * Notifications are checked to turn into exactly one changed signal each, with the log line
 * written before the signal fires.
 */
#include "featuretest.h"

#include <L03-features/DeviceFeatures/bpeq.h>

#include <QSignalSpy>

#include <functional>
#include <utility>

using namespace feature_test;
using DeviceFeatures::BPEQ;
using DeviceFeatures::IBPEQ;
using testing::ElementsAre;
using Fake = FakeLumoObjects;

namespace {

using Line = std::pair<std::string, Logging::Severity>;

// One tone band: its object, operations, signals and texts.
struct Band
{
    const char* name;
    OcaONo object;
    // Wraps the band's getter, so a member function pointer such as &BPEQ::getBass can be called
    // through the same test body for every band.
    std::function<QFuture<int>(BPEQ&)> get;
    std::function<QFuture<bool>(BPEQ&, int)> set;
    // Pointer-to-member signal, usable both by QSignalSpy and by QObject::connect.
    void (IBPEQ::*changed)(int);
    void (IBPEQ::*setterDone)(int);
    // Expected log texts: the command line, the OCA method names in call lines, the notification
    // signal name and the enumeration name printed around each value.
    const char* getCommand;
    const char* setCommand;
    const char* getMethod;
    const char* setMethod;
    const char* signal;
    const char* enumeration;
};

// Lets GoogleTest print a failing parameter by its band name instead of as raw bytes.
void PrintTo(const Band& band, std::ostream* out)
{
    *out << band.name;
}

// The four band tables differ only in object number, member pointers and the band word in each
// text.
const Band bass{"bass",
                Fake::BassEqBand,
                &BPEQ::getBass,
                &BPEQ::setBass,
                &IBPEQ::bassChanged,
                &IBPEQ::bassSetterDone,
                "Command: Get bass level",
                "Command: Set bass level",
                "getBassEqBand",
                "setBassEqBand",
                "bassEqBandChanged",
                "BassEqBand"};
const Band desk{"desk",
                Fake::DeskEqBand,
                &BPEQ::getDesk,
                &BPEQ::setDesk,
                &IBPEQ::deskChanged,
                &IBPEQ::deskSetterDone,
                "Command: Get desk level",
                "Command: Set desk level",
                "getDeskEqBand",
                "setDeskEqBand",
                "deskEqBandChanged",
                "DeskEqBand"};
const Band presence{"presence",
                    Fake::PresenceEqBand,
                    &BPEQ::getPresence,
                    &BPEQ::setPresence,
                    &IBPEQ::presenceChanged,
                    &IBPEQ::presenceSetterDone,
                    "Command: Get presence level",
                    "Command: Set presence level",
                    "getPresenceEqBand",
                    "setPresenceEqBand",
                    "presenceEqBandChanged",
                    "PresenceEqBand"};
const Band treble{"treble",
                  Fake::TrebleEqBand,
                  &BPEQ::getTreble,
                  &BPEQ::setTreble,
                  &IBPEQ::trebleChanged,
                  &IBPEQ::trebleSetterDone,
                  "Command: Get treble level",
                  "Command: Set treble level",
                  "getTrebleEqBand",
                  "setTrebleEqBand",
                  "trebleEqBandChanged",
                  "TrebleEqBand"};

class BPEQTest : public FeatureTest<BPEQ>
{
protected:
    // Lines and their severities, the loudspeaker's notifications left out.
    std::vector<Line> linesWithoutNotifications() const
    {
        // Messages and severities are read as parallel lists, so index i of one matches index i of
        // the other.
        const std::vector<std::string> messages = log.messages();
        const std::vector<Logging::Severity> severities = log.severities();
        std::vector<Line> lines;
        // Notification lines are dropped because the fake may report the change at any moment,
        // which would make exact line lists unstable.
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (!contains(messages[i], "[OCA notification]"))
                lines.emplace_back(messages[i], severities[i]);
        }
        return lines;
    }

    // Polls until the fake lists the object among its subscriptions and returns false if waitFor
    // gives up first.
    bool subscribed(OcaONo object) const
    {
        return waitFor([&] { return device.fake().subscribedObjects().contains(object); });
    }
};

TEST_F(BPEQTest, NamesAndClass)
{
    // The names list holds the interface name first, then the class name.
    EXPECT_EQ(BPEQ::GetNames(), (QStringList{QStringLiteral("IBPEQ"), QStringLiteral("BPEQ")}));
    EXPECT_EQ(IBPEQ::GetNames(), QStringList{QStringLiteral("IBPEQ")});
    // The names reached through the base interface must match the static list, so a lookup by
    // either name finds this feature.
    EXPECT_EQ(static_cast<const IDeviceFeature&>(*feature).names(), BPEQ::GetNames());
    EXPECT_EQ(BPEQ::staticMetaObject.superClass(), &IBPEQ::staticMetaObject);
}

// Subscription happens without any call from the test, so each band is waited on in turn.
TEST_F(BPEQTest, EveryBandSubscribedAtTheLoudspeaker)
{
    for (const OcaONo object :
         {Fake::BassEqBand, Fake::DeskEqBand, Fake::PresenceEqBand, Fake::TrebleEqBand})
        EXPECT_TRUE(subscribed(object)) << object;
}

class BPEQBand : public BPEQTest, public testing::WithParamInterface<Band>
{};

TEST_P(BPEQBand, ReadGivesTwiceTheStep)
{
    const Band& band = GetParam();
    // A device byte of -1 is expected to read back as level -2.
    device.lumo().setValue(band.object, -1);
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<int> future = band.get(*feature);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), -2);

    // Call lines name the method with empty parentheses; the result line shows the enumeration
    // with value and step name.
    const std::string call = std::string(band.getMethod) + "()";
    EXPECT_THAT(
        log.messages(),
        ElementsAre(
            band.getCommand, callLine(id, call + " call"),
            callLine(id, call + " finished with result: " + band.enumeration + "(-1, Down1)"),
            std::string(band.getCommand) + ". Reply got from oca lib",
            "... going to return result"));
    // Command, reply and return lines log at Verb; the two OCA call lines log at Debug.
    EXPECT_THAT(
        log.severities(),
        ElementsAre(Logging::Verb, Logging::Debug, Logging::Debug, Logging::Verb, Logging::Verb));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_BaseEQ")));
}

TEST_P(BPEQBand, WriteSendsHalfTheLevelAndEmitsNothingOfItsOwn)
{
    const Band& band = GetParam();
    ASSERT_TRUE(subscribed(band.object));
    // Clears subscription traffic so only the write's own lines are checked.
    log.clear();
    QSignalSpy changed(feature.get(), band.changed);
    QSignalSpy setterDone(feature.get(), band.setterDone);
    // Counted before the write so the signal count can be compared with just the reports the write
    // caused.
    const int notificationsBefore = device.lumo().notificationsSent().size();
    const LoggedOcaCalls::CallId id = nextCallId();

    // Level -2 halves to byte -1.
    const QFuture<bool> future = band.set(*feature, -2);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());
    EXPECT_EQ(device.lumo().value(band.object), -1);

    const std::string call = std::string(band.setMethod) + "(" + band.enumeration + "(-1, Down1))";
    EXPECT_THAT(
        linesWithoutNotifications(),
        ElementsAre(Line{band.setCommand, Logging::Verb},
                    Line{callLine(id, call + " call"), Logging::Debug},
                    Line{callLine(id, call + " finished with result: success"), Logging::Debug},
                    Line{std::string(band.setCommand) + ". Reply got from oca lib", Logging::Verb},
                    Line{"... going to return result", Logging::Verb}));

    // A change reaches the signal only through the loudspeaker's report.
    FeatureTestDevice::settle();
    // Every changed emission must come from a loudspeaker notification, one per report, so a write
    // adds no emission of its own.
    EXPECT_EQ(changed.count(), device.lumo().notificationsSent().size() - notificationsBefore);
    // The setter-done signal is never emitted on a successful write.
    EXPECT_EQ(setterDone.count(), 0);
}

TEST_P(BPEQBand, NotificationLineWrittenBeforeTheSignal)
{
    const Band& band = GetParam();
    ASSERT_TRUE(subscribed(band.object));
    log.clear();
    std::vector<int> emitted;
    std::vector<std::string> linesAtEmission;
    // Copies the log at the moment of emission, proving the notification line was already written
    // when listeners ran.
    QObject::connect(feature.get(), band.changed, [&](int level) {
        emitted.push_back(level);
        linesAtEmission = log.messages();
    });
    const LoggedOcaCalls::CallId id = nextCallId();

    // Device byte -1 should be emitted as level -2.
    device.lumo().changeValue(band.object, -1);
    ASSERT_TRUE(waitFor([&] { return !emitted.empty(); }));

    EXPECT_THAT(emitted, ElementsAre(-2));
    EXPECT_THAT(linesAtEmission,
                ElementsAre(notificationLine(
                    id, std::string(band.signal) + "(" + band.enumeration + "(-1, Down1))")));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug));
    // The notification line is attributed to function BPEQ, not to a getter or setter.
    EXPECT_THAT(log.functions(), ElementsAre("BPEQ"));
}

INSTANTIATE_TEST_SUITE_P(Bands, BPEQBand, testing::Values(bass, desk, presence, treble),
                         [](const testing::TestParamInfo<Band>& info) {
                             // Test names end with the band, for example
                             // ReadGivesTwiceTheStep/bass.
                             return std::string(info.param.name);
                         });

struct LevelCase
{
    int level;
    // Byte value expected on the fake after the write.
    qint64 sent;
};

void PrintTo(const LevelCase& c, std::ostream* out)
{
    *out << c.level << " dB";
}

class BPEQLevelToByte : public BPEQTest, public testing::WithParamInterface<LevelCase>
{};

// Halved toward zero, the low byte taken; the feature does not judge the
// band's range, the loudspeaker (here one that takes any byte) does.
TEST_P(BPEQLevelToByte, HalvedTowardZero)
{
    const LevelCase& c = GetParam();
    // The widest signed-byte range, so no case is refused by the fake.
    device.lumo().setRange(Fake::BassEqBand, -128, 127);
    // Start at 99 so a sent 0 can be told apart from an untouched value.
    device.lumo().setValue(Fake::BassEqBand, 99);

    const QFuture<bool> future = feature->setBass(c.level);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(device.lumo().value(Fake::BassEqBand), c.sent);
}

// Halving truncates toward zero: 3 gives 1, -3 gives -1, ±1 give 0. Level 300 halves to 150, whose
// low byte read as signed is 150 - 256 = -106.
INSTANTIATE_TEST_SUITE_P(Levels, BPEQLevelToByte,
                         testing::Values(LevelCase{3, 1}, LevelCase{-3, -1}, LevelCase{1, 0},
                                         LevelCase{-1, 0}, LevelCase{-4, -2}, LevelCase{2, 1},
                                         LevelCase{300, -106}));

struct ByteCase
{
    qint64 byte;
    int level;
};

void PrintTo(const ByteCase& c, std::ostream* out)
{
    *out << "byte " << c.byte;
}

class BPEQByteToLevel : public BPEQTest, public testing::WithParamInterface<ByteCase>
{};

// The byte is sign-widened then doubled: byte -2 gives -4, byte 1 gives 2.
TEST_P(BPEQByteToLevel, SignWidenedAndDoubled)
{
    const ByteCase& c = GetParam();
    device.lumo().setValue(Fake::BassEqBand, c.byte);
    const QFuture<int> future = feature->getBass();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), c.level);
}

INSTANTIATE_TEST_SUITE_P(Bytes, BPEQByteToLevel,
                         testing::Values(ByteCase{-2, -4}, ByteCase{-1, -2}, ByteCase{0, 0},
                                         ByteCase{1, 2}));

TEST_F(BPEQTest, TrebleOfThreeHundredSendsMinus106OutOfRange)
{
    device.lumo().setRange(Fake::TrebleEqBand, -128, 127);
    const LoggedOcaCalls::CallId id = nextCallId();

    // 300 halves to 150 and wraps to byte -106, which the fake accepts within -128..127.
    const QFuture<bool> future = feature->setTreble(300);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(device.lumo().value(Fake::TrebleEqBand), -106);

    const std::vector<Line> lines = linesWithoutNotifications();
    ASSERT_GE(lines.size(), 2u);
    // The call line is second and logs at Warn, because -106 is printed as out-of-range for the
    // band.
    EXPECT_EQ(lines.at(1),
              (Line{callLine(id, "setTrebleEqBand(TrebleEqBand(-106, out-of-range)) call"),
                    Logging::Warn}));
}

TEST_F(BPEQTest, DeskUpOneIsOutOfRangeButSentAndAccepted)
{
    // A loudspeaker whose desk band takes +1.
    device.lumo().setRange(Fake::DeskEqBand, -2, 1);
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<bool> future = feature->setDesk(2);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());
    // Level 2 halves to byte 1, which this fake's range accepts.
    EXPECT_EQ(device.lumo().value(Fake::DeskEqBand), 1);

    // Both OCA lines log at Warn since 1 is out of range by the band's own scale, even though the
    // loudspeaker accepts it.
    const std::string call = "setDeskEqBand(DeskEqBand(1, out-of-range))";
    EXPECT_THAT(
        linesWithoutNotifications(),
        ElementsAre(Line{"Command: Set desk level", Logging::Verb},
                    Line{callLine(id, call + " call"), Logging::Warn},
                    Line{callLine(id, call + " finished with result: success"), Logging::Warn},
                    Line{"Command: Set desk level. Reply got from oca lib", Logging::Verb},
                    Line{"... going to return result", Logging::Verb}));
}

TEST_F(BPEQTest, DeskUpOneRefusedThreeTimesIsCanceled)
{
    // With the fake's default desk range the byte 1 is refused, so the value stays 0.
    const QFuture<bool> future = feature->setDesk(2);
    // A longer wait than usual, room for three refused attempts.
    ASSERT_TRUE(waitForFinished(future, 20000));
    EXPECT_TRUE(future.isCanceled());
    EXPECT_EQ(device.lumo().value(Fake::DeskEqBand), 0);

    const std::vector<Line> lines = linesWithoutNotifications();
    // Seven lines: the command, then a call line and an error line for each of three attempts,
    // errors at indexes 2, 4 and 6.
    ASSERT_EQ(lines.size(), 7u);
    for (std::size_t attempt : {2u, 4u, 6u})
        EXPECT_TRUE(contains(lines.at(attempt).first,
                             "finished with error: \"[setDeskEqBand, OcaParameterOutOfRange]\""))
            << lines.at(attempt).first;
}

TEST_F(BPEQTest, NotifiedBassThreeGivesSixWithAWarning)
{
    ASSERT_TRUE(subscribed(Fake::BassEqBand));
    log.clear();
    QSignalSpy changed(feature.get(), &IBPEQ::bassChanged);
    const LoggedOcaCalls::CallId id = nextCallId();

    // Byte 3 lies outside the bass band's default range but is still reported.
    device.lumo().changeValue(Fake::BassEqBand, 3);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 1; }));

    // Doubled to 6 even though out of range; the range only changes the log severity.
    EXPECT_EQ(changed.at(0).at(0).toInt(), 6);
    EXPECT_THAT(
        log.messages(),
        ElementsAre(notificationLine(id, "bassEqBandChanged(BassEqBand(3, out-of-range))")));
    // The out-of-range value raises the notification line from Debug to Warn.
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Warn));
}

TEST_F(BPEQTest, EveryNotificationGivesOneEmission)
{
    ASSERT_TRUE(subscribed(Fake::TrebleEqBand));
    QSignalSpy changed(feature.get(), &IBPEQ::trebleChanged);

    // The repeated value 1 checks that equal reports are not merged: each of the three
    // notifications emits once.
    for (const qint64 value : {1, 1, -1})
        device.lumo().changeValue(Fake::TrebleEqBand, value);
    ASSERT_TRUE(waitFor([&] { return changed.count() == 3; }));

    EXPECT_EQ(changed.at(1).at(0).toInt(), 2);
    EXPECT_EQ(changed.at(2).at(0).toInt(), -2);
}

} // namespace
