/*
 * Tests the settings object against fakes of the loudspeaker system. Fixed cases cover the
 * starting values, the setters' signals, the analytics events and pack's output. One table feeds
 * unpack records that are either accepted or refused, and checks mode, voicing, signals and the
 * error log. A second table switches the busy and blocked sources on and checks that the flags
 * settle one pass late, busy before blocked, and return to free.
 */
#include "audiosystemtest.h"

#include <fake_features/fakefeatures.h>
#include <serialisation/structio.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

#include <gmock/gmock.h>

namespace {

using namespace audiosystem_test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

QByteArray compact(const QJsonValue& value)
{
    // Only objects are compared; a non-object value becomes an empty object here.
    return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// A record object under a hash that matches it.
QJsonValue protectedRecord(const QJsonObject& record)
{
    // Builds the same layers that pack writes: the record under "content" with version 0, which
    // jsonProtect then covers with a hash.
    return StructIO::Internal::jsonProtect(
        QJsonObject{{QStringLiteral("content"), record}, {QStringLiteral("version"), 0}});
}

std::string modeEvent(const char* from, const char* to)
{
    // The expected text of one recorded analytics call. Its count 1, dur 0 and sum 0 match the
    // arguments that setMode passes.
    return std::string(R"(addEvent({"count":1,"dur":0.0,"key":"device_mode_changed",)") +
        R"("segmentation":{"device_mode_from":")" + from + R"(","device_mode_to":")" + to +
        R"("},"sum":0.0}))";
}

class AudioSystemSettingsTest : public SystemTest
{
protected:
    AudioSystemSettingsTest()
    {
        // QSignalSpy can store, and value<>() can extract, the enum arguments only once their
        // metatypes are registered.
        qRegisterMetaType<AudioSystemSettings::DeviceMode>();
        qRegisterMetaType<AudioSystemSettings::VoicingMode>();
        // The member initialiser has already built the settings object, so clearing here drops its
        // constructor's debug line.
        log.clear();
    }

    Loudspeakers system;
    std::unique_ptr<AudioSystemSettings> settings = std::make_unique<AudioSystemSettings>();
};

TEST_F(AudioSystemSettingsTest, StartsSimplePureAwakeAndFree)
{
    // Constructing the object makes it the singleton instance.
    EXPECT_EQ(AudioSystemSettings::instance(), settings.get());
    EXPECT_EQ(settings->mode(), AudioSystemSettings::Simple);
    EXPECT_EQ(settings->voicing(), AudioSystemSettings::Pure);
    EXPECT_FALSE(settings->sleepState());
    EXPECT_FALSE(settings->busy());
    EXPECT_FALSE(settings->blocked());
    EXPECT_EQ(settings->modeString(), QStringLiteral("Backplate"));
}

TEST_F(AudioSystemSettingsTest, SameModeDoesNothing)
{
    AnalyticsRig analytics(true);
    QSignalSpy changed(settings.get(), &AudioSystemSettings::modeChanged);
    // The log is cleared after the spy is set up, so only lines written by setMode are counted.
    log.clear();

    settings->setMode(AudioSystemSettings::Simple);

    EXPECT_EQ(changed.count(), 0);
    EXPECT_THAT(AnalyticsRig::events(), IsEmpty());
    // No log line either: the equal value returns before LOG_DEBUG.
    EXPECT_THAT(linesOf("AudioSystemSettings"), IsEmpty());
}

TEST_F(AudioSystemSettingsTest, ModeChangeIsAnEvent)
{
    AnalyticsRig analytics(true);
    QSignalSpy changed(settings.get(), &AudioSystemSettings::modeChanged);
    log.clear();

    settings->setMode(AudioSystemSettings::SoundID);

    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<AudioSystemSettings::DeviceMode>(), AudioSystemSettings::SoundID);
    EXPECT_EQ(settings->modeString(), QStringLiteral("SoundID"));
    EXPECT_THAT(AnalyticsRig::events(), ElementsAre(modeEvent("Backplate", "SoundID")));
    // LOG_DEBUG with no text writes one empty line under the module.
    EXPECT_THAT(linesOf("AudioSystemSettings"), ElementsAre(""));
}

TEST_F(AudioSystemSettingsTest, ModeOutsideTheModesIsStoredAndNamedInvalid)
{
    AnalyticsRig analytics(true);
    QSignalSpy changed(settings.get(), &AudioSystemSettings::modeChanged);
    settings->setMode(AudioSystemSettings::Extended);

    // DMSIZE (5) is no real mode, yet it is stored as given. modeString and the event name it
    // "Invalid", and the record writes its key as "SIZE".
    settings->setMode(AudioSystemSettings::DMSIZE);

    EXPECT_EQ(settings->mode(), AudioSystemSettings::DMSIZE);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(settings->modeString(), QStringLiteral("Invalid"));
    EXPECT_THAT(AnalyticsRig::events(),
                ElementsAre(modeEvent("Backplate", "Advanced"), modeEvent("Advanced", "Invalid")));
    // The hash is recomputed from pack's own content with qHash seed 0, so this checks the layout
    // rather than a fixed number.
    EXPECT_EQ(compact(settings->pack()).toStdString(),
              R"({"content":{"content":{"mode":"SIZE","voicing":0},"version":0},"hash":")" +
                  std::to_string(qHash(settings->pack().toObject().value("content"), 0)) + R"("})");
}

TEST_F(AudioSystemSettingsTest, NoEventWithoutConsentOrAnalytics)
{
    {
        // This rig records no events, but the mode still changes to Off.
        AnalyticsRig analytics(false);
        settings->setMode(AudioSystemSettings::Off);
        EXPECT_THAT(AnalyticsRig::events(), IsEmpty());
    }
    // With no analytics instance at all, setMode still emits its signal.
    ASSERT_EQ(velt::Analytics::instance(), nullptr);
    QSignalSpy changed(settings.get(), &AudioSystemSettings::modeChanged);
    settings->setMode(AudioSystemSettings::Simple);
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(AudioSystemSettingsTest, VoicingAndSleep)
{
    QSignalSpy voicing(settings.get(), &AudioSystemSettings::voicingChanged);
    QSignalSpy sleep(settings.get(), &AudioSystemSettings::sleepStateChanged);

    // Pure and false are the starting values, so only the second call of each pair emits.
    settings->setVoicing(AudioSystemSettings::Pure);
    settings->setVoicing(AudioSystemSettings::Zel);
    settings->setSleepState(false);
    settings->setSleepState(true);

    EXPECT_EQ(voicing.count(), 1);
    EXPECT_EQ(settings->voicing(), AudioSystemSettings::Zel);
    ASSERT_EQ(sleep.count(), 1);
    EXPECT_TRUE(sleep[0][0].toBool());
    EXPECT_TRUE(settings->sleepState());
}

TEST_F(AudioSystemSettingsTest, PackWritesTheDeviceModeKeys)
{
    // The fixed hashes pin the exact record. SoundID is written under the key "SoundId".
    EXPECT_EQ(
        compact(settings->pack()),
        R"({"content":{"content":{"mode":"Backplate","voicing":0},"version":0},"hash":"1969714077"})");
    settings->setMode(AudioSystemSettings::SoundID);
    settings->setVoicing(AudioSystemSettings::Zel);
    EXPECT_EQ(
        compact(settings->pack()),
        R"({"content":{"content":{"mode":"SoundId","voicing":1},"version":0},"hash":"3515907228"})");
}

// What unpack makes of a record.
struct UnpackCase
{
    // The name of each case also serves as the test name.
    const char* name;
    QJsonValue value;
    // Nothing: refused.
    std::optional<AudioSystemSettings::DeviceMode> mode;
    AudioSystemSettings::VoicingMode voicing = AudioSystemSettings::Pure;
};

void PrintTo(const UnpackCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioSystemSettingsUnpack : public AudioSystemSettingsTest,
                                  public ::testing::WithParamInterface<UnpackCase>
{};

TEST_P(AudioSystemSettingsUnpack, ModeVoicingAndSignals)
{
    const UnpackCase& c = GetParam();
    // Starting from Off and Zel, which differ from the defaults, makes a refused record visibly
    // change nothing.
    settings->setMode(AudioSystemSettings::Off);
    settings->setVoicing(AudioSystemSettings::Zel);
    QSignalSpy mode(settings.get(), &AudioSystemSettings::modeChanged);
    QSignalSpy voicing(settings.get(), &AudioSystemSettings::voicingChanged);
    log.clear();

    settings->unpack(c.value);

    if (c.mode) {
        EXPECT_EQ(settings->mode(), *c.mode);
        EXPECT_EQ(settings->voicing(), c.voicing);
        ASSERT_EQ(mode.count(), 1);
        EXPECT_EQ(mode[0][0].value<AudioSystemSettings::DeviceMode>(), *c.mode);
        ASSERT_EQ(voicing.count(), 1);
        EXPECT_EQ(voicing[0][0].value<AudioSystemSettings::VoicingMode>(), c.voicing);
        // A successful load writes nothing to the log.
        EXPECT_THAT(linesOf("AudioSystemSettings"), IsEmpty());
    } else {
        EXPECT_EQ(settings->mode(), AudioSystemSettings::Off);
        EXPECT_EQ(settings->voicing(), AudioSystemSettings::Zel);
        EXPECT_EQ(mode.count(), 0);
        EXPECT_EQ(voicing.count(), 0);
        // A refusal logs exactly one line.
        EXPECT_THAT(linesOf("AudioSystemSettings"),
                    ElementsAre("AudioSystemSettings::unpack failed!"));
    }
}

// Raising the stored hash by one makes the check against the content fail.
QJsonValue withChangedHash()
{
    QJsonObject value = protectedRecord({{"mode", "Advance"}, {"voicing", 1}}).toObject();
    value.insert("hash", QString::number(value.value("hash").toString().toUInt() + 1));
    return value;
}

// Accepted records read "Advance" as Extended, take decimal text and whole numbers, and fall back
// to Simple when mode is missing or has another type. "Advanced" gives Invalid, and a hash stored
// as a number passes. A missing or mistyped voicing, a fractional mode, a wrong hash, and anything
// not wrapped by jsonProtect are refused.
INSTANTIATE_TEST_SUITE_P(
    Records, AudioSystemSettingsUnpack,
    ::testing::Values(
        UnpackCase{"Advance", protectedRecord({{"mode", "Advance"}, {"voicing", 1}}),
                   AudioSystemSettings::Extended, AudioSystemSettings::Zel},
        UnpackCase{"AdvancedIsNoKey", protectedRecord({{"mode", "Advanced"}, {"voicing", 0}}),
                   AudioSystemSettings::Invalid},
        UnpackCase{"DecimalText", protectedRecord({{"mode", "3"}, {"voicing", "1"}}),
                   AudioSystemSettings::SoundID, AudioSystemSettings::Zel},
        UnpackCase{"Number", protectedRecord({{"mode", 4}, {"voicing", 0}}),
                   AudioSystemSettings::Off},
        UnpackCase{"NoMode", protectedRecord({{"voicing", 0}}), AudioSystemSettings::Simple},
        UnpackCase{"ModeOfAnotherType", protectedRecord({{"mode", true}, {"voicing", 0}}),
                   AudioSystemSettings::Simple},
        UnpackCase{"EqualToTheCurrent", protectedRecord({{"mode", "Off"}, {"voicing", 1}}),
                   AudioSystemSettings::Off, AudioSystemSettings::Zel},
        UnpackCase{"HashAsNumber",
                   [] {
                       // The same hash is stored as a number instead of text.
                       QJsonObject value =
                           protectedRecord({{"mode", "SoundId"}, {"voicing", 0}}).toObject();
                       value.insert("hash", value.value("hash").toString().toDouble());
                       return QJsonValue(value);
                   }(),
                   AudioSystemSettings::SoundID},
        UnpackCase{"NoVoicing", protectedRecord({{"mode", "Advance"}}), std::nullopt},
        UnpackCase{"VoicingOfAnotherType",
                   protectedRecord({{"mode", "Advance"}, {"voicing", true}}), std::nullopt},
        UnpackCase{"FractionalMode", protectedRecord({{"mode", 1.5}, {"voicing", 0}}),
                   std::nullopt},
        UnpackCase{"ChangedHash", withChangedHash(), std::nullopt},
        UnpackCase{"Undefined", QJsonValue(QJsonValue::Undefined), std::nullopt},
        UnpackCase{"Array", QJsonArray{1, 2}, std::nullopt},
        UnpackCase{"Unprotected", QJsonObject{{"mode", "Advance"}, {"voicing", 0}}, std::nullopt}),
    [](const ::testing::TestParamInfo<UnpackCase>& info) { return info.param.name; });

// A loudspeaker that needs a firmware update, in the update controller's
// list: ready, its update pending until the test answers it.
class UpdatableLoudspeaker
{
public:
    explicit UpdatableLoudspeaker(UpdateList& list)
    {
        // Deferring the answer keeps an update run in progress until the test finishes it in the
        // flags test.
        features.deviceServices->reply<bool>("performFwUpdate").answerLater();
        DeviceControllerInfo info;
        info.uid = uidOf("f1");
        info.canonicalName = QStringLiteral("Lumo-Heron-f1");
        info.config = QJsonObject{{"needsFwUpdate", true}};
        controller = std::make_shared<DeviceController>(info, features.pool);
        auto row = std::make_unique<QStandardItem>();
        // A ready row that needs an update and carries its controller is what makes the update
        // controller report an update available.
        row->setData(QVariant::fromValue(StateHandler::IsReady), UpdateList::StateRole);
        row->setData(true, UpdateList::NeedsUpdateRole);
        row->setData(QVariant::fromValue(controller), UpdateList::ControllerRole);
        list.appendRow(row.release());
    }

    // Members are built before the constructor body, so the fakes already exist when the body
    // configures them.
    fake_features::FakeFeatureSet features{fake_features::FakeFeatureSet::DeviceInfo |
                                           fake_features::FakeFeatureSet::DeviceServices};
    DeviceControllerPtr controller;
};

// Busy and blocked follow their sources one pass late, busy first.
struct FlagsCase
{
    const char* name;
    bool updateAvailable;
    bool updateRunning;
    bool loudspeakerBusy;
    bool busy;
    bool blocked;
};

void PrintTo(const FlagsCase& c, std::ostream* os)
{
    *os << c.name;
}

class AudioSystemSettingsFlags : public SystemTest, public ::testing::WithParamInterface<FlagsCase>
{
protected:
    Loudspeakers system;
};

TEST_P(AudioSystemSettingsFlags, FollowTheirSources)
{
    const FlagsCase& c = GetParam();
    std::unique_ptr<UpdatableLoudspeaker> updatable;
    // The updatable loudspeaker is added before the settings object exists, so blocked must be
    // true right after construction.
    if (c.updateAvailable)
        updatable = std::make_unique<UpdatableLoudspeaker>(system.updateList);
    const DeviceControllerPtr loudspeaker = system.add("a1");
    AudioSystemSettings settings;
    // Nothing is running yet, so busy starts false in every case.
    ASSERT_EQ(settings.busy(), false);
    ASSERT_EQ(settings.blocked(), c.updateAvailable);

    std::vector<std::string> order;
    QObject::connect(&settings, &AudioSystemSettings::busyChanged,
                     [&](bool value) { order.push_back(value ? "busy" : "free"); });
    QObject::connect(&settings, &AudioSystemSettings::blockedChanged,
                     [&](bool value) { order.push_back(value ? "blocked" : "unblocked"); });
    // The flags never change inside the call of a source's signal.
    std::vector<bool> busyWhileSignalled;
    // Records busy at each dataChanged emission; a false value while the loudspeaker has turned
    // busy shows the flag lags its source.
    QObject::connect(&system.devicesModel, &QAbstractItemModel::dataChanged,
                     [&] { busyWhileSignalled.push_back(settings.busy()); });

    // A switch held at its first step keeps the loudspeaker busy.
    QtTools::Promise<bool> held;
    if (c.loudspeakerBusy) {
        // The gate keeps the mode switch at its first step until the promise finishes.
        system.kinds.gates->insert(loudspeaker->uid(), held);
        loudspeaker->modeController()->setMode(ModeController::SoundId, true);
    }
    if (c.updateRunning) {
        // The run starts at once, but busy stays false until the queued recomputation runs.
        system.updates.updateScheduledDevices();
        ASSERT_TRUE(system.updates.updateInProgress());
        EXPECT_FALSE(settings.busy());
    }

    const bool expectBusy = c.busy;
    // waitFor lets the event loop run until busy matches; the extra processEvents flushes any
    // recomputation still queued.
    EXPECT_TRUE(waitFor([&] { return settings.busy() == expectBusy; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(settings.busy(), c.busy);
    EXPECT_EQ(settings.blocked(), c.blocked);
    std::vector<std::string> expected;
    if (c.busy)
        expected.push_back("busy");
    // With an update available, blocked was already true at construction, so no blockedChanged is
    // expected.
    if (c.blocked && !c.updateAvailable)
        expected.push_back("blocked");
    EXPECT_EQ(order, expected);
    if (c.loudspeakerBusy)
        EXPECT_THAT(busyWhileSignalled, ::testing::Contains(false));

    // And back.
    if (c.loudspeakerBusy)
        held.finish(false);
    if (c.updateRunning)
        updatable->features.deviceServices->reply<bool>("performFwUpdate").finish(true);
    EXPECT_TRUE(waitFor([&] { return !settings.busy(); }));
}

// An available update alone only blocks. Each busy source, whether a running update or a busy
// loudspeaker, makes the settings both busy and blocked.
INSTANTIATE_TEST_SUITE_P(
    Sources, AudioSystemSettingsFlags,
    ::testing::Values(FlagsCase{"Nothing", false, false, false, false, false},
                      FlagsCase{"UpdateAvailable", true, false, false, false, true},
                      FlagsCase{"LoudspeakerBusy", false, false, true, true, true},
                      FlagsCase{"UpdateRunning", true, true, false, true, true},
                      FlagsCase{"LoudspeakerBusyWithUpdateAvailable", true, false, true, true,
                                true}),
    [](const ::testing::TestParamInfo<FlagsCase>& info) { return info.param.name; });

} // namespace
