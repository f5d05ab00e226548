#pragma once

#include <fake_loudspeaker/fakeloudspeaker.h>

#include <oca-dfu/dfuprotocol.h>

#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

// The firmware-update object of the fake loudspeaker, served through the
// loudspeaker's object table.
//
// It behaves like the device's: it accepts one session at a time, takes an
// image packet by packet and asks for the next packet at its own pace,
// checks each packet's Fletcher-16 sum and the image's Fletcher-32 sum,
// reports the completion of every command by a status notification, keeps
// the version of each segment and carries out the finalisation actions (an
// erase or export takes actionDuration, a reboot makes the loudspeaker
// silent for rebootDuration). Faults are injected per command or per
// status: lost commands, lost or altered notifications, checksum errors and
// packets asked for again.
class FakeDfuObject : public QObject
{
    Q_OBJECT

public:
    using Status = oca_dfu::object_model::dfu::Status;

    // Registers the object's methods on loudspeaker, which must outlive it.
    explicit FakeDfuObject(FakeLoudspeaker* loudspeaker, QObject* parent = nullptr);
    ~FakeDfuObject() override;

    // Pace.
    // Between a command's reply and its completion notification.
    void setNotificationDelay(std::chrono::milliseconds delay);
    // Between taking a packet and asking for the next one.
    void setPacketRequestDelay(std::chrono::milliseconds delay);
    // Time an erase, export or other finalisation action takes.
    void setActionDuration(std::chrono::milliseconds duration);
    // Time the loudspeaker stays silent while it reboots.
    void setRebootDuration(std::chrono::milliseconds duration);
    // Whether a reboot reports its finalisation before dropping (default true).
    void setRebootNotifies(bool notifies);

    // Segment versions, as installed and as the external copy.
    void setSegmentVersion(oca_dfu::DfuFlashSegment segment, quint32 version,
                           bool external = false);
    quint32 segmentVersion(oca_dfu::DfuFlashSegment segment, bool external = false) const;

    // Faults.
    // The next count commands to method are lost: no reply, no effect.
    // A negative count loses every one.
    void loseCommands(OcaMethodID method, int count);
    // The next count commands to method are carried out but their replies
    // are lost.
    void loseReplies(OcaMethodID method, int count);
    // The next reply to method carries reason (and value) instead of the
    // normal outcome; the command has no other effect.
    void overrideNextReply(OcaMethodID method, oca_dfu::DfuReason reason, quint32 value = 0);
    // The next count notifications of status are not sent.
    void dropNotifications(Status status, int count = 1);
    // The next notification of status carries reason instead.
    void overrideNextNotification(Status status, oca_dfu::DfuReason reason);
    // Packet packet fails its checksum the next times times it arrives.
    void failPacketChecksum(quint32 packet, int times = 1);
    // Once packet afterPacket has been taken, asks for packet again instead
    // of the next one.
    void requestPacketAgain(quint32 afterPacket, quint32 packet);

    // Inspection.
    bool isSessionOpen() const;
    bool isRebooting() const;
    // The image last written completely into segment.
    QByteArray writtenImage(oca_dfu::DfuFlashSegment segment) const;
    // Packet numbers in the order they were taken, checksum failures excluded.
    QList<quint32> packetsTaken() const;
    // Finalisation actions in the order they arrived, Abort included.
    QList<oca_dfu::DfuActions> actionsReceived() const;
    int rebootCount() const;

Q_SIGNALS:
    void notificationSent(quint16 property, oca_dfu::DfuReason reason, quint32 val);
    void rebootStarted();
    void rebootFinished();

private:
    class Private;
    const std::unique_ptr<Private> d;
};
