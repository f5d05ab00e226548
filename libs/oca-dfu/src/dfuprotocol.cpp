/*
 * Decodes DFU replies and status notifications from OCP.1 parameters, encodes a notification's
 * event data back, and cuts a firmware image into checksummed packets of at most packetSize bytes.
 * A packet's place in the image follows from its number alone, so packetCount and fromImage must
 * agree: packet n covers the bytes from n times packetSize up to that plus packetSize or the image
 * end. statusName gives log text for a status property index.
 */
#include <oca-dfu/dfuprotocol.h>

#include <oca-dfu/checksumutils.h>

#include <QDataStream>

#include <algorithm>

namespace oca_dfu {

namespace dfu = object_model::dfu;

DfuResponse DfuResponse::decode(const Ocp1::Parameters& parameters)
{
    const auto [reason, info, value, aux] = oca::decodeReturns<dfu::Reply>(parameters);
    return DfuResponse{DfuReason(reason), info, value, aux};
}

bool operator==(const DfuResponse& a, const DfuResponse& b)
{
    return a.reason == b.reason && a.info == b.info && a.value == b.value && a.aux == b.aux;
}

// Notifications from any other object give nullopt, so a caller can pass every notification of the
// device here and keep only the DFU object's.
std::optional<DfuNotification> DfuNotification::decode(const OcaNotification& notification)
{
    if (notification.emitterONo != dfu::objectNumber)
        return std::nullopt;
    const auto [propertyId, reason, val, aux] =
        oca::decodeReturns<dfu::StatusEvent>(Ocp1::Parameters{0, notification.data});
    Q_UNUSED(propertyId) // the header names the property
    return DfuNotification{notification.propertyId.propertyIndex, DfuReason(reason), val, aux};
}

QByteArray DfuNotification::encodeEventData() const
{
    // Appended after the four status-event fields, as the change type that ends the event data.
    constexpr OcaUint16 currentChanged = 1;
    const dfu::StatusEvent event{OcaPropertyID{dfu::statusDefLevel, property},
                                 OcaUint32(DfuReason::Int(reason)), val, aux};
    return oca::encodeParameters(std::tuple_cat(event, std::make_tuple(currentChanged))).data;
}

bool operator==(const DfuNotification& a, const DfuNotification& b)
{
    return a.property == b.property && a.reason == b.reason && a.val == b.val && a.aux == b.aux;
}

DfuPacket DfuPacket::fromImage(const QByteArray& image, quint32 packetNumber)
{
    DfuPacket packet;
    // Computed in 64 bits so that a large packet number cannot overflow before the clamp.
    const qint64 start = qint64(packetNumber) * packetSize;
    // A number past the last packet gives a negative remainder, clamped to 0; were packetSize 256,
    // a 600-byte image would give packet 2 of 88 bytes and packet 3 of none.
    const qint64 length = std::clamp<qint64>(image.size() - start, 0, packetSize);
    // A packet past the image end keeps its default length and checksum.
    if (length == 0)
        return packet;
    const char* begin = image.constData() + start;
    std::copy(begin, begin + length, packet.bytes.value.begin());
    packet.length = quint16(length);
    // The checksum covers only the length bytes taken, not the rest of the packet buffer;
    // fromRawData wraps them without copying.
    packet.checksum = ChecksumUtils::calcFletcher16(QByteArray::fromRawData(begin, int(length)));
    return packet;
}

quint32 DfuPacket::packetCount(qint64 size)
{
    // Rounds up, so a size one byte over a whole multiple needs one more packet; a zero or
    // negative size gives 0.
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
    // Reached by any index outside the listed statuses, since the switch returns for each of them.
    return QStringLiteral("Unkown Notification");
}

} // namespace object_model::dfu

} // namespace oca_dfu
