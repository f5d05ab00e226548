#include <oca-dfu/fieldupdate/ocafirmwareupdater.h>

#include <oca/ocaserverlogging.h>

#include <QDataStream>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace oca_dfu {

namespace {

constexpr OcaONo SubscriptionManagerONo = 4;
constexpr OcaUint8 DeliveryModeReliable = 1;

// Bits that end an upload at once.
constexpr OcaUint32 V1ErrorBits =
    0x1 | 0x2 | 0x10 | 0x40 | 0x80 | 0x100 | 0x800 | 0x1000 | 0x8000 | 0x20000 | 0x40000 | 0x80000;

// Encodes the values back to back, big-endian, with their count.
template <typename... Values>
Ocp1::Parameters parameters(const Values&... values)
{
    Ocp1::Parameters result;
    result.count = quint8(sizeof...(Values));
    QDataStream stream(&result.data, QIODevice::WriteOnly);
    Ocp1::configureStream(stream);
    (stream << ... << values);
    return result;
}

// The packet's bytes followed by zeros up to the block size.
OcaFixedBlob<OcaFirmwareUpdater::PacketSize> packetBlock(const Segment& segment, OcaUint32 index)
{
    OcaFixedBlob<OcaFirmwareUpdater::PacketSize> block;
    if (index > OcaUint32(std::numeric_limits<int>::max()))
        return block;
    const QByteArray bytes =
        segment.packet(int(index), OcaFirmwareUpdater::PacketSize).toByteArray();
    std::copy_n(bytes.cbegin(), std::min<int>(bytes.size(), OcaFirmwareUpdater::PacketSize),
                block.value.begin());
    return block;
}

// The status part of a PropertyChanged event of the update object.
struct Status
{
    OcaUint16 propertyIndex = 0;
    OcaUint32 reasons = 0;
    OcaUint32 value = 0;
};

Status readStatus(const QByteArray& data)
{
    // A field the event does not hold reads as 0.
    QDataStream stream(data);
    Ocp1::configureStream(stream);
    OcaUint16 defLevel = 0;
    Status status;
    stream >> defLevel >> status.propertyIndex >> status.reasons >> status.value;
    return status;
}

QString propertyName(OcaUint16 index)
{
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

OcaFirmwareUpdater::Reasons reasonsOf(OcaUint32 bits)
{
    return OcaFirmwareUpdater::Reasons(QFlag(int(bits)));
}

} // namespace

OcaRoot::OcaRoot(OcaONo objectNumber, QObject* parent)
    : QObject(parent)
    , m_objectNumber(objectNumber)
{
}

namespace OcaSubscriber {

OcaCommand subscribe(unsigned int objectNumber, OcaMethodID methodId)
{
    const OcaEvent event{objectNumber, Ocp1::PropertyChangedEventId};
    const OcaMethod subscriber{objectNumber, methodId};
    return OcaCommand(SubscriptionManagerONo, OcaMethodID{3, 1},
                      parameters(event, subscriber, OcaBlob{}, DeliveryModeReliable, OcaBlob{}));
}

OcaCommand unsubscribe(unsigned int objectNumber, OcaMethodID methodId)
{
    const OcaEvent event{objectNumber, Ocp1::PropertyChangedEventId};
    const OcaMethod subscriber{objectNumber, methodId};
    return OcaCommand(SubscriptionManagerONo, OcaMethodID{3, 2}, parameters(event, subscriber));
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
    if (packetSize <= 0)
        return 0;
    if (size() < packetSize)
        return 1;
    return size() / packetSize + (size() % packetSize != 0 ? 1 : 0);
}

QVariant Segment::packet(int index, int packetSize) const
{
    if (packetSize <= 0 || index < 0 || index >= numberOfPackets(packetSize))
        return {};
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
    for (const auto& entry : texts) {
        if (reasons.testFlag(entry.bit))
            parts.append(QLatin1String(entry.text));
    }
    return parts.join(QLatin1String(" | "));
}

void OcaFirmwareUpdater::subscribe()
{
    Q_EMIT commandSent(OcaSubscriber::subscribe(objectNumber(), OcaMethodID{3, 1}));
}

void OcaFirmwareUpdater::unsubscribe()
{
    Q_EMIT commandSent(OcaSubscriber::unsubscribe(objectNumber(), OcaMethodID{3, 1}));
}

OcaCommand SingleSegmentStrategy::beginSegmentUpdate(OcaONo objectNumber, const Segment& segment)
{
    return OcaCommand(objectNumber, OcaMethodID{3, 12},
                      parameters(OcaUint32(segment.numberOfPackets(OcaFirmwareUpdater::PacketSize)),
                                 OcaUint32(segment.size()), OcaUint32(0), LayoutId));
}

OcaCommand SingleSegmentStrategy::addSegmentData(OcaONo objectNumber, OcaUint32 sequenceNumber,
                                                 const OcaFixedBlob<256>& block, const Segment&)
{
    return OcaCommand(objectNumber, OcaMethodID{3, 13}, parameters(sequenceNumber, block));
}

OcaCommand SingleSegmentStrategy::finaliseUpdate(OcaONo objectNumber, const Segment& segment)
{
    return OcaCommand(objectNumber, OcaMethodID{3, 15}, parameters(segment.crc(), OcaUint32(0)));
}

OcaCommand SingleSegmentStrategy::reboot(OcaONo objectNumber, const Segment&)
{
    return OcaCommand(objectNumber, OcaMethodID{3, 19}, parameters(OcaUint32(1), OcaUint32(0)));
}

OcaCommand MultiSegmentStrategy::beginSegmentUpdate(OcaONo objectNumber, const Segment& segment)
{
    return OcaCommand(objectNumber, OcaMethodID{3, 7},
                      parameters(OcaUint32(segment.numberOfPackets(OcaFirmwareUpdater::PacketSize)),
                                 OcaUint32(segment.size()), OcaUint32(0), LayoutId,
                                 OcaUint8(segment.id())));
}

OcaCommand MultiSegmentStrategy::addSegmentData(OcaONo objectNumber, OcaUint32 sequenceNumber,
                                                const OcaFixedBlob<256>& block,
                                                const Segment& segment)
{
    return OcaCommand(objectNumber, OcaMethodID{3, 8},
                      parameters(sequenceNumber, block, OcaUint8(segment.id())));
}

OcaCommand MultiSegmentStrategy::finaliseUpdate(OcaONo objectNumber, const Segment& segment)
{
    return OcaCommand(objectNumber, OcaMethodID{3, 10},
                      parameters(segment.crc(), OcaUint32(0), OcaUint8(segment.id())));
}

OcaCommand MultiSegmentStrategy::reboot(OcaONo objectNumber, const Segment& segment)
{
    return OcaCommand(objectNumber, OcaMethodID{3, 11},
                      parameters(OcaUint32(1), OcaUint32(0), OcaUint8(segment.id())));
}

OcaFirmwareUpdaterV1::OcaFirmwareUpdaterV1(std::unique_ptr<OcaFirmwareUpdateStrategy> strategy,
                                           QObject* parent)
    : OcaFirmwareUpdater(parent)
    , m_strategy(std::move(strategy))
{
    Q_ASSERT(m_strategy);
}

OcaFirmwareUpdaterV1::~OcaFirmwareUpdaterV1() = default;

void OcaFirmwareUpdaterV1::startUpdate(const Segment& segment, OcaUint32)
{
    m_segment = segment;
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

    const Status status = readStatus(notification.data);
    qCDebug(OCAServer).noquote() << QStringLiteral("%1 status - %2")
                                        .arg(propertyName(status.propertyIndex),
                                             reasonsToString(reasonsOf(status.reasons)));

    if (status.reasons & V1ErrorBits) {
        Q_EMIT updateFailed(reasonsOf(status.reasons));
        return;
    }

    const auto packets = OcaUint32(m_segment.numberOfPackets(PacketSize));
    if (status.reasons & (ReadyForData | SequenceError)) {
        if (status.value < packets) {
            Q_EMIT progressChanged(status.value, packets);
            Q_EMIT commandSent(m_strategy->addSegmentData(
                objectNumber(), status.value, packetBlock(m_segment, status.value), m_segment));
        }
    }
    if (status.reasons & AllDataReceived) {
        Q_EMIT progressChanged(packets, packets);
        Q_EMIT commandSent(m_strategy->finaliseUpdate(objectNumber(), m_segment));
    }
    if (status.reasons & ReadyToReboot)
        Q_EMIT updateComplete();
}

OcaFirmwareUpdaterV2::OcaFirmwareUpdaterV2(QObject* parent)
    : OcaFirmwareUpdater(parent)
{
    connect(this, &OcaFirmwareUpdater::updateFailed, this, &OcaFirmwareUpdaterV2::sessionEnded);
    connect(this, &OcaFirmwareUpdater::updateFailed, this, &OcaFirmwareUpdaterV2::abortUpdate);
}

void OcaFirmwareUpdaterV2::startUpdates(const QQueue<Segment>& segments, OcaUint32 flags)
{
    m_updateInProgress = true;
    m_segments = segments;
    qCDebug(OCAServer).noquote() << "initialiseUpdateSession"
                                 << QStringLiteral("Method - {3, 14}, Flags - %1").arg(flags);
    Q_EMIT commandSent(OcaCommand(objectNumber(), OcaMethodID{3, 14}, parameters(flags)));
}

void OcaFirmwareUpdaterV2::startUpdate(const Segment& segment, OcaUint32 flags)
{
    QQueue<Segment> segments;
    segments.enqueue(segment);
    startUpdates(segments, flags);
}

void OcaFirmwareUpdaterV2::endUpdate(bool action)
{
    const OcaUint32 actionFlags = action ? 1 : 0;
    qCDebug(OCAServer).noquote()
        << "endUpdateSession"
        << QStringLiteral("Method - {3, 12}, ActionFlags = %1").arg(actionFlags);
    Q_EMIT commandSent(
        OcaCommand(objectNumber(), OcaMethodID{3, 12}, parameters(actionFlags, OcaUint32(0))));
}

void OcaFirmwareUpdaterV2::abortUpdate()
{
    m_updateInProgress = false;
}

void OcaFirmwareUpdaterV2::onResponseReceived(const OcaResponse&) {}

void OcaFirmwareUpdaterV2::beginHeadSegment()
{
    const Segment& segment = m_segments.head();
    qCDebug(OCAServer).noquote()
        << "beginSegmentUpdate"
        << QStringLiteral("Method - {3, 7}, Version - %1").arg(segment.version());
    Q_EMIT commandSent(OcaCommand(objectNumber(), OcaMethodID{3, 7},
                                  parameters(OcaUint32(segment.numberOfPackets(PacketSize)),
                                             OcaUint32(segment.size()), segment.version(),
                                             OcaUint8(segment.id()))));
}

void OcaFirmwareUpdaterV2::sendData(OcaUint32 sequenceNumber)
{
    if (m_segments.isEmpty())
        return;
    const Segment& segment = m_segments.head();
    const auto packets = OcaUint32(segment.numberOfPackets(PacketSize));
    qCDebug(OCAServer).noquote()
        << "addSegmentData"
        << QStringLiteral("Sending data - %1 / %2").arg(sequenceNumber).arg(packets);
    Q_EMIT progressChanged(sequenceNumber, packets);
    qCDebug(OCAServer).noquote() << "addSegmentData" << QStringLiteral("Method - {3, 8}");
    Q_EMIT commandSent(OcaCommand(
        objectNumber(), OcaMethodID{3, 8},
        parameters(sequenceNumber, packetBlock(segment, sequenceNumber), OcaUint8(segment.id()))));
}

void OcaFirmwareUpdaterV2::onNotificationReceived(const OcaNotification& notification)
{
    // Another object's statuses say nothing about this session.
    if (!m_updateInProgress || notification.emitterONo != objectNumber())
        return;

    const Status status = readStatus(notification.data);
    const Reasons reasons = reasonsOf(status.reasons);
    const QString reasonText = reasonsToString(reasons);
    // A status that needs a segment when none is left (a device repeating
    // itself after the last one) is ignored rather than read off an empty
    // queue.
    const bool haveSegment = !m_segments.isEmpty();

    switch (notification.propertyId.propertyIndex) {
    case 2:
        qCDebug(OCAServer).noquote() << QStringLiteral("Start status - %1").arg(reasonText);
        if (reasons & ReadyForData) {
            sendData(status.value);
        } else if (reasons) {
            Q_EMIT updateFailed(reasons);
        }
        break;
    case 3:
        qCDebug(OCAServer).noquote() << QStringLiteral("Data status - %1").arg(reasonText);
        if (reasons & ReadyForData) {
            sendData(status.value);
        } else if (reasons & AllDataReceived) {
            if (haveSegment) {
                const Segment& segment = m_segments.head();
                const auto packets = OcaUint32(segment.numberOfPackets(PacketSize));
                Q_EMIT progressChanged(packets, packets);
                qCDebug(OCAServer).noquote()
                    << "finaliseSegmentUpdate" << QStringLiteral("Method - {3, 10}");
                Q_EMIT commandSent(
                    OcaCommand(objectNumber(), OcaMethodID{3, 10},
                               parameters(segment.crc(), OcaUint32(0), OcaUint8(segment.id()))));
            }
        } else if (reasons) {
            Q_EMIT updateFailed(reasons);
        }
        break;
    case 4:
        qCDebug(OCAServer).noquote() << QStringLiteral("Finalise status - %1").arg(reasonText);
        if (reasons & Finalising) {
            // still finalising
        } else if (reasons & ReadyToReboot) {
            if (!haveSegment)
                break;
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
            if (m_segments.isEmpty())
                Q_EMIT readyToReboot();
            else
                beginHeadSegment();
        } else {
            Q_EMIT updateFailed(reasons);
        }
        break;
    default:
        break;
    }
}

} // namespace oca_dfu
