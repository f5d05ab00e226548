#pragma once

#include <oca/ocp1.h>

#include <QHostAddress>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// A small OCP.1 device for the tests, on a real UDP socket on 127.0.0.1,
// built on the library's own encoders and readers.
//
// It answers keep-alives with a keep-alive and commands by handle from a
// table of objects and methods that the test sets up: a command to an
// object that is not in the table gets status 5 (bad object number), one to
// a method the object lacks gets status 11 (bad method). Commands sent
// without a response wanted are handled but not answered. It can send
// responses, notifications, keep-alives and raw bytes on request, and inject
// faults: drop the Nth reply, reply late or with a forced status, answer
// from another port, stay silent, leave one method unanswered, lose
// datagrams each way.
//
// Standard objects can be installed into the table: the device manager
// (serial number, device name, model description) and the subscription
// manager, which counts the subscriptions it is asked for.
class FakeLoudspeaker : public QObject
{
    Q_OBJECT

public:
    struct Reply
    {
        OcaStatus status = 0;
        Ocp1::Parameters parameters;
    };
    // Returns the reply, or nothing to leave the command unanswered.
    using MethodHandler = std::function<std::optional<Reply>(const Ocp1::Command& command)>;

    // One message as it arrived.
    struct Message
    {
        Ocp1::MessageType type = Ocp1::MessageType::Command;
        Ocp1::Command command;     // for Command and CommandResponseRequired
        Ocp1::KeepAlive keepAlive; // for KeepAlive
        qint64 receivedAtMs = 0;   // on the fake's clock, see elapsedMs()
    };

    // Answers one AddSubscription for the emitter's event; attempt counts
    // the AddSubscriptions received for that emitter, from 1. Nothing leaves
    // the command unanswered.
    using SubscriptionPolicy = std::function<std::optional<Reply>(OcaONo emitter, int attempt)>;

    static constexpr OcaStatus BadObjectNumber = 5;
    static constexpr OcaStatus InvalidRequest = 9;
    static constexpr OcaStatus BadMethod = 11;
    static constexpr OcaONo DeviceManager = 1;
    static constexpr OcaONo SubscriptionManager = 4;

    explicit FakeLoudspeaker(QObject* parent = nullptr);
    ~FakeLoudspeaker() override;

    // Binds to 127.0.0.1 (port 0: any free port).
    bool listen(quint16 port = 0);
    QHostAddress address() const;
    quint16 port() const;
    // The port of the second socket used by setAnswerFromOtherPort().
    quint16 otherPort() const;

    // The object table.
    void addObject(OcaONo objectNumber);
    void setMethod(OcaONo objectNumber, OcaMethodID methodId, MethodHandler handler);
    void setMethodReply(OcaONo objectNumber, OcaMethodID methodId, const Reply& reply);
    void removeMethod(OcaONo objectNumber, OcaMethodID methodId);
    void removeObject(OcaONo objectNumber);

    // The device manager: GetSerialNumber, GetDeviceName and
    // GetModelDescription answer with these values. Installing again
    // replaces them.
    void addDeviceManager(const QString& serialNumber, const QString& deviceName,
                          const OcaModelDescription& modelDescription);
    // The subscription manager: AddSubscription and RemoveSubscription.
    // Without a policy every AddSubscription succeeds.
    void addSubscriptionManager();
    // Both managers, the device manager as a Lumo 5 named "Studio Left"
    // (serial number "LM5-000123", made by "Velt", version "2.4.1"): all a
    // client needs to connect.
    void addStandardManagers();
    void setSubscriptionPolicy(SubscriptionPolicy policy);
    // Emitters named by the AddSubscription and RemoveSubscription commands
    // received, in arrival order (also those left unanswered).
    QList<OcaONo> subscriptionRequests() const;
    QList<OcaONo> unsubscriptionRequests() const;
    int subscriptionCount(OcaONo emitter) const;
    // Emitters whose subscription was answered with success and not removed
    // since, ascending.
    QList<OcaONo> subscribedObjects() const;

    // Unsolicited messages, sent to the client that spoke last.
    void sendResponse(const Ocp1::Response& response);
    void sendNotification(const Ocp1::Notification& notification);
    // A PropertyChanged notification whose event data is the property id
    // followed by value.
    void sendPropertyChanged(OcaONo emitterONo, OcaPropertyID propertyId, const QByteArray& value);
    void sendKeepAlive(OcaUint16 heartBeatTimeInSeconds);
    void sendDatagram(const QByteArray& bytes);
    void setClient(const QHostAddress& address, quint16 port);

    // Faults.
    // Drops the Nth command reply, counting every reply from 1 since construction.
    void dropReply(int n);
    void setReplyDelay(std::chrono::milliseconds delay);
    // Keeps the command replies back until releaseReplies(), which sends
    // them in the order of their commands; later replies go out at once
    // again. Lets a test answer after an event rather than after a time.
    void holdReplies();
    void releaseReplies();
    // Replaces the status of every reply.
    void setReplyStatus(std::optional<OcaStatus> status);
    void setAnswerFromOtherPort(bool enabled);
    // Answers nothing at all, keep-alives included.
    void setSilent(bool silent);
    // Leaves the commands of one method unanswered (they are still
    // received and recorded) until set false again.
    void setUnanswered(OcaONo objectNumber, OcaMethodID methodId, bool unanswered);
    void setAnswerKeepAlives(bool enabled);
    // Loses every datagram, arriving or leaving, with probability fraction
    // (0 loses none), drawn from a generator seeded with seed so that a run
    // can be repeated. A lost arrival is not recorded.
    void setLoss(double fraction, quint32 seed);

    // What arrived.
    QList<Message> receivedMessages() const;
    QList<Ocp1::Command> receivedCommands() const;
    QList<Ocp1::Command> receivedCommandsTo(OcaONo objectNumber) const;
    QList<QByteArray> receivedDatagrams() const;
    // When each datagram arrived, on the fake's clock.
    QList<qint64> receivedDatagramTimesMs() const;
    int keepAlivesReceived() const;
    int repliesSent() const;
    // Also forgets the subscription requests and their counts.
    void clearReceived();
    qint64 elapsedMs() const;

Q_SIGNALS:
    void datagramReceived(const QByteArray& bytes);
    void commandReceived(const Ocp1::Command& command);
    void keepAliveReceived(const Ocp1::KeepAlive& keepAlive);

private:
    class Private;
    const std::unique_ptr<Private> d;
};
