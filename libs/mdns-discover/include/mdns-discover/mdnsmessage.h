#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QVector>

#include <optional>

// The part of the DNS message format the browser speaks: queries that carry
// questions only, and responses of which PTR, SRV and A records are read.
// Every multi-byte field is big-endian.

namespace mdns_discover {

enum class RecordType : quint16 { A = 1, PTR = 12, SRV = 33 };

struct Question
{
    QString name; // dotted, without a trailing dot
    RecordType type = RecordType::PTR;
    quint16 recordClass = 1; // IN, multicast answer asked for
};

// The 12-byte header of a query: ID and flags 0, questionCount questions,
// no records.
QByteArray buildHeader(unsigned short questionCount);

// Writes name as length-prefixed labels and a final zero byte, without
// compression. An empty label (leading, trailing or doubled dot) becomes a
// zero byte. False when a label exceeds 63 UTF-8 bytes; what was written
// before that label stays in the stream.
bool addNameToStream(QDataStream& stream, const QString& name);

// The encoded question; empty when its name cannot be encoded.
QByteArray buildQuestion(const Question& question);

// Complete query packets, each holding at most maxSize bytes of questions
// after its header, in the order of the questions. A question that cannot be
// encoded or is alone longer than maxSize is left out.
QList<QByteArray> buildQueryPackets(const QList<Question>& questions, unsigned long maxSize);

// One record of a response, of the types the browser uses.
struct ResourceRecord
{
    RecordType type = RecordType::A;
    QString owner;
    quint32 ttl = 0;
    QString target;       // PTR: the instance name; SRV: the host name
    quint16 port = 0;     // SRV
    QHostAddress address; // A
};

struct Response
{
    // The usable records up to the first malformed one, in message order.
    QVector<ResourceRecord> records;
    // False when a malformed record ended the reading early.
    bool complete = false;
};

// Reads a received message. Empty when the message is to be ignored whole:
// a query, a response carrying questions, or one with a non-zero opcode or
// response code. Records of other types, and records with empty data, are
// skipped; the reading ends at the first record that cannot be read.
std::optional<Response> readResponse(const QByteArray& message);

// Decodes the name at offset of message; empty when it is unusable. For
// tests: readResponse decodes every name this way.
QString readName(const QByteArray& message, int offset);

} // namespace mdns_discover
