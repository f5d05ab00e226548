/*
 * Reads each UDP datagram on its own as a run of OCP1 messages and hands their PDUs to a
 * PduHandler, keeping nothing between datagrams. parseDatagram finds each sync byte and bounds the
 * message by its declared size. readPdus then walks its PDUs through handOver, which lends the
 * handler's m_spare buffer to each command, notification or response. That way their trailing
 * bytes reuse one allocation. Any handler method returning false ends the datagram at once;
 * Ocp1Parser does so when a slot destroyed it.
 */
#include <oca/ocp1parser.h>

#include <oca/ocaserverlogging.h>

#include <QPointer>

#include <algorithm>
#include <utility>

namespace {

void warnSkipped(qint64 count)
{
    if (count > 0)
        qCWarning(OCAServer,
                  "Received a message that doesn't start with sync value! Skipped %lld byte(s).",
                  count);
}

// Reads a PDU whose trailing bytes land in spare, hands it to handle and
// takes the bytes back as the next spare; false when the handler ended the
// datagram (it may be gone, spare with it).
template <typename Pdu, typename Handle>
bool handOver(Ocp1::Reader& body, QByteArray& spare, QByteArray& (*trailing)(Pdu&), Handle handle)
{
    Pdu pdu;
    trailing(pdu) = std::move(spare);
    body >> pdu;
    // After a false return nothing is touched, since spare may belong to a destroyed handler.
    if (!handle(pdu))
        return false;
    spare = std::move(trailing(pdu));
    return true;
}

QByteArray& trailingOf(Ocp1::Command& command)
{
    return command.parameters.data;
}

QByteArray& trailingOf(Ocp1::Notification& notification)
{
    return notification.data;
}

QByteArray& trailingOf(Ocp1::Response& response)
{
    return response.parameters.data;
}

// Hands the PDUs of one message to handler; false when the handler ended
// the datagram.
bool readPdus(const Ocp1::Header& header, qint64 bodySize, Ocp1::Reader& body,
              Ocp1::PduHandler& handler, QByteArray& spare)
{
    // Worked out once per message from its body size and PDU count, the same for every keep-alive
    // in it.
    const bool keepAliveInMilliseconds =
        Ocp1::KeepAlive::carriesMilliseconds(bodySize, header.messageCount);

    // At most messageCount PDUs, and none past the message end, since body is bounded to it.
    for (int i = 0; i < header.messageCount && !body.atEnd(); ++i) {
        bool goOn = true;
        switch (header.messageType) {
        case Ocp1::MessageType::Command:
        case Ocp1::MessageType::CommandResponseRequired:
            goOn = handOver<Ocp1::Command>(body, spare, trailingOf, [&](Ocp1::Command& command) {
                return handler.command(command);
            });
            break;
        case Ocp1::MessageType::Notification:
            goOn = handOver<Ocp1::Notification>(body, spare, trailingOf,
                                                [&](Ocp1::Notification& notification) {
                                                    return handler.notification(notification);
                                                });
            break;
        case Ocp1::MessageType::Response:
            goOn = handOver<Ocp1::Response>(body, spare, trailingOf, [&](Ocp1::Response& response) {
                return handler.response(response);
            });
            break;
        case Ocp1::MessageType::KeepAlive: {
            Ocp1::KeepAlive keepAlive;
            keepAlive.inMilliseconds = keepAliveInMilliseconds;
            body >> keepAlive;
            goOn = handler.keepAlive(keepAlive);
            break;
        }
        }
        if (!goOn)
            return false;
    }
    return true;
}

} // namespace

namespace Ocp1 {

// The defaults ignore a PDU and ask for the rest of the datagram.
bool PduHandler::command(Command&)
{
    return true;
}

bool PduHandler::notification(Notification&)
{
    return true;
}

bool PduHandler::response(Response&)
{
    return true;
}

bool PduHandler::keepAlive(const KeepAlive&)
{
    return true;
}

void parseDatagram(const QByteArray& bytes, PduHandler& handler)
{
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();

    const char* position = begin;
    while (position < end) {
        const char* const sync = std::find(position, end, char(SyncValue));
        // Bytes before each sync byte, and any tail with no sync byte, get one warning per gap.
        warnSkipped(sync - position);
        if (sync == end)
            return;

        Reader reader(sync + 1, end);
        Header header;
        reader >> header;
        // The message ends at its size, and never inside its own header; a
        // size beyond the datagram ends the datagram.
        const char* const headerEnd = reader.position();
        // For a sync byte at offset 10 and messageSize 20, declaredEnd is 31, one past the
        // message's last byte; in a 25-byte datagram the message is cut to end instead.
        const qint64 declaredEnd = (sync - begin) + 1 + qint64(header.messageSize);
        const char* const messageEnd =
            declaredEnd < end - begin ? std::max(begin + declaredEnd, headerEnd) : end;
        // Moved before the type check, so a skipped message is passed over whole.
        position = messageEnd;

        // Types numbered above KeepAlive are not read; their bytes are dropped without a warning.
        if (quint8(header.messageType) > quint8(MessageType::KeepAlive))
            continue;

        Reader body(headerEnd, messageEnd);
        // Negative when messageSize is smaller than the header; it only feeds the keep-alive flag.
        const qint64 bodySize = qint64(header.messageSize) - qint64(HeaderSize);
        // The spare buffer lives in the handler, so reuse carries across messages and datagrams;
        // false means the handler may be gone, so nothing else is touched.
        if (!readPdus(header, bodySize, body, handler, handler.m_spare))
            return;
        if (!body.atEnd())
            qCWarning(OCAServer, "Skipped %lld byte(s) after the PDUs of a message.",
                      body.bytesLeft());
    }
}

} // namespace Ocp1

Ocp1Parser::Ocp1Parser(QObject* parent)
    : QObject(parent)
{
    Ocp1::registerMetaTypes();
}

void Ocp1Parser::parse(const QByteArray& bytes)
{
    Ocp1::parseDatagram(bytes, *this);
}

bool Ocp1Parser::command(Ocp1::Command& command)
{
    // A slot may delete the parser; returning false then stops parseDatagram before it touches the
    // handler again.
    const QPointer<Ocp1Parser> alive(this);
    Q_EMIT commandReceived(command);
    return !alive.isNull();
}

bool Ocp1Parser::notification(Ocp1::Notification& notification)
{
    const QPointer<Ocp1Parser> alive(this);
    Q_EMIT notificationReceived(notification);
    return !alive.isNull();
}

bool Ocp1Parser::response(Ocp1::Response& response)
{
    const QPointer<Ocp1Parser> alive(this);
    Q_EMIT responseReceived(response);
    return !alive.isNull();
}

bool Ocp1Parser::keepAlive(const Ocp1::KeepAlive& keepAlive)
{
    const QPointer<Ocp1Parser> alive(this);
    Q_EMIT keepAliveReceived(keepAlive);
    return !alive.isNull();
}
