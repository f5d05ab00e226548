#include <oca/session.h>

#include <oca/ocasession.h>
#include <oca/ocp1heartbeat.h>
#include <oca/ocp1udpconnection.h>

using namespace std::chrono_literals;

namespace oca {

Session::Session(const QHostAddress& host, quint16 port, std::chrono::seconds heartbeat,
                 std::optional<std::chrono::milliseconds> keepAliveInterval,
                 std::optional<std::chrono::milliseconds> connectTimeout,
                 std::chrono::milliseconds commandInterval, QObject* parent)
    : QObject(parent)
    , m_connection(new Ocp1UdpConnection(host, port, commandInterval))
    // The OCA session adopts the connection and the heartbeat, and the
    // transport adopts the OCA session.
    , m_ocaSession(
          new OcaSession(m_connection,
                         new Ocp1Heartbeat(int(heartbeat.count()), keepAliveInterval.value_or(0ms),
                                           connectTimeout.value_or(0ms))))
    , m_transport(m_ocaSession)
{
}

Session::~Session()
{
    // One at a time, each out of the table before it runs, so that nothing a
    // handler does can make another run twice.
    while (!m_responseHandlers.isEmpty()) {
        const ResponseHandler handler = m_responseHandlers.take(m_responseHandlers.firstKey());
        if (handler)
            handler(Outcome(std::in_place_index<1>, RequestError::ConnectionLost));
    }
}

UnreliableTransportSession* Session::session()
{
    return &m_transport;
}

const UnreliableTransportSession* Session::session() const
{
    return &m_transport;
}

Ocp1UdpConnection* Session::connection() const
{
    return m_connection;
}

OcaSession* Session::ocaSession() const
{
    return m_ocaSession;
}

void Session::addResponseHandler(quint32 handle, ResponseHandler handler)
{
    m_responseHandlers.insert(handle, std::move(handler));
}

Session::ResponseHandler Session::takeResponseHandler(quint32 handle)
{
    return m_responseHandlers.take(handle);
}

int Session::responseHandlerCount() const
{
    return m_responseHandlers.size();
}

} // namespace oca
