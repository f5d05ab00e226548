/*
 * Builds DNS response messages as plain byte arrays joined with +, with numbers written big-endian
 * and names as uncompressed labels. Because every piece is raw bytes, a test can splice in bad
 * lengths, compression pointers or header counts wherever it needs them. Offsets given to pointer
 * must be worked out by the caller from the sizes of what comes before. describe turns a parsed
 * ResourceRecord back into one line, so a test can compare what was read as a list of strings.
 */
#pragma once

#include <tessel_test/printers.h>
#include <mdns-discover/mdnsmessage.h>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QtEndian>

// Builders of response messages, byte by byte, so that tests can also
// write what no well-behaved responder sends.
namespace mdns_test {

// The loudspeaker most tests browse for.
inline const QString type = QStringLiteral("_oca._udp.local");
inline const QString instance = QStringLiteral("Lumo-1234._oca._udp.local");
// Lower-case form of instance, the form ServiceList hands back from checkTtl and interfaceRemoved
// in the table tests.
inline const QString key = instance.toLower();
inline const QString host = QStringLiteral("Lumo-1234.local");

constexpr quint16 responseFlags = 0x8400; // QR and AA
constexpr quint16 typeA = 1;
constexpr quint16 typePtr = 12;
constexpr quint16 typeTxt = 16;
constexpr quint16 typeSrv = 33;
constexpr quint16 typeOpt = 41;

// "3b 00 01" -> the bytes; blanks are ignored.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

inline QByteArray u16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// The uncompressed wire form of a dotted name.
inline QByteArray name(const QString& dotted)
{
    // Each label gets a length byte counting its UTF-8 bytes. SkipEmptyParts drops empty labels,
    // so "a." encodes like "a", and an empty string gives only the root byte.
    QByteArray bytes;
    for (const QString& label : dotted.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QByteArray utf8 = label.toUtf8();
        bytes += char(utf8.size());
        bytes += utf8;
    }
    return bytes + '\0';
}

// A compression pointer to offset.
inline QByteArray pointer(int offset)
{
    // Sets the two top bits that mark a compression pointer; pointer(12) gives c0 0c.
    return u16(quint16(0xc000 | offset));
}

inline QByteArray header(quint16 flags, quint16 questions, quint16 answers, quint16 authority = 0,
                         quint16 additional = 0)
{
    // Id zero, then the flags and the four section counts: 12 bytes in all.
    return u16(0) + u16(flags) + u16(questions) + u16(answers) + u16(authority) + u16(additional);
}

inline QByteArray record(const QByteArray& owner, quint16 type, quint32 ttl, const QByteArray& data,
                         quint16 recordClass = 1)
{
    // The owner is copied as given, so it may be a pointer or malformed bytes; the data length
    // field is taken from data's size.
    return owner + u16(type) + u16(recordClass) + u32(ttl) + u16(quint16(data.size())) + data;
}

inline QByteArray ptr(const QString& type, const QString& instance, quint32 ttl = 120)
{
    return record(name(type), typePtr, ttl, name(instance));
}

inline QByteArray srv(const QString& instance, quint16 port, const QString& target,
                      quint32 ttl = 120)
{
    // Priority and weight are written as zero ahead of the port and target.
    return record(name(instance), typeSrv, ttl, u16(0) + u16(0) + u16(port) + name(target));
}

inline QByteArray a(const QString& host, const QString& address, quint32 ttl = 120)
{
    return record(name(host), typeA, ttl, u32(QHostAddress(address).toIPv4Address()));
}

// A response of answers only.
inline QByteArray response(const QList<QByteArray>& answers, quint16 flags = responseFlags)
{
    // Only the answer count is set, from the list size; the question, authority and additional
    // counts stay zero.
    QByteArray bytes = header(flags, 0, quint16(answers.size()));
    for (const QByteArray& answer : answers)
        bytes += answer;
    return bytes;
}

// One line per record, for comparisons.
inline QString describe(const mdns_discover::ResourceRecord& record)
{
    // Record types other than A, PTR and SRV fall through to an empty string.
    switch (record.type) {
    case mdns_discover::RecordType::A:
        return QStringLiteral("A %1 %2 %3")
            .arg(record.owner, record.address.toString())
            .arg(record.ttl);
    case mdns_discover::RecordType::PTR:
        return QStringLiteral("PTR %1 %2 %3").arg(record.owner, record.target).arg(record.ttl);
    case mdns_discover::RecordType::SRV:
        return QStringLiteral("SRV %1 %2 %3 %4")
            .arg(record.owner)
            .arg(record.port)
            .arg(record.target)
            .arg(record.ttl);
    }
    return {};
}

} // namespace mdns_test
