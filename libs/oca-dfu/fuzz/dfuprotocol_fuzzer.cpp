// Replies and notifications come from the network: any bytes must decode
// to values without a crash, and a packet asked for by number must stay
// inside the image whatever the number.

#include <oca-dfu/dfuprotocol.h>

#include <QtEndian>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace oca_dfu;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QByteArray data =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes), int(size));

    DfuResponse::decode(Ocp1::Parameters{4, data});

    OcaNotification notification;
    notification.emitterONo = object_model::dfu::objectNumber;
    notification.propertyId = OcaPropertyID{3, size > 0 ? quint16(bytes[0]) : quint16(0)};
    notification.data = data;
    if (!DfuNotification::decode(notification))
        std::abort();

    // The first four bytes name a packet of the rest, as a loudspeaker might.
    if (size >= 4) {
        const quint32 number = qFromBigEndian<quint32>(bytes);
        const QByteArray image = data.mid(4);
        const DfuPacket packet = DfuPacket::fromImage(image, number);
        const qint64 start = qint64(number) * DfuPacket::packetSize;
        const qint64 expected = std::clamp<qint64>(image.size() - start, 0, DfuPacket::packetSize);
        if (packet.length != expected)
            std::abort();
        if (expected > 0 &&
            std::memcmp(packet.bytes.value.data(), image.constData() + start, size_t(expected)) !=
                0)
            std::abort();
        oca::encodeParameters(object_model::dfu::segmentData(number, packet, DfuFlashSegment::App));
    }
    return 0;
}
