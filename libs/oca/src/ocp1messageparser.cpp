#include <oca/ocp1messageparser.h>

#include <QDebug>
#include <QPointer>

#include <iterator>

namespace Ocp1 {

namespace {

constexpr int headerEnd = 1 + int(HeaderSize);

QLatin1String statusText(OcaStatus status)
{
    static const char* const texts[] = {
        "Operation succeeded.",
        "OCA version conflict between device and message.",
        "Internal error in device.",
        "Object locked by another process, operation aborted.",
        "Format error in the message.",
        "Addressed object does not exist in device.",
        "Illegal or missing parameter(s) in the message.",
        "The value of a passed parameter is out of range.",
        "Requested action not implemented in target object.",
        "Invalid request for current context.",
        "Requested processing failed.",
        "Addressed object does not support the method.",
        "Operation partially succeeded (e.g. routing setup).",
        "Operation failed because of a timeout.",
        "Operation failed because of a buffer overflow.",
        "The user does not have permission to execute this method.",
    };
    return QLatin1String(std::size_t(status) < std::size(texts) ? texts[status]
                                                                : "Unknown status.");
}

// The header of the message whose sync byte is at offset; the caller makes
// sure the whole header is there.
Header headerAt(const QByteArray& bytes, int offset)
{
    QDataStream stream(bytes.mid(offset + 1, int(HeaderSize)));
    configureStream(stream);
    Header header;
    stream >> header;
    return header;
}

bool isPlausible(const Header& header)
{
    return header.messageSize >= HeaderSize &&
        header.messageSize < quint32(MessageParser::maximumMessageSize);
}

} // namespace

MessageParser::MessageParser(QObject* parent)
    : QObject(parent)
{
    registerMetaTypes();
}

MessageParser::~MessageParser() = default;

bool MessageParser::isCollecting() const
{
    return !m_buffer.isEmpty();
}

void MessageParser::processMessage(const QByteArray& bytes)
{
    // What is held back is the start of a message, sync byte first.
    const QByteArray stream = m_buffer + bytes;
    m_buffer.clear();

    const QPointer<MessageParser> alive(this);
    int position = 0;
    while (position < stream.size()) {
        const int sync = stream.indexOf(char(SyncValue), position);
        if (sync < 0)
            return;
        const int available = stream.size() - sync;
        // A partial header cannot tell the message's size yet.
        if (available < headerEnd) {
            m_buffer = stream.mid(sync);
            return;
        }
        const Header header = headerAt(stream, sync);
        if (!isPlausible(header)) {
            position = sync + 1;
            continue;
        }
        const int messageLength = int(header.messageSize) + 1;
        if (available < messageLength) {
            m_buffer = stream.mid(sync);
            return;
        }
        processCompleteMessage(stream.mid(sync, messageLength));
        if (!alive)
            return;
        position = sync + messageLength;
    }
}

void MessageParser::processCompleteMessage(const QByteArray& bytes)
{
    QDataStream stream(bytes);
    configureStream(stream);
    quint8 sync = 0;
    Header header;
    stream >> sync >> header;

    switch (header.messageType) {
    case MessageType::Notification: {
        Notification notification;
        stream >> notification;
        qInfo("Received notification.");
        Q_EMIT notificationReceived(notification);
        break;
    }
    case MessageType::Response: {
        Response response;
        stream >> response;
        qInfo().noquote() << QStringLiteral("Received response: handle=%1, status=%2")
                                 .arg(response.handle)
                                 .arg(statusText(response.status));
        Q_EMIT responseReceived(response, response.status);
        break;
    }
    case MessageType::KeepAlive: {
        KeepAlive keepAlive;
        stream >> keepAlive;
        qInfo("Received keep alive.");
        Q_EMIT keepAliveReceived(keepAlive);
        break;
    }
    default:
        qWarning("Unexpected message type: %d", int(header.messageType));
        break;
    }
}

} // namespace Ocp1
