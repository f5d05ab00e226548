#include <oca/ocp1udpconnection.h>

#include <oca/ocaserverlogging.h>

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <deque>

namespace {

// The socket speaks IPv4, so a device given as ::ffff:a.b.c.d is reached,
// and recognised, by its IPv4 form.
QHostAddress normalised(const QHostAddress& address)
{
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    return isIpv4 ? QHostAddress(ipv4) : address;
}

} // namespace

class Ocp1UdpConnection::Private
{
public:
    Private(Ocp1UdpConnection* q, const QHostAddress& address, quint16 port,
            std::chrono::milliseconds interval);

    // Arms the send timer for the first waiting datagram, an interval after
    // the last one left.
    void schedule();
    void sendNext();
    void receiveAll();
    bool isFromDevice(const QHostAddress& sender, quint16 senderPort) const;
    void reportError() const;
    void reportState(QAbstractSocket::SocketState state) const;

    Ocp1UdpConnection* const q;
    const QHostAddress address;
    const quint16 port;
    QUdpSocket socket;
    std::chrono::milliseconds interval;
    // Single-shot and armed only while datagrams wait: an idle connection
    // never wakes for it.
    QTimer sendTimer;
    QElapsedTimer sinceLastSent; // invalid until a datagram has left
    std::deque<QByteArray> queue;
    // Filled in by every read, so that a datagram costs no address and,
    // mostly, no buffer of its own.
    QHostAddress sender;
    QByteArray buffer;
};

Ocp1UdpConnection::Private::Private(Ocp1UdpConnection* q, const QHostAddress& address, quint16 port,
                                    std::chrono::milliseconds interval)
    : q(q)
    , address(normalised(address))
    , port(port)
    , socket(q)
    , interval(interval)
    , sendTimer(q)
{
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, q, [this] { reportError(); });
    QObject::connect(&socket, &QAbstractSocket::stateChanged, q,
                     [this](QAbstractSocket::SocketState state) { reportState(state); });
    QObject::connect(&socket, &QUdpSocket::readyRead, q, [this] { receiveAll(); });
    QObject::connect(&sendTimer, &QTimer::timeout, q, [this] { sendNext(); });
    sendTimer.setSingleShot(true);
}

void Ocp1UdpConnection::Private::schedule()
{
    if (queue.empty() || sendTimer.isActive())
        return;
    const qint64 waited = sinceLastSent.isValid() ? sinceLastSent.elapsed() : interval.count();
    sendTimer.start(int(std::max<qint64>(interval.count() - waited, 0)));
}

void Ocp1UdpConnection::Private::sendNext()
{
    if (queue.empty())
        return;
    const QByteArray datagram = std::move(queue.front());
    queue.pop_front();
    sinceLastSent.start();
    // A datagram that cannot be written is lost; the error report logs it
    // and the resend layer above covers unanswered commands.
    socket.writeDatagram(datagram, address, port);
    if (!queue.empty())
        sendTimer.start(interval);
}

void Ocp1UdpConnection::Private::receiveAll()
{
    const QPointer<Ocp1UdpConnection> alive(q);
    while (socket.hasPendingDatagrams()) {
        // Read into the buffer of the datagram before, unless a receiver
        // kept that one.
        buffer.resize(int(std::max<qint64>(socket.pendingDatagramSize(), 0)));
        quint16 senderPort = 0;
        const qint64 size = socket.readDatagram(buffer.data(), buffer.size(), &sender, &senderPort);
        if (size < 0)
            break; // a failed read must not keep the loop spinning
        buffer.resize(int(size));
        // A receiver that reads again from inside the signal gets a buffer
        // of its own.
        const QByteArray datagram = buffer;

        if (!isFromDevice(sender, senderPort)) {
            qCDebug(OCAServer).noquote()
                << QStringLiteral("Dropped a datagram from %1:%2, expecting %3:%4")
                       .arg(sender.toString())
                       .arg(senderPort)
                       .arg(address.toString())
                       .arg(port);
            continue;
        }
        Q_EMIT q->received(datagram);
        if (!alive)
            return;
    }
}

bool Ocp1UdpConnection::Private::isFromDevice(const QHostAddress& sender, quint16 senderPort) const
{
    return senderPort == port && sender.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
}

void Ocp1UdpConnection::Private::reportError() const
{
    qCWarning(OCAServer).noquote() << QStringLiteral("Socket error: %1").arg(socket.errorString());
}

void Ocp1UdpConnection::Private::reportState(QAbstractSocket::SocketState state) const
{
    const auto local = [this] {
        return QStringLiteral("%1:%2")
            .arg(socket.localAddress().toString())
            .arg(socket.localPort());
    };
    switch (state) {
    case QAbstractSocket::UnconnectedState:
        qCInfo(OCAServer, "Socket state: unconnected");
        break;
    case QAbstractSocket::HostLookupState:
        qCInfo(OCAServer, "Socket state: performing host name lookup");
        break;
    case QAbstractSocket::ConnectingState:
        qCInfo(OCAServer, "Socket state: connecting");
        break;
    case QAbstractSocket::ConnectedState:
        qCInfo(OCAServer).noquote()
            << QStringLiteral("Socket state: connected, local address is ") + local();
        break;
    case QAbstractSocket::BoundState:
        qCInfo(OCAServer).noquote()
            << QStringLiteral("Socket state: bound, local address is ") + local();
        break;
    case QAbstractSocket::ListeningState:
        break;
    case QAbstractSocket::ClosingState:
        qCInfo(OCAServer, "Socket state: closing");
        break;
    }
}

Ocp1UdpConnection::Ocp1UdpConnection(const QHostAddress& address, quint16 port,
                                     std::chrono::milliseconds interval, QObject* parent)
    : OcaConnection(parent)
    , d(std::make_unique<Private>(this, address, port, interval))
{
}

Ocp1UdpConnection::Ocp1UdpConnection(const QHostAddress& address, quint16 port, QObject* parent)
    : Ocp1UdpConnection(address, port, defaultInterval, parent)
{
}

Ocp1UdpConnection::~Ocp1UdpConnection()
{
    // Closing the socket reports a state change; nothing of ours may hear it.
    QObject::disconnect(&d->socket, nullptr, this, nullptr);
}

QHostAddress Ocp1UdpConnection::address() const
{
    return d->address;
}

quint16 Ocp1UdpConnection::port() const
{
    return d->port;
}

std::chrono::milliseconds Ocp1UdpConnection::intervalBetweenMessages() const
{
    return d->interval;
}

void Ocp1UdpConnection::setIntervalBetweenMessages(std::chrono::milliseconds interval)
{
    d->interval = interval;
    if (d->sendTimer.isActive()) {
        d->sendTimer.stop();
        d->schedule();
    }
}

quint16 Ocp1UdpConnection::localPort() const
{
    return d->socket.localPort();
}

void Ocp1UdpConnection::connect()
{
    if (d->socket.state() != QAbstractSocket::BoundState)
        d->socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0);
    Q_EMIT connected();
}

void Ocp1UdpConnection::disconnect()
{
    Q_EMIT disconnected();
}

void Ocp1UdpConnection::send(const QByteArray& data)
{
    d->queue.push_back(data);
    d->schedule();
}

void Ocp1UdpConnection::withdraw(const QByteArray& data)
{
    const auto queued = std::find(d->queue.begin(), d->queue.end(), data);
    if (queued != d->queue.end())
        d->queue.erase(queued);
}
