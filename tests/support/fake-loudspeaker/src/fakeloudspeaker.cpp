/*
 * Stands in for an OCP.1 device over UDP on localhost. Each datagram read on the main socket is
 * split into messages and recorded, and commands are answered by a handler looked up by target
 * object number and (definition level, method index). A reply then passes the test switches in
 * order: silence, unanswered methods, dropping the nth reply, holding and delaying, and a forced
 * status. Every outgoing datagram goes through write(), which applies simulated loss and picks the
 * sending socket. The client's address is learned from the last datagram received, or set with
 * setClient; nothing is sent before one is known.
 */
#include <fake_loudspeaker/fakeloudspeaker.h>

#include <oca/objectmodel.h>

#include <QElapsedTimer>
#include <QSet>
#include <QTimer>
#include <QUdpSocket>

#include <map>
#include <random>
#include <set>
#include <tuple>
#include <utility>

using namespace std::chrono_literals;

namespace {

using MethodKey = std::tuple<OcaUint16, OcaUint16>;

// The object number is not part of the key; each object has its own table keyed this way.
MethodKey keyOf(OcaMethodID id)
{
    return {id.defLevel, id.methodIndex};
}

// The event whose subscription a subscription manager command names: its
// first parameter.
OcaEvent eventOf(const Ocp1::Command& command)
{
    // Only the leading event is read; any further parameters are ignored.
    QDataStream stream(command.parameters.data);
    Ocp1::configureStream(stream);
    OcaEvent event;
    stream >> event;
    return event;
}

template <typename... Values>
FakeLoudspeaker::Reply successWith(const Values&... values)
{
    // Status 0, with the values encoded as parameters in argument order.
    return FakeLoudspeaker::Reply{0, oca::encodeParameters(std::make_tuple(values...))};
}

} // namespace

class FakeLoudspeaker::Private
{
public:
    explicit Private(FakeLoudspeaker* q)
        : q(q)
        , socket(q)
        , otherSocket(q)
    {
        // Message and datagram times and elapsedMs() all count from here.
        clock.start();
    }

    void receiveAll();
    void handleDatagram(const QByteArray& datagram);
    void handleCommand(Ocp1::MessageType type, const Ocp1::Command& command);
    std::optional<Reply> replyTo(const Ocp1::Command& command) const;
    void sendReply(const Ocp1::Response& response);
    void write(const QByteArray& bytes);

    FakeLoudspeaker* const q;
    QUdpSocket socket;
    // Bound to a free local port, used only when answers must come from a port other than the one
    // the client sent to.
    QUdpSocket otherSocket;
    QElapsedTimer clock;
    QHostAddress clientAddress;
    quint16 clientPort = 0;

    // An object with an empty method table exists, so its commands get BadMethod rather than
    // BadObjectNumber.
    std::map<OcaONo, std::map<MethodKey, MethodHandler>> objects;

    // Ordinals of counted replies (replyCount), starting at 1 and never reset.
    QSet<int> repliesToDrop;
    int replyCount = 0;
    int repliesSent = 0;
    std::chrono::milliseconds replyDelay = 0ms;
    bool holdingReplies = false;
    QList<Ocp1::Response> heldReplies;
    std::optional<OcaStatus> replyStatus;
    bool answerFromOtherPort = false;
    bool silent = false;
    std::set<std::pair<OcaONo, MethodKey>> unanswered;
    bool answerKeepAlives = true;
    // With probability 0 nothing is drawn, so a seeded sequence only advances while loss is on.
    // The same draws decide incoming and outgoing losses.
    std::bernoulli_distribution loss{0.0};
    std::mt19937 lossDraws;

    bool lost() { return loss.p() > 0.0 && loss(lossDraws); }

    QList<Message> messages;
    QList<QByteArray> datagrams;
    QList<qint64> datagramTimes;

    SubscriptionPolicy subscriptionPolicy;
    QList<OcaONo> subscriptionRequests;
    QList<OcaONo> unsubscriptionRequests;
    std::set<OcaONo> subscribed;
};

// A datagram lost here is never recorded and does not change the client address. Every datagram
// that is kept redirects replies to its sender. The size is clamped because pendingDatagramSize()
// can be negative.
void FakeLoudspeaker::Private::receiveAll()
{
    while (socket.hasPendingDatagrams()) {
        QByteArray datagram(int(std::max<qint64>(socket.pendingDatagramSize(), 0)),
                            Qt::Uninitialized);
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 size =
            socket.readDatagram(datagram.data(), datagram.size(), &sender, &senderPort);
        if (size < 0)
            break;
        datagram.resize(int(size));
        if (lost())
            continue;
        clientAddress = sender;
        clientPort = senderPort;
        datagrams.append(datagram);
        datagramTimes.append(clock.elapsed());
        Q_EMIT q->datagramReceived(datagram);
        handleDatagram(datagram);
    }
}

// One datagram can hold several messages. Bytes that are not the sync value are skipped one at a
// time until the next message. Notifications and responses are decoded only to move past them and
// are recorded without content. An unknown type leaves the stream after its header, and scanning
// resumes from there.
void FakeLoudspeaker::Private::handleDatagram(const QByteArray& datagram)
{
    QDataStream stream(datagram);
    Ocp1::configureStream(stream);
    while (!stream.atEnd()) {
        quint8 sync = 0;
        stream >> sync;
        if (sync != Ocp1::SyncValue)
            continue;
        Ocp1::Header header;
        stream >> header;
        Message message;
        message.type = header.messageType;
        message.receivedAtMs = clock.elapsed();
        switch (header.messageType) {
        case Ocp1::MessageType::Command:
        case Ocp1::MessageType::CommandResponseRequired:
            stream >> message.command;
            messages.append(message);
            Q_EMIT q->commandReceived(message.command);
            handleCommand(header.messageType, message.command);
            break;
        case Ocp1::MessageType::KeepAlive:
            stream >> message.keepAlive;
            messages.append(message);
            Q_EMIT q->keepAliveReceived(message.keepAlive);
            if (!silent && answerKeepAlives)
                write(Ocp1::encodeMessage(Ocp1::MessageType::KeepAlive, message.keepAlive));
            break;
        case Ocp1::MessageType::Notification: {
            Ocp1::Notification ignored;
            stream >> ignored;
            messages.append(message);
            break;
        }
        case Ocp1::MessageType::Response: {
            Ocp1::Response ignored;
            stream >> ignored;
            messages.append(message);
            break;
        }
        default:
            break;
        }
    }
}

// The handler can return nullopt, meaning the command is never answered.
std::optional<FakeLoudspeaker::Reply> FakeLoudspeaker::Private::replyTo(
    const Ocp1::Command& command) const
{
    const auto object = objects.find(command.targetONo);
    if (object == objects.end())
        return Reply{BadObjectNumber, Ocp1::Parameters::empty};
    const auto method = object->second.find(keyOf(command.methodId));
    if (method == object->second.end())
        return Reply{BadMethod, Ocp1::Parameters::empty};
    return method->second(command);
}

// The handler runs even when no reply will be sent, so its side effects happen for plain commands
// and while silent. Unanswered methods return before replyCount counts them, while dropped replies
// are counted. For example, after dropReply(2) the second counted reply is dropped and the first
// and third are sent. A forced status keeps the handler's parameters. Each delayed reply gets its
// own timer.
void FakeLoudspeaker::Private::handleCommand(Ocp1::MessageType type, const Ocp1::Command& command)
{
    const std::optional<Reply> reply = replyTo(command);
    if (silent || type != Ocp1::MessageType::CommandResponseRequired || !reply)
        return;
    if (unanswered.count({command.targetONo, keyOf(command.methodId)}) > 0)
        return;
    ++replyCount;
    if (repliesToDrop.contains(replyCount))
        return;
    const Ocp1::Response response{command.handle, replyStatus.value_or(reply->status),
                                  reply->parameters};
    if (holdingReplies) {
        heldReplies.append(response);
        return;
    }
    if (replyDelay > 0ms) {
        QTimer::singleShot(int(replyDelay.count()), q, [this, response] { sendReply(response); });
        return;
    }
    sendReply(response);
}

void FakeLoudspeaker::Private::sendReply(const Ocp1::Response& response)
{
    ++repliesSent;
    write(Ocp1::encodeMessage(Ocp1::MessageType::Response, response));
}

// Every outgoing message passes here, so loss and the other-port switch apply to replies,
// keep-alives, notifications and raw datagrams alike. Silence does not.
void FakeLoudspeaker::Private::write(const QByteArray& bytes)
{
    if (clientPort == 0 || lost())
        return;
    QUdpSocket& from = answerFromOtherPort ? otherSocket : socket;
    from.writeDatagram(bytes, clientAddress, clientPort);
}

FakeLoudspeaker::FakeLoudspeaker(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    Ocp1::registerMetaTypes();
    connect(&d->socket, &QUdpSocket::readyRead, this, [this] { d->receiveAll(); });
}

FakeLoudspeaker::~FakeLoudspeaker() = default;

// Both sockets listen on localhost only. The second is bound only if the first succeeds, and false
// means either bind failed.
bool FakeLoudspeaker::listen(quint16 port)
{
    return d->socket.bind(QHostAddress(QHostAddress::LocalHost), port) &&
        d->otherSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
}

QHostAddress FakeLoudspeaker::address() const
{
    return QHostAddress(QHostAddress::LocalHost);
}

quint16 FakeLoudspeaker::port() const
{
    return d->socket.localPort();
}

quint16 FakeLoudspeaker::otherPort() const
{
    return d->otherSocket.localPort();
}

void FakeLoudspeaker::addObject(OcaONo objectNumber)
{
    // Creates an empty method table, or leaves an existing one untouched.
    d->objects[objectNumber];
}

void FakeLoudspeaker::setMethod(OcaONo objectNumber, OcaMethodID methodId, MethodHandler handler)
{
    // Replaces any handler already set for this method.
    d->objects[objectNumber][keyOf(methodId)] = std::move(handler);
}

void FakeLoudspeaker::setMethodReply(OcaONo objectNumber, OcaMethodID methodId, const Reply& reply)
{
    setMethod(objectNumber, methodId, [reply](const Ocp1::Command&) { return reply; });
}

void FakeLoudspeaker::removeMethod(OcaONo objectNumber, OcaMethodID methodId)
{
    const auto object = d->objects.find(objectNumber);
    if (object != d->objects.end())
        object->second.erase(keyOf(methodId));
}

void FakeLoudspeaker::removeObject(OcaONo objectNumber)
{
    d->objects.erase(objectNumber);
}

void FakeLoudspeaker::addDeviceManager(const QString& serialNumber, const QString& deviceName,
                                       const OcaModelDescription& modelDescription)
{
    // Each method answers the same fixed encoded value to every command.
    setMethodReply(DeviceManager, {3, 3}, successWith(OcaString(serialNumber)));
    setMethodReply(DeviceManager, {3, 4}, successWith(OcaString(deviceName)));
    setMethodReply(DeviceManager, {3, 6}, successWith(modelDescription));
}

void FakeLoudspeaker::addSubscriptionManager()
{
    // The emitter is recorded before the policy runs, so the count the policy sees includes this
    // request; a second request for an emitter passes 2. The emitter is marked subscribed only on
    // status 0. A policy returning nullopt leaves the request unanswered.
    setMethod(SubscriptionManager, {3, 1}, [this](const Ocp1::Command& command) {
        const OcaONo emitter = eventOf(command).emitterONo;
        d->subscriptionRequests.append(emitter);
        const std::optional<Reply> reply = d->subscriptionPolicy
            ? d->subscriptionPolicy(emitter, subscriptionCount(emitter))
            : std::optional<Reply>(Reply{});
        if (reply && reply->status == 0)
            d->subscribed.insert(emitter);
        return reply;
    });
    // Always forgets the emitter and answers a default reply, subscribed or not.
    setMethod(SubscriptionManager, {3, 2}, [this](const Ocp1::Command& command) {
        const OcaONo emitter = eventOf(command).emitterONo;
        d->unsubscriptionRequests.append(emitter);
        d->subscribed.erase(emitter);
        return std::optional<Reply>(Reply{});
    });
}

void FakeLoudspeaker::addStandardManagers()
{
    // Installs fixed identity strings and then the subscription manager, with no policy unless one
    // is set.
    addDeviceManager(QStringLiteral("LM5-000123"), QStringLiteral("Studio Left"),
                     OcaModelDescription{QStringLiteral("Velt"), QStringLiteral("Lumo 5"),
                                         QStringLiteral("2.4.1")});
    addSubscriptionManager();
}

void FakeLoudspeaker::setSubscriptionPolicy(SubscriptionPolicy policy)
{
    d->subscriptionPolicy = std::move(policy);
}

QList<OcaONo> FakeLoudspeaker::subscriptionRequests() const
{
    return d->subscriptionRequests;
}

QList<OcaONo> FakeLoudspeaker::unsubscriptionRequests() const
{
    return d->unsubscriptionRequests;
}

int FakeLoudspeaker::subscriptionCount(OcaONo emitter) const
{
    // Counts requests since the last clearReceived(), not current subscriptions.
    return int(d->subscriptionRequests.count(emitter));
}

QList<OcaONo> FakeLoudspeaker::subscribedObjects() const
{
    // Ordered by object number, as kept in the std::set.
    return QList<OcaONo>(d->subscribed.cbegin(), d->subscribed.cend());
}

void FakeLoudspeaker::sendResponse(const Ocp1::Response& response)
{
    d->write(Ocp1::encodeMessage(Ocp1::MessageType::Response, response));
}

void FakeLoudspeaker::sendNotification(const Ocp1::Notification& notification)
{
    d->write(Ocp1::encodeMessage(Ocp1::MessageType::Notification, notification));
}

void FakeLoudspeaker::sendPropertyChanged(OcaONo emitterONo, OcaPropertyID propertyId,
                                          const QByteArray& value)
{
    Ocp1::Notification notification;
    notification.event = OcaEvent{emitterONo, Ocp1::PropertyChangedEventId};
    // The encoded property id comes first, followed by the value bytes exactly as given.
    notification.data = Ocp1::encodePdu(propertyId) + value;
    // Fixed part 23 bytes plus the (empty) context and the event data.
    notification.notificationSize = 23 + OcaUint32(notification.data.size());
    sendNotification(notification);
}

void FakeLoudspeaker::sendKeepAlive(OcaUint16 heartBeatTimeInSeconds)
{
    d->write(
        Ocp1::encodeMessage(Ocp1::MessageType::KeepAlive, Ocp1::KeepAlive{heartBeatTimeInSeconds}));
}

void FakeLoudspeaker::sendDatagram(const QByteArray& bytes)
{
    d->write(bytes);
}

void FakeLoudspeaker::setClient(const QHostAddress& address, quint16 port)
{
    // The next datagram received overwrites this.
    d->clientAddress = address;
    d->clientPort = port;
}

void FakeLoudspeaker::dropReply(int n)
{
    // n refers to the count of replies since construction, which clearReceived() does not reset.
    d->repliesToDrop.insert(n);
}

void FakeLoudspeaker::setReplyDelay(std::chrono::milliseconds delay)
{
    d->replyDelay = delay;
}

void FakeLoudspeaker::holdReplies()
{
    d->holdingReplies = true;
}

void FakeLoudspeaker::releaseReplies()
{
    d->holdingReplies = false;
    // The list is emptied before sending, and the replies go out in arrival order without
    // replyDelay, still subject to loss.
    const QList<Ocp1::Response> held = std::exchange(d->heldReplies, {});
    for (const Ocp1::Response& response : held)
        d->sendReply(response);
}

void FakeLoudspeaker::setReplyStatus(std::optional<OcaStatus> status)
{
    // nullopt restores the handlers' own statuses.
    d->replyStatus = status;
}

void FakeLoudspeaker::setAnswerFromOtherPort(bool enabled)
{
    d->answerFromOtherPort = enabled;
}

void FakeLoudspeaker::setSilent(bool silent)
{
    // Stops replies and keep-alive answers only; sendNotification and the other send methods still
    // write.
    d->silent = silent;
}

void FakeLoudspeaker::setUnanswered(OcaONo objectNumber, OcaMethodID methodId, bool unanswered)
{
    if (unanswered)
        d->unanswered.insert({objectNumber, keyOf(methodId)});
    else
        d->unanswered.erase({objectNumber, keyOf(methodId)});
}

void FakeLoudspeaker::setAnswerKeepAlives(bool enabled)
{
    d->answerKeepAlives = enabled;
}

void FakeLoudspeaker::setLoss(double fraction, quint32 seed)
{
    // The same fraction and seed reproduce the same pattern of losses in both directions.
    d->loss = std::bernoulli_distribution(fraction);
    d->lossDraws.seed(seed);
}

QList<FakeLoudspeaker::Message> FakeLoudspeaker::receivedMessages() const
{
    return d->messages;
}

QList<Ocp1::Command> FakeLoudspeaker::receivedCommands() const
{
    QList<Ocp1::Command> commands;
    for (const Message& message : qAsConst(d->messages)) {
        if (message.type == Ocp1::MessageType::Command ||
            message.type == Ocp1::MessageType::CommandResponseRequired)
            commands.append(message.command);
    }
    return commands;
}

QList<Ocp1::Command> FakeLoudspeaker::receivedCommandsTo(OcaONo objectNumber) const
{
    QList<Ocp1::Command> commands;
    const QList<Ocp1::Command> all = receivedCommands();
    for (const Ocp1::Command& command : all) {
        if (command.targetONo == objectNumber)
            commands.append(command);
    }
    return commands;
}

QList<QByteArray> FakeLoudspeaker::receivedDatagrams() const
{
    return d->datagrams;
}

QList<qint64> FakeLoudspeaker::receivedDatagramTimesMs() const
{
    return d->datagramTimes;
}

int FakeLoudspeaker::keepAlivesReceived() const
{
    // Counts recorded keep-alives, so clearReceived() resets it.
    return int(std::count_if(d->messages.cbegin(), d->messages.cend(), [](const Message& m) {
        return m.type == Ocp1::MessageType::KeepAlive;
    }));
}

int FakeLoudspeaker::repliesSent() const
{
    // Counts only replies to commands, including released and delayed ones; sendResponse() is not
    // counted.
    return d->repliesSent;
}

void FakeLoudspeaker::clearReceived()
{
    // The subscribed set, reply counters and test switches are kept.
    d->messages.clear();
    d->datagrams.clear();
    d->datagramTimes.clear();
    d->subscriptionRequests.clear();
    d->unsubscriptionRequests.clear();
}

qint64 FakeLoudspeaker::elapsedMs() const
{
    return d->clock.elapsed();
}
