/*
 * Checks the firmware updater's parts alone, without a device: how a segment is cut into packets
 * and summed, how reason flags read as text, how subscribe, unsubscribe and the two strategies lay
 * out their commands, and how the V1 and V2 updaters react to status notifications. Each test
 * feeds notifications built by status(), and a QSignalSpy on commandSent captures what the updater
 * sends; expectCommand compares target, method, parameter count and bytes. The V2 tests walk a
 * session through start, initialisation, the segments, readiness to reboot and the end, in the
 * order the updater expects.
 */
#include <tessel_test/printers.h>
#include <oca-dfu/fieldupdate/ocafirmwareupdater.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace oca_dfu;

namespace {

// Notifications from any other emitter must be ignored by the updaters.
constexpr OcaONo UpdaterONo = 0x03050023;

// Byte i is i * 7 + 1 truncated to eight bits: 1, 8, 15 and so on.
QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 1);
    return bytes;
}

// Big-endian bytes of the given values, as a command's parameters hold them.
template <typename... Values>
QByteArray wire(const Values&... values)
{
    // The fold writes the values one after another through a stream set up by
    // Ocp1::configureStream, so the bytes match a command's encoding.
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    Ocp1::configureStream(stream);
    (stream << ... << values);
    return bytes;
}

// The parameters hold, in order, a 16-bit 3, the property index, the reasons, the value and a
// one-byte 1; value is the packet number in ReadyForData statuses.
OcaNotification status(OcaUint16 property, OcaUint32 reasons, OcaUint32 value = 0,
                       OcaONo emitter = UpdaterONo)
{
    return OcaNotification{emitter, OcaPropertyID{3, property},
                           wire(OcaUint16(3), property, reasons, value, OcaUint8(1))};
}

// The 256-byte block of a packet: its bytes and zeros.
OcaFixedBlob<256> block(const QByteArray& bytes)
{
    // Bytes past the given ones stay zero, as in the last packet of a segment.
    OcaFixedBlob<256> result;
    std::copy(bytes.cbegin(), bytes.cend(), result.value.begin());
    return result;
}

// Bytes are compared as hex strings so a mismatch prints readable bytes.
void expectCommand(const OcaCommand& command, OcaMethodID method, quint8 count,
                   const QByteArray& parameters)
{
    EXPECT_EQ(command.targetONo, UpdaterONo);
    EXPECT_EQ(command.methodId, method)
        << command.methodId.defLevel << "," << command.methodId.methodIndex;
    EXPECT_EQ(command.parameters.count, count);
    EXPECT_EQ(command.parameters.data.toHex().toStdString(), parameters.toHex().toStdString());
}

// Takes the command out of the first argument of each captured emission.
QList<OcaCommand> commands(const QSignalSpy& spy)
{
    QList<OcaCommand> result;
    for (const QList<QVariant>& arguments : spy)
        result.append(arguments.at(0).value<OcaCommand>());
    return result;
}

// The count is the size divided by the packet size rounded up: 600 at 256 gives 3, at 599 gives 2
// and at 601 gives 1; packet 2 at 256 holds bytes 512 to 599, 88 bytes. Indices outside the range,
// and packet size 0, give an invalid packet.
TEST(Segment, CutsPackets)
{
    const Segment segment(3, pattern(600), 9);
    EXPECT_EQ(segment.size(), 600);
    EXPECT_EQ(segment.numberOfPackets(256), 3);
    EXPECT_EQ(segment.numberOfPackets(600), 1);
    EXPECT_EQ(segment.numberOfPackets(601), 1);
    EXPECT_EQ(segment.numberOfPackets(599), 2);
    EXPECT_EQ(segment.numberOfPackets(0), 0);
    EXPECT_EQ(segment.packet(2, 256).toByteArray(), pattern(600).mid(512));
    EXPECT_EQ(segment.packet(2, 256).toByteArray().size(), 88);
    EXPECT_FALSE(segment.packet(3, 256).isValid());
    EXPECT_FALSE(segment.packet(-1, 256).isValid());
    EXPECT_FALSE(segment.packet(0, 0).isValid());

    // An empty segment still has one packet, which is valid and empty, and a checksum of 0.
    const Segment empty(0, {}, 0);
    EXPECT_EQ(empty.numberOfPackets(256), 1);
    ASSERT_TRUE(empty.packet(0, 256).isValid());
    EXPECT_TRUE(empty.packet(0, 256).toByteArray().isEmpty());
    EXPECT_EQ(empty.crc(), 0u);
}

// The checksum is a plain sum of unsigned bytes: 0x01 + 0x02 + 0xFF = 258, and 70000 bytes of 0xFF
// give 17850000, which still fits in 32 bits.
TEST(Segment, CrcSumsUnsignedBytes)
{
    EXPECT_EQ(Segment(0, QByteArray::fromHex("0102ff"), 0).crc(), 258u);
    EXPECT_EQ(Segment(0, QByteArray(70000, '\xFF'), 0).crc(), 70000u * 255u);
}

// No flags read as "OK"; names are joined with " | " in a fixed order regardless of how the flags
// were combined. 0x40000 has no name here, so alone it gives an empty string and beside named bits
// it is left out.
TEST(OcaFirmwareUpdater, ReasonsToString)
{
    using U = OcaFirmwareUpdater;
    EXPECT_EQ(U::reasonsToString({}), QStringLiteral("OK"));
    EXPECT_EQ(U::reasonsToString(U::AllDataReceived | U::ReadyForData),
              QStringLiteral("Ready for data | All data received"));
    EXPECT_EQ(U::reasonsToString(U::Reasons(QFlag(262144))), QString());
    EXPECT_EQ(U::reasonsToString(U::Reasons(QFlag(0x110000 | 0x40000))),
              QStringLiteral("Ready to reboot | Upgrade aborted"));
}

// Both commands go to object 4; subscribe carries five parameters, unsubscribe only the first two.
// The updater's own subscribe must produce the same parameters as the static one.
TEST(OcaSubscriber, Commands)
{
    const OcaCommand add = OcaSubscriber::subscribe(UpdaterONo, OcaMethodID{3, 1});
    EXPECT_EQ(add.targetONo, 4u);
    EXPECT_EQ(add.methodId, (OcaMethodID{3, 1}));
    EXPECT_EQ(add.parameters.count, 5);
    // event {ONo, {1,1}}, subscriber {ONo, {3,1}}, empty context, mode 1, empty destination
    EXPECT_EQ(add.parameters.data.toHex(),
              QByteArray("0305002300010001"
                         "0305002300030001"
                         "0000"
                         "01"
                         "0000"));

    const OcaCommand remove = OcaSubscriber::unsubscribe(UpdaterONo, OcaMethodID{3, 1});
    EXPECT_EQ(remove.targetONo, 4u);
    EXPECT_EQ(remove.methodId, (OcaMethodID{3, 2}));
    EXPECT_EQ(remove.parameters.count, 2);
    EXPECT_EQ(remove.parameters.data.toHex(),
              QByteArray("0305002300010001"
                         "0305002300030001"));

    OcaFirmwareUpdaterV2 updater;
    QSignalSpy sent(&updater, &OcaRoot::commandSent);
    updater.subscribe();
    updater.unsubscribe();
    ASSERT_EQ(sent.count(), 2);
    EXPECT_EQ(commands(sent)[0].parameters, add.parameters);
    EXPECT_EQ(commands(sent)[1].methodId, (OcaMethodID{3, 2}));
}

// The last packet of 600 bytes holds 88 bytes, so its block ends in 256 - 88 = 168 zero bytes.
// Single-segment commands use methods 12, 13, 15 and 19; multi-segment ones use 7, 8, 10 and 11
// and append the segment's id, here 4. The first begin parameter, 3, is the packet count of 600
// bytes at 256.
TEST(OcaFirmwareUpdateStrategy, CommandLayouts)
{
    const Segment segment(4, pattern(600), 77);
    const OcaFixedBlob<256> data = block(pattern(600).mid(512));
    const QByteArray blockBytes = wire(data);
    ASSERT_EQ(blockBytes.right(168), QByteArray(168, '\0'));

    SingleSegmentStrategy single;
    MultiSegmentStrategy multi;
    const OcaUint32 crc = segment.crc();
    expectCommand(
        single.beginSegmentUpdate(UpdaterONo, segment), {3, 12}, 4,
        wire(OcaUint32(3), OcaUint32(600), OcaUint32(0), SingleSegmentStrategy::LayoutId));
    expectCommand(single.addSegmentData(UpdaterONo, 2, data, segment), {3, 13}, 2,
                  wire(OcaUint32(2)) + blockBytes);
    expectCommand(single.finaliseUpdate(UpdaterONo, segment), {3, 15}, 2, wire(crc, OcaUint32(0)));
    expectCommand(single.reboot(UpdaterONo, segment), {3, 19}, 2, wire(OcaUint32(1), OcaUint32(0)));
    expectCommand(multi.beginSegmentUpdate(UpdaterONo, segment), {3, 7}, 5,
                  wire(OcaUint32(3), OcaUint32(600), OcaUint32(0), MultiSegmentStrategy::LayoutId,
                       OcaUint8(4)));
    expectCommand(multi.addSegmentData(UpdaterONo, 2, data, segment), {3, 8}, 3,
                  wire(OcaUint32(2)) + blockBytes + wire(OcaUint8(4)));
    expectCommand(multi.finaliseUpdate(UpdaterONo, segment), {3, 10}, 3,
                  wire(crc, OcaUint32(0), OcaUint8(4)));
    expectCommand(multi.reboot(UpdaterONo, segment), {3, 11}, 3,
                  wire(OcaUint32(1), OcaUint32(0), OcaUint8(4)));
}

// Spies are members so each test can clear and reread them between notifications.
class UpdaterV1 : public testing::Test
{
protected:
    OcaFirmwareUpdaterV1 updater{std::make_unique<MultiSegmentStrategy>()};
    QSignalSpy sent{&updater, &OcaRoot::commandSent};
    QSignalSpy progress{&updater, &OcaFirmwareUpdater::progressChanged};
    QSignalSpy complete{&updater, &OcaFirmwareUpdater::updateComplete};
    QSignalSpy failed{&updater, &OcaFirmwareUpdater::updateFailed};
    const Segment segment{4, pattern(600), 77};
};

// Each ReadyForData status, and a SequenceError status, sends the packet numbered by its value and
// reports progress as that number out of 3.
TEST_F(UpdaterV1, UploadsWhatTheDeviceAsksFor)
{
    updater.startUpdate(segment);
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(commands(sent)[0].methodId, (OcaMethodID{3, 7}));

    const struct
    {
        OcaUint32 reasons;
        OcaUint32 value;
    } requests[] = {{OcaFirmwareUpdater::ReadyForData, 0},
                    {OcaFirmwareUpdater::ReadyForData, 2},
                    {OcaFirmwareUpdater::SequenceError, 1}};
    for (const auto& request : requests) {
        sent.clear();
        progress.clear();
        updater.onNotificationReceived(status(3, request.reasons, request.value));
        ASSERT_EQ(sent.count(), 1);
        expectCommand(commands(sent)[0], {3, 8}, 3,
                      wire(request.value, block(pattern(600).mid(int(request.value) * 256, 256)),
                           OcaUint8(4)));
        ASSERT_EQ(progress.count(), 1);
        EXPECT_EQ(progress[0][0].toUInt(), request.value);
        EXPECT_EQ(progress[0][1].toUInt(), 3u);
    }

    // A packet the segment does not have is not sent.
    sent.clear();
    // Value 3 is past the last packet, numbered 2, so nothing is sent.
    updater.onNotificationReceived(status(3, OcaFirmwareUpdater::ReadyForData, 3));
    EXPECT_EQ(sent.count(), 0);

    progress.clear();
    // Completion finalises with the segment's checksum, reports progress 3 of 3 and emits
    // updateComplete.
    updater.onNotificationReceived(
        status(3, OcaFirmwareUpdater::AllDataReceived | OcaFirmwareUpdater::ReadyToReboot));
    ASSERT_EQ(sent.count(), 1);
    expectCommand(commands(sent)[0], {3, 10}, 3, wire(segment.crc(), OcaUint32(0), OcaUint8(4)));
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress[0][0].toUInt(), 3u);
    EXPECT_EQ(complete.count(), 1);

    sent.clear();
    updater.reboot();
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(commands(sent)[0].methodId, (OcaMethodID{3, 11}));
    EXPECT_EQ(failed.count(), 0);
}

// Each error bit fails the update even with ReadyForData and ReadyToReboot set, and updateFailed
// carries every bit received: the error bit | 0x4 | 0x10000.
TEST_F(UpdaterV1, StopsAtAnErrorBit)
{
    updater.startUpdate(segment);
    sent.clear();
    for (const OcaUint32 bit : {0x1u, 0x10u, 0x8000u, 0x40000u, 0x80000u}) {
        failed.clear();
        updater.onNotificationReceived(
            status(3, bit | OcaFirmwareUpdater::ReadyForData | OcaFirmwareUpdater::ReadyToReboot));
        ASSERT_EQ(failed.count(), 1) << bit;
        EXPECT_EQ(failed[0][0].value<OcaFirmwareUpdater::Reasons>(),
                  OcaFirmwareUpdater::Reasons(QFlag(int(bit | 0x4 | 0x10000))));
    }
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(complete.count(), 0);
}

// Statuses from another emitter are ignored whatever their reasons.
TEST_F(UpdaterV1, IgnoresOtherObjectsAndShortEvents)
{
    updater.startUpdate(segment);
    sent.clear();
    updater.onNotificationReceived(status(3, OcaFirmwareUpdater::ReadyForData, 0, 0x03040033));
    updater.onNotificationReceived(status(3, OcaFirmwareUpdater::UpgradeFailed, 0, 0x03040033));
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(failed.count(), 0);

    // An event cut after the reasons asks for packet 0.
    updater.onNotificationReceived(
        OcaNotification{UpdaterONo, {3, 2}, wire(OcaUint16(3), OcaUint16(2), OcaUint32(4))});
    ASSERT_EQ(sent.count(), 1);
    EXPECT_EQ(commands(sent)[0].parameters.data.left(4), wire(OcaUint32(0)));
    updater.onNotificationReceived(OcaNotification{UpdaterONo, {3, 2}, QByteArray("\x00", 1)});
    EXPECT_EQ(sent.count(), 1);
}

class UpdaterV2 : public testing::Test
{
protected:
    OcaFirmwareUpdaterV2 updater;
    QSignalSpy sent{&updater, &OcaRoot::commandSent};
    QSignalSpy complete{&updater, &OcaFirmwareUpdater::updateComplete};
    QSignalSpy failed{&updater, &OcaFirmwareUpdater::updateFailed};
    QSignalSpy initialised{&updater, &OcaFirmwareUpdaterV2::sessionInitialised};
    QSignalSpy ready{&updater, &OcaFirmwareUpdaterV2::readyToReboot};
    QSignalSpy ended{&updater, &OcaFirmwareUpdaterV2::sessionEnded};
    const Segment first{4, pattern(300), 0x11};
    const Segment second{1, pattern(100), 0x22};

    // Returns the commands sent since the last call and clears the spy, so each step checks only
    // its own commands.
    QList<OcaCommand> takeCommands()
    {
        const QList<OcaCommand> result = commands(sent);
        sent.clear();
        return result;
    }
};

// The session starts with method {3, 14} carrying 5; the initialisation status on property 8
// begins the first segment. Its 300 bytes make 2 packets, so begin carries 2, 300, tag 0x11 and id
// 4, and the second segment's 100 bytes make 1 packet with id 1.
TEST_F(UpdaterV2, RunsASessionOverTwoSegments)
{
    QQueue<Segment> segments;
    segments << first << second;
    updater.startUpdates(segments, 5);
    EXPECT_TRUE(updater.updateInProgress());
    QList<OcaCommand> out = takeCommands();
    ASSERT_EQ(out.size(), 1);
    expectCommand(out[0], {3, 14}, 1, wire(OcaUint32(5)));

    updater.onNotificationReceived(status(8, 0));
    EXPECT_EQ(initialised.count(), 1);
    out = takeCommands();
    ASSERT_EQ(out.size(), 1);
    expectCommand(out[0], {3, 7}, 4,
                  wire(OcaUint32(2), OcaUint32(300), OcaUint32(0x11), OcaUint8(4)));

    updater.onNotificationReceived(status(2, OcaFirmwareUpdater::ReadyForData, 0));
    updater.onNotificationReceived(status(3, OcaFirmwareUpdater::ReadyForData, 1));
    out = takeCommands();
    ASSERT_EQ(out.size(), 2);
    expectCommand(out[1], {3, 8}, 3, wire(OcaUint32(1), block(pattern(300).mid(256)), OcaUint8(4)));

    updater.onNotificationReceived(status(3, OcaFirmwareUpdater::AllDataReceived));
    out = takeCommands();
    ASSERT_EQ(out.size(), 1);
    expectCommand(out[0], {3, 10}, 3, wire(first.crc(), OcaUint32(0), OcaUint8(4)));

    // Finalising alongside ReadyToReboot is still waited out; only ReadyToReboot alone moves to
    // the next segment.
    updater.onNotificationReceived(
        status(4, OcaFirmwareUpdater::Finalising | OcaFirmwareUpdater::ReadyToReboot));
    EXPECT_TRUE(takeCommands().isEmpty());
    updater.onNotificationReceived(status(4, OcaFirmwareUpdater::ReadyToReboot));
    out = takeCommands();
    ASSERT_EQ(out.size(), 1);
    expectCommand(out[0], {3, 7}, 4,
                  wire(OcaUint32(1), OcaUint32(100), OcaUint32(0x22), OcaUint8(1)));

    // After the last segment, ReadyToReboot emits readyToReboot instead of beginning another
    // segment.
    updater.onNotificationReceived(status(4, OcaFirmwareUpdater::ReadyToReboot));
    EXPECT_EQ(ready.count(), 1);
    // Statuses that need a segment after the last one change nothing.
    updater.onNotificationReceived(status(4, OcaFirmwareUpdater::ReadyToReboot));
    updater.onNotificationReceived(status(3, OcaFirmwareUpdater::ReadyForData, 0));
    updater.onNotificationReceived(status(3, OcaFirmwareUpdater::AllDataReceived));
    EXPECT_TRUE(takeCommands().isEmpty());
    EXPECT_EQ(ready.count(), 1);

    // endUpdate(true) sends method {3, 12}, and the end status on property 7 completes the session
    // and leaves the updater idle.
    updater.endUpdate(true);
    out = takeCommands();
    ASSERT_EQ(out.size(), 1);
    expectCommand(out[0], {3, 12}, 2, wire(OcaUint32(1), OcaUint32(0)));
    updater.onNotificationReceived(status(7, 0));
    EXPECT_EQ(complete.count(), 1);
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(updater.updateInProgress());
    EXPECT_EQ(failed.count(), 0);
}

// Each property's failure reason emits updateFailed and sessionEnded and leaves the updater idle,
// so startUpdate can start again in the next case.
TEST_F(UpdaterV2, FailureEndsTheSession)
{
    const struct
    {
        OcaUint16 property;
        OcaUint32 reasons;
    } failures[] = {{8, OcaFirmwareUpdater::NotReady},
                    {2, OcaFirmwareUpdater::WrongDeviceType},
                    {3, OcaFirmwareUpdater::CrcError},
                    {4, OcaFirmwareUpdater::UpgradeFailed},
                    {7, OcaFirmwareUpdater::NoSession}};
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.property);
        failed.clear();
        ended.clear();
        updater.startUpdate(first);
        updater.onNotificationReceived(status(failure.property, failure.reasons));
        ASSERT_EQ(failed.count(), 1);
        EXPECT_EQ(ended.count(), 1);
        EXPECT_FALSE(updater.updateInProgress());
    }
}

// Statuses before any session, from another emitter, or on property 9 change nothing and send
// nothing.
TEST_F(UpdaterV2, IgnoresStatusesOutsideItsSession)
{
    updater.onNotificationReceived(status(8, 0));
    updater.onNotificationReceived(status(8, OcaFirmwareUpdater::NotReady));
    EXPECT_EQ(initialised.count(), 0);
    EXPECT_EQ(failed.count(), 0);

    updater.startUpdate(first);
    sent.clear();
    updater.onNotificationReceived(status(8, 0, 0, 0x03040033));
    updater.onNotificationReceived(status(2, OcaFirmwareUpdater::UpgradeFailed, 0, 0x03040033));
    updater.onNotificationReceived(status(9, OcaFirmwareUpdater::UpgradeFailed));
    EXPECT_EQ(sent.count(), 0);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_TRUE(updater.updateInProgress());

    // An empty queue is ready to reboot at once.
    updater.startUpdates({}, 0);
    sent.clear();
    updater.onNotificationReceived(status(8, 0));
    EXPECT_EQ(ready.count(), 1);
    EXPECT_EQ(sent.count(), 0);
}

} // namespace
