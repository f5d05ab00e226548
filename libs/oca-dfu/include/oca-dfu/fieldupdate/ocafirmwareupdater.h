#pragma once

#include <oca-dfu/dfuprotocol.h>

#include <oca/ocp1.h>

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <QVariant>

#include <memory>

// The older firmware updaters: objects that drive a loudspeaker's
// firmware-update object segment by segment. They only make commands
// (commandSent) and follow the object's PropertyChanged notifications;
// their owner sends the one and passes in the other. Firmware updates of
// this application go through the DFU agent instead.
namespace oca_dfu {

// An OCA object seen from the controller's side.
class OcaRoot : public QObject
{
    Q_OBJECT

public:
    explicit OcaRoot(OcaONo objectNumber, QObject* parent = nullptr);

    OcaONo objectNumber() const { return m_objectNumber; }

public Q_SLOTS:
    virtual void subscribe() = 0;
    virtual void unsubscribe() = 0;
    virtual void onResponseReceived(const OcaResponse& response) = 0;
    virtual void onNotificationReceived(const OcaNotification& notification) = 0;

Q_SIGNALS:
    void commandSent(const OcaCommand& command);

private:
    const OcaONo m_objectNumber;
};

// Commands to the subscription manager for the PropertyChanged event of an
// object.
namespace OcaSubscriber {
OcaCommand subscribe(unsigned int objectNumber, OcaMethodID methodId);
OcaCommand unsubscribe(unsigned int objectNumber, OcaMethodID methodId);
} // namespace OcaSubscriber

// One firmware image and the segment it is meant for.
class Segment
{
public:
    Segment() = default;
    Segment(qint8 id, QByteArray data, OcaUint32 version);

    qint8 id() const { return m_id; }
    int size() const { return m_data.size(); }
    const QByteArray& data() const { return m_data; }
    OcaUint32 version() const { return m_version; }

    // 0 for a packet size of 0; at least 1 otherwise, also when empty.
    int numberOfPackets(int packetSize) const;
    // The packet's bytes (fewer for the last one), or an invalid variant
    // when there is no such packet.
    QVariant packet(int index, int packetSize) const;
    // Sum of all bytes, modulo 2^32.
    OcaUint32 crc() const;

private:
    qint8 m_id = 0;
    QByteArray m_data;
    OcaUint32 m_version = 0;
};

class OcaFirmwareUpdater : public OcaRoot
{
    Q_OBJECT

public:
    // Bits of the update object's status word: the DFU object's reasons,
    // under the names these updaters log them by.
    enum Reason : OcaUint32 {
        NoSession = DfuNoSession,
        AlreadyInProgress = DfuAlreadyInProgress,
        ReadyForData = DfuReadyForData,
        AllDataReceived = DfuAllDataReceived,
        CrcError = DfuCrcError,
        Rebooting = DfuRebooting,
        ParameterError = DfuParamError,
        WrongDeviceType = DfuWrongDeviceType,
        ImageTooBig = DfuImageTooBig,
        PacketCount = DfuPacketCount,
        SequenceError = DfuSequenceError,
        InvalidDataSize = DfuInvalidDatasize,
        InternalError = DfuInternalError,
        Finalising = DfuSegUpdateDone,
        NotReady = DfuNotReady,
        UpgradeFailed = DfuUpgradeFailed,
        ReadyToReboot = DfuReadyToReboot,
        NotImplemented = DfuNotImplemented,
        UpgradeAborted = DfuUpgradeAborted,
    };
    Q_DECLARE_FLAGS(Reasons, Reason)
    Q_FLAG(Reasons)

    static constexpr OcaONo ObjectNumber = object_model::dfu::objectNumber;
    static constexpr int PacketSize = DfuPacket::packetSize;

    explicit OcaFirmwareUpdater(QObject* parent = nullptr);

    virtual void startUpdate(const Segment& segment, OcaUint32 flags) = 0;

    // "OK" for no bit, else the texts of the known bits joined by " | ".
    static QString reasonsToString(Reasons reasons);

public Q_SLOTS:
    void subscribe() override;
    void unsubscribe() override;
    void startUpdate(const Segment& segment) { startUpdate(segment, 0); }

Q_SIGNALS:
    void progressChanged(OcaUint32 current, OcaUint32 total);
    void updateComplete();
    void updateFailed(oca_dfu::OcaFirmwareUpdater::Reasons reason);
};

// The command layout of one kind of update object.
class OcaFirmwareUpdateStrategy
{
public:
    virtual ~OcaFirmwareUpdateStrategy() = default;

    virtual OcaCommand beginSegmentUpdate(OcaONo objectNumber, const Segment& segment) = 0;
    virtual OcaCommand addSegmentData(OcaONo objectNumber, OcaUint32 sequenceNumber,
                                      const OcaFixedBlob<256>& block, const Segment& segment) = 0;
    virtual OcaCommand finaliseUpdate(OcaONo objectNumber, const Segment& segment) = 0;
    virtual OcaCommand reboot(OcaONo objectNumber, const Segment& segment) = 0;
};

// The object of a single image: begin {3,12}, data {3,13}, finalise {3,15},
// reboot {3,19}.
class SingleSegmentStrategy : public OcaFirmwareUpdateStrategy
{
public:
    // Identifies this layout in the begin command.
    static constexpr OcaUint16 LayoutId = 0x0001;

    OcaCommand beginSegmentUpdate(OcaONo objectNumber, const Segment& segment) override;
    OcaCommand addSegmentData(OcaONo objectNumber, OcaUint32 sequenceNumber,
                              const OcaFixedBlob<256>& block, const Segment& segment) override;
    OcaCommand finaliseUpdate(OcaONo objectNumber, const Segment& segment) override;
    OcaCommand reboot(OcaONo objectNumber, const Segment& segment) override;
};

// The object of several segments, each command naming the segment: begin
// {3,7}, data {3,8}, finalise {3,10}, reboot {3,11}.
class MultiSegmentStrategy : public OcaFirmwareUpdateStrategy
{
public:
    static constexpr OcaUint16 LayoutId = 0x0002;

    OcaCommand beginSegmentUpdate(OcaONo objectNumber, const Segment& segment) override;
    OcaCommand addSegmentData(OcaONo objectNumber, OcaUint32 sequenceNumber,
                              const OcaFixedBlob<256>& block, const Segment& segment) override;
    OcaCommand finaliseUpdate(OcaONo objectNumber, const Segment& segment) override;
    OcaCommand reboot(OcaONo objectNumber, const Segment& segment) override;
};

// Uploads one segment: begin, the packets the device asks for, finalise;
// the owner reboots once updateComplete() came.
class OcaFirmwareUpdaterV1 : public OcaFirmwareUpdater
{
    Q_OBJECT

public:
    // strategy must not be null.
    explicit OcaFirmwareUpdaterV1(std::unique_ptr<OcaFirmwareUpdateStrategy> strategy,
                                  QObject* parent = nullptr);
    ~OcaFirmwareUpdaterV1() override;

    using OcaFirmwareUpdater::startUpdate;
    // flags are not used by this layout.
    void startUpdate(const Segment& segment, OcaUint32 flags) override;
    void reboot();

public Q_SLOTS:
    void onResponseReceived(const OcaResponse& response) override;
    void onNotificationReceived(const OcaNotification& notification) override;

private:
    Segment m_segment;
    const std::unique_ptr<OcaFirmwareUpdateStrategy> m_strategy;
};

// Runs one update session over a queue of segments: initialise, then per
// segment begin, data and end, then readyToReboot(); the owner closes the
// session with endUpdate().
class OcaFirmwareUpdaterV2 : public OcaFirmwareUpdater
{
    Q_OBJECT

public:
    explicit OcaFirmwareUpdaterV2(QObject* parent = nullptr);

    using OcaFirmwareUpdater::startUpdate;
    void startUpdates(const QQueue<Segment>& segments, OcaUint32 flags);
    void startUpdate(const Segment& segment, OcaUint32 flags) override;
    // action true asks the device to act (reboot) when the session ends.
    void endUpdate(bool action);
    void abortUpdate();
    bool updateInProgress() const { return m_updateInProgress; }

public Q_SLOTS:
    void onResponseReceived(const OcaResponse& response) override;
    void onNotificationReceived(const OcaNotification& notification) override;

Q_SIGNALS:
    void readyToReboot();
    void sessionInitialised();
    void sessionEnded();

private Q_SLOTS:
    void sendData(OcaUint32 sequenceNumber);

private:
    void beginHeadSegment();

    QQueue<Segment> m_segments;
    bool m_updateInProgress = false;
};

} // namespace oca_dfu

Q_DECLARE_OPERATORS_FOR_FLAGS(oca_dfu::OcaFirmwareUpdater::Reasons)
Q_DECLARE_METATYPE(oca_dfu::Segment)
