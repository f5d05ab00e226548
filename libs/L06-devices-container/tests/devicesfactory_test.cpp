/*
 * Tests DevicesFactory, which turns a device id into a QFuture holding a DeviceControllerPtr.
 * Emulated ids are resolved from the catalogue alone and finish at once. Discovered ids go through
 * a fake loudspeaker: the factory reads the model description and serial number, picks the
 * catalogue entry, reads the firmware state, then creates one feature per listed name. Tests judge
 * the future with describe(), the names recorded in FeatureKinds, the factory's log lines and the
 * commands the fake received. That includes retries spaced by the retry delay and cancellation
 * from the factory or the future. Each fixture owns a factory and a catalogue, reachable through
 * their instance() functions while alive.
 */
#include "devicestest.h"

#include <L05-device-controller/statehandler.h>

#include <L04-subcontroller-base/fwdeviceupdater.h>

#include <oca-dfu/dfufile.h>

#include <QFile>
#include <QSignalSpy>

#include <functional>
#include <set>

namespace {

using namespace devices_test;
using testing::ElementsAre;
using testing::ElementsAreArray;

// Reduces a future to one word for readable assertions. isFinished is checked first because
// result() would block on a running future. A canceled future, or a finished one with no result,
// counts as "canceled".
std::string describe(const QFuture<DeviceControllerPtr>& future)
{
    if (!future.isFinished())
        return "running";
    if (future.isCanceled() || future.resultCount() == 0)
        return "canceled";
    return future.result() ? "controller" : "null controller";
}

// Collects feature names from lines starting with the head. The rfind at position 0 is a
// starts-with test, and the substring drops the head and the last four characters after the name.
QStringList constructedFeatures(const std::vector<std::string>& lines)
{
    QStringList names;
    const std::string head = "Constructing & adding feature \"";
    for (const std::string& line : lines) {
        if (line.rfind(head, 0) == 0)
            names.append(
                QString::fromStdString(line.substr(head.size(), line.size() - head.size() - 4)));
    }
    return names;
}

class FactoryTest : public CollectionTest
{
protected:
    void SetUp() override
    {
        CollectionTest::SetUp();
        // Keeps retry tests to tens of milliseconds; the default is 1000 ms.
        factory.setRetryDelay(20ms);
        log.clear();
    }

    FeatureKinds kinds;
    DevicesFactory factory;
    DeviceInfoCollection catalogue;
};

// ---------------------------------------------------------------------------
// Emulated loudspeakers.

TEST_F(FactoryTest, EmulatedKnownModelIsBuiltAtOnce)
{
    const LowEmulatedDeviceId id = emulatedId("EmulatedLumo-Heron-7", "Heron", "e7");
    const QFuture<DeviceControllerPtr> future = factory.constructEmulatedDevice(id);

    ASSERT_EQ(describe(future), "controller");
    const DeviceControllerPtr controller = future.result();
    // Features are created in the catalogue's order, and each one is both created and logged.
    EXPECT_EQ(kinds.created, emulatedFeatures);
    EXPECT_EQ(constructedFeatures(linesOf("DevicesFactory")), emulatedFeatures);
    EXPECT_EQ(controller->uid(), id.uid);
    EXPECT_EQ(controller->codename(), "Heron");
    // An emulated controller has no firmware date and never asks for an update.
    EXPECT_TRUE(controller->updater()->fwDate().toDate().isNull());
    EXPECT_FALSE(controller->updater()->needsFwUpdate().toBool());
    ASSERT_TRUE(controller->lowDeviceId().has_value());
    EXPECT_TRUE(*controller->lowDeviceId() == SomeLowDeviceId(id));

    const std::vector<std::string> lines = linesOf("DevicesFactory");
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines.back(), "Device construction is done");
    // No conversation with any loudspeaker.
    EXPECT_TRUE(linesContaining("[OCA call]").empty());
}

TEST_F(FactoryTest, EmulatedUnknownModelIsCanceledAtOnce)
{
    // "Kestrel" has no emulated entry, so the future is canceled before it returns and no creator
    // runs.
    const LowEmulatedDeviceId id = emulatedId("EmulatedLumo-9", "Kestrel", "e9");
    const QFuture<DeviceControllerPtr> future = factory.constructEmulatedDevice(id);

    EXPECT_EQ(describe(future), "canceled");
    EXPECT_TRUE(kinds.created.isEmpty());
    EXPECT_THAT(linesOf("DevicesFactory", Logging::Verb),
                ElementsAre("",
                            "No device info for this device ID LowVirtualDeviceId(modelId = "
                            "Kestrel; canonical name = EmulatedLumo-9; IP = 10.0.0.7; "
                            "UID = 000000000000000000000000000000e9)"));
}

// A catalogue of the test's own: one emulated model listed twice, another
// with a feature no creator makes.
class OwnCatalogueFactoryTest : public CollectionTest
{
protected:
    // "Twice" is listed twice under the same signature, so its lookup is ambiguous. "Partial"
    // names EmNoSuchFeature, which no creator makes.
    void SetUp() override
    {
        CollectionTest::SetUp();
        QFile file(folder.filePath("catalogue.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(R"({"KnownArrays": [{"Title": "Two", "Value": ["EmDelay", "EmNoSuchFeature"]}],
            "DeviceConfigs": [{"Title": "Plain", "Values": {"needsFwUpdate": false}}],
            "Collection": [
                {"CNameSignature": "^Em", "Codename": "Twice", "FeaturesList": "Two",
                 "FwUpToDate": true, "IsEmulated": true},
                {"CNameSignature": "^Em", "Codename": "Twice", "FwUpToDate": true,
                 "IsEmulated": true},
                {"CNameSignature": "^Em", "Codename": "Partial", "FeaturesList": "Two",
                 "Config": "Plain", "FwUpToDate": true, "IsEmulated": true}]})");
        file.close();
        // Built after close() so the file is fully written when the catalogue reads it.
        catalogue = std::make_unique<DeviceInfoCollection>(file.fileName());
        log.clear();
    }

    QTemporaryDir folder;
    FeatureKinds kinds;
    DevicesFactory factory;
    std::unique_ptr<DeviceInfoCollection> catalogue;
};

TEST_F(OwnCatalogueFactoryTest, AmbiguousEntryBuildsAControllerWithoutFeatures)
{
    // An ambiguous emulated entry still yields a controller, with the uid from the id ("71") but
    // an empty codename and no features, plus a single Warn line.
    const QFuture<DeviceControllerPtr> future =
        factory.constructEmulatedDevice(emulatedId("Em-1", "Twice", "71"));

    ASSERT_EQ(describe(future), "controller");
    EXPECT_TRUE(future.result()->codename().isEmpty());
    EXPECT_EQ(future.result()->uid(), UidType::fromString("71"));
    EXPECT_TRUE(kinds.created.isEmpty());
    EXPECT_THAT(linesOf("DevicesFactory", Logging::Warn),
                ElementsAre("Unexpected ambiguous device!"));
    EXPECT_THAT(log.severities().at(1), Logging::Debug);
}

TEST_F(OwnCatalogueFactoryTest, FeatureWithoutCreatorIsLeftOut)
{
    const QFuture<DeviceControllerPtr> future =
        factory.constructEmulatedDevice(emulatedId("Em-2", "Partial", "72"));

    ASSERT_EQ(describe(future), "controller");
    // Only EmDelay is built, yet both names are logged: the factory announces every listed name
    // and leaves out those nothing creates.
    EXPECT_EQ(kinds.created, QStringList{"EmDelay"});
    EXPECT_EQ(constructedFeatures(linesOf("DevicesFactory")),
              (QStringList{"EmDelay", "EmNoSuchFeature"}));
    EXPECT_EQ(future.result()->codename(), "Partial");
}

// ---------------------------------------------------------------------------
// Discovered loudspeakers, over UDP.

class RealFactoryTest : public FactoryTest
{
protected:
    void SetUp() override
    {
        FactoryTest::SetUp();
        // The connection traffic and its log lines are cleared so that each test sees only the
        // construction's commands.
        ASSERT_TRUE(speaker.connect());
        settle();
        speaker.fake().clearReceived();
        log.clear();
    }

    void TearDown() override
    {
        FactoryTest::TearDown();
        // The controllers' features hold the wrapper.
        controller.reset();
        settle();
    }

    // Builds the loudspeaker's controller; empty when canceled.
    DeviceControllerPtr build(const LowZeroConfDeviceId& id)
    {
        const QFuture<DeviceControllerPtr> future = factory.constructRealDevice(id);
        // Up to 30 s for retries and several reads to finish.
        EXPECT_TRUE(waitForFinished(future, 30000));
        outcome = describe(future);
        return outcome == "controller" ? future.result() : DeviceControllerPtr();
    }

    // The factory's own lines from Warn up, "W: " or "E: " before each, the
    // calls' result lines left out.
    std::vector<std::string> records() const
    {
        // Filters out other modules, lines below Warn, and lines starting with "[OCA call]". Warn
        // lines get "W: " and anything higher gets "E: ".
        std::vector<std::string> lines;
        const std::vector<std::string> messages = log.messages();
        const std::vector<std::string> modules = log.modules();
        const std::vector<Logging::Severity> severities = log.severities();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (modules.at(i) != "DevicesFactory" || severities.at(i) < Logging::Warn ||
                messages.at(i).rfind("[OCA call]", 0) == 0)
                continue;
            lines.push_back((severities.at(i) == Logging::Warn ? "W: " : "E: ") + messages.at(i));
        }
        return lines;
    }

    Loudspeaker speaker;
    DeviceControllerPtr controller;
    std::string outcome;
};

struct Firmware
{
    const char* name;
    bool upToDate;
    QStringList features;
};

void PrintTo(const Firmware& firmware, std::ostream* out)
{
    *out << firmware.name;
}

class RealFirmware : public RealFactoryTest, public testing::WithParamInterface<Firmware>
{};

TEST_P(RealFirmware, BuildsTheEntryOfTheModelAndFirmwareState)
{
    // Firmware state picks the entry: up to date gives the full real feature list, outdated gives
    // the two-feature list and needsFwUpdate true.
    speaker.setUpToDate(GetParam().upToDate);
    speaker.identify("A1B2C3D4", "Heron");
    const LowZeroConfDeviceId id = speaker.id();

    controller = build(id);
    ASSERT_EQ(outcome, "controller");

    EXPECT_EQ(kinds.created, GetParam().features);
    EXPECT_EQ(controller->codename(), "Heron");
    EXPECT_EQ(controller->updater()->needsFwUpdate(), QVariant(!GetParam().upToDate));
    // The uid is the serial number in lower case, zero-padded to 32 hex digits: "A1B2C3D4" becomes
    // 000…a1b2c3d4.
    EXPECT_EQ(controller->uid().toString(), "000000000000000000000000a1b2c3d4");
    const quint32 app = GetParam().upToDate ? AppVersion : OldAppVersion;
    EXPECT_EQ(controller->updater()->fwDate().toDate(),
              oca_dfu::DfuFile::versionToDateTime(app).date());
    ASSERT_TRUE(controller->lowDeviceId().has_value());
    EXPECT_TRUE(*controller->lowDeviceId() == SomeLowDeviceId(id));
    EXPECT_TRUE(speaker.wrapper()->validated());
    EXPECT_TRUE(speaker.wrapper()->autoreconnect());
    // The canonical name alone matches more than one entry, which is recorded as a warning. The
    // model description then picks the single entry.
    EXPECT_THAT(records(), ElementsAre("W: Unexpected ambiguous device!"));

    // The identification goes out under the empty uid, the firmware
    // questions under the serial number's.
    const std::vector<std::string> calls = linesContaining("[OCA call]");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_TRUE(contains(calls.at(0), "[OCA call] Device-ID: \"00\"; Call-ID: "));
    EXPECT_TRUE(contains(calls.at(0), "; getModelDescription() call"));
    EXPECT_TRUE(contains(calls.at(1), "[OCA call] Device-ID: \"00\"; Call-ID: "));
    EXPECT_TRUE(contains(calls.at(1), "; getDeviceSerialNumber() call"));
    const std::vector<std::string> folder = linesContaining("fieldUpdateOpenFolder(");
    ASSERT_EQ(folder.size(), 1u);
    EXPECT_TRUE(contains(folder.front(), "[OCA call] Device-ID: \"0a1b2c3d4\""));
}

INSTANTIATE_TEST_SUITE_P(Factory, RealFirmware,
                         testing::Values(Firmware{"UpToDate", true, realFeatures},
                                         Firmware{"Outdated", false, outdatedFeatures}),
                         [](const testing::TestParamInfo<Firmware>& info) {
                             return info.param.name;
                         });

// A 'G' in the serial number is read as hex 'c': "G1" gives uid …c1, and the later calls go to
// Device-ID "0c1".
TEST_F(RealFactoryTest, SerialNumberWithALetterGReadsAsC)
{
    speaker.identify("G1", "Wren");
    controller = build(speaker.id("Lumo-Wren-3"));
    ASSERT_EQ(outcome, "controller");
    EXPECT_EQ(controller->uid().toString(), "000000000000000000000000000000c1");
    EXPECT_EQ(controller->codename(), "Wren");
    EXPECT_FALSE(linesContaining("[OCA call] Device-ID: \"0c1\"").empty());
}

TEST_F(RealFactoryTest, ModelDescriptionAnsweredAtTheThirdAttempt)
{
    // The controller's own reads come later; the factory's are the first three.
    const auto attempts = std::make_shared<int>(0);
    speaker.fake().setMethod(
        FakeLoudspeaker::DeviceManager, getModelDescriptionMethod,
        [attempts](const Ocp1::Command&) -> std::optional<FakeLoudspeaker::Reply> {
            // The first two attempts get ParameterError and the third gets a valid model
            // description, so the factory must retry twice.
            if (++*attempts < 3)
                return FakeLoudspeaker::Reply{FakeLumoObjects::ParameterError, {}};
            return FakeLoudspeaker::Reply{
                0,
                oca::encodeParameters(std::make_tuple(OcaModelDescription{
                    QStringLiteral("Velt"), QStringLiteral("Heron"), QStringLiteral("2")}))};
        });

    controller = build(speaker.id());
    ASSERT_EQ(outcome, "controller");
    EXPECT_GE(*attempts, 3);

    std::vector<std::string> calls;
    for (const std::string& line : linesOf("DevicesFactory")) {
        if (contains(line, "; getModelDescription() call"))
            calls.push_back(line);
    }
    ASSERT_EQ(calls.size(), 3u);
    std::set<std::string> ids;
    for (const std::string& call : calls) {
        EXPECT_TRUE(contains(call, "Device-ID: \"00\""));
        // The prefix up to the method name includes the Call-ID. Three distinct prefixes mean each
        // retry is a new call rather than a resend.
        ids.insert(call.substr(0, call.find("; getModelDescription")));
    }
    EXPECT_EQ(ids.size(), 3u);

    // Each next attempt waits the retry spacing after the failure.
    QList<qint64> times;
    for (const FakeLoudspeaker::Message& message : speaker.fake().receivedMessages()) {
        if (message.command.targetONo == FakeLoudspeaker::DeviceManager &&
            message.command.methodId.methodIndex == getModelDescriptionMethod.methodIndex)
            times.append(message.receivedAtMs);
    }
    ASSERT_GE(times.size(), 3);
    // With the 20 ms delay set in SetUp, consecutive attempts must arrive at least that far apart.
    EXPECT_GE(times.at(1) - times.at(0), 20);
    EXPECT_GE(times.at(2) - times.at(1), 20);
}

// Every way a discovered loudspeaker's construction fails.
struct Failure
{
    const char* name;
    // Prepares the loudspeaker; returns the id to build.
    std::function<LowZeroConfDeviceId(Loudspeaker&)> prepare;
    std::vector<std::string> records;
    // Lines that must not be there.
    std::vector<std::string> absent;
};

void PrintTo(const Failure& failure, std::ostream* out)
{
    *out << failure.name;
}

class RealFailure : public RealFactoryTest, public testing::WithParamInterface<Failure>
{};

TEST_P(RealFailure, CancelsTheConstructionWithItsRecord)
{
    const LowZeroConfDeviceId id = GetParam().prepare(speaker);
    controller = build(id);
    EXPECT_EQ(outcome, "canceled");
    EXPECT_THAT(records(), ElementsAreArray(GetParam().records));
    for (const std::string& line : GetParam().absent)
        EXPECT_THAT(log.messages(), testing::Not(testing::Contains(line)));
    EXPECT_TRUE(kinds.created.isEmpty());
}

const std::string ambiguousName = "W: Unexpected ambiguous device!";

// Every case first records the ambiguous-name warning. A model description that always fails adds
// an error. A refused serial number adds no factory record of its own. "Kestrel" has no entry, and
// "Lark" has none under a VirtualLumo name. Removing the DFU object makes the firmware read fail.
INSTANTIATE_TEST_SUITE_P(
    Factory, RealFailure,
    testing::Values(
        Failure{"ModelDescriptionNeverAnswered",
                [](Loudspeaker& speaker) {
                    speaker.fake().setMethodReply(
                        FakeLoudspeaker::DeviceManager, getModelDescriptionMethod,
                        FakeLoudspeaker::Reply{FakeLumoObjects::ParameterError, {}});
                    return speaker.id();
                },
                {ambiguousName, "E: Failed to get model description and serial number!"},
                {}},
        Failure{"SerialNumberError",
                [](Loudspeaker& speaker) {
                    speaker.fake().setMethodReply(
                        FakeLoudspeaker::DeviceManager, getSerialNumberMethod,
                        FakeLoudspeaker::Reply{FakeLumoObjects::ParameterError, {}});
                    return speaker.id();
                },
                // The call's result line already tells.
                {ambiguousName},
                {"Failed to get serial number!"}},
        Failure{"UnknownModel",
                [](Loudspeaker& speaker) {
                    speaker.identify("A1B2C3D4", "Kestrel");
                    return speaker.id();
                },
                {ambiguousName, "W: No device info for this device name \"Kestrel\""},
                {}},
        Failure{"ModelOfAnotherSignature",
                [](Loudspeaker& speaker) {
                    speaker.identify("A1B2C3D4", "Lark");
                    return speaker.id("VirtualLumo-2");
                },
                {ambiguousName, "W: No device info for this device name \"Lark\""},
                {}},
        Failure{"FirmwareInformationNeverObtained",
                [](Loudspeaker& speaker) {
                    speaker.fake().removeObject(oca_dfu::object_model::dfu::objectNumber);
                    return speaker.id();
                },
                {ambiguousName, "E: Failed to FW update status!"},
                {}}),
    [](const testing::TestParamInfo<Failure>& info) { return info.param.name; });

TEST_F(RealFactoryTest, SerialNumberErrorIsReportedByItsResultLine)
{
    // A refused serial number ends the construction before any firmware question.
    speaker.fake().setMethodReply(FakeLoudspeaker::DeviceManager, getSerialNumberMethod,
                                  FakeLoudspeaker::Reply{FakeLumoObjects::ParameterError, {}});
    controller = build(speaker.id());
    EXPECT_EQ(outcome, "canceled");
    const std::vector<std::string> results =
        linesContaining("getDeviceSerialNumber() finished with");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(contains(results.front(),
                         "getDeviceSerialNumber() finished with error: \"[getDeviceSerialNumber, "
                         "OcaParameterError]\""));
    // Nothing asked about the firmware.
    EXPECT_TRUE(linesContaining("fieldUpdateOpenFolder(").empty());
}

TEST_F(RealFactoryTest, FirmwareInformationIsAskedThreeTimes)
{
    // With the DFU object gone, the firmware read is tried three times before the construction is
    // canceled.
    speaker.fake().removeObject(oca_dfu::object_model::dfu::objectNumber);
    controller = build(speaker.id());
    EXPECT_EQ(outcome, "canceled");
    EXPECT_EQ(linesContaining("Retrieving fw update info via DFU").size(), 3u);
}

// The caller ends a construction, whatever it waits for: it ends at once,
// and nothing of it is sent, written above Debug, called or built any more,
// also once the read it waited for would have timed out.
struct CanceledCase
{
    const char* name;
    // Left unanswered, the construction waits for it.
    OcaMethod held;
    bool throughTheFactory;
    friend void PrintTo(const CanceledCase& c, std::ostream* os) { *os << c.name; }
};

class CanceledConstruction : public RealFactoryTest,
                             public testing::WithParamInterface<CanceledCase>
{};

TEST_P(CanceledConstruction, EndsQuietlyWithAllItStarted)
{
    const CanceledCase& c = GetParam();
    // Baseline, so the final check can show that the canceled construction dropped every wrapper
    // reference it took.
    const long wrapperHolders = speaker.wrapper().use_count();
    speaker.fake().setUnanswered(c.held.oNo, c.held.methodId, true);
    bool failedRead = false;
    QFuture<DeviceControllerPtr> future =
        factory.constructRealDevice(speaker.id(), [&] { failedRead = true; });
    // Waits until the held read has actually been sent and has reached the fake, so the cancel
    // lands while the construction is waiting on it.
    ASSERT_TRUE(
        waitFor([&] { return speaker.commandsTo(c.held.oNo, c.held.methodId) >= 1; }, 30000));
    ASSERT_TRUE(speaker.device.waitUntilTheSentHaveArrived());
    log.clear();
    // Commands already received; only later ones are searched for construction traffic.
    const int sent = speaker.fake().receivedCommands().size();

    // cancelConstruction finishes the future before it returns and removes the factory's child for
    // it. A plain cancel() must reach the same end state without the factory being told.
    if (c.throughTheFactory) {
        factory.cancelConstruction(future);
        EXPECT_TRUE(future.isFinished());
        EXPECT_TRUE(factory.children().isEmpty());
    } else {
        future.cancel();
    }
    ASSERT_TRUE(waitForFinished(future, 30000));
    EXPECT_EQ(describe(future), "canceled");
    // The loudspeaker answers again, and the held read would have been
    // made again by now.
    speaker.fake().setUnanswered(c.held.oNo, c.held.methodId, false);
    // Two command timeouts cover both the held read timing out and any read that would have been
    // made again after it.
    ASSERT_TRUE(speaker.device.waitPastTheCommandTimeout());
    ASSERT_TRUE(speaker.device.waitPastTheCommandTimeout());
    settle();

    EXPECT_TRUE(factory.children().isEmpty());
    EXPECT_FALSE(failedRead);
    EXPECT_THAT(constructionCommandsFrom(speaker, sent), testing::IsEmpty());
    EXPECT_THAT(log.messagesFrom(Logging::Info), testing::IsEmpty());
    EXPECT_THAT(linesOf("DevicesFactory", Logging::Debug), ElementsAre("Construction canceled"));
    EXPECT_TRUE(kinds.created.isEmpty());
    EXPECT_EQ(speaker.wrapper().use_count(), wrapperHolders);
}

INSTANTIATE_TEST_SUITE_P(
    Factory, CanceledConstruction,
    testing::Values(CanceledCase{"ModelDescriptionThroughTheFactory", modelDescriptionRead, true},
                    CanceledCase{"ModelDescriptionItsFutureCanceled", modelDescriptionRead, false},
                    CanceledCase{"SerialNumberThroughTheFactory", serialNumberRead, true},
                    CanceledCase{"SerialNumberItsFutureCanceled", serialNumberRead, false},
                    CanceledCase{"FirmwareVersionThroughTheFactory", firmwareVersionRead, true},
                    CanceledCase{"FirmwareVersionItsFutureCanceled", firmwareVersionRead, false}),
    [](const testing::TestParamInfo<CanceledCase>& info) { return info.param.name; });

using Identification =
    std::tuple<std::optional<lumo_oca::LumoDevice::Result<oca::ModelDescription>>,
               std::optional<lumo_oca::LumoDevice::Result<oca::DeviceSerialNumber>>>;

// The caller cancels the future after the identification has arrived and
// before the step that handles it has run: that step goes no further, what
// the identification says.
class CanceledOnItsWay : public RealFactoryTest, public testing::WithParamInterface<bool>
{};

TEST_P(CanceledOnItsWay, StepGoesNoFurther)
{
    // true makes the serial number read fail, so the cancel meets an identification that carries
    // an error. false lets it arrive complete.
    const bool serialRefused = GetParam();
    if (serialRefused) {
        speaker.fake().setMethodReply(FakeLoudspeaker::DeviceManager, getSerialNumberMethod,
                                      FakeLoudspeaker::Reply{FakeLumoObjects::ParameterError, {}});
    }
    QFuture<DeviceControllerPtr> future;
    int sent = 0;
    // Runs after the identification arrives and before its handler. It clears the log and takes
    // the command count there, so only what follows the cancel is checked.
    const BeforeFinishIsHandled<Identification> cancel([&] {
        log.clear();
        sent = speaker.fake().receivedCommands().size();
        future.cancel();
    });
    bool failedRead = false;
    future = factory.constructRealDevice(speaker.id(), [&] { failedRead = true; });
    ASSERT_TRUE(waitForFinished(future, 30000));
    // Shows the hook really fired; otherwise the checks below would pass without any cancel.
    ASSERT_TRUE(cancel.acted());
    ASSERT_TRUE(speaker.device.waitPastTheCommandTimeout());
    settle();

    EXPECT_EQ(describe(future), "canceled");
    EXPECT_FALSE(failedRead);
    EXPECT_THAT(constructionCommandsFrom(speaker, sent), testing::IsEmpty());
    EXPECT_THAT(log.messagesFrom(Logging::Info), testing::IsEmpty());
    EXPECT_THAT(linesOf("DevicesFactory", Logging::Debug), ElementsAre("Construction canceled"));
    EXPECT_TRUE(kinds.created.isEmpty());
    EXPECT_TRUE(factory.children().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Factory, CanceledOnItsWay, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? "SerialNumberRefused" : "Identified";
                         });

// Without a wrapper the future is canceled at once, with only the entry record logged and nothing
// sent.
TEST_F(RealFactoryTest, WithoutWrapperNothingIsSent)
{
    LowZeroConfDeviceId id = speaker.id();
    id.wrapper.reset();
    const QFuture<DeviceControllerPtr> future = factory.constructRealDevice(id);

    EXPECT_EQ(describe(future), "canceled");
    settle();
    EXPECT_THAT(log.messages(), ElementsAre(""));
    EXPECT_TRUE(speaker.fake().receivedCommands().isEmpty());
}

class UnknownSignature : public RealFactoryTest, public testing::WithParamInterface<const char*>
{};

TEST_P(UnknownSignature, IsDroppedWithoutAWord)
{
    // The wrapper reports the detected device type once, with false for a name no real signature
    // matches. The future is already canceled, no command is sent, the wrapper stays unvalidated
    // and no Warn line appears.
    QSignalSpy detected(speaker.wrapper().get(), &LumoWrapper::deviceTypeDetected);
    const QFuture<DeviceControllerPtr> future = factory.constructRealDevice(speaker.id(GetParam()));

    EXPECT_EQ(describe(future), "canceled");
    ASSERT_EQ(detected.count(), 1);
    EXPECT_EQ(detected.at(0).at(0), QVariant(false));
    settle();
    EXPECT_TRUE(speaker.fake().receivedCommands().isEmpty());
    EXPECT_FALSE(speaker.wrapper()->validated());
    EXPECT_TRUE(records().empty());
}

// An unknown name, an emulated name offered as real, and a known signature not at the start.
INSTANTIATE_TEST_SUITE_P(Factory, UnknownSignature,
                         testing::Values("Speaker-1", "EmulatedLumo-Heron-1", "MyLumo-1"));

TEST_F(RealFactoryTest, SingletonLifetime)
{
    // The retry delay still holds the 20 ms from SetUp, while the default stays 1000 ms.
    EXPECT_EQ(DevicesFactory::instance(), &factory);
    EXPECT_EQ(factory.retryDelay(), 20ms);
    EXPECT_EQ(DevicesFactory::defaultRetryDelay, 1000ms);
}

} // namespace
