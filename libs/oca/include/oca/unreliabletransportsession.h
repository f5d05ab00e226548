#pragma once

#include <oca/ocp1.h>

#include <QObject>

#include <chrono>
#include <memory>

class OcaSession;

// Makes an OcaSession usable over a link that loses datagrams. Every command
// that wants a response is watched: when no response comes within the
// command timeout it is resent under a new handle, until its resends run
// out. A command sent with the Supersede policy replaces the pending
// Supersede commands to the same object and method, so that only the latest
// value of a setting is pursued.
//
// For every watched command exactly one of responseReceived(),
// commandTimedOut() or commandSuperseded() is emitted, always under the
// handle it was first sent with, unless this object is destroyed first
// (then pending commands are dropped without a signal). Responses to earlier
// transmissions of a resent command, or to superseded commands, are dropped.
class UnreliableTransportSession : public QObject
{
    Q_OBJECT

public:
    enum RetryPolicy : qint32 {
        Independent = 0, // resent on its own, never superseded
        Supersede = 1,   // supersedes, and is superseded by, Supersede commands to the same method
    };
    Q_ENUM(RetryPolicy)

    struct PendingResponse
    {
        OcaCommand command;
        RetryPolicy retryPolicy = Independent;
        int retriesLeft = 0; // negative: resent until answered
        OcaUint32 firstHandle = 0;
    };

    static constexpr std::chrono::milliseconds defaultCommandTimeout{3000};

    // Takes ownership of session (it becomes a child).
    explicit UnreliableTransportSession(OcaSession* session, QObject* parent = nullptr);
    ~UnreliableTransportSession() override;

    OcaSession* session() const;

    std::chrono::milliseconds commandTimeout() const;
    // Applies to commands registered from now on.
    void setCommandTimeout(std::chrono::milliseconds timeout);

    // Sends once, Independent, no resends.
    OcaUint32 sendCommand(const OcaCommand& command);
    // Returns the handle of the first transmission. The datagram is queued
    // before any commandSuperseded() for older commands is emitted. With
    // retries n the command goes out at most n + 1 times; a negative n
    // resends it until it is answered or superseded.
    OcaUint32 sendCommandWithRetries(const OcaCommand& command, RetryPolicy policy, int retries);

    // Ends the watched command first sent under firstHandle without a
    // signal: it is not resent any more, a transmission still queued does
    // not leave, and a late response is dropped.
    void cancelCommand(OcaUint32 firstHandle);

    // Number of watched commands still waiting.
    int pendingCount() const;

public Q_SLOTS:
    void start();
    // Stops the session only: pending commands keep being resent and timed out.
    void stop();

Q_SIGNALS:
    void failedToConnect();
    void connected();
    void disconnected();
    void notificationReceived(const OcaNotification& notification);
    void responseReceived(OcaUint32 handle, const OcaResponse& response);
    void commandTimedOut(OcaUint32 handle);
    void commandSuperseded(OcaUint32 handle);

private:
    void registerPendingResponse(OcaUint32 handle, const PendingResponse& pendingResponse);
    // Returns false when a receiver of commandSuperseded() deleted this object.
    bool forgetPendingResponsesForMethod(const OcaMethod& method);
    void onResponseReceived(OcaUint32 handle, const OcaResponse& response);
    void onTimeoutWaitingForResponse(OcaUint32 handle);

    class Private;
    const std::unique_ptr<Private> d;
};
