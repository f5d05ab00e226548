#include <oca/ocp1parser.h>

#include <oca/ocaserverlogging.h>

#include <QPointer>

#include <algorithm>

namespace {

void warnSkipped(qint64 count)
{
    if (count > 0)
        qCWarning(OCAServer,
                  "Received a message that doesn't start with sync value! Skipped %lld byte(s).",
                  count);
}

} // namespace

Ocp1Parser::Ocp1Parser(QObject* parent)
    : QObject(parent)
{
    Ocp1::registerMetaTypes();
}

void Ocp1Parser::parse(const QByteArray& bytes)
{
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();

    const char* position = begin;
    while (position < end) {
        const char* const sync = std::find(position, end, char(Ocp1::SyncValue));
        warnSkipped(sync - position);
        if (sync == end)
            return;

        Ocp1::Reader reader(sync + 1, end);
        Ocp1::Header header;
        reader >> header;
        // The message ends at its size, and never inside its own header; a
        // size beyond the datagram ends the datagram.
        const char* const headerEnd = reader.position();
        const qint64 declaredEnd = (sync - begin) + 1 + qint64(header.messageSize);
        const char* const messageEnd =
            declaredEnd < end - begin ? std::max(begin + declaredEnd, headerEnd) : end;
        position = messageEnd;

        if (quint8(header.messageType) > quint8(Ocp1::MessageType::KeepAlive))
            continue;

        Ocp1::Reader body(headerEnd, messageEnd);
        const qint64 bodySize = qint64(header.messageSize) - qint64(Ocp1::HeaderSize);
        if (!readPdus(header, bodySize, body))
            return;
        if (!body.atEnd())
            qCWarning(OCAServer, "Skipped %lld byte(s) after the PDUs of a message.",
                      body.bytesLeft());
    }
}

bool Ocp1Parser::readPdus(const Ocp1::Header& header, qint64 bodySize, Ocp1::Reader& body)
{
    const QPointer<Ocp1Parser> alive(this);
    const bool keepAliveInMilliseconds =
        Ocp1::KeepAlive::carriesMilliseconds(bodySize, header.messageCount);

    for (int i = 0; i < header.messageCount && !body.atEnd(); ++i) {
        switch (header.messageType) {
        case Ocp1::MessageType::Command:
        case Ocp1::MessageType::CommandResponseRequired: {
            Ocp1::Command command;
            body >> command;
            Q_EMIT commandReceived(command);
            break;
        }
        case Ocp1::MessageType::Notification: {
            Ocp1::Notification notification;
            body >> notification;
            Q_EMIT notificationReceived(notification);
            break;
        }
        case Ocp1::MessageType::Response: {
            Ocp1::Response response;
            body >> response;
            Q_EMIT responseReceived(response);
            break;
        }
        case Ocp1::MessageType::KeepAlive: {
            Ocp1::KeepAlive keepAlive;
            keepAlive.inMilliseconds = keepAliveInMilliseconds;
            body >> keepAlive;
            Q_EMIT keepAliveReceived(keepAlive);
            break;
        }
        }
        if (!alive)
            return false;
    }
    return true;
}
