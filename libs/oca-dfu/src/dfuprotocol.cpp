#include <oca-dfu/dfuprotocol.h>

#include <oca-dfu/checksumutils.h>

#include <QDataStream>

#include <algorithm>

namespace oca_dfu {

namespace {

// A parameter block of count values, written with the OCP.1 byte order.
class ParameterWriter
{
public:
    explicit ParameterWriter(quint8 count)
        : m_stream(&m_parameters.data, QIODevice::WriteOnly)
    {
        m_parameters.count = count;
        Ocp1::configureStream(m_stream);
    }

    template <typename T>
    ParameterWriter& operator<<(const T& value)
    {
        m_stream << value;
        return *this;
    }

    Ocp1::Parameters parameters() const { return m_parameters; }

private:
    Ocp1::Parameters m_parameters;
    QDataStream m_stream;
};

quint8 wire(DfuFlashSegment segment)
{
    return quint8(segment);
}

// Reads a value when enough bytes remain, else leaves it as preset.
template <typename T>
void readIfPresent(QDataStream& stream, T& value)
{
    if (Ocp1::bytesLeft(stream) >= qint64(sizeof(T)))
        stream >> value;
}

} // namespace

DfuResponse DfuResponse::decode(const Ocp1::Parameters& parameters)
{
    QDataStream stream(parameters.data);
    Ocp1::configureStream(stream);
    quint32 reason = 0;
    DfuResponse response;
    readIfPresent(stream, reason);
    readIfPresent(stream, response.info);
    readIfPresent(stream, response.value);
    readIfPresent(stream, response.aux);
    response.reason = DfuReason(reason);
    return response;
}

bool operator==(const DfuResponse& a, const DfuResponse& b)
{
    return a.reason == b.reason && a.info == b.info && a.value == b.value && a.aux == b.aux;
}

std::optional<DfuNotification> DfuNotification::decode(const OcaNotification& notification)
{
    if (notification.emitterONo != object_model::dfu::ONO)
        return std::nullopt;
    QDataStream stream(notification.data);
    Ocp1::configureStream(stream);
    quint16 defLevel = 0;
    quint16 propertyIndex = 0;
    quint32 reason = 0;
    DfuNotification decoded;
    readIfPresent(stream, defLevel);
    readIfPresent(stream, propertyIndex);
    readIfPresent(stream, reason);
    readIfPresent(stream, decoded.val);
    readIfPresent(stream, decoded.aux);
    // The change type that follows is of no interest.
    decoded.property = notification.propertyId.propertyIndex;
    decoded.reason = DfuReason(reason);
    return decoded;
}

QByteArray DfuNotification::encodeEventData() const
{
    constexpr quint16 currentChanged = 1;
    ParameterWriter writer(0);
    writer << OcaPropertyID{object_model::dfu::statusDefLevel, property}
           << quint32(DfuReason::Int(reason)) << val << aux << currentChanged;
    return writer.parameters().data;
}

bool operator==(const DfuNotification& a, const DfuNotification& b)
{
    return a.property == b.property && a.reason == b.reason && a.val == b.val && a.aux == b.aux;
}

DfuPacket DfuPacket::fromImage(const QByteArray& image, quint32 packetNumber)
{
    DfuPacket packet;
    const qint64 start = qint64(packetNumber) * packetSize;
    const qint64 length = std::clamp<qint64>(image.size() - start, 0, packetSize);
    if (length == 0)
        return packet;
    const char* begin = image.constData() + start;
    std::copy(begin, begin + length, packet.bytes.value.begin());
    packet.length = quint16(length);
    packet.checksum = ChecksumUtils::calcFletcher16(QByteArray::fromRawData(begin, int(length)));
    return packet;
}

quint32 DfuPacket::packetCount(qint64 size)
{
    return quint32((std::max<qint64>(size, 0) + packetSize - 1) / packetSize);
}

namespace object_model::dfu {

QString statusName(quint16 property)
{
    switch (Status(property)) {
    case Status::SegmentVersionChanged:
        return QStringLiteral("SegmentVersionChanged");
    case Status::StartStatusChanged:
        return QStringLiteral("StartStatusChanged");
    case Status::DataStatusChanged:
        return QStringLiteral("DataStatusChanged");
    case Status::EndStatusChanged:
        return QStringLiteral("EndStatusChanged");
    case Status::ActionStatusChanged:
        return QStringLiteral("ActionStatusChanged");
    case Status::VerifyStatusChanged:
        return QStringLiteral("VerifyStatusChanged");
    case Status::FinaliseStatusChanged:
        return QStringLiteral("FinaliseStatusChanged");
    case Status::InitialiseStatusChanged:
        return QStringLiteral("InitialiseStatusChanged");
    case Status::SegmentCountChanged:
        return QStringLiteral("SegmentCountChanged");
    case Status::SegmentNameChanged:
        return QStringLiteral("SegmentNameChanged");
    case Status::SegmentSizeChanged:
        return QStringLiteral("SegmentSizeChanged");
    case Status::MaxPacketSizeChanged:
        return QStringLiteral("MaxPacketSizeChanged");
    }
    return QStringLiteral("Unkown Notification");
}

Ocp1::Parameters GetSegmentVersion::parameters(DfuFlashSegment segment)
{
    return (ParameterWriter(1) << wire(segment)).parameters();
}

Ocp1::Parameters BeginSegmentUpdate::parameters(quint32 packetCount, quint32 imageSize,
                                                quint32 version, DfuFlashSegment segment)
{
    return (ParameterWriter(4) << packetCount << imageSize << version << wire(segment))
        .parameters();
}

Ocp1::Parameters AddSegmentData::parameters(quint32 packetNumber, const DfuPacket& packet,
                                            DfuFlashSegment segment)
{
    return (ParameterWriter(5) << packetNumber << packet.bytes << packet.checksum << packet.length
                               << wire(segment))
        .parameters();
}

Ocp1::Parameters EndSegmentUpdate::parameters(quint32 imageChecksum, DfuFlashSegment segment)
{
    return (ParameterWriter(3) << imageChecksum << quint32(0) << wire(segment)).parameters();
}

Ocp1::Parameters FinaliseUpdateSession::parameters(DfuActions actions, quint32 parameter)
{
    return (ParameterWriter(2) << quint32(DfuActions::Int(actions)) << parameter).parameters();
}

Ocp1::Parameters InitialiseUpdateSession::parameters(quint32 segmentMask, quint32 deviceType)
{
    return (ParameterWriter(2) << segmentMask << deviceType).parameters();
}

quint32 InitialiseUpdateSession::segmentMask(DfuFlashSegment segment)
{
    return quint32(1) << quint32(segment);
}

} // namespace object_model::dfu

} // namespace oca_dfu
