/*
 * Checks the input gain feature against the feature test device: its names and base class, its
 * subscription to the gain object, and the lines, severities, functions and module that a read, a
 * write and a notification log. Gain travels as one signed byte in half-decibel steps. The byte is
 * twice the decibels, rounded and held between -120 and 24, and a read halves it back.
 * Parameterized cases trace both directions, and the last case checks that a quick second write
 * ends the first.
 */
#include "settingfeaturetest.h"

#include <L03-features/DeviceFeatures/inputgain.h>

#include <cmath>
#include <limits>

using namespace feature_test;
using DeviceFeatures::IInputGain;
using DeviceFeatures::InputGain;
using testing::ElementsAre;

namespace {

// Method ids as {defLevel, methodIndex}, which commandsFor matches against each command the gain
// object received.
constexpr OcaMethodID getGainMethod{5, 1};
constexpr OcaMethodID setGainMethod{5, 2};

class InputGainTest : public SettingFeatureTest<InputGain>
{
protected:
    // Shorthand for the lambdas of the superseding case.
    QFuture<bool> setGain(double gain) { return feature->setGain(gain); }
};

TEST_F(InputGainTest, NamesAndClass)
{
    EXPECT_EQ(InputGain::GetNames(),
              (QStringList{QStringLiteral("IInputGain"), QStringLiteral("InputGain")}));
    // names() reached through the base interface must give the same list as the static GetNames(),
    // and the meta-object must name IInputGain as the direct base.
    EXPECT_EQ(static_cast<const IDeviceFeature&>(*feature).names(), InputGain::GetNames());
    EXPECT_EQ(InputGain::staticMetaObject.superClass(), &IInputGain::staticMetaObject);
}

TEST_F(InputGainTest, GainObjectSubscribed)
{
    EXPECT_TRUE(subscribed(Fake::InputGain));
}

TEST_F(InputGainTest, ReadLinesWithSeveritiesAndFunctions)
{
    // The byte -7 on the device reads as -3.5 dB, because the feature halves the stored
    // half-decibel count.
    device.lumo().setValue(Fake::InputGain, -7);
    const LoggedOcaCalls::CallId id = nextCallId();

    const QFuture<double> future = feature->getGain();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), -3.5);

    // A read sends the get method with no parameters.
    const QList<Ocp1::Command> commands = commandsFor(Fake::InputGain, getGainMethod);
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).parameters.count, 0);
    // The call lines carry the id taken just before the read, because nextCallId gives the id the
    // next logged call will take. The first line comes from getGain itself and the rest from its
    // continuations.
    EXPECT_THAT(
        log.messages(),
        ElementsAre("Command: Get input level", callLine(id, "getInputGain() call"),
                    callLine(id, "getInputGain() finished with result: InputGain(-3.500000)"),
                    "Command: Get input level. Reply got from oca lib",
                    "... going to return result"));
    EXPECT_THAT(
        log.severities(),
        ElementsAre(Logging::Verb, Logging::Debug, Logging::Debug, Logging::Verb, Logging::Verb));
    EXPECT_THAT(log.functions(),
                ElementsAre("getGain", "operator()", "operator()", "operator()", "operator()"));
    EXPECT_THAT(log.modules(), testing::Each(std::string("DF_LevelControl")));
}

TEST_F(InputGainTest, WriteLinesAndWire)
{
    QSignalSpy changed(feature.get(), &IInputGain::gainChanged);
    QSignalSpy setterDone(feature.get(), &IInputGain::gainSetterDone);
    // Accepted without the loudspeaker's notification of the new value.
    device.fake().setMethodReply(Fake::InputGain, setGainMethod, {});
    const LoggedOcaCalls::CallId id = nextCallId();

    // 3.3 dB doubles to 6.6 and rounds to the byte 7, and the call line logs it back as 3.5 dB.
    const QFuture<bool> future = feature->setGain(3.3);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> commands = commandsFor(Fake::InputGain, setGainMethod);
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).targetONo, 0x01010002u);
    EXPECT_EQ(commands.at(0).parameters.count, 1);
    EXPECT_EQ(commands.at(0).parameters.data, int8Bytes(7));

    EXPECT_THAT(
        log.messages(),
        ElementsAre(
            "Command: Set input level", callLine(id, "setInputGain(InputGain(3.500000)) call"),
            callLine(id, "setInputGain(InputGain(3.500000)) finished with result: success"),
            "Command: Set input level. Reply got from oca lib", "... going to return result"));
    EXPECT_THAT(
        log.severities(),
        ElementsAre(Logging::Verb, Logging::Debug, Logging::Debug, Logging::Verb, Logging::Verb));
    EXPECT_THAT(log.functions(),
                ElementsAre("setGain", "operator()", "operator()", "operator()", "operator()"));

    // settle lets any queued signal arrive, and a write that succeeds emits neither gainChanged
    // nor gainSetterDone.
    FeatureTestDevice::settle();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(setterDone.count(), 0);
}

TEST_F(InputGainTest, NotificationLinesAndSignal)
{
    waitForSubscription(Fake::InputGain);
    QSignalSpy setterDone(feature.get(), &IInputGain::gainSetterDone);
    std::vector<double> emitted;
    std::vector<std::string> linesAtEmission;
    QObject::connect(feature.get(), &IInputGain::gainChanged, [&](double gain) {
        emitted.push_back(gain);
        // Copying the log inside the slot shows that both notification lines are written before
        // gainChanged fires.
        linesAtEmission = log.messages();
    });
    const LoggedOcaCalls::CallId id = nextCallId();

    // A notification of the byte 24 is relayed as 12.0 dB.
    device.lumo().changeValue(Fake::InputGain, 24);
    ASSERT_TRUE(waitFor([&] { return !emitted.empty(); }));

    EXPECT_THAT(emitted, ElementsAre(12.0));
    EXPECT_THAT(linesAtEmission,
                ElementsAre(notificationLine(id, "inputGainChanged(InputGain(12.000000))"),
                            "Notification: input gain changed"));
    EXPECT_THAT(log.severities(), ElementsAre(Logging::Debug, Logging::Verb));
    EXPECT_THAT(log.functions(), ElementsAre("InputGain", "operator()"));
    EXPECT_EQ(setterDone.count(), 0);
}

// decibels is what the case writes, and sent is the signed byte expected on the wire and left on
// the device afterwards.
struct GainCase
{
    double decibels;
    qint8 sent;
};

// Gives readable parameter names in gtest's output.
void PrintTo(const GainCase& c, std::ostream* out)
{
    *out << c.decibels << " dB";
}

class InputGainWrite : public InputGainTest, public testing::WithParamInterface<GainCase>
{};

TEST_P(InputGainWrite, RoundedToHalfDecibelsWithinRange)
{
    const GainCase& c = GetParam();
    const QFuture<bool> future = feature->setGain(c.decibels);
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_TRUE(future.result());

    const QList<Ocp1::Command> commands = commandsFor(Fake::InputGain, setGainMethod);
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.at(0).parameters.data, int8Bytes(c.sent));
    EXPECT_EQ(device.lumo().value(Fake::InputGain), c.sent);
}

constexpr double doubleInfinity = std::numeric_limits<double>::infinity();

// Worked roundings: 3.25 doubles to 6.5 and becomes 7, and -3.25 becomes -7, so halves go away
// from zero. -59.74 doubles to -119.48 and gives -119, while -59.8 gives -119.6 and then -120.
// 12.4 gives 24.8, past the top, and is held at 24. NaN sends 0, and the infinities and ±1e300
// land on the two ends.
INSTANTIATE_TEST_SUITE_P(
    Decibels, InputGainWrite,
    testing::Values(GainCase{13.0, 24}, GainCase{-75.0, -120}, GainCase{3.3, 7}, GainCase{3.25, 7},
                    GainCase{-3.25, -7}, GainCase{0.25, 1}, GainCase{-59.8, -120},
                    GainCase{-59.74, -119}, GainCase{12.4, 24}, GainCase{100.0, 24},
                    GainCase{std::numeric_limits<double>::quiet_NaN(), 0},
                    GainCase{doubleInfinity, 24}, GainCase{-doubleInfinity, -120},
                    GainCase{1e300, 24}, GainCase{-1e300, -120}));

class InputGainRead : public InputGainTest,
                      public testing::WithParamInterface<std::pair<qint8, double>>
{};

TEST_P(InputGainRead, HalfDecibelsGiveDecibels)
{
    device.lumo().setValue(Fake::InputGain, GetParam().first);
    const QFuture<double> future = feature->getGain();
    ASSERT_TRUE(waitForFinished(future));
    ASSERT_FALSE(future.isCanceled());
    EXPECT_EQ(future.result(), GetParam().second);
}

// Each pair is the byte on the device and the decibels a read must give, which is exactly half of
// the byte.
INSTANTIATE_TEST_SUITE_P(Bytes, InputGainRead,
                         testing::Values(std::make_pair(qint8(-7), -3.5),
                                         std::make_pair(qint8(24), 12.0),
                                         std::make_pair(qint8(1), 0.5),
                                         std::make_pair(qint8(-120), -60.0)));

TEST_F(InputGainTest, SecondQuickWriteSupersedesTheFirst)
{
    waitForSubscription(Fake::InputGain);
    QSignalSpy setterDone(feature.get(), &IInputGain::gainSetterDone);
    // -10 dB is sent first and 6 dB second, and the second one's byte 12 must be the last on the
    // wire. The superseded first write must still emit no gainSetterDone.
    expectSecondWriteSupersedesFirst(
        Fake::InputGain, setGainMethod, [&] { return setGain(-10.0); },
        [&] { return setGain(6.0); }, int8Bytes(12), "setInputGain");
    EXPECT_EQ(setterDone.count(), 0);
}

} // namespace
