#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>

// An HTTPS server on 127.0.0.1 for tests of code that fetches over https.
//
// Its certificate, for the host 127.0.0.1, is made once per process when
// first needed; trustCertificate() adds it to Qt's default TLS
// configuration, so that clients accept it. With presentUntrustedCertificate
// set, the server shows a second certificate that nobody trusts.
//
// Every connection gets the same answer: the given status and body, after
// the given delay, then the connection is closed (an endless body: the
// client closes it). Each request is recorded.
class LoopbackHttpsServer : public QTcpServer
{
    Q_OBJECT

public:
    struct Request
    {
        QByteArray method;
        QByteArray path;
        // Names in lower case, in the order sent.
        QList<QPair<QByteArray, QByteArray>> headers;
    };

    struct Answer
    {
        Answer() = default;
        Answer(int status, QByteArray body, int delayMs = 0, QList<QByteArray> headers = {},
               bool contentLength = true, int trickleMs = 0)
            : status(status)
            , body(std::move(body))
            , delayMs(delayMs)
            , headers(std::move(headers))
            , contentLength(contentLength)
            , trickleMs(trickleMs)
        {
        }

        int status = 200;
        QByteArray body;
        int delayMs = 0;
        // Extra header lines, such as "Location: /elsewhere".
        QList<QByteArray> headers;
        // Without a Content-Length the body ends when the connection closes.
        bool contentLength = true;
        // When set, the body follows the header one byte at a time, one
        // every trickleMs.
        int trickleMs = 0;
        // When set, the (non-empty) body is sent again and again, as fast as
        // the client reads it, until the client closes the connection.
        bool endless = false;
    };

    explicit LoopbackHttpsServer(QObject* parent = nullptr);
    ~LoopbackHttpsServer() override;

    // Adds the server's certificate to Qt's default TLS configuration.
    static void trustCertificate();

    quint16 port() const { return serverPort(); }
    // "127.0.0.1:<port>"
    QString hostAndPort() const;

    void setAnswer(const Answer& answer) { m_answer = answer; }
    void setPresentUntrustedCertificate(bool untrusted) { m_untrusted = untrusted; }

    QList<Request> requests() const { return m_requests; }

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    void serve(class QSslSocket* socket, QByteArray* received);

    Answer m_answer;
    bool m_untrusted = false;
    QList<Request> m_requests;
};
