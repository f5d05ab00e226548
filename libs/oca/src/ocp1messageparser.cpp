/*
 * Splits a byte stream into OCP1 messages and decodes their PDUs into notification, response and
 * keep-alive signals. processMessage first completes any message held back in m_buffer from
 * earlier calls. scan then walks the remaining bytes from sync byte to sync byte, decoding each
 * whole message in place and keeping a trailing partial one in m_buffer for the next call. A sync
 * byte whose header gives an implausible size is treated as data. After each emit a QPointer check
 * stops all work if a slot destroyed the parser.
 */
#include <oca/ocp1messageparser.h>

#include <QDebug>
#include <QLoggingCategory>
#include <QPointer>

#include <algorithm>
#include <iterator>

namespace Ocp1 {

namespace {

// Qt's default category, where these lines belong; through it the lines are
// formatted only when enabled.
const QLoggingCategory& defaultCategory()
{
    return *QLoggingCategory::defaultCategory();
}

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
    // Statuses index the table directly, so status 4 gives the format-error text; any value from
    // 16 up gives the fallback.
    return QLatin1String(std::size_t(status) < std::size(texts) ? texts[status]
                                                                : "Unknown status.");
}

// The header of the message whose sync byte is at message; the caller makes
// sure the whole header is there.
Header headerAt(const char* message)
{
    Reader reader(message + 1, message + MessageHeaderEnd);
    Header header;
    reader >> header;
    return header;
}

// Tells a real sync byte from a data byte with the same value: a size smaller than the header, or
// at or beyond the parser's maximum, rejects the candidate.
bool isPlausible(const Header& header)
{
    return header.messageSize >= HeaderSize &&
        header.messageSize < quint32(MessageParser::maximumMessageSize);
}

void warnSkipped(qint64 count)
{
    if (count > 0)
        qCWarning(defaultCategory,
                  "Received a message that doesn't start with sync value! Skipped %lld byte(s).",
                  count);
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
    const char* position = bytes.constData();
    const char* const end = position + bytes.size();

    if (!m_buffer.isEmpty()) {
        // Complete what is held back from the new bytes, copying no more of
        // them than the message needs.
        const auto append = [&](qint64 wanted) {
            // Takes at most what the new bytes hold; whatever is left after the message is scanned
            // afterwards as ordinary stream data.
            const int count = int(std::min<qint64>(wanted, end - position));
            m_buffer.append(position, count);
            position += count;
        };
        // With fewer than MessageHeaderEnd bytes held, the size is not known yet, so the header is
        // filled first. A buffer of 3 bytes takes MessageHeaderEnd - 3, and the call returns to
        // wait if the new bytes run out.
        if (m_buffer.size() < MessageHeaderEnd) {
            append(MessageHeaderEnd - m_buffer.size());
            if (m_buffer.size() < MessageHeaderEnd)
                return;
            const Header header = headerAt(m_buffer.constData());
            if (!isPlausible(header)) {
                // Not a message after all: look again after its sync byte.
                const QByteArray rest =
                    m_buffer.mid(1) + QByteArray::fromRawData(position, int(end - position));
                m_buffer.clear();
                // The skipped count starts at 1 for the dropped sync byte, so the warning covers
                // it too.
                scan(rest.constData(), rest.constData() + rest.size(), 1);
                return;
            }
            // Reserved once for the whole message, messageSize plus the sync byte, so later
            // appends need no reallocation.
            m_buffer.reserve(int(header.messageSize) + 1);
        }
        // The header is read again here because on a later call the buffer already holds it and
        // the branch above is passed over.
        const int length = int(headerAt(m_buffer.constData()).messageSize) + 1;
        append(length - m_buffer.size());
        if (m_buffer.size() < length)
            return;
        // Moved out and reset before decoding, so the buffer is empty while slots run and a slot
        // that feeds in more bytes starts from a clean state.
        const QByteArray message = std::move(m_buffer);
        m_buffer = QByteArray();
        const QPointer<MessageParser> alive(this);
        decodeMessage(message.constData(), message.size());
        if (!alive)
            return;
    }
    scan(position, end, 0);
}

void MessageParser::scan(const char* position, const char* end, qint64 skipped)
{
    const QPointer<MessageParser> alive(this);
    while (position < end) {
        const char* const sync = std::find(position, end, char(SyncValue));
        skipped += sync - position;
        if (sync == end)
            break;
        const qint64 available = end - sync;
        // A partial header cannot tell the message's size yet.
        if (available < MessageHeaderEnd) {
            m_buffer = QByteArray(sync, int(available));
            break;
        }
        const Header header = headerAt(sync);
        if (!isPlausible(header)) {
            // Only the sync byte is skipped, not the whole claimed message, so a real sync byte
            // inside those bytes is still found.
            position = sync + 1;
            ++skipped;
            continue;
        }
        // messageSize does not count the sync byte, hence the extra one.
        const int length = int(header.messageSize) + 1;
        if (available < length) {
            m_buffer.reserve(length);
            m_buffer.append(sync, int(available));
            break;
        }
        warnSkipped(skipped);
        skipped = 0;
        // Stops at once when a slot destroyed the parser, leaving the rest of the bytes unread and
        // unwarned.
        if (!decodeMessage(sync, length) || !alive)
            return;
        position = sync + length;
    }
    warnSkipped(skipped);
}

// Decodes bytes as a single message that starts at its sync byte, with no search, plausibility
// check or buffering; m_buffer is left as it is.
void MessageParser::processCompleteMessage(const QByteArray& bytes)
{
    decodeMessage(bytes.constData(), bytes.size());
}

// Returns false only when a slot destroyed the parser; messages of other types are logged and
// count as handled.
bool MessageParser::decodeMessage(const char* message, int length)
{
    Reader reader(message, message + length);
    quint8 sync = 0;
    Header header;
    reader >> sync >> header;
    const qint64 bodySize = qint64(header.messageSize) - qint64(HeaderSize);

    const QPointer<MessageParser> alive(this);
    switch (header.messageType) {
    case MessageType::Notification:
    case MessageType::Response:
    case MessageType::KeepAlive:
        break;
    default:
        qCWarning(defaultCategory, "Unexpected message type: %d", int(header.messageType));
        return true;
    }

    // Reads at most messageCount PDUs and stops early when the message runs out, so a count larger
    // than the body never reads past it.
    for (int i = 0; i < header.messageCount && !reader.atEnd(); ++i) {
        switch (header.messageType) {
        case MessageType::Notification: {
            Notification notification;
            reader >> notification;
            qCInfo(defaultCategory, "Received notification.");
            Q_EMIT notificationReceived(notification);
            break;
        }
        case MessageType::Response: {
            Response response;
            reader >> response;
            qCInfo(defaultCategory).noquote()
                << QStringLiteral("Received response: handle=%1, status=%2")
                       .arg(response.handle)
                       .arg(statusText(response.status));
            Q_EMIT responseReceived(response, response.status);
            break;
        }
        default: {
            KeepAlive keepAlive;
            keepAlive.inMilliseconds =
                KeepAlive::carriesMilliseconds(bodySize, header.messageCount);
            reader >> keepAlive;
            qCInfo(defaultCategory, "Received keep alive.");
            Q_EMIT keepAliveReceived(keepAlive);
            break;
        }
        }
        if (!alive)
            return false;
    }
    // Extra bytes are reported and dropped; scan finds the next message by the declared size, not
    // by where the reader stopped.
    if (!reader.atEnd())
        qCWarning(defaultCategory, "Skipped %lld byte(s) after the PDUs of a message.",
                  reader.bytesLeft());
    return true;
}

} // namespace Ocp1
