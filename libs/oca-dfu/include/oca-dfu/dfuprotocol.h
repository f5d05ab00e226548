#pragma once

#include <oca-dfu/dfutypes.h>

#include <oca/ocp1.h>

#include <QByteArray>
#include <QFlags>
#include <QString>

#include <optional>

// The contract of the loudspeaker's firmware-update (DFU) object: its object
// number, methods with their parameter blocks, replies and status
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
    quint32 value =
        0; // GetSegmentVersion: the version; AddSegmentData with DfuCrcError: the packet to resend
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

constexpr OcaONo ONO = 0x03050023;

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

struct GetSegmentVersion
{
    static constexpr OcaMethod METHOD{ONO, {3, 4}};
    // The version of the segment's external copy.
    static constexpr OcaMethod EXTERNAL_METHOD{ONO, {3, 32}};
    static Ocp1::Parameters parameters(DfuFlashSegment segment);
};

struct BeginSegmentUpdate
{
    static constexpr OcaMethod METHOD{ONO, {3, 7}};
    static Ocp1::Parameters parameters(quint32 packetCount, quint32 imageSize, quint32 version,
                                       DfuFlashSegment segment);
};

struct AddSegmentData
{
    static constexpr OcaMethod METHOD{ONO, {3, 8}};
    static Ocp1::Parameters parameters(quint32 packetNumber, const DfuPacket& packet,
                                       DfuFlashSegment segment);
};

struct EndSegmentUpdate
{
    static constexpr OcaMethod METHOD{ONO, {3, 10}};
    static Ocp1::Parameters parameters(quint32 imageChecksum, DfuFlashSegment segment);
};

struct FinaliseUpdateSession
{
    static constexpr OcaMethod METHOD{ONO, {3, 12}};
    // parameter: the delay in ms for DelayedReboot, else 0.
    static Ocp1::Parameters parameters(DfuActions actions, quint32 parameter);
};

struct InitialiseUpdateSession
{
    static constexpr OcaMethod METHOD{ONO, {3, 14}};
    // segmentMask: 1 << segment for a session that writes a segment, 0 for
    // one that only performs a finalisation action.
    static Ocp1::Parameters parameters(quint32 segmentMask, quint32 deviceType = deviceTypeCode);
    static quint32 segmentMask(DfuFlashSegment segment);
};

} // namespace object_model::dfu

} // namespace oca_dfu

Q_DECLARE_OPERATORS_FOR_FLAGS(oca_dfu::DfuActions)
