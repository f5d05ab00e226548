/*
 * Drives a firmware upload on the device's update object by sending OCA commands and reacting to
 * its status notifications. Segment holds one image with its id and version, splits it into
 * fixed-size packets and sums its bytes as the checksum. OcaFirmwareUpdaterV1 uploads one segment
 * through a strategy that encodes either the single- or the multi-segment method set: each
 * ReadyForData or SequenceError status names the packet to send, AllDataReceived leads to the
 * finalise command, and ReadyToReboot ends the upload. OcaFirmwareUpdaterV2 runs a session over a
 * queue of segments: initialise, then begin, data and end for the head segment, dequeue, and
 * finally end the session, with each step started by a notification chosen by its property index.
 * Commands leave only through the commandSent signal, and responses are ignored, so notifications
 * alone move both updaters forward.
 */
#include <oca-dfu/fieldupdate/ocafirmwareupdater.h>

#include <oca/ocaserverlogging.h>

#include <QStringList>

#include <tuple>

namespace oca_dfu {

namespace {

namespace dfu = object_model::dfu;

// Bits that end an upload at once.
constexpr OcaUint32 V1ErrorBits = DfuNoSession | DfuAlreadyInProgress | DfuCrcError |
    DfuParamError | DfuWrongDeviceType | DfuImageTooBig | DfuInvalidDatasize | DfuInternalError |
    DfuUpgradeFailed | DfuNotImplemented | DfuSegmentMismatch | DfuBadSegmentIndex;

// The methods of the older update objects where they differ from the DFU
// object's.
namespace single_segment {

// packet count, image size, 0, layout
struct BeginSegmentUpdate
{
    // Only the method id is used when sending; command() addresses whatever object number it is
    // given.
    static constexpr OcaMethod method{dfu::objectNumber, {3, 12}};
    using Parameters = std::tuple<OcaUint32, OcaUint32, OcaUint32, OcaUint16>;
};

// sequence number, block
struct AddSegmentData
{
    static constexpr OcaMethod method{dfu::objectNumber, {3, 13}};
    using Parameters = std::tuple<OcaUint32, OcaFixedBlob<DfuPacket::packetSize>>;
};

// crc, 0
struct FinaliseUpdate
{
    static constexpr OcaMethod method{dfu::objectNumber, {3, 15}};
    using Parameters = std::tuple<OcaUint32, OcaUint32>;
};

// 1, 0
struct Reboot
{
    static constexpr OcaMethod method{dfu::objectNumber, {3, 19}};
    using Parameters = std::tuple<OcaUint32, OcaUint32>;
};

} // namespace single_segment

namespace multi_segment {

// packet count, image size, 0, layout, segment
struct BeginSegmentUpdate
{
    static constexpr OcaMethod method{dfu::objectNumber, {3, 7}};
    using Parameters = std::tuple<OcaUint32, OcaUint32, OcaUint32, OcaUint16, OcaUint8>;
};

// sequence number, block, segment
struct AddSegmentData
{
    static constexpr OcaMethod method{dfu::objectNumber, {3, 8}};
    using Parameters = std::tuple<OcaUint32, OcaFixedBlob<DfuPacket::packetSize>, OcaUint8>;
};

// 1, 0, segment
struct Reboot
{
    static constexpr OcaMethod method{dfu::objectNumber, {3, 11}};
    using Parameters = std::tuple<OcaUint32, OcaUint32, OcaUint8>;
};

// The session updater's: flags
struct InitialiseUpdateSession
{
    static constexpr OcaMethod method{dfu::objectNumber, {3, 14}};
    using Parameters = std::tuple<OcaUint32>;
};

} // namespace multi_segment

// A command of method M to objectNumber, which need not be the one M names.
template <typename M>
OcaCommand command(OcaONo objectNumber, const typename M::Parameters& arguments)
{
    // The Parameters tuple fixes the order and wire types of the encoded arguments, so a braced
    // argument list must match it element for element.
    return OcaCommand(objectNumber, M::method.methodId, oca::encodeParameters(arguments));
}

// The packet's bytes followed by zeros up to the block size.
OcaFixedBlob<DfuPacket::packetSize> packetBlock(const Segment& segment, OcaUint32 index)
{
    return DfuPacket::fromImage(segment.data(), index).bytes;
}

OcaUint8 segmentByte(const Segment& segment)
{
    // The signed id is narrowed to an unsigned byte, so an id of -1 goes out as 255.
    return OcaUint8(segment.id());
}

DfuFlashSegment flashSegment(const Segment& segment)
{
    return DfuFlashSegment(segmentByte(segment));
}

QString propertyName(OcaUint16 index)
{
    // Labels are used only in V1's debug log; any index other than 1 to 5 is logged as unknown.
    switch (index) {
    case 1:
        return QStringLiteral("Component Versions");
    case 2:
        return QStringLiteral("Start");
    case 3:
        return QStringLiteral("Data");
    case 4:
        return QStringLiteral("Finalise");
    case 5:
        return QStringLiteral("Action");
    default:
        return QStringLiteral("Unknown property");
    }
}

OcaFirmwareUpdater::Reasons reasonsOf(DfuReason reason)
{
    // The device's reason integer is reused bit for bit as Reasons flags, so flag tests such as
    // ReadyForData act directly on the device's bits.
    return OcaFirmwareUpdater::Reasons(QFlag(int(DfuReason::Int(reason))));
}

// The status a notification of the update object carries; the caller has
// checked the emitter.
DfuNotification statusOf(const OcaNotification& notification)
{
    // A notification that fails to decode is handled as a default-constructed status rather than
    // being dropped.
    return DfuNotification::decode(notification).value_or(DfuNotification{});
}

} // namespace

OcaRoot::OcaRoot(OcaONo objectNumber, QObject* parent)
    : QObject(parent)
    , m_objectNumber(objectNumber)
{
}

namespace OcaSubscriber {

namespace subscription_manager = oca::object_model::subscription_manager;

OcaCommand subscribe(unsigned int objectNumber, OcaMethodID methodId)
{
    using Method = subscription_manager::AddSubscription;
    // Subscribes to property-changed events of objectNumber and has them delivered to methodId on
    // that same object, with reliable delivery and empty blobs. The command itself goes to the
    // subscription manager's object.
    const OcaEvent event{objectNumber, Ocp1::PropertyChangedEventId};
    const OcaMethod subscriber{objectNumber, methodId};
    return command<Method>(
        Method::method.oNo,
        {event, subscriber, OcaBlob{}, subscription_manager::reliableDelivery, OcaBlob{}});
}

OcaCommand unsubscribe(unsigned int objectNumber, OcaMethodID methodId)
{
    using Method = subscription_manager::RemoveSubscription;
    const OcaEvent event{objectNumber, Ocp1::PropertyChangedEventId};
    const OcaMethod subscriber{objectNumber, methodId};
    // Removal names the same event and subscriber pair that subscribe() registered.
    return command<Method>(Method::method.oNo, {event, subscriber});
}

} // namespace OcaSubscriber

Segment::Segment(qint8 id, QByteArray data, OcaUint32 version)
    : m_id(id)
    , m_data(std::move(data))
    , m_version(version)
{
}

int Segment::numberOfPackets(int packetSize) const
{
    // A non-positive packet size yields zero packets; an empty segment still counts as one packet.
    if (packetSize <= 0)
        return 0;
    if (size() < packetSize)
        return 1;
    // Rounds up: 600 bytes at 256 per packet gives 2 full packets plus 88 bytes, so 3.
    return size() / packetSize + (size() % packetSize != 0 ? 1 : 0);
}

QVariant Segment::packet(int index, int packetSize) const
{
    // Out-of-range indices give a null QVariant.
    if (packetSize <= 0 || index < 0 || index >= numberOfPackets(packetSize))
        return {};
    // The last packet may be short: index 2 of a 600-byte segment yields 88 bytes. The offset is
    // computed in 64 bits before it is narrowed to int.
    return m_data.mid(int(qint64(index) * packetSize), packetSize);
}

OcaUint32 Segment::crc() const
{
    OcaUint32 sum = 0;
    for (const char byte : m_data)
        sum += OcaUint32(quint8(byte));
    return sum;
}

OcaFirmwareUpdater::OcaFirmwareUpdater(QObject* parent)
    : OcaRoot(ObjectNumber, parent)
{
    // The signals name the OCA typedefs; queued connections and spies look
    // the types up by those names.
    static const bool registered = [] {
        // The static initialiser makes these registrations run once per process, however many
        // updaters are built.
        qRegisterMetaType<OcaUint32>("OcaUint32");
        qRegisterMetaType<Reasons>("oca_dfu::OcaFirmwareUpdater::Reasons");
        qRegisterMetaType<OcaCommand>();
        return true;
    }();
    Q_UNUSED(registered)
}

QString OcaFirmwareUpdater::reasonsToString(Reasons reasons)
{
    if (!reasons)
        return QStringLiteral("OK");

    static const struct
    {
        Reason bit;
        const char* text;
    } texts[] = {
        {NoSession, "No session"},
        {AlreadyInProgress, "Already in progress"},
        {ReadyForData, "Ready for data"},
        {AllDataReceived, "All data received"},
        {CrcError, "CRC error"},
        {Rebooting, "Rebooting"},
        {ParameterError, "Parameter error"},
        {WrongDeviceType, "Wrong device type"},
        {ImageTooBig, "Image too big"},
        {PacketCount, "Packet count"},
        {SequenceError, "Sequence error"},
        {InvalidDataSize, "Invalid data size"},
        {InternalError, "Internal error"},
        {Finalising, "Finalising"},
        {NotReady, "Not ready"},
        {UpgradeFailed, "Upgrade failed"},
        {ReadyToReboot, "Ready to reboot"},
        {NotImplemented, "Not implemented"},
        {UpgradeAborted, "Upgrade aborted"},
    };
    QStringList parts;
    // Output follows the table's order, not bit order. Bits with no entry are skipped, so a value
    // holding only such bits yields an empty string.
    for (const auto& entry : texts) {
        if (reasons.testFlag(entry.bit))
            parts.append(QLatin1String(entry.text));
    }
    return parts.join(QLatin1String(" | "));
}

void OcaFirmwareUpdater::subscribe()
{
    // Method {3, 1} on this updater's own object number is the subscriber that receives the
    // events.
    Q_EMIT commandSent(OcaSubscriber::subscribe(objectNumber(), OcaMethodID{3, 1}));
}

void OcaFirmwareUpdater::unsubscribe()
{
    Q_EMIT commandSent(OcaSubscriber::unsubscribe(objectNumber(), OcaMethodID{3, 1}));
}

OcaCommand SingleSegmentStrategy::beginSegmentUpdate(OcaONo objectNumber, const Segment& segment)
{
    // The single-segment begin carries no segment id and no version; the third argument is always
    // 0.
    return command<single_segment::BeginSegmentUpdate>(
        objectNumber,
        {OcaUint32(segment.numberOfPackets(OcaFirmwareUpdater::PacketSize)),
         OcaUint32(segment.size()), 0, LayoutId});
}

OcaCommand SingleSegmentStrategy::addSegmentData(OcaONo objectNumber, OcaUint32 sequenceNumber,
                                                 const OcaFixedBlob<256>& block, const Segment&)
{
    return command<single_segment::AddSegmentData>(objectNumber, {sequenceNumber, block});
}

OcaCommand SingleSegmentStrategy::finaliseUpdate(OcaONo objectNumber, const Segment& segment)
{
    // The checksum sent is the segment's byte sum.
    return command<single_segment::FinaliseUpdate>(objectNumber, {segment.crc(), 0});
}

OcaCommand SingleSegmentStrategy::reboot(OcaONo objectNumber, const Segment&)
{
    return command<single_segment::Reboot>(objectNumber, {1, 0});
}

// The multi-segment variants add the segment byte as a final argument to each command.
OcaCommand MultiSegmentStrategy::beginSegmentUpdate(OcaONo objectNumber, const Segment& segment)
{
    return command<multi_segment::BeginSegmentUpdate>(
        objectNumber,
        {OcaUint32(segment.numberOfPackets(OcaFirmwareUpdater::PacketSize)),
         OcaUint32(segment.size()), 0, LayoutId, segmentByte(segment)});
}

OcaCommand MultiSegmentStrategy::addSegmentData(OcaONo objectNumber, OcaUint32 sequenceNumber,
                                                const OcaFixedBlob<256>& block,
                                                const Segment& segment)
{
    return command<multi_segment::AddSegmentData>(objectNumber,
                                                  {sequenceNumber, block, segmentByte(segment)});
}

OcaCommand MultiSegmentStrategy::finaliseUpdate(OcaONo objectNumber, const Segment& segment)
{
    // Finalising uses the DFU object's own end-segment method rather than an older variant.
    return command<dfu::EndSegmentUpdate>(objectNumber, {segment.crc(), 0, flashSegment(segment)});
}

OcaCommand MultiSegmentStrategy::reboot(OcaONo objectNumber, const Segment& segment)
{
    return command<multi_segment::Reboot>(objectNumber, {1, 0, segmentByte(segment)});
}

OcaFirmwareUpdaterV1::OcaFirmwareUpdaterV1(std::unique_ptr<OcaFirmwareUpdateStrategy> strategy,
                                           QObject* parent)
    : OcaFirmwareUpdater(parent)
    , m_strategy(std::move(strategy))
{
    // Every call forwards to the strategy, so it must not be null; the assertion checks this only
    // in debug builds.
    Q_ASSERT(m_strategy);
}

OcaFirmwareUpdaterV1::~OcaFirmwareUpdaterV1() = default;

void OcaFirmwareUpdaterV1::startUpdate(const Segment& segment, OcaUint32)
{
    // The copy kept here supplies the packets and the packet count for every later notification.
    m_segment = segment;
    // The flags argument is ignored; V1 has no session step.
    Q_EMIT commandSent(m_strategy->beginSegmentUpdate(objectNumber(), m_segment));
}

void OcaFirmwareUpdaterV1::reboot()
{
    Q_EMIT commandSent(m_strategy->reboot(objectNumber(), m_segment));
}

void OcaFirmwareUpdaterV1::onResponseReceived(const OcaResponse&) {}

void OcaFirmwareUpdaterV1::onNotificationReceived(const OcaNotification& notification)
{
    if (notification.emitterONo != objectNumber())
        return;

    const DfuNotification status = statusOf(notification);
    const Reasons reasons = reasonsOf(status.reason);
    qCDebug(OCAServer).noquote() << QStringLiteral("%1 status - %2")
                                        .arg(propertyName(status.property),
                                             reasonsToString(reasons));

    // Error bits are tested first, so a status that carries an error together with ReadyForData
    // fails without sending anything.
    if (DfuReason::Int(status.reason) & V1ErrorBits) {
        Q_EMIT updateFailed(reasons);
        return;
    }

    const auto packets = OcaUint32(m_segment.numberOfPackets(PacketSize));
    // SequenceError is handled like ReadyForData: the device's val names the packet it wants next,
    // so that packet is resent.
    if (reasons & (ReadyForData | SequenceError)) {
        // A requested index at or past the packet count sends nothing: with 3 packets, val 3 is
        // ignored.
        if (status.val < packets) {
            Q_EMIT progressChanged(status.val, packets);
            Q_EMIT commandSent(m_strategy->addSegmentData(
                objectNumber(), status.val, packetBlock(m_segment, status.val), m_segment));
        }
    }
    // These checks are not exclusive, so one status carrying several bits can both send a packet
    // and finalise.
    if (reasons & AllDataReceived) {
        Q_EMIT progressChanged(packets, packets);
        Q_EMIT commandSent(m_strategy->finaliseUpdate(objectNumber(), m_segment));
    }
    // Only reports completion; the reboot command is sent when the caller calls reboot().
    if (reasons & ReadyToReboot)
        Q_EMIT updateComplete();
}

OcaFirmwareUpdaterV2::OcaFirmwareUpdaterV2(QObject* parent)
    : OcaFirmwareUpdater(parent)
{
    // Both slots run in connection order on each failure, so sessionEnded is emitted before the
    // in-progress flag is cleared.
    connect(this, &OcaFirmwareUpdater::updateFailed, this, &OcaFirmwareUpdaterV2::sessionEnded);
    connect(this, &OcaFirmwareUpdater::updateFailed, this, &OcaFirmwareUpdaterV2::abortUpdate);
}

void OcaFirmwareUpdaterV2::startUpdates(const QQueue<Segment>& segments, OcaUint32 flags)
{
    // Set before the command goes out so that the initialise status passes the guard in
    // onNotificationReceived.
    m_updateInProgress = true;
    m_segments = segments;
    qCDebug(OCAServer).noquote() << "initialiseUpdateSession"
                                 << QStringLiteral("Method - {3, 14}, Flags - %1").arg(flags);
    // No segment is begun here; that waits for the initialise status (property 8).
    Q_EMIT commandSent(command<multi_segment::InitialiseUpdateSession>(objectNumber(), {flags}));
}

void OcaFirmwareUpdaterV2::startUpdate(const Segment& segment, OcaUint32 flags)
{
    QQueue<Segment> segments;
    segments.enqueue(segment);
    startUpdates(segments, flags);
}

void OcaFirmwareUpdaterV2::endUpdate(bool action)
{
    // The integer is only logged; the command carries the DfuAction value.
    const OcaUint32 actionFlags = action ? 1 : 0;
    qCDebug(OCAServer).noquote()
        << "endUpdateSession"
        << QStringLiteral("Method - {3, 12}, ActionFlags = %1").arg(actionFlags);
    Q_EMIT commandSent(command<dfu::FinaliseUpdateSession>(
        objectNumber(), {action ? DfuAction::Reboot : DfuAction::None, 0}));
}

void OcaFirmwareUpdaterV2::abortUpdate()
{
    // From here on every notification is ignored until startUpdates runs again.
    m_updateInProgress = false;
}

void OcaFirmwareUpdaterV2::onResponseReceived(const OcaResponse&) {}

void OcaFirmwareUpdaterV2::beginHeadSegment()
{
    // The queue must not be empty; both callers check isEmpty before calling.
    const Segment& segment = m_segments.head();
    qCDebug(OCAServer).noquote()
        << "beginSegmentUpdate"
        << QStringLiteral("Method - {3, 7}, Version - %1").arg(segment.version());
    // Unlike V1, the segment version goes in the third slot, and the flash segment takes the place
    // of the layout id.
    Q_EMIT commandSent(command<dfu::BeginSegmentUpdate>(
        objectNumber(),
        {OcaUint32(segment.numberOfPackets(PacketSize)), OcaUint32(segment.size()),
         segment.version(), flashSegment(segment)}));
}

void OcaFirmwareUpdaterV2::sendData(OcaUint32 sequenceNumber)
{
    // Guards against ReadyForData statuses that arrive after the last segment was dequeued.
    if (m_segments.isEmpty())
        return;
    const Segment& segment = m_segments.head();
    const auto packets = OcaUint32(segment.numberOfPackets(PacketSize));
    qCDebug(OCAServer).noquote()
        << "addSegmentData"
        << QStringLiteral("Sending data - %1 / %2").arg(sequenceNumber).arg(packets);
    // The requested sequence number is reported as the count of packets done so far.
    Q_EMIT progressChanged(sequenceNumber, packets);
    qCDebug(OCAServer).noquote() << "addSegmentData" << QStringLiteral("Method - {3, 8}");
    Q_EMIT commandSent(command<multi_segment::AddSegmentData>(
        objectNumber(),
        {sequenceNumber, packetBlock(segment, sequenceNumber), segmentByte(segment)}));
}

void OcaFirmwareUpdaterV2::onNotificationReceived(const OcaNotification& notification)
{
    // Another object's statuses say nothing about this session.
    if (!m_updateInProgress || notification.emitterONo != objectNumber())
        return;

    const DfuNotification status = statusOf(notification);
    const Reasons reasons = reasonsOf(status.reason);
    const QString reasonText = reasonsToString(reasons);
    // A status that needs a segment when none is left (a device repeating
    // itself after the last one) is ignored rather than read off an empty
    // queue.
    const bool haveSegment = !m_segments.isEmpty();

    switch (notification.propertyId.propertyIndex) {
    case 2:
        qCDebug(OCAServer).noquote() << QStringLiteral("Start status - %1").arg(reasonText);
        if (reasons & ReadyForData) {
            sendData(status.val);
        } else if (reasons) {
            Q_EMIT updateFailed(reasons);
        }
        break;
    case 3:
        qCDebug(OCAServer).noquote() << QStringLiteral("Data status - %1").arg(reasonText);
        if (reasons & ReadyForData) {
            sendData(status.val);
        } else if (reasons & AllDataReceived) {
            if (haveSegment) {
                const Segment& segment = m_segments.head();
                const auto packets = OcaUint32(segment.numberOfPackets(PacketSize));
                Q_EMIT progressChanged(packets, packets);
                qCDebug(OCAServer).noquote()
                    << "finaliseSegmentUpdate" << QStringLiteral("Method - {3, 10}");
                Q_EMIT commandSent(command<dfu::EndSegmentUpdate>(
                    objectNumber(), {segment.crc(), 0, flashSegment(segment)}));
            }
        } else if (reasons) {
            Q_EMIT updateFailed(reasons);
        }
        break;
    case 4:
        qCDebug(OCAServer).noquote() << QStringLiteral("Finalise status - %1").arg(reasonText);
        // Finalising is not final: nothing is sent and the next Finalise status decides.
        if (reasons & Finalising) {
            // still finalising
        } else if (reasons & ReadyToReboot) {
            if (!haveSegment)
                break;
            // The finished segment leaves the queue only now, so a repeated ReadyToReboot after
            // the last segment hits the empty-queue guard instead.
            m_segments.dequeue();
            if (m_segments.isEmpty())
                Q_EMIT readyToReboot();
            else
                beginHeadSegment();
        } else if (reasons) {
            Q_EMIT updateFailed(reasons);
        }
        break;
    case 7:
        qCDebug(OCAServer).noquote() << QStringLiteral("End status - %1").arg(reasonText);
        // Only a status with no reason bits counts as a successful session end; the flag is
        // cleared after both signals.
        if (!reasons) {
            Q_EMIT updateComplete();
            Q_EMIT sessionEnded();
            m_updateInProgress = false;
        } else {
            Q_EMIT updateFailed(reasons);
        }
        break;
    case 8:
        qCDebug(OCAServer).noquote() << QStringLiteral("Initialise status - %1").arg(reasonText);
        if (!reasons) {
            Q_EMIT sessionInitialised();
            // An empty queue skips straight to readyToReboot, so a session can be initialised and
            // ended with no segment.
            if (m_segments.isEmpty())
                Q_EMIT readyToReboot();
            else
                beginHeadSegment();
        } else {
            Q_EMIT updateFailed(reasons);
        }
        break;
    // Statuses of any other property are ignored.
    default:
        break;
    }
}

} // namespace oca_dfu
