/*
 * A session ties together one connection, one keep-alive policy and an Ocp1Protocol, and relays
 * the protocol's responses and notifications as its own signals. Encoded messages from the
 * protocol go to the connection, and received bytes go back to the protocol for decoding. The
 * keep-alive starts once the connection reports it is up. It then asks the protocol to send
 * keep-alives and is told of every message sent or received. The first received message marks the
 * session connected. A keep-alive expiry then reports failedToConnect if no message ever arrived,
 * or disconnected if one did. start() only opens the connection, and stop() clears the connected
 * flag and closes it.
 */
#include <oca/ocasession.h>

#include <oca/ocaconnection.h>
#include <oca/ocakeepalive.h>
#include <oca/ocp1protocol.h>

// Holds the protocol by value, so it lives exactly as long as the session. The connection and
// keep-alive pointers are fixed for the session's life, and the session owns them as QObject
// children.
class OcaSession::Private
{
public:
    Private(OcaSession* q, OcaConnection* connection, OcaKeepAlive* keepAlive)
        : protocol(q)
        , connection(connection)
        , keepAlive(keepAlive)
    {
    }

    Ocp1Protocol protocol;
    OcaConnection* const connection;
    OcaKeepAlive* const keepAlive;
    // Set only when the keep-alive reports its first received message. It is cleared by stop() and
    // by an expiry after connecting, and it decides which signal an expiry raises.
    bool connected = false;
};

OcaSession::OcaSession(OcaConnection* connection, OcaKeepAlive* keepAlive, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, connection, keepAlive))
{
    Q_ASSERT(connection);
    Q_ASSERT(keepAlive);
    // Reparenting makes the session delete both objects with itself, so callers hand them over
    // without a parent.
    connection->setParent(this);
    keepAlive->setParent(this);

    Ocp1Protocol* const protocol = &d->protocol;

    // The order matters: a sent message is queued before the keep-alive
    // timer restarts, and a received one reaches our listeners before the
    // policy counts it.
    connect(protocol, &Ocp1Protocol::responseReceived, this, &OcaSession::responseReceived);
    connect(protocol, &Ocp1Protocol::notificationReceived, this, &OcaSession::notificationReceived);
    connect(protocol, &Ocp1Protocol::messageSent, connection, &OcaConnection::send);
    connect(connection, &OcaConnection::received, protocol, &Ocp1Protocol::onMessagesReceived);
    connect(connection, &OcaConnection::connected, keepAlive, &OcaKeepAlive::start);
    connect(keepAlive, &OcaKeepAlive::deviceRequiresKeepAliveMessage, protocol,
            [protocol](int seconds) {
                // qBound keeps the value within 0..65535 before the cast to OcaUint16, so it
                // cannot wrap. For example, 70000 becomes 65535 and -5 becomes 0.
                protocol->sendKeepAlive(OcaUint16(qBound(0, seconds, 0xFFFF)));
            });
    connect(protocol, &Ocp1Protocol::responseReceived, keepAlive, &OcaKeepAlive::onMessageReceived);
    connect(protocol, &Ocp1Protocol::notificationReceived, keepAlive,
            &OcaKeepAlive::onMessageReceived);
    connect(protocol, &Ocp1Protocol::keepAliveReceived, keepAlive,
            &OcaKeepAlive::onMessageReceived);
    connect(protocol, &Ocp1Protocol::messageSent, keepAlive, &OcaKeepAlive::onMessageSent);
    connect(keepAlive, &OcaKeepAlive::firstMessageReceived, this, [this] {
        // The flag is set before the signal, so a listener that calls isConnected() already sees
        // true.
        d->connected = true;
        Q_EMIT connected();
    });
    connect(keepAlive, &OcaKeepAlive::deviceKeepAlivePeriodExpired, this, [this] {
        if (!d->connected) {
            Q_EMIT failedToConnect();
            return;
        }
        // Clearing the flag means that a second expiry before the next first message reports
        // failedToConnect rather than another disconnected.
        d->connected = false;
        Q_EMIT disconnected();
    });
    // A connection-level disconnect is forwarded as is, without going through the keep-alive.
    connect(connection, &OcaConnection::disconnected, this, &OcaSession::disconnected);
}

OcaSession::~OcaSession() = default;

OcaUint32 OcaSession::sendCommand(const OcaCommand& command)
{
    return d->protocol.sendCommand(command);
}

void OcaSession::withdrawCommand(OcaUint32 handle, const OcaCommand& command)
{
    // The command is encoded again under the given handle, and those bytes are what the
    // connection's withdraw() receives.
    d->connection->withdraw(Ocp1Protocol::encodeCommand(handle, command));
}

bool OcaSession::isConnected() const
{
    return d->connected;
}

OcaConnection* OcaSession::connection() const
{
    return d->connection;
}

OcaKeepAlive* OcaSession::keepAlive() const
{
    return d->keepAlive;
}

Ocp1Protocol* OcaSession::protocol() const
{
    return &d->protocol;
}

void OcaSession::start()
{
    // Only the connection is opened here. The keep-alive is started later by the connection's
    // connected signal.
    d->connection->connect();
}

void OcaSession::stop()
{
    // Because the flag is cleared first, an expiry after a restart reports failedToConnect until a
    // message arrives again.
    d->connected = false;
    d->connection->disconnect();
}
