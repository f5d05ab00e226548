/*
 * Builds the stored records of the older snapshot form byte by byte, so the converter tests can
 * feed it inputs made here rather than saved files. Binary appends fixed-width values,
 * length-prefixed UTF-8 texts and uids to one buffer, and protect() puts the content's size and a
 * StructIO hash in front of it. Each record function fills a Binary in its layout order and
 * returns the protected bytes. The per-device records and the per-entry system snapshot use
 * QDataStream through stream() instead. The records nest: snapshots() takes entries whose data is
 * a systemSnapshot(), which holds systemSettings(), soundIdSettings() and deviceConfig() bytes.
 */
#pragma once

// Writes set-ups in the binary form older versions stored under
// "snapshots", so that the converter is tested from bytes built here.

#include <L01-base-types/uidtype.h>

#include <serialisation/buffer.h>

#include <QByteArray>
#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVector>

#include <cstring>
#include <utility>

namespace oldformat {

// The serialisation library's binary record form, little-endian.
class Binary
{
public:
    // Each writer appends the value's bytes and returns *this so calls chain; tag().u64(2), for
    // example, adds 1 + 8 = 9 bytes.
    Binary& tag(quint8 value = 0) { return raw(value); }
    Binary& u8(quint8 value) { return raw(value); }
    Binary& i32(qint32 value) { return raw(value); }
    Binary& u64(quint64 value) { return raw(value); }
    Binary& f32(float value) { return raw(value); }
    Binary& text(const QString& value)
    {
        // The prefix counts bytes of the UTF-8 form, not characters, so "é" counts 2.
        const QByteArray utf8 = value.toUtf8();
        u64(quint64(utf8.size()));
        bytes.append(utf8);
        return *this;
    }
    Binary& byteArray(const QByteArray& value)
    {
        u64(quint64(value.size()));
        bytes.append(value);
        return *this;
    }
    Binary& uid(const UidType& value)
    {
        // A uid takes 8 + 8 + 1 = 17 bytes: the low half, the high half, then the synthetic flag
        // as 0 or 1.
        u64(value.lowValue);
        u64(value.highValue);
        return u8(value.isSyntheticId ? 1 : 0);
    }

    // The size and hash envelope around the bytes written so far.
    QByteArray protect() const
    {
        // The envelope is 12 bytes, an 8-byte content size and the hash cut to 4 bytes, so
        // snapshots({}, 0) with 14 content bytes gives 26, and byte 8 is the first hash byte.
        Binary envelope;
        envelope.u64(quint64(bytes.size()));
        envelope.raw(quint32(StructIO::Buffer(bytes).hash()));
        return envelope.bytes + bytes;
    }

    // Public so a record can append bytes that no writer covers, as soundIdFilters does with its
    // trailing bytes.
    QByteArray bytes;

private:
    // Copies the value's in-memory bytes with no conversion or padding, so the byte order is the
    // host's.
    template <typename T>
    Binary& raw(T value)
    {
        char data[sizeof(T)];
        std::memcpy(data, &value, sizeof(T));
        bytes.append(data, int(sizeof(T)));
        return *this;
    }
};

// Runs write against a QDataStream with Qt's default settings over a fresh array; unlike Binary,
// the result gets no size-and-hash envelope.
template <typename Write>
QByteArray stream(Write write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    write(out);
    return bytes;
}

struct Entry
{
    QString name;
    QByteArray data;
};

inline QByteArray snapshots(const QVector<Entry>& entries, qint32 currentIdx)
{
    Binary content;
    // Layout: two tags and the entry count, then for each entry two tags, the name, a tag and the
    // data, then the current index; with no entries that is 1 + 1 + 8 + 4 = 14 content bytes.
    content.tag().tag().u64(quint64(entries.size()));
    for (const Entry& entry : entries)
        content.tag().tag().text(entry.name).tag().byteArray(entry.data);
    content.i32(currentIdx);
    return content.protect();
}

struct GridItem
{
    UidType uid;
    QString displayName;
    QPoint position;
    QVector<qint32> groups;
};

inline QByteArray systemSettings(quint8 version, qint32 mode, qint32 voicing,
                                 const QVector<GridItem>& items = {}, qint32 gridWidth = 3)
{
    Binary content;
    content.u8(version);
    // Versions 0 and 1 carry mode, voicing and the grid items, and only version 1 adds the grid
    // width; any higher version writes mode and voicing alone.
    if (version <= 1) {
        content.i32(mode).i32(voicing).tag().u64(quint64(items.size()));
        for (const GridItem& item : items) {
            content.tag().tag().uid(item.uid).tag().text(item.displayName).tag();
            content.i32(item.position.x()).i32(item.position.y()).tag();
            content.u64(quint64(item.groups.size()));
            for (qint32 group : item.groups)
                content.i32(group);
        }
        if (version == 1)
            content.i32(gridWidth);
    } else {
        content.i32(mode).i32(voicing);
    }
    return content.protect();
}

inline QByteArray soundIdSettings(const QString& profileName, const QStringList& channels,
                                  const QVector<UidType>& devices)
{
    Binary content;
    content.tag().tag().text(profileName).tag();
    content.tag().u64(quint64(channels.size()));
    for (const QString& channel : channels)
        content.tag().text(channel);
    content.tag().u64(quint64(devices.size()));
    for (const UidType& device : devices)
        content.tag().uid(device);
    return content.protect();
}

struct Band
{
    bool enabled = false;
    qint32 type = 1;
    qint32 f = 200;
    float g = 0.0f;
    float q = 4.0f;
};

inline QByteArray roomAdaptionEq(const QVector<Band>& bands)
{
    Binary content;
    // The u8(1) comes before the bands and no band count is written, so the reader has to know how
    // many bands follow.
    content.tag().u8(1);
    for (const Band& band : bands)
        content.tag().u8(band.enabled ? 1 : 0).i32(band.type).i32(band.f).f32(band.g).f32(band.q);
    return content.protect();
}

struct Biquad
{
    qint32 index = 0;
    float a1 = 0, a2 = 0, b0 = 0, b1 = 0, b2 = 0;
};

inline QByteArray soundIdFilters(quint8 version, const QVector<Biquad>& biquads,
                                 const QByteArray& trailing = {})
{
    Binary content;
    content.u8(version);
    // Only version 1 has a tag between the version byte and the count.
    if (version == 1)
        content.tag();
    content.u64(quint64(biquads.size()));
    for (const Biquad& biquad : biquads)
        content.tag()
            .i32(biquad.index)
            .f32(biquad.a1)
            .f32(biquad.a2)
            .f32(biquad.b0)
            .f32(biquad.b1)
            .f32(biquad.b2);
    // Trailing bytes go inside the protected content, so the hash still covers them.
    content.bytes.append(trailing);
    return content.protect();
}

struct Feature
{
    QString name;
    QByteArray data;
};

inline QByteArray int32s(std::initializer_list<qint32> values)
{
    return stream([&](QDataStream& out) {
        for (qint32 value : values)
            out << value;
    });
}

inline QByteArray real(double value)
{
    return stream([&](QDataStream& out) { out << value; });
}

inline QByteArray deviceConfig(const UidType& uid, const QVector<Feature>& features)
{
    return stream([&](QDataStream& out) {
        // A time, the uid and a text come before the feature count; the tests read back only the
        // uid and the features.
        out << QDateTime(QDate(2021, 3, 4), QTime(5, 6), Qt::UTC) << uid
            << QStringLiteral("unused");
        out << quint32(features.size());
        for (const Feature& feature : features)
            out << feature.name << feature.data;
        // A closing 4-byte value after the list, so cutting bytes from the end removes these
        // first.
        out << qint32(9);
    });
}

inline QByteArray systemSnapshot(const QByteArray& system, const QByteArray& soundId,
                                 const QVector<std::pair<UidType, QByteArray>>& devices)
{
    return stream([&](QDataStream& out) {
        // The two nested records are streamed as length-prefixed byte arrays, then the device
        // count and the uid/config pairs.
        out << system << soundId << quint32(devices.size());
        for (const auto& device : devices)
            out << device.first << device.second;
    });
}

} // namespace oldformat
