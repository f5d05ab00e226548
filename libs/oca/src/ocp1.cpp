/*
 * Gives the Ocp1 message structures their equality operators, their Writer/Reader encodings and
 * QDataStream wrappers, and a debug printer for message types. Each PDU reader notes where the PDU
 * began and uses the PDU's own size field to take the remaining parameter bytes. The next PDU
 * therefore starts at the right place even if the fixed fields were misread. beginMessage(), the
 * PDU writers and finishMessage() together build a framed message: a sync byte, then a header
 * whose size is patched in last, then the PDU bytes. registerMetaTypes() registers every type once
 * per process.
 */
#include <oca/ocp1.h>

namespace Ocp1 {

// A shared, default-constructed Parameters value.
const Parameters Parameters::empty{};

namespace {

// The bytes after a PDU's fixed part: the size field minus what was consumed
// since the PDU began, never more than the data still holds. They are read
// into target's storage where it has room.
void readTrailing(Reader& reader, OcaUint32 size, const char* start, QByteArray& target)
{
    // For example, a size of 20 with 17 bytes consumed since start reads 3 bytes. A size at or
    // below what was consumed clears target, and fewer bytes left than needed reads what is there
    // and flags read past end.
    reader.readBytes(qint64(size) - (reader.position() - start), target);
}

// The header's bytes at out, in one go: every message starts with one.
void storeHeader(char* out, const Header& header)
{
    // The fields are stored big-endian at offsets 0, 2, 6 and 7. The offsets show that
    // protocolVersion takes 2 bytes and messageSize takes 4.
    qToBigEndian(header.protocolVersion, out);
    qToBigEndian(header.messageSize, out + 2);
    out[6] = char(header.messageType);
    qToBigEndian(header.messageCount, out + 7);
}

} // namespace

bool operator==(const Parameters& a, const Parameters& b)
{
    // Two Parameters values are equal only when both the declared count and the raw encoded bytes
    // match.
    return a.count == b.count && a.data == b.data;
}

bool operator!=(const Parameters& a, const Parameters& b)
{
    return !(a == b);
}

bool operator==(const Header& a, const Header& b)
{
    return a.protocolVersion == b.protocolVersion && a.messageSize == b.messageSize &&
        a.messageType == b.messageType && a.messageCount == b.messageCount;
}

bool operator!=(const Header& a, const Header& b)
{
    return !(a == b);
}

bool operator==(const Command& a, const Command& b)
{
    return a.handle == b.handle && a.targetONo == b.targetONo && a.methodId == b.methodId &&
        a.parameters == b.parameters;
}

bool operator!=(const Command& a, const Command& b)
{
    return !(a == b);
}

bool operator==(const Response& a, const Response& b)
{
    return a.handle == b.handle && a.status == b.status && a.parameters == b.parameters;
}

bool operator==(const KeepAlive& a, const KeepAlive& b)
{
    return a.heartBeatTime == b.heartBeatTime && a.inMilliseconds == b.inMilliseconds;
}

bool operator!=(const KeepAlive& a, const KeepAlive& b)
{
    return !(a == b);
}

Writer& operator<<(Writer& writer, const Parameters& parameters)
{
    writer << parameters.count;
    // The data is written raw with no length of its own, so the enclosing PDU's size field is the
    // only thing that tells readers where it ends.
    writer.writeRaw(parameters.data);
    return writer;
}

Writer& operator<<(Writer& writer, MessageType type)
{
    return writer << quint8(type);
}

Reader& operator>>(Reader& reader, MessageType& type)
{
    // Any byte is accepted as a MessageType without a range check. Unknown values print nothing in
    // the debug operator below.
    type = MessageType(reader.readInteger<quint8>());
    return reader;
}

Writer& operator<<(Writer& writer, const Header& header)
{
    // The header is written in one call into reserved space. Reading instead goes field by field.
    storeHeader(writer.space(int(HeaderSize)), header);
    writer.advance(int(HeaderSize));
    return writer;
}

Reader& operator>>(Reader& reader, Header& header)
{
    return reader >> header.protocolVersion >> header.messageSize >> header.messageType >>
        header.messageCount;
}

Writer& operator<<(Writer& writer, const Command& command)
{
    detail::writeCommand(writer, command.handle, command.targetONo, command.methodId,
                         command.parameters);
    return writer;
}

Reader& operator>>(Reader& reader, Command& command)
{
    // start is taken before the size field, so the size counts its own bytes as well as the
    // parameter bytes.
    const char* const start = reader.position();
    OcaUint32 size = 0;
    reader >> size >> command.handle >> command.targetONo >> command.methodId >>
        command.parameters.count;
    readTrailing(reader, size, start, command.parameters.data);
    return reader;
}

Writer& operator<<(Writer& writer, const Response& response)
{
    return writer << response.size() << response.handle << response.status << response.parameters;
}

Reader& operator>>(Reader& reader, Response& response)
{
    const char* const start = reader.position();
    OcaUint32 size = 0;
    reader >> size >> response.handle >> response.status >> response.parameters.count;
    readTrailing(reader, size, start, response.parameters.data);
    return reader;
}

Writer& operator<<(Writer& writer, const Notification& notification)
{
    // notificationSize is written as stored, not derived from data. A reader takes the trailing
    // bytes by that value, so it has to agree with the fields and data.
    writer << notification.notificationSize << notification.targetONo << notification.methodId
           << notification.parameterCount << notification.context << notification.event;
    writer.writeRaw(notification.data);
    return writer;
}

Reader& operator>>(Reader& reader, Notification& notification)
{
    const char* const start = reader.position();
    reader >> notification.notificationSize >> notification.targetONo >> notification.methodId >>
        notification.parameterCount >> notification.context >> notification.event;
    readTrailing(reader, notification.notificationSize, start, notification.data);
    return reader;
}

Writer& operator<<(Writer& writer, const KeepAlive& keepAlive)
{
    // inMilliseconds selects the width: 32 bits when true, otherwise 16 bits, with heartBeatTime
    // cut to quint16.
    if (keepAlive.inMilliseconds)
        return writer << keepAlive.heartBeatTime;
    return writer << quint16(keepAlive.heartBeatTime);
}

Reader& operator>>(Reader& reader, KeepAlive& keepAlive)
{
    // The width is chosen from inMilliseconds as it is already set in keepAlive, so the caller
    // must set that flag before reading.
    keepAlive.heartBeatTime =
        keepAlive.inMilliseconds ? reader.readInteger<quint32>() : reader.readInteger<quint16>();
    return reader;
}

QDataStream& operator<<(QDataStream& stream, const Parameters& parameters)
{
    return writeThroughCodec(stream, parameters);
}

QDataStream& operator<<(QDataStream& stream, MessageType type)
{
    // A MessageType is streamed as its single byte.
    return stream << quint8(type);
}

QDataStream& operator>>(QDataStream& stream, MessageType& type)
{
    quint8 value = 0;
    stream >> value;
    type = MessageType(value);
    return stream;
}

#define OCP1_STREAM_THROUGH_CODEC(T)                             \
    QDataStream& operator<<(QDataStream& stream, const T& value) \
    {                                                            \
        return writeThroughCodec(stream, value);                 \
    }                                                            \
    QDataStream& operator>>(QDataStream& stream, T& value)       \
    {                                                            \
        return readThroughCodec(stream, value);                  \
    }

OCP1_STREAM_THROUGH_CODEC(Header)
OCP1_STREAM_THROUGH_CODEC(Command)
OCP1_STREAM_THROUGH_CODEC(Response)
OCP1_STREAM_THROUGH_CODEC(Notification)
OCP1_STREAM_THROUGH_CODEC(KeepAlive)

QDebug operator<<(QDebug debug, MessageType type)
{
    // The saver restores the stream's quoting after noquote().
    const QDebugStateSaver saver(debug);
    switch (type) {
    case MessageType::Command:
        debug.noquote() << "MessageType::Command";
        break;
    case MessageType::CommandResponseRequired:
        debug.noquote() << "MessageType::CommandResponseRequired";
        break;
    case MessageType::Notification:
        debug.noquote() << "MessageType::Notification";
        break;
    case MessageType::Response:
        debug.noquote() << "MessageType::Response";
        break;
    case MessageType::KeepAlive:
        debug.noquote() << "MessageType::KeepAlive";
        break;
    }
    return debug;
}

namespace detail {

void beginMessage(Writer& writer, MessageType type)
{
    // messageSize is filled in by finishMessage(), at its offset from the
    // writer's start.
    Q_ASSERT(writer.size() == 0);
    char* const out = writer.space(MessageHeaderEnd);
    // The sync byte comes first and the header starts at offset 1, so messageSize lands at offset
    // 3, where finishMessage() patches it. The header announces one message.
    out[0] = char(SyncValue);
    storeHeader(out + 1, Header{ProtocolVersion, 0, type, 1});
    writer.advance(MessageHeaderEnd);
}

void writeCommand(Writer& writer, OcaUint32 handle, OcaONo targetONo, OcaMethodID methodId,
                  const Parameters& parameters)
{
    // The size written is Command::fixedSize plus the parameter bytes.
    writer << OcaUint32(Command::fixedSize + OcaUint32(parameters.data.size())) << handle
           << targetONo << methodId << parameters;
}

void finishMessage(Writer& writer)
{
    // The patched size leaves out the sync byte. For example, a 30-byte message records 29.
    writer.patchUint32(3, OcaUint32(writer.size() - 1));
}

} // namespace detail

QByteArray frameMessage(MessageType type, const QByteArray& pdu)
{
    // The writer reserves the full framed length up front.
    Writer writer(MessageHeaderEnd + pdu.size());
    detail::beginMessage(writer, type);
    writer.writeRaw(pdu);
    detail::finishMessage(writer);
    return writer.take();
}

void registerMetaTypes()
{
    // A function-local static runs the lambda only on the first call; the language makes that
    // initialization thread-safe, so each later call, such as one per OcaServer, does nothing
    // more.
    static const bool registered = [] {
        // The aliases are registered under their own names so that signals declared with them
        // resolve by name.
        qRegisterMetaType<OcaUint8>("OcaUint8");
        qRegisterMetaType<OcaUint16>("OcaUint16");
        qRegisterMetaType<OcaUint32>("OcaUint32");
        qRegisterMetaType<OcaONo>("OcaONo");
        qRegisterMetaType<OcaStatus>("OcaStatus");
        qRegisterMetaType<OcaMethodID>();
        qRegisterMetaType<OcaMethod>();
        qRegisterMetaType<OcaEventID>();
        qRegisterMetaType<OcaEvent>();
        qRegisterMetaType<OcaPropertyID>();
        qRegisterMetaType<OcaBlob>();
        qRegisterMetaType<OcaString>();
        qRegisterMetaType<OcaModelDescription>();
        qRegisterMetaType<Parameters>();
        qRegisterMetaType<MessageType>();
        qRegisterMetaType<Header>();
        qRegisterMetaType<Command>();
        qRegisterMetaType<Response>();
        qRegisterMetaType<Notification>();
        qRegisterMetaType<KeepAlive>();
        qRegisterMetaType<OcaCommand>();
        qRegisterMetaType<OcaResponse>();
        qRegisterMetaType<OcaNotification>();
        return true;
    }();
    Q_UNUSED(registered)
}

} // namespace Ocp1

bool operator==(const OcaResponse& a, const OcaResponse& b)
{
    return a.status == b.status && a.parameters == b.parameters;
}

bool operator==(const OcaNotification& a, const OcaNotification& b)
{
    return a.emitterONo == b.emitterONo && a.propertyId == b.propertyId && a.data == b.data;
}
