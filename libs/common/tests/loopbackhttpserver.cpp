#include "loopbackhttpserver.h"

#include <tessel_test/eventloop.h>

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

LoopbackHttpServer::LoopbackHttpServer(Mode mode, QByteArray body)
    : m_worker(new Worker(mode, std::move(body)))
{
    m_worker->moveToThread(&m_thread);
    // The worker is deleted on its own thread, after its event loop stops.
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    // The thread must already be running for this queued call to execute, and the caller blocks
    // until the worker's listen returns the bound port into m_port.
    QMetaObject::invokeMethod(m_worker, "listen", Qt::BlockingQueuedConnection,
                              Q_RETURN_ARG(quint16, m_port));
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    // The sockets belong to the worker thread, so they are closed there, before that thread's loop
    // is quit.
    QMetaObject::invokeMethod(m_worker, "shutDown", Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QString LoopbackHttpServer::endpoint() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    return m_worker->requests();
}

bool LoopbackHttpServer::waitForRequests(std::size_t count) const
{
    // The predicate copies the list under the mutex on each check.
    return tessel_test::waitFor([&] { return requests().size() >= count; });
}

quint16 LoopbackHttpServer::refusedPort()
{
    QTcpServer probe;
    // Port 0 makes the system pick a free port, which is released by close before it is returned.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

LoopbackHttpServer::Worker::Worker(Mode mode, QByteArray body)
    : m_mode(mode)
    , m_body(std::move(body))
{
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::Worker::requests() const
{
    // The worker thread appends in onReadyRead while the test thread reads here.
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

quint16 LoopbackHttpServer::Worker::listen()
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &Worker::onNewConnection);
    m_server->listen(QHostAddress::LocalHost, 0);
    return m_server->serverPort();
}

void LoopbackHttpServer::Worker::shutDown()
{
    // abort drops any unsent data and closes at once, without waiting for the peer.
    for (QTcpSocket* socket : m_buffers.keys())
        socket->abort();
    m_buffers.clear();
    delete m_server;
    m_server = nullptr;
}

void LoopbackHttpServer::Worker::onNewConnection()
{
    // One signal can stand for several queued connections, so all of them are taken.
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, {});
        // With this as the context object, both handlers run on the worker thread.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::Worker::onReadyRead(QTcpSocket* socket)
{
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        // The loop takes one complete request per pass, so several requests that arrive together
        // are all recorded. It returns as soon as the headers or the body are still partial.
        const int headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        int contentLength = 0;
        for (const QByteArray& line : lines) {
            const int colon = line.indexOf(':');
            // The match on the header name ignores case. Without a Content-Length header the body
            // counts as empty.
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                contentLength = line.mid(colon + 1).trimmed().toInt();
        }
        // For example, "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" gives headerEnd 34. The
        // request is taken only once the buffer holds 34+4+5=43 bytes.
        if (buffer.size() < headerEnd + 4 + contentLength)
            return;
        Request request{requestLine.value(0), requestLine.value(1),
                        buffer.mid(headerEnd + 4, contentLength)};
        // Dropping the consumed bytes lets the next pass start at the following request.
        buffer.remove(0, headerEnd + 4 + contentLength);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(std::move(request));
        }
        // In Stall mode the request is recorded but nothing is written back.
        if (m_mode == Mode::Answer) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        }
    }
}
