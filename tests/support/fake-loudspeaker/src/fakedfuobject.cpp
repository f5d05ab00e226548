/*
 * Simulates the firmware update object on the fake loudspeaker. Each of its seven methods enters
 * through handle(), which applies the injected faults (lost commands, forced replies, lost
 * replies) before carryOut hands the decoded parameters to one step of the update: initialise
 * opens a session, begin opens an upload, addData takes packets checked by Fletcher-16, end checks
 * the whole image by Fletcher-32 and stores it with its version, and finalise closes the session
 * and may schedule a reboot. Most outcomes are reported by status notifications that timers send
 * after the immediate reply, which then usually just says OK. A reboot silences the loudspeaker
 * for rebootDuration and bumps epoch, so every timer scheduled before it is ignored.
 */
#include <fake_loudspeaker/fakedfuobject.h>

#include <oca-dfu/checksumutils.h>

#include <QDataStream>
#include <QTimer>
#include <QVector>

#include <map>

using namespace std::chrono_literals;
using namespace oca_dfu;
namespace dfu = oca_dfu::object_model::dfu;

namespace {

// The method indices of the DFU object.
template <typename M>
constexpr OcaUint16 MethodIndex = M::method.methodId.methodIndex;
// The indices are taken from the method descriptors. carryOut's switch and the constructor's
// registration both rely on these same seven values.
constexpr OcaUint16 GetSegmentVersionIndex = MethodIndex<dfu::GetSegmentVersion>;
constexpr OcaUint16 BeginSegmentUpdateIndex = MethodIndex<dfu::BeginSegmentUpdate>;
constexpr OcaUint16 AddSegmentDataIndex = MethodIndex<dfu::AddSegmentData>;
constexpr OcaUint16 EndSegmentUpdateIndex = MethodIndex<dfu::EndSegmentUpdate>;
constexpr OcaUint16 FinaliseUpdateSessionIndex = MethodIndex<dfu::FinaliseUpdateSession>;
constexpr OcaUint16 InitialiseUpdateSessionIndex = MethodIndex<dfu::InitialiseUpdateSession>;
constexpr OcaUint16 GetExternalSegmentVersionIndex = MethodIndex<dfu::GetExternalSegmentVersion>;

// The reply's parameters encode a dfu::Reply with the reason in its first field and value in its
// third field. The two other fields are zero.
FakeLoudspeaker::Reply replyOf(DfuReason reason, quint32 value = 0)
{
    FakeLoudspeaker::Reply reply;
    reply.parameters = oca::encodeParameters(dfu::Reply{DfuReason::Int(reason), 0, value, 0});
    return reply;
}

// Reboot and DelayedReboot are not in this set. finalise handles them on a path of their own, so
// this test only decides whether an action status notification follows.
bool isAction(DfuActions actions)
{
    return actions &
        (DfuAction::EraseExternalFlash | DfuAction::ExportInternalImages |
         DfuAction::InstallBootloader | DfuAction::RevertToFactory | DfuAction::UpdateFactoryImage |
         DfuAction::InvalidateAppVersion);
}

} // namespace

class FakeDfuObject::Private
{
public:
    // One segment transfer. data starts as size zero bytes, so packets can arrive in any order and
    // be written in place. received holds one flag per packet.
    struct Upload
    {
        DfuFlashSegment segment = DfuFlashSegment::App;
        quint32 size = 0;
        quint32 version = 0;
        quint32 packetCount = 0;
        QByteArray data;
        QVector<bool> received;
    };

    // Bit n of segmentMask allows segment n in begin. For example, a mask of 0b101 allows segments
    // 0 and 2.
    struct Session
    {
        quint32 segmentMask = 0;
        std::optional<Upload> upload;
    };

    Private(FakeDfuObject* q, FakeLoudspeaker* loudspeaker)
        : q(q)
        , loudspeaker(loudspeaker)
    {
    }

    std::optional<FakeLoudspeaker::Reply> handle(const Ocp1::Command& command);
    FakeLoudspeaker::Reply carryOut(const Ocp1::Command& command);
    FakeLoudspeaker::Reply initialise(QDataStream& in);
    FakeLoudspeaker::Reply begin(QDataStream& in);
    FakeLoudspeaker::Reply addData(QDataStream& in);
    FakeLoudspeaker::Reply end(QDataStream& in);
    FakeLoudspeaker::Reply finalise(QDataStream& in);
    FakeLoudspeaker::Reply version(QDataStream& in, bool external);

    std::optional<quint32> nextWanted(quint32 taken);
    void notify(Status status, DfuReason reason, quint32 val = 0,
                std::chrono::milliseconds delay = std::chrono::milliseconds::zero());
    void startReboot();

    FakeDfuObject* const q;
    FakeLoudspeaker* const loudspeaker;

    // Added to every notification's delay.
    std::chrono::milliseconds notificationDelay = 0ms;
    // Extra delay for the data status notification that asks for the next packet.
    std::chrono::milliseconds packetRequestDelay = 0ms;
    // Delay of the action status notification after finalise, on top of notificationDelay.
    std::chrono::milliseconds actionDuration = 0ms;
    std::chrono::milliseconds rebootDuration = 500ms;
    bool rebootNotifies = true;

    // Keyed by segment and the external flag. end only ever writes the internal entry.
    std::map<std::pair<DfuFlashSegment, bool>, quint32> versions;
    // Commands to drop per method index. A positive count is used up one command at a time. A
    // negative count never reaches zero, so every command is dropped.
    std::map<OcaUint16, int> lostCommands;
    // Counts of replies to drop per method index. The command is still carried out, so its state
    // changes and notifications still happen.
    std::map<OcaUint16, int> lostReplies;
    // One-shot replies per method index. They replace carryOut completely, so the command changes
    // no state and sends no notification.
    std::map<OcaUint16, std::pair<DfuReason, quint32>> replyOverrides;
    std::map<Status, int> droppedNotifications;
    std::map<Status, DfuReason> notificationOverrides;
    // The number of times each packet number is refused with a CRC error, even when its checksum
    // is right.
    std::map<quint32, int> checksumFailures;
    // One-shot: after the key packet is taken, the value packet is requested next, even if it has
    // already arrived.
    std::map<quint32, quint32> requestsAgain;

    std::optional<Session> session;
    std::map<DfuFlashSegment, QByteArray> images;
    // Packet numbers in the order they were accepted. A packet accepted again appears again.
    QList<quint32> packetsTaken;
    QList<DfuActions> actions;
    int rebootCount = 0;
    bool rebooting = false;
    // Bumped by every reboot, so that nothing scheduled before it is sent after.
    int epoch = 0;
};

// Returning nullopt makes the loudspeaker send no reply. Lost commands are checked before
// overrides, so a lost command leaves a pending override for the next command. Lost replies are
// checked after carryOut, so the fake's state moves on while the client sees nothing.
std::optional<FakeLoudspeaker::Reply> FakeDfuObject::Private::handle(const Ocp1::Command& command)
{
    if (rebooting)
        return std::nullopt;
    const OcaUint16 index = command.methodId.methodIndex;
    const auto lost = lostCommands.find(index);
    if (lost != lostCommands.end() && lost->second != 0) {
        if (lost->second > 0)
            --lost->second;
        return std::nullopt;
    }
    const auto forced = replyOverrides.find(index);
    if (forced != replyOverrides.end()) {
        const auto [reason, value] = forced->second;
        replyOverrides.erase(forced);
        return replyOf(reason, value);
    }

    const FakeLoudspeaker::Reply reply = carryOut(command);
    const auto lostReply = lostReplies.find(index);
    if (lostReply != lostReplies.end() && lostReply->second > 0) {
        --lostReply->second;
        return std::nullopt;
    }
    return reply;
}

// Each step reads its parameters from this stream in wire order. An index outside the seven
// registered ones answers BadMethod.
FakeLoudspeaker::Reply FakeDfuObject::Private::carryOut(const Ocp1::Command& command)
{
    QDataStream in(command.parameters.data);
    Ocp1::configureStream(in);
    switch (command.methodId.methodIndex) {
    case InitialiseUpdateSessionIndex:
        return initialise(in);
    case BeginSegmentUpdateIndex:
        return begin(in);
    case AddSegmentDataIndex:
        return addData(in);
    case EndSegmentUpdateIndex:
        return end(in);
    case FinaliseUpdateSessionIndex:
        return finalise(in);
    case GetSegmentVersionIndex:
        return version(in, false);
    case GetExternalSegmentVersionIndex:
        return version(in, true);
    default:
        return FakeLoudspeaker::Reply{FakeLoudspeaker::BadMethod, Ocp1::Parameters::empty};
    }
}

// The reply is always OK; the client learns the outcome from the notification. A wrong device type
// is reported before an open session. A repeated initialise leaves the existing session and its
// upload untouched.
FakeLoudspeaker::Reply FakeDfuObject::Private::initialise(QDataStream& in)
{
    quint32 mask = 0;
    quint32 deviceType = 0;
    in >> mask >> deviceType;
    if (deviceType != dfu::deviceTypeCode)
        notify(Status::InitialiseStatusChanged, DfuCmdComplete | DfuWrongDeviceType);
    else if (session)
        notify(Status::InitialiseStatusChanged, DfuCmdComplete | DfuAlreadyInProgress);
    else {
        session = Session{mask, std::nullopt};
        notify(Status::InitialiseStatusChanged, DfuCmdComplete);
    }
    return replyOf(DfuStatusOK);
}

FakeLoudspeaker::Reply FakeDfuObject::Private::begin(QDataStream& in)
{
    quint32 packetCount = 0;
    quint32 size = 0;
    quint32 version = 0;
    quint8 segment = 0;
    in >> packetCount >> size >> version >> segment;
    if (!session) {
        notify(Status::StartStatusChanged, DfuCmdComplete | DfuNoSession);
        return replyOf(DfuStatusOK);
    }
    // This answers in the reply itself and sends no notification, so the upload already in
    // progress is kept.
    if (session->upload) // a resend of a Begin that arrived
        return replyOf(DfuCmdComplete | DfuAlreadyInProgress);
    // Segments above Gold are refused before the mask is consulted.
    if (segment > quint8(DfuFlashSegment::Gold) || !(session->segmentMask & (1u << segment))) {
        notify(Status::StartStatusChanged, DfuCmdComplete | DfuSegmentMismatch);
        return replyOf(DfuStatusOK);
    }
    // The packet count must match what DfuPacket derives from the size, or no upload is created.
    if (packetCount != DfuPacket::packetCount(size)) {
        notify(Status::StartStatusChanged, DfuCmdComplete | DfuPacketCount);
        return replyOf(DfuStatusOK);
    }
    Upload upload;
    upload.segment = DfuFlashSegment(segment);
    upload.size = size;
    upload.version = version;
    upload.packetCount = packetCount;
    upload.data = QByteArray(int(size), '\0');
    upload.received = QVector<bool>(int(packetCount), false);
    session->upload = upload;
    // The notification says the upload is ready for packet 0.
    notify(Status::StartStatusChanged, DfuCmdComplete | DfuReadyForData, 0);
    return replyOf(DfuStatusOK);
}

// Unlike the other steps, packet errors come back in the reply itself. Only an accepted packet
// leads to a data status notification, which names the next packet wanted.
FakeLoudspeaker::Reply FakeDfuObject::Private::addData(QDataStream& in)
{
    quint32 number = 0;
    OcaFixedBlob<DfuPacket::packetSize> bytes;
    quint16 checksum = 0;
    quint16 length = 0;
    quint8 segment = 0;
    in >> number >> bytes >> checksum >> length >> segment;
    if (!session || !session->upload)
        return replyOf(DfuCmdComplete | DfuNoSession);
    Upload& upload = *session->upload;
    if (segment != quint8(upload.segment))
        return replyOf(DfuCmdComplete | DfuSegmentMismatch);
    // Packet numbers run from 0 to packetCount - 1.
    if (number >= upload.packetCount)
        return replyOf(DfuCmdComplete | DfuSequenceError);
    // Every packet carries packetSize bytes except the last, which carries the remainder. For
    // example, with size = 2 × packetSize + 10, packet 2 must have length 10.
    const qint64 start = qint64(number) * DfuPacket::packetSize;
    if (length != std::min<qint64>(upload.size - start, DfuPacket::packetSize))
        return replyOf(DfuCmdComplete | DfuInvalidDatasize);
    // A packet taken already: the resend of one whose reply was lost.
    if (upload.received.at(int(number)) && packetsTaken.value(packetsTaken.size() - 1) == number)
        return replyOf(DfuCmdComplete | DfuSequenceError);

    // Only the first length bytes of the fixed-size blob belong to the image.
    const QByteArray real(reinterpret_cast<const char*>(bytes.value.data()), length);
    // An injected failure is counted down before the checksum is even computed. The CRC error
    // reply carries the packet number as its value.
    auto failure = checksumFailures.find(number);
    const bool injected = failure != checksumFailures.end() && failure->second > 0;
    if (injected)
        --failure->second;
    if (injected || ChecksumUtils::calcFletcher16(real) != checksum)
        return replyOf(DfuCmdComplete | DfuCrcError, number);

    // A packet received earlier, other than the most recent one, is accepted again and overwrites
    // the same bytes.
    upload.data.replace(int(start), real.size(), real);
    upload.received[int(number)] = true;
    packetsTaken.append(number);
    const std::optional<quint32> wanted = nextWanted(number);
    if (wanted)
        notify(Status::DataStatusChanged, DfuCmdComplete | DfuReadyForMoreData, *wanted,
               packetRequestDelay);
    else
        notify(Status::DataStatusChanged, DfuCmdComplete | DfuAllDataReceived, 0,
               packetRequestDelay);
    return replyOf(DfuStatusOK);
}

// A one-shot requestsAgain entry wins first. Otherwise the search returns the first missing packet
// after taken, then wraps to the first missing packet from 0, and returns nullopt once all packets
// have arrived. For example, with 4 packets and {1,2,3} received, taken = 3 finds nothing after
// it, so the search wraps and returns 0.
std::optional<quint32> FakeDfuObject::Private::nextWanted(quint32 taken)
{
    const auto again = requestsAgain.find(taken);
    if (again != requestsAgain.end()) {
        const quint32 packet = again->second;
        requestsAgain.erase(again);
        return packet;
    }
    const Upload& upload = *session->upload;
    for (quint32 i = taken + 1; i < upload.packetCount; ++i) {
        if (!upload.received.at(int(i)))
            return i;
    }
    const int missing = upload.received.indexOf(false);
    if (missing >= 0)
        return quint32(missing);
    return std::nullopt;
}

// The middle field is read only to keep the stream in step and is not checked.
FakeLoudspeaker::Reply FakeDfuObject::Private::end(QDataStream& in)
{
    quint32 checksum = 0;
    quint32 zero = 0;
    quint8 segment = 0;
    in >> checksum >> zero >> segment;
    if (!session || !session->upload) {
        notify(Status::EndStatusChanged, DfuCmdComplete | DfuNoSession);
        return replyOf(DfuStatusOK);
    }
    const Upload& upload = *session->upload;
    // Missing packets are reported before the whole-image checksum is tried. The upload stays in
    // the session in every case, so a later begin in this session is answered as a resend.
    if (upload.received.contains(false))
        notify(Status::EndStatusChanged, DfuCmdComplete | DfuSequenceError);
    else if (ChecksumUtils::calcFletcher32(upload.data) != checksum)
        notify(Status::EndStatusChanged, DfuCmdComplete | DfuCrcError);
    else {
        // Only a verified image is stored. It replaces any earlier image of that segment and sets
        // the internal version.
        images[upload.segment] = upload.data;
        versions[{upload.segment, false}] = upload.version;
        notify(Status::EndStatusChanged, DfuCmdComplete | DfuSegUpdateDone);
    }
    return replyOf(DfuStatusOK);
}

// The requested actions are recorded even when there is no session to finalise.
FakeLoudspeaker::Reply FakeDfuObject::Private::finalise(QDataStream& in)
{
    quint32 actionBits = 0;
    quint32 parameter = 0;
    in >> actionBits >> parameter;
    const DfuActions requested = DfuActions(actionBits);
    actions.append(requested);
    if (!session) {
        notify(Status::FinaliseStatusChanged, DfuCmdComplete | DfuNoSession);
        return replyOf(DfuStatusOK);
    }
    // The session is closed before any reboot is scheduled, so a client reconnecting afterwards
    // must initialise again.
    session.reset();

    // On the reboot path, any other action bits get no action status notification. The extra 1ms
    // puts the reboot after the finalise notification scheduled at notificationDelay. For example,
    // with notificationDelay 20ms and DelayedReboot with parameter 1000, the reboot starts at
    // 1021ms. A reboot that starts in between cancels this one through epoch.
    if (requested & (DfuAction::Reboot | DfuAction::DelayedReboot)) {
        if (rebootNotifies)
            notify(Status::FinaliseStatusChanged, DfuCmdComplete);
        const auto delay =
            requested & DfuAction::DelayedReboot ? std::chrono::milliseconds(parameter) : 0ms;
        const int scheduled = epoch;
        QTimer::singleShot(notificationDelay + delay + 1ms, q, [this, scheduled] {
            if (scheduled == epoch)
                startReboot();
        });
        return replyOf(DfuStatusOK);
    }

    notify(Status::FinaliseStatusChanged, DfuCmdComplete);
    if (isAction(requested))
        notify(Status::ActionStatusChanged, DfuCmdComplete, 0, actionDuration);
    return replyOf(DfuStatusOK);
}

// Segments above Gold get BadSegmentIndex. A segment with no recorded version answers 0.
FakeLoudspeaker::Reply FakeDfuObject::Private::version(QDataStream& in, bool external)
{
    quint8 segment = 0;
    in >> segment;
    if (segment > quint8(DfuFlashSegment::Gold))
        return replyOf(DfuCmdComplete | DfuBadSegmentIndex);
    const auto found = versions.find({DfuFlashSegment(segment), external});
    return replyOf(DfuCmdComplete, found == versions.end() ? 0 : found->second);
}

// An override is used up even if this notification is then dropped. Both checks happen when the
// notification is scheduled. epoch and rebooting are checked again when it fires, so a reboot in
// between cancels it.
void FakeDfuObject::Private::notify(Status status, DfuReason reason, quint32 val,
                                    std::chrono::milliseconds delay)
{
    const auto forced = notificationOverrides.find(status);
    if (forced != notificationOverrides.end()) {
        reason = forced->second;
        notificationOverrides.erase(forced);
    }
    const auto dropped = droppedNotifications.find(status);
    if (dropped != droppedNotifications.end() && dropped->second > 0) {
        --dropped->second;
        return;
    }
    const DfuNotification notification{quint16(status), reason, val, 0};
    const int scheduled = epoch;
    // Always later than the reply, which goes out when the handler returns.
    QTimer::singleShot(notificationDelay + delay, q, [this, notification, scheduled] {
        if (scheduled != epoch || rebooting)
            return;
        // sendPropertyChanged writes the property id itself.
        loudspeaker->sendPropertyChanged(dfu::objectNumber,
                                         OcaPropertyID{dfu::statusDefLevel, notification.property},
                                         notification.encodeEventData().mid(4));
        // Emitted only for notifications actually handed to the loudspeaker. A write lost on the
        // socket still counts as sent.
        Q_EMIT q->notificationSent(notification.property, notification.reason, notification.val);
    });
}

// epoch is bumped first, which cancels pending notifications, a pending reboot and the end of any
// earlier reboot. While rebooting, handle() ignores commands and the loudspeaker neither replies
// nor answers keep-alives.
void FakeDfuObject::Private::startReboot()
{
    ++epoch;
    ++rebootCount;
    rebooting = true;
    session.reset();
    loudspeaker->setSilent(true);
    Q_EMIT q->rebootStarted();
    const int scheduled = epoch;
    QTimer::singleShot(rebootDuration, q, [this, scheduled] {
        if (scheduled != epoch)
            return;
        rebooting = false;
        loudspeaker->setSilent(false);
        Q_EMIT q->rebootFinished();
    });
}

// Each of the seven methods is registered at definition level 3 and forwards to handle().
FakeDfuObject::FakeDfuObject(FakeLoudspeaker* loudspeaker, QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this, loudspeaker))
{
    loudspeaker->addObject(dfu::objectNumber);
    for (const OcaUint16 index :
         {GetSegmentVersionIndex, BeginSegmentUpdateIndex, AddSegmentDataIndex,
          EndSegmentUpdateIndex, FinaliseUpdateSessionIndex, InitialiseUpdateSessionIndex,
          GetExternalSegmentVersionIndex}) {
        loudspeaker->setMethod(dfu::objectNumber, OcaMethodID{3, index},
                               [this](const Ocp1::Command& command) { return d->handle(command); });
    }
}

FakeDfuObject::~FakeDfuObject()
{
    // The handlers refer to this object.
    d->loudspeaker->removeObject(dfu::objectNumber);
}

void FakeDfuObject::setNotificationDelay(std::chrono::milliseconds delay)
{
    d->notificationDelay = delay;
}

void FakeDfuObject::setPacketRequestDelay(std::chrono::milliseconds delay)
{
    d->packetRequestDelay = delay;
}

void FakeDfuObject::setActionDuration(std::chrono::milliseconds duration)
{
    d->actionDuration = duration;
}

void FakeDfuObject::setRebootDuration(std::chrono::milliseconds duration)
{
    d->rebootDuration = duration;
}

void FakeDfuObject::setRebootNotifies(bool notifies)
{
    d->rebootNotifies = notifies;
}

// Sets either the internal or the external version, which the matching getter then reports.
void FakeDfuObject::setSegmentVersion(DfuFlashSegment segment, quint32 version, bool external)
{
    d->versions[{segment, external}] = version;
}

quint32 FakeDfuObject::segmentVersion(DfuFlashSegment segment, bool external) const
{
    const auto found = d->versions.find({segment, external});
    return found == d->versions.end() ? 0 : found->second;
}

// Replaces any earlier count for this method. A negative count drops commands indefinitely.
void FakeDfuObject::loseCommands(OcaMethodID method, int count)
{
    d->lostCommands[method.methodIndex] = count;
}

// A count of zero or less loses nothing.
void FakeDfuObject::loseReplies(OcaMethodID method, int count)
{
    d->lostReplies[method.methodIndex] = count;
}

// Used by the next command to this method only; a second call before then replaces the first.
void FakeDfuObject::overrideNextReply(OcaMethodID method, DfuReason reason, quint32 value)
{
    d->replyOverrides[method.methodIndex] = {reason, value};
}

void FakeDfuObject::dropNotifications(Status status, int count)
{
    d->droppedNotifications[status] = count;
}

// Replaces the reason of the next notification with this status, even if that notification is then
// dropped.
void FakeDfuObject::overrideNextNotification(Status status, DfuReason reason)
{
    d->notificationOverrides[status] = reason;
}

// Replaces any earlier count for this packet.
void FakeDfuObject::failPacketChecksum(quint32 packet, int times)
{
    d->checksumFailures[packet] = times;
}

void FakeDfuObject::requestPacketAgain(quint32 afterPacket, quint32 packet)
{
    d->requestsAgain[afterPacket] = packet;
}

bool FakeDfuObject::isSessionOpen() const
{
    return d->session.has_value();
}

bool FakeDfuObject::isRebooting() const
{
    return d->rebooting;
}

// Empty until end has verified an image for the segment.
QByteArray FakeDfuObject::writtenImage(DfuFlashSegment segment) const
{
    const auto found = d->images.find(segment);
    return found == d->images.end() ? QByteArray() : found->second;
}

QList<quint32> FakeDfuObject::packetsTaken() const
{
    return d->packetsTaken;
}

QList<DfuActions> FakeDfuObject::actionsReceived() const
{
    return d->actions;
}

int FakeDfuObject::rebootCount() const
{
    return d->rebootCount;
}
