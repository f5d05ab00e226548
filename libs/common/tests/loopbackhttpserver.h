#pragma once

// An HTTP service on 127.0.0.1 that runs in a thread of its own, so that it
// keeps answering while the test's thread waits for a blocking client.

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <mutex>
#include <vector>

class QTcpServer;
class QTcpSocket;

class LoopbackHttpServer
{
public:
    // Answer: 200 with the body to every request. Stall: reads the request
    // and never answers.
    enum class Mode { Answer, Stall };

    struct Request
    {
        QByteArray method;
        QByteArray target;
        QByteArray body;
    };

    explicit LoopbackHttpServer(Mode mode, QByteArray body = R"({"result":"Success"})");
    ~LoopbackHttpServer();

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:" and the port.
    QString endpoint() const;
    std::vector<Request> requests() const;
    // Runs the test thread's event loop until count requests have come.
    bool waitForRequests(std::size_t count) const;

    // A port on 127.0.0.1 on which nothing listens.
    static quint16 refusedPort();

private:
    class Worker;

    QThread m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
};

class LoopbackHttpServer::Worker : public QObject
{
    Q_OBJECT

public:
    Worker(Mode mode, QByteArray body);

    std::vector<Request> requests() const;

public Q_SLOTS:
    quint16 listen();
    void shutDown();

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket* socket);

    const Mode m_mode;
    const QByteArray m_body;
    QTcpServer* m_server = nullptr;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    mutable std::mutex m_mutex;
    std::vector<Request> m_requests;
};
