/*
 * Feeds byte records built by the oldformat writer to SnapshotConverter and checks the JSON it
 * gives back. convertSnapshots() turns a whole stored list into SnapshotsSettings entries, while
 * convertSnapshot() turns one entry's bytes into a system snapshot that parts() reads into
 * AudioSystemController::SnapshotData. The helpers wrap the common path: entry() builds a system
 * snapshot with default system and SoundID records, deviceWith() puts one loudspeaker with the
 * given features into it, and crossOf, backplateOf and soundIdOf load each device sub-record into
 * its settings type. Each test varies one record and checks which values pass through, fall back
 * to defaults or are dropped.
 */
#include "oldformatwriter.h"

#include <L11-snapshots-controller/snapshotconverter.h>
#include <L11-snapshots-controller/snapshotssettings.h>

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include <L09-b-audio-system-settings/audiosystemsettings.h>
#include <L09-c-soundid-controller/soundidcontroller.h>
#include <L07-b-plugins-list-model/pluginslistmodeldata.h>
#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>
#include <L04-subcontroller-base/crossmodefunctionsubcontrollerdata.h>
#include <L02-features-base/ibiquadssettings.h>

#include <serialisation/structio.h>

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using namespace oldformat;

// speakerA is the loudspeaker most tests configure; speakerB is a uid that differs from it.
const UidType speakerA = UidType::fromString(QStringLiteral("000000000000000a000000000000000b"));
const UidType speakerB = UidType::fromString(QStringLiteral("000000000000000c000000000000000d"));

// Loads the converter's JSON into a default-constructed T through StructIO and returns whatever
// the load left in it.
template <typename T>
T load(const QJsonValue& json)
{
    T record;
    StructIO::ssJsonLoad(json, record, true);
    return record;
}

// By default a version 1 system record with mode 2 and voicing 1, and a SoundID record with no
// profile name, channels or devices.
QByteArray entry(const QVector<std::pair<UidType, QByteArray>>& devices,
                 const QByteArray& system = systemSettings(1, 2, 1),
                 const QByteArray& soundId = soundIdSettings(QString(), {}, {}))
{
    return systemSnapshot(system, soundId, devices);
}

AudioSystemController::SnapshotData parts(const QByteArray& entryData)
{
    AudioSystemController::SnapshotData data;
    AudioSystemController::SnapshotData::fromJson(data,
                                                  SnapshotConverter::convertSnapshot(entryData));
    return data;
}

// The device snapshot of the only loudspeaker of a set-up.
QJsonObject deviceOf(const QByteArray& entryData, const UidType& uid = speakerA)
{
    const auto data = parts(entryData);
    // A set-up with more or fewer device configurations fails here; the lookup still returns an
    // empty object when uid is absent.
    EXPECT_EQ(data.deviceConfigs.size(), 1);
    return data.deviceConfigs.value(uid.toString()).toObject();
}

QJsonObject deviceWith(const QVector<Feature>& features,
                       const QByteArray& system = systemSettings(1, 2, 1))
{
    return deviceOf(entry({{speakerA, deviceConfig(speakerA, features)}}, system));
}

CrossModeFunctionSubcontrollerData::Settings crossOf(const QJsonObject& device)
{
    return load<CrossModeFunctionSubcontrollerData::Settings>(device.value("CrossFunction"));
}

BackplateModeSubcontrollerData::Settings backplateOf(const QJsonObject& device)
{
    return load<BackplateModeSubcontrollerData::Settings>(device.value("Backplate"));
}

SoundIdModeSubcontrollerData::ChannelProfile soundIdOf(const QJsonObject& device)
{
    return load<SoundIdModeSubcontrollerData::ChannelProfile>(device.value("SoundId"));
}

TEST(SnapshotConverterTest, EmptyStoredListGivesNoEntries)
{
    // 14 zero content bytes behind their 12-byte envelope: 8 + 4 + 14 = 26.
    const QByteArray bytes = QByteArray::fromHex("0e000000000000001a224d48") + QByteArray(14, '\0');
    ASSERT_EQ(bytes.size(), 26);
    // The writer here produces the same bytes.
    EXPECT_EQ(snapshots({}, 0), bytes);

    SnapshotsSettings settings;
    settings.currentIdx = 5;
    settings.lastSettings = QJsonValue(QStringLiteral("kept"));
    // An empty list still sets currentIdx to the stored 0 but leaves lastSettings as it was.
    SnapshotConverter::convertSnapshots(bytes, settings);
    EXPECT_TRUE(settings.entries.isEmpty());
    EXPECT_EQ(settings.currentIdx, 0);
    EXPECT_EQ(settings.lastSettings, QJsonValue(QStringLiteral("kept")));
}

TEST(SnapshotConverterTest, UnreadableListGivesNoEntriesAndIndexZero)
{
    const QByteArray good = snapshots({{QStringLiteral("A"), entry({})}}, 0);
    QByteArray tooLong = good;
    tooLong[0] = char(tooLong[0] + 1); // content size past the bytes present
    QByteArray wrongHash = good;
    // Byte 8 is the first hash byte, right after the 8-byte size.
    wrongHash[8] = char(wrongHash[8] ^ 0x01);
    QByteArray shortContent = snapshots({}, 0);
    // The size still says 14, but only 12 content bytes remain.
    shortContent.chop(2);

    // Also empty input and 10 bytes, fewer than the 12-byte envelope; each case must also reset
    // the index from 3 to 0.
    for (const QByteArray& bytes :
         {tooLong, wrongHash, shortContent, QByteArray(), good.left(10)}) {
        SnapshotsSettings settings;
        settings.currentIdx = 3;
        SnapshotConverter::convertSnapshots(bytes, settings);
        EXPECT_TRUE(settings.entries.isEmpty()) << bytes.toHex().constData();
        EXPECT_EQ(settings.currentIdx, 0);
    }
}

TEST(SnapshotConverterTest, EntriesKeepOrderNamesAndIndex)
{
    // Duplicate names stay as separate entries, and a non-ASCII name must survive the UTF-8 round
    // trip.
    const QByteArray bytes = snapshots({{QStringLiteral("Mix"), entry({})},
                                        {QStringLiteral("Mix"), entry({})},
                                        {QString::fromUtf8("Mastering \xc3\xa9"), QByteArray()}},
                                       7);
    SnapshotsSettings settings;
    // Converted entries are appended after what the list already held; nothing is cleared.
    settings.entries.append({QStringLiteral("before"), QJsonValue(1)});
    SnapshotConverter::convertSnapshots(bytes, settings);
    ASSERT_EQ(settings.entries.size(), 4);
    EXPECT_EQ(settings.entries[0].name, QStringLiteral("before"));
    EXPECT_EQ(settings.entries[1].name, QStringLiteral("Mix"));
    EXPECT_EQ(settings.entries[2].name, QStringLiteral("Mix"));
    EXPECT_EQ(settings.entries[3].name, QString::fromUtf8("Mastering \xc3\xa9"));
    EXPECT_EQ(settings.currentIdx, 7);

    // An empty entry still gives a whole system snapshot with defaults.
    const QJsonObject empty = settings.entries[3].data.toObject();
    EXPECT_EQ(empty.value("DeviceConfigs").toArray().size(), 0);
    // Data that gives no system record falls back to Backplate mode, voicing 0 and grid width 2.
    const auto system = load<AudioSystemSettingsData::Settings>(empty.value("SysteConfig"));
    EXPECT_EQ(system.mode, ModeController::Backplate);
    EXPECT_EQ(int(system.voicing), 0);
    EXPECT_EQ(load<PluginsListModelData::GridData>(empty.value("PlugInsList")).gridWidth, 2);
}

TEST(SnapshotConverterTest, SystemRecordVersions)
{
    const GridItem item{speakerA, QStringLiteral("Left"), QPoint(1, 2), {4, 5}};
    struct Case
    {
        quint8 version;
        qint32 mode;
        qint32 voicing;
        int expectedMode;
        int expectedVoicing;
        int expectedWidth;
        int expectedItems;
    };
    // Fields are version, stored mode and voicing, then the expected mode, voicing, width and item
    // count; width 5 is always written but read only for version 1.
    const Case cases[] = {
        {0, 3, 1, 3, 1, 2, 1},                        // version 0 has no width
        {1, 4, 0, 4, 0, 5, 1}, {1, 0, 3, 1, 0, 5, 1}, // mode 0 and voicing 3 fall back
        {1, 1, 1, 1, 1, 5, 1}, {1, 2, 0, 2, 0, 5, 1},
        {2, 3, 1, 1, 0, 2, 0}, // unknown version: all defaults
    };
    for (const Case& c : cases) {
        // Each case stores the one grid item and width 5, so the expected width shows whether the
        // field was read.
        const auto data = parts(entry({}, systemSettings(c.version, c.mode, c.voicing, {item}, 5)));
        const auto system = load<AudioSystemSettingsData::Settings>(data.systemConfig);
        EXPECT_EQ(int(system.mode), c.expectedMode) << int(c.version) << " " << c.mode;
        EXPECT_EQ(int(system.voicing), c.expectedVoicing) << int(c.version);
        const auto grid = load<PluginsListModelData::GridData>(data.plugInsList);
        EXPECT_EQ(grid.gridWidth, c.expectedWidth) << int(c.version);
        ASSERT_EQ(grid.items.size(), c.expectedItems);
        if (c.expectedItems) {
            EXPECT_EQ(grid.items[0].uid, speakerA);
            EXPECT_EQ(grid.items[0].displayName, QStringLiteral("Left"));
            EXPECT_EQ(grid.items[0].position, QPoint(1, 2));
            EXPECT_EQ(grid.items[0].groups, (QVector<int>{4, 5}));
        }
    }
}

TEST(SnapshotConverterTest, BrokenSystemRecordGivesDefaults)
{
    QByteArray broken = systemSettings(1, 3, 1);
    // Flipping a hash bit makes the whole system record unreadable, while the device record beside
    // it still converts.
    broken[8] = char(broken[8] ^ 0x10);
    const auto data =
        parts(entry({{speakerA, deviceConfig(speakerA, {{"VoicingMode", int32s({2})}})}}, broken));
    const auto system = load<AudioSystemSettingsData::Settings>(data.systemConfig);
    EXPECT_EQ(system.mode, ModeController::Backplate);
    EXPECT_EQ(load<PluginsListModelData::GridData>(data.plugInsList).gridWidth, 2);
    // The system voicing is the default 0, so an unknown device voicing gives Pure.
    EXPECT_EQ(backplateOf(data.deviceConfigs.value(speakerA.toString()).toObject()).voice,
              BackplateModeSubcontrollerData::Pure);
}

TEST(SnapshotConverterTest, DeviceWithoutRecords)
{
    const QJsonObject device = deviceWith({});
    // The four sub-records appear even with no features, in the sorted key order QJsonObject
    // keeps.
    EXPECT_EQ(device.keys(), (QStringList{"AdvanceEQ", "Backplate", "CrossFunction", "SoundId"}));
    const auto cross = crossOf(device);
    EXPECT_EQ(cross.input, 0);
    EXPECT_EQ(cross.gain, 0.0);
    EXPECT_EQ(cross.delay, 0.0);
    EXPECT_EQ(cross.mode, 1);
    const auto backplate = backplateOf(device);
    EXPECT_EQ(backplate.voice, BackplateModeSubcontrollerData::Pure);
    EXPECT_EQ(backplate.bass + backplate.desk + backplate.presence + backplate.treble, 0);
    // Without a room EQ record, AdvanceEQ is null rather than an empty list.
    EXPECT_TRUE(device.value("AdvanceEQ").isNull());
    const auto soundId = soundIdOf(device);
    EXPECT_TRUE(soundId.channelName.isEmpty());
    EXPECT_TRUE(soundId.biquads.isEmpty());
}

TEST(SnapshotConverterTest, CrossFunctionValueRules)
{
    struct Case
    {
        qint32 input;
        qint32 outputMode;
        int expectedInput;
        int expectedMode;
    };
    // Inputs 0 and 1 are kept while 2 and -1 become 0; output modes 1, 3 and 5 are kept while 0
    // and 6 become 1.
    const Case cases[] = {{0, 0, 0, 1}, {1, 5, 1, 5}, {2, 6, 0, 1}, {-1, 3, 0, 3}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        const auto cross = crossOf(deviceWith({{"InputSelection", int32s({c.input})},
                                               {"OutputMode", int32s({c.outputMode})},
                                               {"LevelControl", real(-6.5)},
                                               {"Delay", real(2.25)}}));
        EXPECT_EQ(cross.input, c.expectedInput) << c.input;
        EXPECT_EQ(cross.mode, c.expectedMode) << c.outputMode;
        // Gain comes from LevelControl and delay from Delay, both as streamed doubles.
        EXPECT_EQ(cross.gain, -6.5);
        EXPECT_EQ(cross.delay, 2.25);
    }
}

TEST(SnapshotConverterTest, BackplateVoicingAndLevels)
{
    struct Case
    {
        std::optional<qint32> deviceVoicing;
        qint32 systemVoicing;
        BackplateModeSubcontrollerData::VoiceType expected;
    };
    // Device voicing 0 gives Pure and 1 gives Zel; 2 follows the system voicing (1 gives Zel, 0
    // gives Pure); no device record gives Pure even with system voicing 1.
    const Case cases[] = {
        {0, 1, BackplateModeSubcontrollerData::Pure},
        {1, 0, BackplateModeSubcontrollerData::Zel},
        {2, 1, BackplateModeSubcontrollerData::Zel},
        {2, 0, BackplateModeSubcontrollerData::Pure},
        {std::nullopt, 1, BackplateModeSubcontrollerData::Pure},
    };
    for (const Case& c : cases) {
        // BaseEQ holds four int32 levels that map in order to bass, desk, presence and treble.
        QVector<Feature> features{{"BaseEQ", int32s({-3, 2, 6, -12})}};
        if (c.deviceVoicing)
            features.append({"VoicingMode", int32s({*c.deviceVoicing})});
        const auto backplate =
            backplateOf(deviceWith(features, systemSettings(1, 1, c.systemVoicing)));
        EXPECT_EQ(backplate.voice, c.expected)
            << c.deviceVoicing.value_or(-1) << " " << c.systemVoicing;
        // The stored levels are copied unchanged.
        EXPECT_EQ(backplate.bass, -3);
        EXPECT_EQ(backplate.desk, 2);
        EXPECT_EQ(backplate.presence, 6);
        EXPECT_EQ(backplate.treble, -12);
    }
}

TEST(SnapshotConverterTest, EmptyFeatureDataReadsAsZeros)
{
    // Zero-length data reads as zeros, so output mode 0 falls back to 1, while an empty room EQ
    // record cannot be read and leaves AdvanceEQ null.
    const QJsonObject device = deviceWith({{"BaseEQ", QByteArray()},
                                           {"LevelControl", QByteArray()},
                                           {"OutputMode", QByteArray()},
                                           {"RoomAdaptionEQ", QByteArray()}});
    const auto backplate = backplateOf(device);
    EXPECT_EQ(backplate.bass + backplate.desk + backplate.presence + backplate.treble, 0);
    EXPECT_EQ(crossOf(device).gain, 0.0);
    EXPECT_EQ(crossOf(device).mode, 1);
    EXPECT_TRUE(device.value("AdvanceEQ").isNull());
}

TEST(SnapshotConverterTest, EmulatedNamesReadAsPlainAndFirstRecordWins)
{
    // With both records present, the one earlier in the list is used, here the Em one.
    const auto emulated = crossOf(deviceWith({{"EmDelay", real(4.5)}, {"Delay", real(9.0)}}));
    EXPECT_EQ(emulated.delay, 4.5);
    const auto plain = crossOf(deviceWith({{"Delay", real(4.5)}}));
    EXPECT_EQ(plain.delay, 4.5);
    // The prefix match is case-sensitive and the rest must match the name exactly, so neither
    // record counts as Delay.
    const auto other = crossOf(deviceWith({{"emDelay", real(4.5)}, {"DelayX", real(1.0)}}));
    EXPECT_EQ(other.delay, 0.0);
}

TEST(SnapshotConverterTest, ParametricBands)
{
    QVector<Band> bands;
    for (int i = 0; i < 6; ++i)
        bands.append(Band{i % 2 == 0, i, 100 * (i + 1), float(i) - 2.5f, 0.7f});
    const QJsonObject device = deviceWith({{"EmRoomAdaptionEQ", roomAdaptionEq(bands)}});
    const auto stored =
        load<QVector<IBiquadsSettingsData::BandParameter>>(device.value("AdvanceEQ"));
    ASSERT_EQ(stored.size(), 6);
    for (int i = 0; i < 6; ++i) {
        // The index comes from the band's position, since the record stores none.
        EXPECT_EQ(stored[i].index, i);
        EXPECT_EQ(stored[i].enabled, i % 2 == 0);
        EXPECT_EQ(int(stored[i].type), i);
        EXPECT_EQ(stored[i].f, quint32(100 * (i + 1)));
        EXPECT_EQ(stored[i].g, float(i) - 2.5f);
        EXPECT_EQ(stored[i].q, 0.7f);
    }
    // Five bands are too few: the record cannot be read.
    bands.removeLast();
    EXPECT_TRUE(
        deviceWith({{"RoomAdaptionEQ", roomAdaptionEq(bands)}}).value("AdvanceEQ").isNull());
}

TEST(SnapshotConverterTest, SoundIdFilterVersions)
{
    const QVector<Biquad> biquads{{0, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f},
                                  {3, -1.f, -2.f, 1.f, 2.f, 3.f}};
    struct Case
    {
        QByteArray record;
        int expectedCount;
    };
    QByteArray wrongHash = soundIdFilters(0, biquads);
    wrongHash[8] = char(wrongHash[8] ^ 0x01);
    // Versions 0 and 1 are read, version 1 even with extra bytes after the filters; an unknown
    // version 2 or a bad hash gives no filters but keeps the channel and delay.
    const Case cases[] = {
        {soundIdFilters(0, biquads), 2},
        {soundIdFilters(1, biquads, QByteArray("trailing bytes")), 2},
        {soundIdFilters(2, biquads), 0},
        {wrongHash, 0},
    };
    for (const Case& c : cases) {
        const QByteArray soundIdRecord =
            soundIdSettings(QStringLiteral("Room"), {QStringLiteral("Left")}, {speakerA});
        // The SoundID settings pair channel Left with speakerA, so the device gets a profile.
        const auto profile = soundIdOf(deviceOf(entry(
            {{speakerA, deviceConfig(speakerA, {{"SoundID", c.record}, {"Delay", real(1.5)}})}},
            systemSettings(1, 3, 0), soundIdRecord)));
        EXPECT_EQ(profile.channelName, QStringLiteral("Left"));
        EXPECT_EQ(profile.delay, 1.5);
        ASSERT_EQ(profile.biquads.size(), c.expectedCount);
        if (c.expectedCount) {
            EXPECT_EQ(profile.biquads[1].index, 3u);
            EXPECT_EQ(profile.biquads[0].a1, 0.1f);
            EXPECT_EQ(profile.biquads[0].b2, 0.5f);
            EXPECT_EQ(profile.biquads[1].b0, 1.f);
        }
    }
}

TEST(SnapshotConverterTest, ChannelChoice)
{
    const QVector<Feature> features{{"Delay", real(3.0)},
                                    {"LevelControl", real(-2.0)},
                                    {"SoundID", soundIdFilters(0, {{1, 1, 1, 1, 1, 1}})}};
    struct Case
    {
        const char* what;
        QStringList channels;
        QVector<UidType> devices;
        QString expectedChannel;
    };
    // Channels act as keys and devices as values, paired by position; with Right and Left both on
    // speakerA, Left wins as the first in text order.
    const Case cases[] = {
        {"two channels: the first in text order", {"Right", "Left"}, {speakerA, speakerA}, "Left"},
        {"no channel", {"Left"}, {speakerB}, ""},
        {"synthetic flag differs",
         {"Left"},
         {[] {
             UidType u = speakerA;
             u.isSyntheticId = true;
             return u;
         }()},
         ""},
        {"fewer values than keys", {"Centre", "Left"}, {speakerA}, "Centre"},
        {"fewer values than keys, key without value", {"Left", "Right"}, {speakerB}, ""},
        {"a repeated key: the later pair wins", {"Left", "Left"}, {speakerA, speakerB}, ""},
    };
    // With fewer values, Centre pairs with speakerA and Left gets none; a repeated Left ends on
    // speakerB, leaving speakerA with no channel; a uid that differs only in the synthetic flag
    // does not match.
    for (const Case& c : cases) {
        const QByteArray soundIdRecord =
            soundIdSettings(QStringLiteral("Studio"), c.channels, c.devices);
        const auto data = parts(entry({{speakerA, deviceConfig(speakerA, features)}},
                                      systemSettings(1, 3, 0), soundIdRecord));
        const auto profile = soundIdOf(data.deviceConfigs.value(speakerA.toString()).toObject());
        EXPECT_EQ(profile.channelName, c.expectedChannel) << c.what;
        // Without a channel the device gets an empty profile with no delay, gain or filters, even
        // though its features hold them.
        if (c.expectedChannel.isEmpty()) {
            EXPECT_TRUE(profile.profileName.isEmpty()) << c.what;
            EXPECT_EQ(profile.delay, 0.0) << c.what;
            EXPECT_EQ(profile.gain, 0.0) << c.what;
            EXPECT_TRUE(profile.biquads.isEmpty()) << c.what;
        } else {
            EXPECT_EQ(profile.profileName, QStringLiteral("Studio")) << c.what;
            EXPECT_EQ(profile.delay, 3.0) << c.what;
            EXPECT_EQ(profile.gain, -2.0) << c.what;
            EXPECT_EQ(profile.biquads.size(), 1) << c.what;
        }
        // The system-wide SoundID configuration keeps the profile name in every case and has no
        // path.
        const auto config = load<SoundIdControllerData::Settings>(data.soundIdConfig);
        EXPECT_EQ(config.profileName, QStringLiteral("Studio"));
        EXPECT_TRUE(config.profilePath.isEmpty());
    }
}

TEST(SnapshotConverterTest, DevicesAndGridAreIndependent)
{
    const GridItem item{speakerB, QStringLiteral("Right"), QPoint(0, 0), {}};
    // Two configurations for speakerA, and a grid item for speakerB, which has no configuration at
    // all.
    const auto data = parts(entry({{speakerA, deviceConfig(speakerA, {})},
                                   {speakerA, deviceConfig(speakerA, {{"Delay", real(7.0)}})}},
                                  systemSettings(1, 2, 0, {item}, 4)));
    ASSERT_EQ(data.deviceConfigs.size(), 1);
    // The later configuration of one uid replaces the earlier one.
    EXPECT_EQ(crossOf(data.deviceConfigs.first().toObject()).delay, 7.0);
    const auto grid = load<PluginsListModelData::GridData>(data.plugInsList);
    ASSERT_EQ(grid.items.size(), 1);
    EXPECT_EQ(grid.items[0].uid, speakerB);
}

TEST(SnapshotConverterTest, TruncatedDeviceConfigIsKeptUnderWhatWasRead)
{
    QByteArray config = deviceConfig(speakerA, {{"Delay", real(7.0)}});
    // The last 4 bytes are the closing value; the other 10 cut into the 12 streamed bytes of the
    // Delay data (4 of length, 8 of double), so that feature is not read.
    config.chop(14); // inside the feature list
    const auto data = parts(entry({{speakerA, config}}));
    ASSERT_EQ(data.deviceConfigs.size(), 1);
    const QJsonObject device = data.deviceConfigs.value(speakerA.toString()).toObject();
    EXPECT_EQ(crossOf(device).delay, 0.0);

    // With no uid read, the configuration is stored under the string of a default uid.
    const auto none = parts(entry({{speakerA, QByteArray()}}));
    EXPECT_TRUE(none.deviceConfigs.contains(UidType().toString()));
}

} // namespace
