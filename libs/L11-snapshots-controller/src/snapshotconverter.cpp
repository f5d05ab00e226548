/*
 * Rebuilds the set-ups that older versions stored in one binary value as current system snapshot
 * JSON. convertSnapshots reads the outer list of named entries and the current index, then hands
 * each entry's data to convertSnapshot. That splits the data into system settings, Sound ID
 * settings and per-loudspeaker feature records, and rebuilds from them the crossover, backplate,
 * room equaliser and Sound ID settings of each loudspeaker plus the system-wide parts. Record
 * readers throw on bad data and each call is wrapped, so that a failure falls back to defaults,
 * empty values or null. Stream readers check the stream status instead.
 */
#include <L11-snapshots-controller/snapshotconverter.h>
#include <L11-snapshots-controller/snapshotssettings.h>

#include <L10-audio-system-controller/audiosystemcontroller.h>

#include <L09-b-audio-system-settings/audiosystemsettings.h>
#include <L09-c-soundid-controller/soundidcontroller.h>

#include <L07-b-plugins-list-model/pluginslistmodeldata.h>

#include <L05-device-controller/backplatemodesubcontroller.h>
#include <L05-device-controller/modecontroller.h>
#include <L05-device-controller/soundidmodesubcontroller.h>

#include <L04-subcontroller-base/crossmodefunctionsubcontrollerdata.h>

#include <L02-features-base/ibiquadssettings.h>

#include <L01-base-types/uidtype.h>

#include <lumo-oca/lumotypes.h>
#include <serialisation/structio.h>

#include <QDataStream>
#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QPair>
#include <QVector>

#include <array>
#include <exception>
#include <optional>

// Two encodings meet in the older form: the serialisation library's binary
// records (little-endian, a tag byte before every compound value, protected
// by a size and hash envelope) and QDataStream (big-endian) for the layers
// in between. Binary reads throw on short or tampered data; QDataStream
// reads yield zeros and empty values instead.

namespace {

using StructIO::BufferReader;
using StructIO::Internal::readRaw;

// --- binary record form ---------------------------------------------------

void skipTag(BufferReader& reader)
{
    // Throws when no byte is left, so a short buffer ends the read instead of running past it; the
    // tag's value itself is never checked.
    reader.checkPosition(1);
    reader.consume(1);
}

quint8 readByte(BufferReader& reader)
{
    return readRaw<quint8>(reader);
}

QString readText(BufferReader& reader)
{
    QString text;
    StructIO::ssLoadImpl(reader, text);
    return text;
}

UidType readBinaryUid(BufferReader& reader)
{
    UidType uid;
    // Takes 17 bytes: two 64-bit halves, low first, then one flag byte in which any non-zero value
    // means synthetic.
    uid.lowValue = readRaw<quint64>(reader);
    uid.highValue = readRaw<quint64>(reader);
    uid.isSyntheticId = readByte(reader) != 0;
    return uid;
}

struct OldEntry
{
    QString name;
    QByteArray data;
};

struct OldSnapshotsSettings
{
    QList<OldEntry> entries;
    qint32 currentIdx = 0;
};

OldSnapshotsSettings readOldSnapshotsSettings(const StructIO::Buffer& buffer)
{
    // The envelope is checked first, and the payload reader only sees what lies inside it.
    BufferReader outer(buffer);
    BufferReader reader = StructIO::Internal::checkedPayload(outer);
    skipTag(reader);
    skipTag(reader);
    // The count comes from the data; a count larger than what follows ends in a throw from a read,
    // and the caller then drops every entry.
    const auto count = readRaw<quint64>(reader);
    QList<OldEntry> entries;
    for (quint64 i = 0; i < count; ++i) {
        OldEntry entry;
        skipTag(reader);
        skipTag(reader);
        entry.name = readText(reader);
        skipTag(reader);
        StructIO::ssLoadImpl(reader, entry.data);
        entries.append(std::move(entry));
    }
    OldSnapshotsSettings settings;
    // The current index follows the entry list and is not checked against the number of entries.
    settings.currentIdx = readRaw<qint32>(reader);
    settings.entries = std::move(entries);
    return settings;
}

struct OldGridItem
{
    UidType uid;
    QString displayName;
    QPoint position;
    QVector<int> groups;
};

QVector<OldGridItem> readGridItems(BufferReader& reader)
{
    const auto count = readRaw<quint64>(reader);
    QVector<OldGridItem> items;
    for (quint64 i = 0; i < count; ++i) {
        OldGridItem item;
        skipTag(reader);
        skipTag(reader);
        item.uid = readBinaryUid(reader);
        skipTag(reader);
        item.displayName = readText(reader);
        skipTag(reader);
        const auto x = readRaw<qint32>(reader);
        // x is read in its own statement so that the two coordinates come out in stored order;
        // within one call the order in which arguments are evaluated is unspecified.
        item.position = QPoint(x, readRaw<qint32>(reader));
        skipTag(reader);
        // The group count is followed by that many 32-bit values with no tags between them.
        const auto groups = readRaw<quint64>(reader);
        for (quint64 g = 0; g < groups; ++g)
            item.groups.append(readRaw<qint32>(reader));
        items.append(std::move(item));
    }
    return items;
}

struct OldSystemSettings
{
    qint32 mode = 1;
    qint32 voicing = 0;
    QVector<OldGridItem> items;
    qint32 gridWidth = 2;
};

// Fields read before a failure stay in settings for version 1.
void readOldSystemSettings(const QByteArray& bytes, OldSystemSettings& settings)
{
    const StructIO::Buffer buffer(bytes);
    BufferReader outer(buffer);
    BufferReader reader = StructIO::Internal::checkedPayload(outer);
    // Version 0 has no grid width and keeps the default of 2; any version above 1 leaves settings
    // exactly as the caller passed them.
    const quint8 version = readByte(reader);
    if (version == 0) {
        // Read into a local and moved in only when complete, so a failed version 0 read leaves
        // every field at the caller's values.
        OldSystemSettings read;
        read.mode = readRaw<qint32>(reader);
        read.voicing = readRaw<qint32>(reader);
        skipTag(reader);
        read.items = readGridItems(reader);
        settings = std::move(read);
    } else if (version == 1) {
        settings.mode = readRaw<qint32>(reader);
        settings.voicing = readRaw<qint32>(reader);
        skipTag(reader);
        settings.items = readGridItems(reader);
        settings.gridWidth = readRaw<qint32>(reader);
    }
}

struct OldSoundIdSettings
{
    QString profileName;
    // Ordered by channel name.
    QMap<QString, UidType> channels;
};

OldSoundIdSettings readOldSoundIdSettings(const QByteArray& bytes)
{
    const StructIO::Buffer buffer(bytes);
    BufferReader outer(buffer);
    BufferReader reader = StructIO::Internal::checkedPayload(outer);
    OldSoundIdSettings settings;
    skipTag(reader);
    skipTag(reader);
    settings.profileName = readText(reader);
    skipTag(reader);
    skipTag(reader);
    // Keys and values are stored as two separate lists, each behind its own tags.
    const auto keyCount = readRaw<quint64>(reader);
    QStringList keys;
    for (quint64 i = 0; i < keyCount; ++i) {
        skipTag(reader);
        keys.append(readText(reader));
    }
    skipTag(reader);
    const auto valueCount = readRaw<quint64>(reader);
    QVector<UidType> values;
    for (quint64 i = 0; i < valueCount; ++i) {
        skipTag(reader);
        values.append(readBinaryUid(reader));
    }
    // Only complete pairs: a key without a value has no loudspeaker.
    const int pairs = qMin(keys.size(), values.size());
    // With 3 keys and 2 uids the third key is dropped; a repeated key is replaced in the map, so
    // its later uid wins.
    for (int i = 0; i < pairs; ++i)
        settings.channels.insert(keys.at(i), values.at(i));
    return settings;
}

std::optional<QVector<IBiquadsSettingsData::BandParameter>> readOldRoomAdaptionEq(
    const QByteArray& bytes)
{
    const StructIO::Buffer buffer(bytes);
    BufferReader outer(buffer);
    BufferReader reader = StructIO::Internal::checkedPayload(outer);
    skipTag(reader);
    readByte(reader); // a flag nothing reads any more
    QVector<IBiquadsSettingsData::BandParameter> bands;
    // Exactly six bands, indexed 0 to 5 in stored order; each takes a tag and 17 bytes: the
    // enabled byte, the type, the frequency read as signed and cast to unsigned, then gain and Q
    // as floats.
    for (int i = 0; i < 6; ++i) {
        IBiquadsSettingsData::BandParameter band;
        skipTag(reader);
        band.index = i;
        band.enabled = readByte(reader) != 0;
        band.type = static_cast<IBiquadsSettingsData::FilterTypes>(readRaw<qint32>(reader));
        band.f = static_cast<quint32>(readRaw<qint32>(reader));
        band.g = readRaw<float>(reader);
        band.q = readRaw<float>(reader);
        bands.append(band);
    }
    // Holds a value whenever no read throws; a failure reaches advanceEq as an exception.
    return bands;
}

QVector<lumo_oca::BiquadDirect> readBiquadList(BufferReader& reader)
{
    const auto count = readRaw<quint64>(reader);
    QVector<lumo_oca::BiquadDirect> biquads;
    for (quint64 i = 0; i < count; ++i) {
        lumo_oca::BiquadDirect biquad;
        skipTag(reader);
        // After the tag, each filter takes 24 bytes: the index, read as signed and cast to
        // unsigned, then five float coefficients.
        biquad.index = static_cast<quint32>(readRaw<qint32>(reader));
        biquad.a1 = readRaw<float>(reader);
        biquad.a2 = readRaw<float>(reader);
        biquad.b0 = readRaw<float>(reader);
        biquad.b1 = readRaw<float>(reader);
        biquad.b2 = readRaw<float>(reader);
        biquads.append(biquad);
    }
    return biquads;
}

QVector<lumo_oca::BiquadDirect> readOldSoundIdFilters(const QByteArray& bytes)
{
    const StructIO::Buffer buffer(bytes);
    BufferReader outer(buffer);
    BufferReader reader = StructIO::Internal::checkedPayload(outer);
    // Version 1 puts a tag before the list and version 0 does not; any other version gives no
    // filters.
    const quint8 version = readByte(reader);
    if (version == 0)
        return readBiquadList(reader);
    if (version == 1) {
        skipTag(reader);
        return readBiquadList(reader);
    }
    return {};
}

// --- QDataStream form -------------------------------------------------------

// An element that cannot be read empties the whole container.
template <typename Element, typename ReadElement>
QList<Element> readStreamList(QDataStream& stream, ReadElement readElement)
{
    // Starts at 0, so a stream already at its end reads no elements.
    quint32 count = 0;
    stream >> count;
    QList<Element> list;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        Element element;
        readElement(element);
        // A count of 3 whose second element runs out of data gives an empty list, not a
        // one-element one.
        if (stream.status() != QDataStream::Ok)
            return {};
        list.append(std::move(element));
    }
    // A count that could not be read also ends here with an empty list.
    if (stream.status() != QDataStream::Ok)
        return {};
    return list;
}

struct OldFeatureRecord
{
    QString name;
    QByteArray data;
};

struct OldDeviceConfig
{
    UidType uid;
    QList<OldFeatureRecord> features;
};

OldDeviceConfig readOldDeviceConfig(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    OldDeviceConfig config;
    QDateTime unusedTime;
    QString unusedText;
    // The leading timestamp and text are read only to reach the uid and the features, and are then
    // dropped.
    stream >> unusedTime >> config.uid >> unusedText;
    config.features = readStreamList<OldFeatureRecord>(
        stream, [&stream](OldFeatureRecord& record) { stream >> record.name >> record.data; });
    return config;
}

// The first record of a feature under its emulated or its plain name; empty
// when there is none.
QByteArray featureData(const OldDeviceConfig& config, const QString& plainName,
                       bool* found = nullptr)
{
    // A record with the "Em" prefix and one with the plain name both match; whichever comes first
    // in stored order is used.
    const QString emulatedName = QStringLiteral("Em") + plainName;
    for (const OldFeatureRecord& record : config.features) {
        if (record.name == emulatedName || record.name == plainName) {
            if (found)
                *found = true;
            return record.data;
        }
    }
    if (found)
        *found = false;
    return {};
}

template <typename T>
T streamValue(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    // Value-initialized, so a failed read gives zero: two bytes read as a qint32 yield 0, and an
    // empty record read as a double yields 0.0.
    T value{};
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return T{};
    return value;
}

// --- the current form -------------------------------------------------------

QJsonValue crossFunction(const OldDeviceConfig& config)
{
    CrossModeFunctionSubcontrollerData::Settings settings;
    const auto input = streamValue<qint32>(featureData(config, QStringLiteral("InputSelection")));
    // An input outside 0 and 1, such as 2, becomes 0.
    settings.input = (input == 0 || input == 1) ? input : 0;
    settings.gain = streamValue<double>(featureData(config, QStringLiteral("LevelControl")));
    settings.delay = streamValue<double>(featureData(config, QStringLiteral("Delay")));
    const auto mode = streamValue<qint32>(featureData(config, QStringLiteral("OutputMode")));
    // A mode outside 1 to 5, such as 0 or 7, becomes 1.
    settings.mode = (mode >= 1 && mode <= 5) ? mode : 1;
    return StructIO::ssJsonSave(settings, true);
}

QJsonValue backplate(const OldDeviceConfig& config, qint32 systemVoicing)
{
    BackplateModeSubcontrollerData::Settings settings;
    bool hasVoicing = false;
    const QByteArray voicingData = featureData(config, QStringLiteral("VoicingMode"), &hasVoicing);
    // Without a VoicingMode record the voice keeps the default of Settings; with one, an unknown
    // value such as 2 falls back to the system voicing: Zel for 1, Pure for anything else.
    if (hasVoicing) {
        const auto voicing = streamValue<qint32>(voicingData);
        if (voicing == 0 || voicing == 1)
            settings.voice = static_cast<BackplateModeSubcontrollerData::VoiceType>(voicing);
        else
            settings.voice = systemVoicing == 1 ? BackplateModeSubcontrollerData::Zel
                                                : BackplateModeSubcontrollerData::Pure;
    }
    // The stored levels are the dB values the record holds.
    QDataStream stream(featureData(config, QStringLiteral("BaseEQ")));
    std::array<qint32, 4> levels{};
    // Four levels in the order bass, desk, presence, treble; a failed read gives 0 for that level,
    // so an 8-byte record sets bass and desk and leaves presence and treble at 0.
    for (qint32& level : levels) {
        qint32 value = 0;
        stream >> value;
        level = stream.status() == QDataStream::Ok ? value : 0;
    }
    settings.bass = levels[0];
    settings.desk = levels[1];
    settings.presence = levels[2];
    settings.treble = levels[3];
    return StructIO::ssJsonSave(settings, true);
}

QJsonValue advanceEq(const OldDeviceConfig& config)
{
    try {
        const auto bands =
            readOldRoomAdaptionEq(featureData(config, QStringLiteral("RoomAdaptionEQ")));
        if (bands)
            return StructIO::ssJsonSave(*bands, true);
    } catch (const std::exception&) {
    }
    // A record that cannot be read yields JSON null in place of the bands.
    return QJsonValue(QJsonValue::Null);
}

QJsonValue soundId(const OldDeviceConfig& config, const OldSoundIdSettings& soundIdSettings)
{
    SoundIdModeSubcontrollerData::ChannelProfile profile;
    // Channels are visited in channel-name order, and the first whose uid matches this
    // loudspeaker's in all three fields is used; without a match the profile keeps its defaults.
    for (auto it = soundIdSettings.channels.cbegin(); it != soundIdSettings.channels.cend(); ++it) {
        const UidType& uid = it.value();
        if (uid.lowValue != config.uid.lowValue || uid.highValue != config.uid.highValue ||
            uid.isSyntheticId != config.uid.isSyntheticId)
            continue;
        // A matching channel with an empty name ends the search but leaves the profile at its
        // defaults.
        if (!it.key().isEmpty()) {
            profile.profileName = soundIdSettings.profileName;
            profile.channelName = it.key();
            profile.delay = streamValue<double>(featureData(config, QStringLiteral("Delay")));
            profile.gain = streamValue<double>(featureData(config, QStringLiteral("LevelControl")));
            try {
                profile.biquads =
                    readOldSoundIdFilters(featureData(config, QStringLiteral("SoundID")));
            } catch (const std::exception&) {
                // Filters that cannot be read are cleared, while the delay, gain and names already
                // set stay.
                profile.biquads.clear();
            }
        }
        break;
    }
    return StructIO::ssJsonSave(profile, true);
}

QJsonValue systemConfig(const OldSystemSettings& old)
{
    AudioSystemSettingsData::Settings settings;
    // Only modes 2 to 4 keep their value; 1, 5 or any other becomes Backplate.
    settings.mode = (old.mode >= 2 && old.mode <= 4)
        ? static_cast<ModeController::DeviceMode>(old.mode)
        : ModeController::Backplate;
    // A voicing outside 0 and 1 becomes 0.
    settings.voicing = AudioSystemSettingsData::VoicingNumber(
        (old.voicing == 0 || old.voicing == 1) ? old.voicing : 0);
    return StructIO::ssJsonSave(settings, true);
}

QJsonValue plugInsList(const OldSystemSettings& old)
{
    PluginsListModelData::GridData grid;
    // The grid width comes from version 1 data, otherwise it is 2; items are copied field by field
    // without checks.
    grid.gridWidth = old.gridWidth;
    for (const OldGridItem& oldItem : old.items) {
        PluginsListModelData::Item item;
        item.uid = oldItem.uid;
        item.displayName = oldItem.displayName;
        item.position = oldItem.position;
        item.groups = oldItem.groups;
        grid.items.append(std::move(item));
    }
    return StructIO::ssJsonSave(grid, true);
}

QJsonValue soundIdConfig(const OldSoundIdSettings& old)
{
    SoundIdControllerData::Settings settings;
    // Only the profile name carries over; the rest of Settings keeps its defaults.
    settings.profileName = old.profileName;
    return StructIO::ssJsonSave(settings, true);
}

} // namespace

namespace SnapshotConverter {

void convertSnapshots(const QByteArray& data, SnapshotsSettings& settings)
{
    OldSnapshotsSettings old;
    try {
        old = readOldSnapshotsSettings(StructIO::Buffer(data));
    } catch (const std::exception&) {
        // Any throw loses the whole list: settings then gets currentIdx 0 and no new entries.
        old = OldSnapshotsSettings();
    }
    // The stored index is taken as it is, and entries are appended after any the record already
    // holds.
    settings.currentIdx = old.currentIdx;
    for (const OldEntry& entry : qAsConst(old.entries))
        settings.entries.append(SnapshotEntry{entry.name, convertSnapshot(entry.data)});
}

QJsonValue convertSnapshot(const QByteArray& entryData)
{
    QDataStream stream(entryData);
    QByteArray systemBytes;
    QByteArray soundIdBytes;
    // An entry's data holds, in order, the system settings bytes, the Sound ID settings bytes and
    // the list of uid and device-bytes pairs.
    stream >> systemBytes >> soundIdBytes;
    using DeviceBytes = QPair<UidType, QByteArray>;
    const QList<DeviceBytes> devices = readStreamList<DeviceBytes>(
        stream, [&stream](DeviceBytes& element) { stream >> element.first >> element.second; });

    OldSystemSettings system;
    try {
        // Nothing is reset on failure: version 1 fields read before the throw are kept, and
        // otherwise the defaults stay.
        readOldSystemSettings(systemBytes, system);
    } catch (const std::exception&) {
    }
    OldSoundIdSettings soundIdSettings;
    try {
        soundIdSettings = readOldSoundIdSettings(soundIdBytes);
    } catch (const std::exception&) {
        // Sound ID settings that cannot be read fall back to empty as a whole, so no channel
        // matches any loudspeaker.
        soundIdSettings = OldSoundIdSettings();
    }

    AudioSystemController::SnapshotData snapshot;
    for (const DeviceBytes& device : devices) {
        // The uid stored beside each device's bytes is not used; the key below is the uid read
        // from the device config itself.
        const OldDeviceConfig config = readOldDeviceConfig(device.second);
        QJsonObject deviceSnapshot;
        deviceSnapshot.insert(ModeController::JsonKeysVocabulary::crossKey, crossFunction(config));
        // The system voicing is passed in for loudspeakers whose own voicing is unknown.
        deviceSnapshot.insert(ModeController::JsonKeysVocabulary::backplateKey,
                              backplate(config, system.voicing));
        deviceSnapshot.insert(ModeController::JsonKeysVocabulary::advanceKey, advanceEq(config));
        deviceSnapshot.insert(ModeController::JsonKeysVocabulary::soundIdKey,
                              soundId(config, soundIdSettings));
        snapshot.deviceConfigs.insert(config.uid.toString(), deviceSnapshot);
    }
    snapshot.systemConfig = systemConfig(system);
    snapshot.plugInsList = plugInsList(system);
    snapshot.soundIdConfig = soundIdConfig(soundIdSettings);
    return AudioSystemController::SnapshotData::toJson(snapshot);
}

} // namespace SnapshotConverter
