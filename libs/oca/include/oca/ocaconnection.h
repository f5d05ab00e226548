#pragma once

#include <QByteArray>
#include <QObject>

// The transport under an OCA session: something that can be connected and
// disconnected, takes whole messages to send and reports whole received
// messages.
class OcaConnection : public QObject
{
    Q_OBJECT

public:
    explicit OcaConnection(QObject* parent = nullptr);
    ~OcaConnection() override;

public Q_SLOTS:
    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void send(const QByteArray& data) = 0;
    // Takes a message that send() queued and that has not left yet back out
    // of the queue; a transport without a queue has nothing to take back.
    virtual void withdraw(const QByteArray& data);

Q_SIGNALS:
    void connected();
    void disconnected();
    void received(const QByteArray& data);
};
