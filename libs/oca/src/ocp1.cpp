#include <oca/ocp1.h>

namespace Ocp1 {

const Parameters Parameters::empty{};

namespace {

// The bytes after a PDU's fixed part: the size field minus what was consumed
// since the PDU began, never more than the data still holds.
QByteArray readTrailing(QDataStream& stream, OcaUint32 size, qint64 bytesBefore)
{
    const qint64 consumed = bytesBefore - bytesLeft(stream);
    return readBounded(stream, qint64(size) - consumed);
}

} // namespace

bool operator==(const Parameters& a, const Parameters& b)
{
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
    return a.heartBeatTime == b.heartBeatTime;
}

bool operator!=(const KeepAlive& a, const KeepAlive& b)
{
    return !(a == b);
}

QDataStream& operator<<(QDataStream& stream, const Parameters& parameters)
{
    stream << parameters.count;
    stream.writeRawData(parameters.data.constData(), parameters.data.size());
    return stream;
}

QDataStream& operator<<(QDataStream& stream, MessageType type)
{
    return stream << quint8(type);
}

QDataStream& operator>>(QDataStream& stream, MessageType& type)
{
    quint8 value = 0;
    stream >> value;
    type = MessageType(value);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const Header& header)
{
    return stream << header.protocolVersion << header.messageSize << header.messageType
                  << header.messageCount;
}

QDataStream& operator>>(QDataStream& stream, Header& header)
{
    return stream >> header.protocolVersion >> header.messageSize >> header.messageType >>
        header.messageCount;
}

QDataStream& operator<<(QDataStream& stream, const Command& command)
{
    return stream << command.size() << command.handle << command.targetONo << command.methodId
                  << command.parameters;
}

QDataStream& operator>>(QDataStream& stream, Command& command)
{
    const qint64 before = bytesLeft(stream);
    OcaUint32 size = 0;
    stream >> size >> command.handle >> command.targetONo >> command.methodId >>
        command.parameters.count;
    command.parameters.data = readTrailing(stream, size, before);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const Response& response)
{
    return stream << response.size() << response.handle << response.status << response.parameters;
}

QDataStream& operator>>(QDataStream& stream, Response& response)
{
    const qint64 before = bytesLeft(stream);
    OcaUint32 size = 0;
    stream >> size >> response.handle >> response.status >> response.parameters.count;
    response.parameters.data = readTrailing(stream, size, before);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const Notification& notification)
{
    stream << notification.notificationSize << notification.targetONo << notification.methodId
           << notification.parameterCount << notification.context << notification.event;
    stream.writeRawData(notification.data.constData(), notification.data.size());
    return stream;
}

QDataStream& operator>>(QDataStream& stream, Notification& notification)
{
    const qint64 before = bytesLeft(stream);
    stream >> notification.notificationSize >> notification.targetONo >> notification.methodId >>
        notification.parameterCount >> notification.context >> notification.event;
    notification.data = readTrailing(stream, notification.notificationSize, before);
    return stream;
}

QDataStream& operator<<(QDataStream& stream, const KeepAlive& keepAlive)
{
    return stream << keepAlive.heartBeatTime;
}

QDataStream& operator>>(QDataStream& stream, KeepAlive& keepAlive)
{
    return stream >> keepAlive.heartBeatTime;
}

QDebug operator<<(QDebug debug, MessageType type)
{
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

QByteArray frameMessage(MessageType type, const QByteArray& pdu)
{
    QByteArray message;
    message.reserve(1 + int(HeaderSize) + pdu.size());
    QDataStream stream(&message, QIODevice::WriteOnly);
    configureStream(stream);
    const Header header{ProtocolVersion, HeaderSize + OcaUint32(pdu.size()), type, 1};
    stream << SyncValue << header;
    stream.writeRawData(pdu.constData(), pdu.size());
    return message;
}

void registerMetaTypes()
{
    static const bool registered = [] {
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
