#pragma once

#include <oca/ocatypes.h>

#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QMetaType>

#include <chrono>

// The OCP.1 message: sync byte 0x3B, a 9-byte header and messageCount PDUs
// of one type (the client writes exactly one), all big-endian. The records
// below are the PDUs as they stand on the wire (namespace Ocp1) and the
// handle-free records the protocol layers hand to one another (OcaCommand,
// OcaResponse, OcaNotification).

namespace Ocp1 {

constexpr quint8 SyncValue = 0x3B;
constexpr OcaUint16 ProtocolVersion = 1;
// Header bytes counted by messageSize: everything after the sync byte.
constexpr quint32 HeaderSize = 9;

enum class MessageType : quint8 {
    Command = 0, // no response wanted
    CommandResponseRequired = 1,
    Notification = 2,
    Response = 3,
    KeepAlive = 4,
};

// The parameters of a command or response: the count written into the PDU
// and the parameters already encoded back to back.
struct Parameters
{
    quint8 count = 0;
    QByteArray data;

    static const Parameters empty;
};

struct Header
{
    OcaUint16 protocolVersion = ProtocolVersion;
    OcaUint32 messageSize = 0;
    MessageType messageType = MessageType::Command;
    OcaUint16 messageCount = 1;
};

struct Command
{
    OcaUint32 handle = 0;
    OcaONo targetONo = 0;
    OcaMethodID methodId;
    Parameters parameters;

    static constexpr OcaUint32 fixedSize = 17;
    OcaUint32 size() const { return fixedSize + OcaUint32(parameters.data.size()); }
};

struct Response
{
    OcaUint32 handle = 0;
    OcaStatus status = 0;
    Parameters parameters;

    static constexpr OcaUint32 fixedSize = 10;
    OcaUint32 size() const { return fixedSize + OcaUint32(parameters.data.size()); }
};

struct Notification
{
    // Covers the whole PDU; written as held, not recomputed.
    OcaUint32 notificationSize = 0;
    OcaONo targetONo = 0;
    OcaMethodID methodId;
    quint8 parameterCount = 0;
    OcaBlob context;
    OcaEvent event;
    // The event data after the event; for PropertyChanged it begins with
    // the OcaPropertyID.
    QByteArray data;
};

// The 2-byte form carries the heartbeat in seconds, the 4-byte form in
// milliseconds; the record is written and read in the form it names.
struct KeepAlive
{
    OcaUint32 heartBeatTime = 0;
    bool inMilliseconds = false;

    static constexpr int secondsSize = 2;
    static constexpr int millisecondsSize = 4;
    int size() const { return inMilliseconds ? millisecondsSize : secondsSize; }

    // Whether the keep-alives of a message are of the 4-byte form: they are
    // when the message gives each of its PDUs room for it.
    static bool carriesMilliseconds(qint64 bodySize, OcaUint16 messageCount)
    {
        return bodySize >= qint64(millisecondsSize) * (messageCount > 0 ? messageCount : 1);
    }

    std::chrono::milliseconds interval() const
    {
        return inMilliseconds ? std::chrono::milliseconds(heartBeatTime)
                              : std::chrono::seconds(heartBeatTime);
    }
};

// Event id of the PropertyChanged event of every OCA object.
constexpr OcaEventID PropertyChangedEventId{1, 1};

bool operator==(const Parameters& a, const Parameters& b);
bool operator!=(const Parameters& a, const Parameters& b);
bool operator==(const Header& a, const Header& b);
bool operator!=(const Header& a, const Header& b);
bool operator==(const Command& a, const Command& b);
bool operator!=(const Command& a, const Command& b);
bool operator==(const Response& a, const Response& b);
bool operator==(const KeepAlive& a, const KeepAlive& b);
bool operator!=(const KeepAlive& a, const KeepAlive& b);

Writer& operator<<(Writer& writer, const Parameters& parameters);
Writer& operator<<(Writer& writer, MessageType type);
Reader& operator>>(Reader& reader, MessageType& type);
Writer& operator<<(Writer& writer, const Header& header);
Reader& operator>>(Reader& reader, Header& header);
// The PDU readers take the size field as the PDU's extent, bounded by the
// bytes that remain: a size below the fixed part gives no trailing bytes, a
// size beyond the data gives what is there and ends the reader.
Writer& operator<<(Writer& writer, const Command& command);
Reader& operator>>(Reader& reader, Command& command);
Writer& operator<<(Writer& writer, const Response& response);
Reader& operator>>(Reader& reader, Response& response);
Writer& operator<<(Writer& writer, const Notification& notification);
Reader& operator>>(Reader& reader, Notification& notification);
Writer& operator<<(Writer& writer, const KeepAlive& keepAlive);
Reader& operator>>(Reader& reader, KeepAlive& keepAlive);

QDataStream& operator<<(QDataStream& stream, const Parameters& parameters);
QDataStream& operator<<(QDataStream& stream, MessageType type);
QDataStream& operator>>(QDataStream& stream, MessageType& type);
QDataStream& operator<<(QDataStream& stream, const Header& header);
QDataStream& operator>>(QDataStream& stream, Header& header);
QDataStream& operator<<(QDataStream& stream, const Command& command);
QDataStream& operator>>(QDataStream& stream, Command& command);
QDataStream& operator<<(QDataStream& stream, const Response& response);
QDataStream& operator>>(QDataStream& stream, Response& response);
QDataStream& operator<<(QDataStream& stream, const Notification& notification);
QDataStream& operator>>(QDataStream& stream, Notification& notification);
QDataStream& operator<<(QDataStream& stream, const KeepAlive& keepAlive);
QDataStream& operator>>(QDataStream& stream, KeepAlive& keepAlive);

QDebug operator<<(QDebug debug, MessageType type);

// Sync byte and header bytes of a message; messageSize counts all but the
// sync byte.
constexpr int MessageHeaderEnd = 1 + int(HeaderSize);

// A complete message: sync byte, header (version 1, count 1) and the PDU.
QByteArray frameMessage(MessageType type, const QByteArray& pdu);

// Any value with a Writer or QDataStream operator, encoded on its own.
template <typename Pdu>
QByteArray encodePdu(const Pdu& pdu)
{
    Writer writer;
    writeValue(writer, pdu);
    return writer.take();
}

namespace detail {

// Starts a message of one PDU; finishMessage() fills in its size.
void beginMessage(Writer& writer, MessageType type);
void finishMessage(Writer& writer);

// The command PDU from its parts, for a command that has no record.
void writeCommand(Writer& writer, OcaUint32 handle, OcaONo targetONo, OcaMethodID methodId,
                  const Parameters& parameters);

// One message whose PDU, of about pduSize bytes, writePdu(writer) writes.
template <typename WritePdu>
QByteArray encodeMessageWith(MessageType type, int pduSize, WritePdu writePdu)
{
    Writer writer(MessageHeaderEnd + pduSize);
    beginMessage(writer, type);
    writePdu(writer);
    finishMessage(writer);
    return writer.take();
}

template <typename Pdu>
int sizeHint(const Pdu& pdu)
{
    if constexpr (std::is_same_v<Pdu, Command> || std::is_same_v<Pdu, Response> ||
                  std::is_same_v<Pdu, KeepAlive>)
        return int(pdu.size());
    else
        return 64;
}

} // namespace detail

// One message holding the PDU, encoded into a single buffer.
template <typename Pdu>
QByteArray encodeMessage(MessageType type, const Pdu& pdu)
{
    return detail::encodeMessageWith(type, detail::sizeHint(pdu),
                                     [&pdu](Writer& writer) { writeValue(writer, pdu); });
}

// Registers the records with Qt's meta-type system (idempotent), so that
// they can travel through queued connections.
void registerMetaTypes();

} // namespace Ocp1

// A command to send; the framing layer gives it a handle when it goes out.
struct OcaCommand
{
    enum Response { ResponseRequired = 0, NoResponse = 1 };

    OcaCommand() = default;
    OcaCommand(OcaONo targetONo, OcaMethodID methodId,
               Ocp1::Parameters parameters = Ocp1::Parameters::empty,
               Response response = ResponseRequired)
        : targetONo(targetONo)
        , methodId(methodId)
        , parameters(std::move(parameters))
        , response(response)
    {
    }

    OcaMethod method() const { return {targetONo, methodId}; }

    OcaONo targetONo = 0;
    OcaMethodID methodId;
    Ocp1::Parameters parameters;
    Response response = ResponseRequired;
};

// A received response without its handle.
struct OcaResponse
{
    OcaStatus status = 0;
    Ocp1::Parameters parameters;
};

// A received PropertyChanged notification. data is the whole event data,
// property id included, so a decoder reads the id, the value, then whatever
// the device appends.
struct OcaNotification
{
    OcaONo emitterONo = 0;
    OcaPropertyID propertyId;
    QByteArray data;
};

bool operator==(const OcaResponse& a, const OcaResponse& b);
bool operator==(const OcaNotification& a, const OcaNotification& b);

OCP1_DECLARE_CODEC(Ocp1::Header)
OCP1_DECLARE_CODEC(Ocp1::Command)
OCP1_DECLARE_CODEC(Ocp1::Response)
OCP1_DECLARE_CODEC(Ocp1::Notification)
OCP1_DECLARE_CODEC(Ocp1::KeepAlive)

Q_DECLARE_METATYPE(Ocp1::Parameters)
Q_DECLARE_METATYPE(Ocp1::MessageType)
Q_DECLARE_METATYPE(Ocp1::Header)
Q_DECLARE_METATYPE(Ocp1::Command)
Q_DECLARE_METATYPE(Ocp1::Response)
Q_DECLARE_METATYPE(Ocp1::Notification)
Q_DECLARE_METATYPE(Ocp1::KeepAlive)
Q_DECLARE_METATYPE(OcaCommand)
Q_DECLARE_METATYPE(OcaResponse)
Q_DECLARE_METATYPE(OcaNotification)
