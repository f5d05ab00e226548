#pragma once

#include <oca/ocakeepalive.h>

#include <chrono>
#include <memory>

// The OCP.1 heartbeat: a keep-alive goes out whenever nothing has been sent
// for the keep-alive interval; the device counts as present from its first
// message on and as lost after three heartbeat periods without any message.
//
// start() sends a keep-alive at once and waits for the first message, at
// most the first-message timeout (by default the watchdog's three periods).
// After an expiry nothing restarts by itself: a later message restarts the
// watchdog without a second firstMessageReceived(), start() begins anew.
class Ocp1Heartbeat : public OcaKeepAlive
{
    Q_OBJECT

public:
    Ocp1Heartbeat(int keepAliveTimeInSeconds, QObject* parent = nullptr);
    // A keepAliveInterval of 0 means the heartbeat period; a
    // firstMessageTimeout of 0 means the watchdog's interval.
    Ocp1Heartbeat(int keepAliveTimeInSeconds, std::chrono::milliseconds keepAliveInterval,
                  std::chrono::milliseconds firstMessageTimeout, QObject* parent = nullptr);
    ~Ocp1Heartbeat() override;

    // Whether keep-alives are flowing (the keep-alive timer runs).
    bool isActive() const override;

    // The heartbeat period; also the value carried in every keep-alive.
    int keepAliveTimeInSeconds() const;
    std::chrono::milliseconds keepAliveInterval() const;
    std::chrono::milliseconds watchdogInterval() const;
    std::chrono::milliseconds firstMessageTimeout() const;

public Q_SLOTS:
    void start() override;
    void onMessageReceived() override;
    void onMessageSent() override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};
