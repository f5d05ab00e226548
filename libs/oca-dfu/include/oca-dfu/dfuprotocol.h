#pragma once

#include <oca-dfu/dfutypes.h>

#include <oca/objectmodel.h>
#include <oca/ocp1.h>

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <optional>
#include <tuple>

// The contract of the loudspeaker's firmware-update (DFU) object: its object
// number, methods (described as in oca/objectmodel.h), replies and status
// notifications. Every integer is big-endian, without padding.

namespace oca_dfu {

// Actions of FinaliseUpdateSession; 0x004 is never sent.
enum class DfuAction : quint32 {
    None = 0,
    Reboot = 0x001,
    DelayedReboot = 0x002,
    UpdateFactoryImage = 0x008,
    InstallBootloader = 0x010,
    RevertToFactory = 0x020,
    Abort = 0x040,
    EraseExternalFlash = 0x080,
    InvalidateAppVersion = 0x100,
    ExportInternalImages = 0x200,
};
Q_DECLARE_FLAGS(DfuActions, DfuAction)

// The immediate outcome of a DFU method, decoded from a reply with status 0.
struct DfuResponse
{
    DfuReason reason;
    quint32 info = 0;
    // GetSegmentVersion: the version; AddSegmentData with DfuCrcError: the
    // packet to resend.
    quint32 value = 0;
    quint32 aux = 0;

    // Missing trailing values read 0; the parameter count is not checked.
    static DfuResponse decode(const Ocp1::Parameters& parameters);
};

bool operator==(const DfuResponse& a, const DfuResponse& b);

// A status notification of the DFU object.
struct DfuNotification
{
    quint16 property = 0; // the property index; the definition level is not looked at
    DfuReason reason;
    quint32 val = 0;
    quint32 aux = 0;

    // Empty when the notification comes from another object. A short event
    // reads 0 for what is missing.
    static std::optional<DfuNotification> decode(const OcaNotification& notification);
    // The event data as the loudspeaker sends it: property id, reason, val,
    // aux and the change type.
    QByteArray encodeEventData() const;
};

bool operator==(const DfuNotification& a, const DfuNotification& b);

// One upload packet: up to packetSize real bytes, zero-filled to the full
// field, with the 16-bit Fletcher sum of the real bytes only.
struct DfuPacket
{
    static constexpr int packetSize = 256;

    OcaFixedBlob<packetSize> bytes;
    quint16 checksum = 0;
    quint16 length = 0;

    // A packet beyond the end of image is empty. The offset is computed in
    // 64 bits, so no packet number can wrap around into the image.
    static DfuPacket fromImage(const QByteArray& image, quint32 packetNumber);
    // Packets needed for size bytes, rounded up.
    static quint32 packetCount(qint64 size);
};

namespace object_model::dfu {

constexpr OcaONo objectNumber = 0x03050023;

// The characters "KVS" and a zero byte.
constexpr quint32 deviceTypeCode = 0x4B565300;
// Definition level of the status properties the loudspeaker sends.
constexpr OcaUint16 statusDefLevel = 3;

// Status properties, by property index.
enum class Status : quint16 {
    SegmentVersionChanged = 1,
    StartStatusChanged = 2,
    DataStatusChanged = 3,
    EndStatusChanged = 4,
    ActionStatusChanged = 5,
    VerifyStatusChanged = 6,
    FinaliseStatusChanged = 7,
    InitialiseStatusChanged = 8,
    SegmentCountChanged = 9,
    SegmentNameChanged = 10,
    SegmentSizeChanged = 11,
    MaxPacketSizeChanged = 12,
};

// The name logged for a property index; "Unkown Notification" for any other.
QString statusName(quint16 property);

// The event data of a status property: the property, reason, val and aux
// (the change type that follows is of no interest).
using StatusEvent = std::tuple<OcaPropertyID, OcaUint32, OcaUint32, OcaUint32>;

// What every method returns: reason, info, value and aux (see DfuResponse).
using Reply = std::tuple<OcaUint32, OcaUint32, OcaUint32, OcaUint32>;

// segment
struct GetSegmentVersion
{
    static constexpr OcaMethod method{objectNumber, {3, 4}};
    using Parameters = std::tuple<DfuFlashSegment>;
    using Returns = Reply;
};

// The version of the segment's external copy. segment
struct GetExternalSegmentVersion
{
    static constexpr OcaMethod method{objectNumber, {3, 32}};
    using Parameters = std::tuple<DfuFlashSegment>;
    using Returns = Reply;
};

// packet count, image size, version, segment
struct BeginSegmentUpdate
{
    static constexpr OcaMethod method{objectNumber, {3, 7}};
    using Parameters = std::tuple<OcaUint32, OcaUint32, OcaUint32, DfuFlashSegment>;
    using Returns = Reply;
};

// packet number, then the DfuPacket (bytes, checksum, length), segment
struct AddSegmentData
{
    static constexpr OcaMethod method{objectNumber, {3, 8}};
    using Parameters = std::tuple<OcaUint32, OcaFixedBlob<DfuPacket::packetSize>, OcaUint16,
                                  OcaUint16, DfuFlashSegment>;
    using Returns = Reply;
};

// The arguments of AddSegmentData for one packet.
inline AddSegmentData::Parameters segmentData(quint32 packetNumber, const DfuPacket& packet,
                                              DfuFlashSegment segment)
{
    return {packetNumber, packet.bytes, packet.checksum, packet.length, segment};
}

// image checksum, 0, segment
struct EndSegmentUpdate
{
    static constexpr OcaMethod method{objectNumber, {3, 10}};
    using Parameters = std::tuple<OcaUint32, OcaUint32, DfuFlashSegment>;
    using Returns = Reply;
};

// actions, parameter: the delay in ms for DelayedReboot, else 0
struct FinaliseUpdateSession
{
    static constexpr OcaMethod method{objectNumber, {3, 12}};
    using Parameters = std::tuple<DfuActions, OcaUint32>;
    using Returns = Reply;
};

// segment mask (see segmentMask()), device type (deviceTypeCode)
struct InitialiseUpdateSession
{
    static constexpr OcaMethod method{objectNumber, {3, 14}};
    using Parameters = std::tuple<OcaUint32, OcaUint32>;
    using Returns = Reply;
};

// The mask of a session that writes segment; a session that only performs
// a finalisation action opens with 0.
constexpr quint32 segmentMask(DfuFlashSegment segment)
{
    return quint32(1) << quint32(segment);
}

} // namespace object_model::dfu

} // namespace oca_dfu

Q_DECLARE_OPERATORS_FOR_FLAGS(oca_dfu::DfuActions)
