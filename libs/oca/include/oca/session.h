#pragma once

#include <oca/ocp1.h>
#include <oca/requesterror.h>
#include <oca/unreliabletransportsession.h>

#include <QHostAddress>
#include <QMap>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class OcaSession;
class Ocp1UdpConnection;

namespace oca {

// One connection of the device client to its device: the UDP transport,
// heartbeat, OCP.1 session and resend layer, plus the handlers of the typed
// calls that wait for an answer. Destroying it ends every waiting call with
// ConnectionLost, lowest handle first, before the transport objects go.
class Session : public QObject
{
    Q_OBJECT

public:
    using Outcome = std::variant<OcaResponse, RequestError>;
    using ResponseHandler = std::function<void(const Outcome& outcome)>;

    // An absent keepAliveInterval or connectTimeout leaves the heartbeat's
    // own default (the heartbeat period, three heartbeat periods).
    Session(const QHostAddress& host, quint16 port, std::chrono::seconds heartbeat,
            std::optional<std::chrono::milliseconds> keepAliveInterval,
            std::optional<std::chrono::milliseconds> connectTimeout,
            std::chrono::milliseconds commandInterval, QObject* parent = nullptr);
    ~Session() override;

    // Every command goes out through the transport, and every response,
    // notification, timeout and supersession comes back through its signals.
    UnreliableTransportSession* session();
    const UnreliableTransportSession* session() const;

    Ocp1UdpConnection* connection() const;
    OcaSession* ocaSession() const;

    // Keyed by the handle the caller holds (that of the first transmission).
    // Adding under a handle already present replaces the older handler.
    void addResponseHandler(quint32 handle, ResponseHandler handler);
    // Takes the handler out; empty when there is none.
    ResponseHandler takeResponseHandler(quint32 handle);
    int responseHandlerCount() const;

private:
    Ocp1UdpConnection* const m_connection;
    QMap<quint32, ResponseHandler> m_responseHandlers;
    OcaSession* const m_ocaSession;
    UnreliableTransportSession m_transport;
};

} // namespace oca
