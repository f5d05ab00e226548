#pragma once

#include <oca/ocp1.h>

#include <QByteArray>
#include <QObject>

namespace Ocp1 {

// Parses an OCP.1 byte stream that arrives in chunks: a message may be split
// over several chunks and a chunk may hold several messages, each reported
// PDU by PDU. Bytes before a sync byte are dropped, with one warning per run
// in a chunk. A message is never longer than one datagram can carry; a
// header claiming more (or less than the header itself) is taken for stray
// bytes, and parsing goes on at the next sync byte. So at most one message's
// worth of bytes is ever held back, and a chunk is copied only as far as it
// completes or starts a message held back.
class MessageParser : public QObject
{
    Q_OBJECT

public:
    // The largest OCP.1 message one UDP datagram over IPv4 can carry.
    static constexpr int maximumMessageSize = 65507;

    explicit MessageParser(QObject* parent = nullptr);
    ~MessageParser() override;

    // Whether the start of a message is held back, waiting for its rest.
    bool isCollecting() const;

public Q_SLOTS:
    // Feeds the next chunk. Signals are emitted during the call, one per
    // complete message in stream order; a receiver may delete the parser,
    // which then stops.
    void processMessage(const QByteArray& bytes);

Q_SIGNALS:
    void keepAliveReceived(const Ocp1::KeepAlive& keepAlive);
    void responseReceived(const Ocp1::Response& response, OcaStatus status);
    void notificationReceived(const Ocp1::Notification& notification);

private Q_SLOTS:
    // Decodes one complete message, sync byte included.
    void processCompleteMessage(const QByteArray& bytes);

private:
    // Reads the messages in [position, end) and holds back an incomplete
    // one; skipped counts stray bytes already passed over.
    void scan(const char* position, const char* end, qint64 skipped);
    // Reports the PDUs of one complete message; false when a receiver
    // deleted the parser.
    bool decodeMessage(const char* message, int length);

    // The start of a message, sync byte first; empty while seeking a sync byte.
    QByteArray m_buffer;
};

} // namespace Ocp1
