#include <oca/ocp1protocol.h>

#include <oca/ocaserverlogging.h>

#include <utility>

Ocp1Protocol::Ocp1Protocol(QObject* parent)
    : QObject(parent)
{
    Ocp1::registerMetaTypes();
}

Ocp1Protocol::~Ocp1Protocol()
{
    if (m_destroyed)
        *m_destroyed = true;
}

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
    const auto type = command.response == OcaCommand::ResponseRequired
        ? Ocp1::MessageType::CommandResponseRequired
        : Ocp1::MessageType::Command;
    // Written from the command's own parts: a PDU record would only copy them.
    return Ocp1::detail::encodeMessageWith(
        type, int(Ocp1::Command::fixedSize) + command.parameters.data.size(),
        [&](Ocp1::Writer& writer) {
            Ocp1::detail::writeCommand(writer, handle, command.targetONo, command.methodId,
                                       command.parameters);
        });
}

void Ocp1Protocol::sendKeepAlive(OcaUint16 keepAliveTimeInSeconds)
{
    qCInfo(OCAServer, "Sent keep alive");
    Q_EMIT messageSent(
        Ocp1::encodeMessage(Ocp1::MessageType::KeepAlive, Ocp1::KeepAlive{keepAliveTimeInSeconds}));
}

void Ocp1Protocol::onMessagesReceived(const QByteArray& bytes)
{
    // The datagram is read here rather than through a parser's signals: a
    // response then reaches the listeners with one signal, not two.
    bool destroyed = false;
    bool* const outer = std::exchange(m_destroyed, &destroyed);
    Ocp1::parseDatagram(bytes, *this);
    if (destroyed) {
        // A datagram read further out must stop too.
        if (outer)
            *outer = true;
        return;
    }
    m_destroyed = outer;
}

bool Ocp1Protocol::response(Ocp1::Response& response)
{
    qCInfo(OCAServer, "Received response - handle: %u", response.handle);
    bool* const destroyed = m_destroyed;
    // The parameters go out without a copy and come back to be read into
    // by the next response.
    OcaResponse received{response.status, std::move(response.parameters)};
    Q_EMIT responseReceived(response.handle, received);
    if (*destroyed)
        return false;
    response.parameters = std::move(received.parameters);
    return true;
}

bool Ocp1Protocol::notification(Ocp1::Notification& notification)
{
    qCInfo(OCAServer, "Received notification");
    // Only property changes are followed; other events are dropped here.
    if (notification.event.eventId != Ocp1::PropertyChangedEventId)
        return true;
    Ocp1::Reader reader(notification.data);
    OcaPropertyID propertyId;
    reader >> propertyId;
    bool* const destroyed = m_destroyed;
    OcaNotification received{notification.event.emitterONo, propertyId,
                             std::move(notification.data)};
    Q_EMIT notificationReceived(received);
    if (*destroyed)
        return false;
    notification.data = std::move(received.data);
    return true;
}

bool Ocp1Protocol::keepAlive(const Ocp1::KeepAlive&)
{
    qCInfo(OCAServer, "Received keep alive");
    bool* const destroyed = m_destroyed;
    Q_EMIT keepAliveReceived();
    return !*destroyed;
}
