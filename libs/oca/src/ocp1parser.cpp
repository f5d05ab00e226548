#include <oca/ocp1parser.h>

#include <oca/ocaserverlogging.h>

#include <QPointer>

Ocp1Parser::Ocp1Parser(QObject* parent)
    : QObject(parent)
{
    Ocp1::registerMetaTypes();
}

void Ocp1Parser::parse(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    Ocp1::configureStream(stream);
    const QPointer<Ocp1Parser> alive(this);

    while (!stream.atEnd()) {
        quint8 sync = 0;
        stream >> sync;
        if (sync != Ocp1::SyncValue) {
            qCWarning(OCAServer, "Received a message that doesn't start with sync value!");
            continue;
        }

        Ocp1::Header header;
        stream >> header;
        switch (header.messageType) {
        case Ocp1::MessageType::Command:
        case Ocp1::MessageType::CommandResponseRequired: {
            Ocp1::Command command;
            stream >> command;
            Q_EMIT commandReceived(command);
            break;
        }
        case Ocp1::MessageType::Notification: {
            Ocp1::Notification notification;
            stream >> notification;
            Q_EMIT notificationReceived(notification);
            break;
        }
        case Ocp1::MessageType::Response: {
            Ocp1::Response response;
            stream >> response;
            Q_EMIT responseReceived(response);
            break;
        }
        case Ocp1::MessageType::KeepAlive: {
            Ocp1::KeepAlive keepAlive;
            stream >> keepAlive;
            Q_EMIT keepAliveReceived(keepAlive);
            break;
        }
        default:
            // Only the header is consumed: the PDU's bytes are searched for
            // the next sync byte.
            break;
        }
        if (!alive)
            return;
    }
}
