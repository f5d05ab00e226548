#include <oca/ocp1protocol.h>

#include <oca/ocaserverlogging.h>
#include <oca/ocp1parser.h>

Ocp1Protocol::Ocp1Protocol(QObject* parent)
    : QObject(parent)
    , m_parser(new Ocp1Parser(this))
{
    Ocp1::registerMetaTypes();
    connect(m_parser, &Ocp1Parser::responseReceived, this, &Ocp1Protocol::onResponse);
    connect(m_parser, &Ocp1Parser::notificationReceived, this, &Ocp1Protocol::onNotification);
    connect(m_parser, &Ocp1Parser::keepAliveReceived, this, &Ocp1Protocol::onKeepAlive);
}

Ocp1Protocol::~Ocp1Protocol() = default;

OcaUint32 Ocp1Protocol::getNextHandle()
{
    OcaUint32 handle = m_lastHandle + 1;
    if (handle == 0)
        handle = 1;
    m_lastHandle = handle;
    return handle;
}

OcaUint32 Ocp1Protocol::lastHandle() const
{
    return m_lastHandle;
}

void Ocp1Protocol::setLastHandle(OcaUint32 handle)
{
    m_lastHandle = handle;
}

OcaUint32 Ocp1Protocol::sendCommand(const OcaCommand& command)
{
    const OcaUint32 handle = getNextHandle();
    qCInfo(OCAServer, "Sent command - handle: %u", handle);
    Q_EMIT messageSent(encodeCommand(handle, command));
    return handle;
}

QByteArray Ocp1Protocol::encodeCommand(OcaUint32 handle, const OcaCommand& command)
{
    const Ocp1::Command pdu{handle, command.targetONo, command.methodId, command.parameters};
    const auto type = command.response == OcaCommand::ResponseRequired
        ? Ocp1::MessageType::CommandResponseRequired
        : Ocp1::MessageType::Command;
    return Ocp1::encodeMessage(type, pdu);
}

void Ocp1Protocol::sendKeepAlive(OcaUint16 keepAliveTimeInSeconds)
{
    qCInfo(OCAServer, "Sent keep alive");
    Q_EMIT messageSent(
        Ocp1::encodeMessage(Ocp1::MessageType::KeepAlive, Ocp1::KeepAlive{keepAliveTimeInSeconds}));
}

void Ocp1Protocol::onMessagesReceived(const QByteArray& bytes)
{
    m_parser->parse(bytes);
}

void Ocp1Protocol::onResponse(const Ocp1::Response& response)
{
    qCInfo(OCAServer, "Received response - handle: %u", response.handle);
    Q_EMIT responseReceived(response.handle, OcaResponse{response.status, response.parameters});
}

void Ocp1Protocol::onNotification(const Ocp1::Notification& notification)
{
    qCInfo(OCAServer, "Received notification");
    // Only property changes are followed; other events are dropped here.
    if (notification.event.eventId != Ocp1::PropertyChangedEventId)
        return;
    Ocp1::Reader reader(notification.data);
    OcaPropertyID propertyId;
    reader >> propertyId;
    Q_EMIT notificationReceived(
        OcaNotification{notification.event.emitterONo, propertyId, notification.data});
}

void Ocp1Protocol::onKeepAlive()
{
    qCInfo(OCAServer, "Received keep alive");
    Q_EMIT keepAliveReceived();
}
