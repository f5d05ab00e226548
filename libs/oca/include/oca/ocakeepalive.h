#pragma once

#include <QObject>

// The liveness policy a session consults. It is told when a message went
// out and when one came in, and answers: send a keep-alive now, the device
// is there (first message), the device has been silent too long.
class OcaKeepAlive : public QObject
{
    Q_OBJECT

public:
    explicit OcaKeepAlive(QObject* parent = nullptr);
    ~OcaKeepAlive() override;

    virtual bool isActive() const = 0;

public Q_SLOTS:
    virtual void start() = 0;
    virtual void onMessageReceived() = 0;
    virtual void onMessageSent() = 0;

Q_SIGNALS:
    void firstMessageReceived();
    void deviceKeepAlivePeriodExpired();
    void deviceRequiresKeepAliveMessage(int keepAliveTimeInSeconds);
};
