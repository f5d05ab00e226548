/*
 * Tests DeviceCommonSettingsSubcontroller against fake device-info and device-services features,
 * and once against a simulated loudspeaker. Each fixture builds a FakeFeatureSet whose pool feeds
 * the subcontroller. reply<T>(method) scripts how each fake call answers: at once, later through
 * finish, canceled, or never. QSignalSpy objects and the captured log record what the
 * subcontroller emitted and logged. The tests cover fetching name, serial number and model in
 * initialaizeProperty, renaming with a read-back after a failure, values pushed by the device, the
 * identify state and its fallback timer, reset and reboot futures, and setting serial and model on
 * emulated devices only.
 */
#include "loudspeakertest.h"

#include <L04-subcontroller-base/devicecommonsettingssubcontroller.h>

#include <tessel_test/eventloop.h>

#include <QDate>
#include <QElapsedTimer>

using namespace subcontroller_test;
using fake_features::FakeDeviceInfo;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Logger module that linesOf() filters on; each expected line starts with a one-letter level such
// as D, I, W, E or C, then the message.
constexpr const char* SettingsModule = "DeviceCommonSettingsSubcontroller";

class CommonSettingsTest : public testing::Test
{
protected:
    // Runs after the member initialisers, so the subcontroller already exists. Clearing here drops
    // lines logged by earlier tests and by construction.
    void SetUp() override
    {
        capturedLog().clear();
        // Fetch timings come from shortTimings(); SilentSerialNumber replaces only their watchdog.
        subcontroller->setFetchTimings(shortTimings());
        subcontroller->setIdentifyTimeout(identifyTimeout);
    }
    // settle() lets pending continuations run before the subcontroller and the fake device are
    // destroyed.
    void TearDown() override { settle(); }

    // Default identify fallback for the fixture; the Identify cases replace it with an hour, so
    // only their Timeout step ends identification.
    static constexpr std::chrono::milliseconds identifyTimeout{60};

    // Members are initialised in declaration order, so device.pool exists when the subcontroller
    // below is built from it.
    FakeFeatureSet device{FakeFeatureSet::DeviceInfo | FakeFeatureSet::DeviceServices};
    std::unique_ptr<DeviceCommonSettingsSubcontroller> subcontroller =
        std::make_unique<DeviceCommonSettingsSubcontroller>(QJsonValue(), device.pool);
};

// The serial reply is held back with answerLater, so initialization cannot complete until finish()
// is called. The expected log shows the serial fetch starting before the model fetch and ending
// after it, so fetches overlap rather than run one after another.
TEST_F(CommonSettingsTest, FetchesNameSerialAndModel)
{
    auto& info = *device.deviceInfo;
    info.reply<QString>("getDeviceName").answerNow(QStringLiteral("Kitchen"));
    info.reply<QString>("getSerialNumber").answerLater();
    info.reply<QString>("getModelName").answerNow(QStringLiteral("Lumo 5"));
    QSignalSpy initialized(subcontroller.get(), &SubcontrollerBase::initializedChanged);
    QSignalSpy name(subcontroller.get(), &DeviceCommonSettingsSubcontroller::deviceNameChanged);

    // With the serial number still pending, initializedChanged must not have fired yet.
    subcontroller->initialaizeProperty(true);
    EXPECT_EQ(initialized.count(), 0);
    info.reply<QString>("getSerialNumber").finish(QStringLiteral("LM5-000123"));
    ASSERT_TRUE(waitFor([&]() { return initialized.count() == 1; }));
    EXPECT_EQ(subcontroller->deviceName(), QVariant(QStringLiteral("Kitchen")));
    EXPECT_EQ(subcontroller->serialNumber(), QVariant(QStringLiteral("LM5-000123")));
    EXPECT_EQ(subcontroller->modelName(), QVariant(QStringLiteral("Lumo 5")));
    // Only the name moves away from its initial value here, so exactly one deviceNameChanged is
    // emitted.
    EXPECT_EQ(name.count(), 1);
    EXPECT_THAT(linesOf(SettingsModule),
                ElementsAre("D Fetching device name...", "D Device name fetched",
                            "D Fetching serial number...", "D Device model name value...",
                            "D Device model name fetched", "D Serial number fetched"));
}

// With no scripted replies, the fakes answer at once with their defaults. Initialization completes
// synchronously, and because the fetched name matches the one already held, deviceNameChanged
// stays silent.
TEST_F(CommonSettingsTest, EmptyNameFetchedCountsWithoutSignal)
{
    QSignalSpy name(subcontroller.get(), &DeviceCommonSettingsSubcontroller::deviceNameChanged);
    QSignalSpy initialized(subcontroller.get(), &SubcontrollerBase::initializedChanged);
    subcontroller->initialaizeProperty(true);
    EXPECT_EQ(initialized.count(), 1);
    EXPECT_EQ(name.count(), 0);
}

// The serial number request is never answered. With a 30 ms watchdog the fetch is retried up to
// four calls in total. The subcontroller then logs the failure as its last line, raises
// readingErrorChanged and stays uninitialized.
TEST_F(CommonSettingsTest, SilentSerialNumber)
{
    SubcontrollerBase::FetchTimings timings = shortTimings();
    timings.watchdog = 30ms;
    subcontroller->setFetchTimings(timings);
    device.deviceInfo->reply<QString>("getSerialNumber").answerNever();
    QSignalSpy readingError(subcontroller.get(), &SubcontrollerBase::readingErrorChanged);
    subcontroller->initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&]() { return readingError.count() == 1; }));
    EXPECT_EQ(device.log->count("getSerialNumber"), 4);
    EXPECT_EQ(linesOf(SettingsModule).back(), "E Serial number fetch failed!");
    EXPECT_FALSE(subcontroller->initialized());
}

// Without the device-info feature, only the locally set address and canonical name have values.
// Fetched values stay invalid QVariants and initialization completes at once. Name and identify
// writes are dropped with no signal, no call and no log line.
TEST(CommonSettingsWithoutDeviceInfo, OnlyAddressAndCanonicalName)
{
    FakeFeatureSet device(FakeFeatureSet::DeviceServices);
    DeviceCommonSettingsSubcontroller subcontroller(QJsonValue(), device.pool);
    subcontroller.setIp(QStringLiteral("127.0.0.1"));
    subcontroller.setCanonicalName(QStringLiteral("Lumo-5._oca._udp.local."));
    QSignalSpy initialized(&subcontroller, &SubcontrollerBase::initializedChanged);
    QSignalSpy name(&subcontroller, &DeviceCommonSettingsSubcontroller::deviceNameChanged);
    QSignalSpy identify(&subcontroller,
                        &DeviceCommonSettingsSubcontroller::triggerIdentifyStateChanged);
    // Cleared after construction and the setters, so the final IsEmpty check covers only
    // initialization and the two writes.
    capturedLog().clear();

    for (const QVariant& value : {subcontroller.deviceName(), subcontroller.serialNumber(),
                                  subcontroller.modelName(), subcontroller.triggerIdentifyState()})
        EXPECT_FALSE(value.isValid());
    EXPECT_EQ(subcontroller.ip(), QVariant(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(subcontroller.canonicalName(), QVariant(QStringLiteral("Lumo-5._oca._udp.local.")));
    subcontroller.initialaizeProperty(true);
    EXPECT_EQ(initialized.count(), 1);
    subcontroller.setDeviceName(QStringLiteral("Kitchen"));
    subcontroller.setTriggerIdentifyState(true);
    EXPECT_EQ(name.count() + identify.count(), 0);
    EXPECT_TRUE(device.log->calls().isEmpty());
    EXPECT_THAT(capturedLog().messages(), IsEmpty());
}

// Address and canonical-name setters signal only on a real change: two identical writes give one
// signal each.
TEST_F(CommonSettingsTest, AddressAndCanonicalNameSignalledOnChange)
{
    QSignalSpy ip(subcontroller.get(), &DeviceCommonSettingsSubcontroller::ipChanged);
    QSignalSpy canonical(subcontroller.get(),
                         &DeviceCommonSettingsSubcontroller::canonicalNameChanged);
    subcontroller->setIp(QStringLiteral("10.0.0.2"));
    subcontroller->setIp(QStringLiteral("10.0.0.2"));
    subcontroller->setCanonicalName(QStringLiteral("a"));
    subcontroller->setCanonicalName(QStringLiteral("a"));
    EXPECT_EQ(ip.count(), 1);
    EXPECT_EQ(canonical.count(), 1);
}

// Three renames in a row. The first is a new name, confirmed by the fake's default reply and
// signalled. The second repeats the name: it is sent but not signalled. The third is a canceled
// write, after which the name is read back from the device.
TEST_F(CommonSettingsTest, Renaming)
{
    QSignalSpy name(subcontroller.get(), &DeviceCommonSettingsSubcontroller::deviceNameChanged);
    // The name is stored exactly as given, surrounding spaces included.
    subcontroller->setDeviceName(QStringLiteral(" Küche "));
    EXPECT_EQ(subcontroller->deviceName(), QVariant(QStringLiteral(" Küche ")));
    EXPECT_EQ(name.count(), 1);
    // The same name again is sent and confirmed silently.
    subcontroller->setSendingError(0);
    subcontroller->setDeviceName(QStringLiteral(" Küche "));
    EXPECT_EQ(name.count(), 1);
    EXPECT_TRUE(subcontroller->sendingErrorIds().isEmpty());

    // Unanswered: the name is read back.
    device.deviceInfo->reply<bool>("setDeviceName").answerCanceled();
    device.deviceInfo->reply<QString>("getDeviceName").answerNow(QStringLiteral(" Küche "));
    // The canceled write logs an error, records id 0 and fetches the name. deviceName() keeps "
    // Küche " rather than "Office", yet one more deviceNameChanged is counted.
    subcontroller->setDeviceName(QStringLiteral("Office"));
    EXPECT_EQ(name.count(), 2);
    EXPECT_EQ(subcontroller->deviceName(), QVariant(QStringLiteral(" Küche ")));
    EXPECT_EQ(subcontroller->sendingErrorIds(), QVector<int>{0});
    EXPECT_EQ(calls(device),
              (QStringList{R"(setDeviceName(" Küche "))", R"(setDeviceName(" Küche "))",
                           R"(setDeviceName("Office"))", "getDeviceName()"}));
    EXPECT_THAT(linesOf(SettingsModule), ElementsAre("E Failed to change device name"));
}

// Notifications from the device-info feature update the values directly. A repeated identical
// serial number gives no second signal.
TEST_F(CommonSettingsTest, NotifiedValues)
{
    QSignalSpy serial(subcontroller.get(), &DeviceCommonSettingsSubcontroller::serialNumberChanged);
    Q_EMIT device.deviceInfo->serialNumberChanged(QStringLiteral("X1"));
    Q_EMIT device.deviceInfo->serialNumberChanged(QStringLiteral("X1"));
    Q_EMIT device.deviceInfo->deviceNameChanged(QStringLiteral("Desk"));
    Q_EMIT device.deviceInfo->modelNameChanged(QStringLiteral("Lumo 3"));
    EXPECT_EQ(serial.count(), 1);
    EXPECT_EQ(subcontroller->deviceName(), QVariant(QStringLiteral("Desk")));
    EXPECT_EQ(subcontroller->modelName(), QVariant(QStringLiteral("Lumo 3")));
}

// Identification: each step is a write (true/false), a confirmed or refused
// command, a loudspeaker report, or the timeout.
enum class Step { WriteTrue, WriteFalse, Confirm, Refuse, ReportOn, ReportOff, Timeout };

// One identify scenario: the steps to replay, then the expected final triggerIdentifyState, the
// number of triggerIdentifyStateChanged signals, and the number of triggerIdentify commands sent
// to the fake.
struct IdentifyCase
{
    const char* name;
    std::vector<Step> steps;
    bool state;
    int changeSignals;
    int commands;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const IdentifyCase& c, std::ostream* out)
{
    *out << c.name;
}

class Identify : public CommonSettingsTest, public testing::WithParamInterface<IdentifyCase>
{};

// Replays a case's steps against a triggerIdentify reply held with answerLater. Each Confirm or
// Refuse step answers one outstanding command; report steps emit the device's
// reverseIdentifyChanged directly.
TEST_P(Identify, StateFollows)
{
    const IdentifyCase& c = GetParam();
    auto& trigger = device.deviceInfo->reply<bool>("triggerIdentify");
    trigger.answerLater();
    QSignalSpy identify(subcontroller.get(),
                        &DeviceCommonSettingsSubcontroller::triggerIdentifyStateChanged);
    // A long timeout, so that only the Timeout step ends identification.
    subcontroller->setIdentifyTimeout(std::chrono::hours(1));
    for (const Step step : c.steps) {
        switch (step) {
        case Step::WriteTrue:
            subcontroller->setTriggerIdentifyState(true);
            break;
        case Step::WriteFalse:
            subcontroller->setTriggerIdentifyState(false);
            break;
        case Step::Confirm:
            // The case stops if finish reports failure. settle() then runs the continuations that
            // act on the answer.
            ASSERT_TRUE(trigger.finish(true));
            settle();
            break;
        case Step::Refuse:
            ASSERT_TRUE(trigger.finish(false));
            settle();
            break;
        case Step::ReportOn:
            Q_EMIT device.deviceInfo->reverseIdentifyChanged(true);
            break;
        case Step::ReportOff:
            Q_EMIT device.deviceInfo->reverseIdentifyChanged(false);
            break;
        case Step::Timeout:
            // The timer may only start once the confirmation has travelled
            // through its continuations: keep the short timeout until then.
            subcontroller->setIdentifyTimeout(1ms);
            // Waits up to 2000 ms for the state to drop. The result is not asserted here; the
            // final check against c.state decides.
            tessel_test::waitFor([&] { return !subcontroller->triggerIdentifyState().toBool(); },
                                 2000);
            // Back to an hour, so later steps cannot be cut short by the timer.
            subcontroller->setIdentifyTimeout(std::chrono::hours(1));
            break;
        }
    }
    EXPECT_EQ(subcontroller->triggerIdentifyState(), QVariant(c.state));
    EXPECT_EQ(identify.count(), c.changeSignals);
    EXPECT_EQ(device.log->count("triggerIdentify"), c.commands);
}

using S = Step;
// Example, WriteFalseWhileOnSendsAgain: the first write and Confirm turn identify on, giving one
// signal and one command. Writing false while on sends a second triggerIdentify, and its
// confirmation leaves the state true, so the totals are true, 1 and 2. In ReportWithoutCommand,
// the device's report alone turns the state on, and the later write of true sends nothing.
INSTANTIATE_TEST_SUITE_P(
    States, Identify,
    testing::Values(
        IdentifyCase{"Confirmed", {S::WriteTrue, S::Confirm}, true, 1, 1},
        IdentifyCase{"Refused", {S::WriteTrue, S::Refuse}, false, 0, 1},
        IdentifyCase{"TwoWritesBeforeTheAnswer",
                     {S::WriteTrue, S::WriteTrue, S::Confirm, S::Confirm},
                     true,
                     1,
                     2},
        IdentifyCase{"WriteFalseWhileOnSendsAgain",
                     {S::WriteTrue, S::Confirm, S::WriteFalse, S::Confirm},
                     true,
                     1,
                     2},
        IdentifyCase{
            "WriteTrueWhileOnSendsNothing", {S::WriteTrue, S::Confirm, S::WriteTrue}, true, 1, 1},
        IdentifyCase{"ReportWithoutCommand", {S::ReportOn, S::WriteTrue}, true, 1, 0},
        IdentifyCase{"ReportOffWhileTheTimerRuns",
                     {S::WriteTrue, S::Confirm, S::ReportOff, S::Timeout},
                     false,
                     2,
                     1},
        IdentifyCase{"TimeoutEndsIt", {S::WriteTrue, S::Confirm, S::Timeout}, false, 2, 1}),
    [](const testing::TestParamInfo<IdentifyCase>& info) { return info.param.name; });

// Two writes are made before any answer, and they are confirmed about 300 ms apart with a 1000 ms
// timeout. The state must drop no earlier than about 900 ms after the second confirmation. The two
// signals counted are on and then off.
TEST_F(CommonSettingsTest, EverySuccessRestartsTheTimer)
{
    auto& trigger = device.deviceInfo->reply<bool>("triggerIdentify");
    trigger.answerLater();
    subcontroller->setIdentifyTimeout(1000ms);
    QSignalSpy identify(subcontroller.get(),
                        &DeviceCommonSettingsSubcontroller::triggerIdentifyStateChanged);
    subcontroller->setTriggerIdentifyState(true);
    subcontroller->setTriggerIdentifyState(true);
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    trigger.finish(true);
    settle();
    ASSERT_TRUE(waitFor([&]() { return sinceFirst.elapsed() >= 300; }));
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    trigger.finish(true);
    ASSERT_TRUE(waitFor([&]() { return identify.count() == 2; }));
    // The fallback counts from the second success, not from the first
    // (allowing for the coarse timer's early wake-up).
    EXPECT_GE(sinceSecond.elapsed(), 900);
    EXPECT_EQ(subcontroller->triggerIdentifyState(), QVariant(false));
}

// A canceled triggerIdentify is logged after the "Call identify" line and records sending-error id
// 1.
TEST_F(CommonSettingsTest, RefusedIdentifyLogged)
{
    device.deviceInfo->reply<bool>("triggerIdentify").answerCanceled();
    subcontroller->setTriggerIdentifyState(true);
    EXPECT_EQ(subcontroller->sendingErrorIds(), QVector<int>{1});
    EXPECT_THAT(linesOf(SettingsModule),
                ElementsAre("I Call identify", "E Failed to triggered identify"));
}

// A write that cannot convert to bool is logged as "Call identify" followed by a level-C check
// line. No command is sent, and the true state reported by the device is kept. The last log record
// is flushed but not marked to abort.
TEST_F(CommonSettingsTest, IdentifyWriteThatIsNoBoolIgnored)
{
    Q_EMIT device.deviceInfo->reverseIdentifyChanged(true);
    subcontroller->setTriggerIdentifyState(QVariant(QDate(2026, 1, 1)));
    EXPECT_EQ(device.log->count("triggerIdentify"), 0);
    EXPECT_EQ(subcontroller->triggerIdentifyState(), QVariant(true));
    EXPECT_THAT(linesOf(SettingsModule),
                ElementsAre("I Call identify",
                            "C Assertion failed: newTriggerIdentifyState.canConvert<bool>()"));
    const auto flags = capturedLog().sink().flags();
    EXPECT_TRUE(flags.back() & Logging::Record::Flush);
    EXPECT_FALSE(flags.back() & Logging::Record::Abort);
}

// The default reply confirms the first reset, which emits factoryResetWasSuccessful. A canceled
// reset returns a canceled future, emits nothing, logs an error and records no sending-error id.
// Each attempt first logs an empty debug line.
TEST_F(CommonSettingsTest, FactoryReset)
{
    QSignalSpy reset(subcontroller.get(),
                     &DeviceCommonSettingsSubcontroller::factoryResetWasSuccessful);
    EXPECT_TRUE(subcontroller->factoryReset().result());
    EXPECT_EQ(reset.count(), 1);
    device.deviceServices->reply<bool>("reset").answerCanceled();
    EXPECT_TRUE(subcontroller->factoryReset().isCanceled());
    EXPECT_EQ(reset.count(), 1);
    EXPECT_THAT(linesOf(SettingsModule),
                ElementsAre("D ", "D ", "E Reset to default was not successful"));
    EXPECT_TRUE(subcontroller->sendingErrorIds().isEmpty());
}

// deviceReboot's future follows the feature's reboot reply. It finishes with the value given to
// finish, after a single reboot() call and with nothing logged.
TEST_F(CommonSettingsTest, RebootPassesTheFeaturesFuture)
{
    device.deviceServices->reply<bool>("reboot").answerLater();
    const QFuture<bool> reboot = subcontroller->deviceReboot();
    device.deviceServices->reply<bool>("reboot").finish(true);
    ASSERT_TRUE(waitForFinished(reboot));
    EXPECT_TRUE(reboot.result());
    EXPECT_EQ(calls(device), QStringList{"reboot()"});
    EXPECT_THAT(linesOf(SettingsModule), IsEmpty());
}

// Without the device-services feature, both futures are already canceled and no call reaches the
// fake.
TEST(CommonSettingsWithoutDeviceServices, ResetAndRebootCanceledAtOnce)
{
    FakeFeatureSet device(FakeFeatureSet::DeviceInfo);
    DeviceCommonSettingsSubcontroller subcontroller(QJsonValue(), device.pool);
    EXPECT_TRUE(subcontroller.factoryReset().isCanceled());
    EXPECT_TRUE(subcontroller.deviceReboot().isCanceled());
    EXPECT_TRUE(device.log->calls().isEmpty());
}

// Here the info feature is not the emulated kind, so the serial and model setters only log
// warnings. The serial number stays unchanged and no signal is emitted.
TEST_F(CommonSettingsTest, SerialAndModelSetOnlyOnEmulatedLoudspeakers)
{
    QSignalSpy serial(subcontroller.get(), &DeviceCommonSettingsSubcontroller::serialNumberChanged);
    subcontroller->setSerialNumber(QStringLiteral("X"));
    subcontroller->setModelName(QStringLiteral("Y"));
    EXPECT_EQ(subcontroller->serialNumber(), QVariant(QString()));
    EXPECT_EQ(serial.count(), 0);
    EXPECT_THAT(linesOf(SettingsModule),
                ElementsAre("W You can set serial number only for emulated devices",
                            "W You can set model name only for emulated devices"));
}

// A FakeDeviceInfo registered as "EmDeviceInfo" counts as emulated, so both setters apply.
// setModelName signals on every call, even for a repeated value: two identical writes give two
// signals.
TEST(CommonSettingsOfAnEmulatedLoudspeaker, SetsSerialAndModelAlways)
{
    FakeFeatureSet device(FakeFeatureSet::DeviceServices);
    device.add(std::make_shared<FakeDeviceInfo>(device.log, QStringLiteral("EmDeviceInfo")));
    DeviceCommonSettingsSubcontroller subcontroller(QJsonValue(), device.pool);
    QSignalSpy model(&subcontroller, &DeviceCommonSettingsSubcontroller::modelNameChanged);
    subcontroller.setModelName(QStringLiteral("Lumo 5"));
    subcontroller.setModelName(QStringLiteral("Lumo 5"));
    subcontroller.setSerialNumber(QStringLiteral("E-1"));
    EXPECT_EQ(model.count(), 2);
    EXPECT_EQ(subcontroller.modelName(), QVariant(QStringLiteral("Lumo 5")));
    EXPECT_EQ(subcontroller.serialNumber(), QVariant(QStringLiteral("E-1")));
}

// Nothing is contributed to snapshots. pack gives null, unpack yields an empty list, and
// applyLastSettings sends no call.
TEST_F(CommonSettingsTest, NoSnapshotPart)
{
    EXPECT_TRUE(subcontroller->pack().isNull());
    EXPECT_TRUE(subcontroller->unpack(QJsonValue(1)).result().isEmpty());
    subcontroller->applyLastSettings(QJsonValue(1));
    EXPECT_TRUE(calls(device).isEmpty());
}

} // namespace

namespace {

using CommonSettingsOnTheLoudspeaker = subcontroller_test::OnTheLoudspeaker;

// Against the simulated loudspeaker, fetched values come from its objects. A rename is written to
// the friendly-name object and shows only after confirmation, hence waitFor rather than an
// immediate check.
TEST_F(CommonSettingsOnTheLoudspeaker, NameSerialAndModelFetched)
{
    device.lumo().setText(FakeLumoObjects::FriendlyName, QStringLiteral("Küche"));
    DeviceCommonSettingsSubcontroller subcontroller(QJsonValue(), pool);
    QSignalSpy initialized(&subcontroller, &SubcontrollerBase::initializedChanged);
    subcontroller.initialaizeProperty(true);
    ASSERT_TRUE(waitFor([&]() { return initialized.count() == 1; }));
    EXPECT_EQ(subcontroller.deviceName(), QVariant(QStringLiteral("Küche")));
    EXPECT_EQ(subcontroller.serialNumber(), QVariant(QStringLiteral("LM5-000123")));
    EXPECT_EQ(subcontroller.modelName(), QVariant(QStringLiteral("Lumo 5")));
    EXPECT_TRUE(subcontroller.isReady());

    // A rename reaches the loudspeaker and shows once confirmed.
    subcontroller.setDeviceName(QStringLiteral("Office"));
    ASSERT_TRUE(waitFor(
        [&]() { return subcontroller.deviceName() == QVariant(QStringLiteral("Office")); }));
    EXPECT_EQ(device.lumo().text(FakeLumoObjects::FriendlyName), QStringLiteral("Office"));
}

} // namespace
