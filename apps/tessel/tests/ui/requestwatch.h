#pragma once

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>

// A web server on 127.0.0.1 that records the path of every request and
// answers each with a one-pixel image, so that a test sees whether a view
// fetched what a text named.
class RequestWatch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int port READ port CONSTANT)
    Q_PROPERTY(QStringList paths READ paths NOTIFY pathsChanged)

public:
    RequestWatch()
    {
        QImage pixel(1, 1, QImage::Format_ARGB32);
        pixel.fill(Qt::white);
        QBuffer buffer(&m_image);
        buffer.open(QIODevice::WriteOnly);
        pixel.save(&buffer, "PNG");
        connect(&m_server, &QTcpServer::newConnection, this, &RequestWatch::accept);
        m_server.listen(QHostAddress::LocalHost);
    }

    int port() const { return m_server.serverPort(); }
    QStringList paths() const { return m_paths; }

    Q_INVOKABLE void clear()
    {
        m_paths.clear();
        Q_EMIT pathsChanged();
    }

Q_SIGNALS:
    void pathsChanged();

private:
    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
        }
    }

    // Answers once the request's head is complete: "GET /x.png HTTP/1.1".
    void serve(QTcpSocket* socket)
    {
        QByteArray& received = m_received[socket];
        received += socket->readAll();
        if (!received.contains("\r\n\r\n"))
            return;
        m_paths.append(QString::fromLatin1(received.split(' ').value(1)));
        m_received.remove(socket);
        Q_EMIT pathsChanged();
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n"
                      "Content-Length: " +
                      QByteArray::number(m_image.size()) + "\r\n\r\n" + m_image);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_image;
    QHash<QTcpSocket*, QByteArray> m_received;
    QStringList m_paths;
};
