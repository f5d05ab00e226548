/*
 * Checks the byte layout of the DFU protocol helpers against fixed hex strings: the big-endian
 * parameter encoding of each DFU command, the method addresses of the DFU object, a whole OCP.1
 * command message, the 256-byte packet slicing of an image with its Fletcher-16 checksum, and the
 * decoding of replies and notifications. Expected bytes are written as spaced hex and compared as
 * hex text, so a failure shows which field moved. The last tests pin the numeric values of the
 * flag and state enums and the key names Qt's meta-object system gives them.
 */
#include <oca-dfu/checksumutils.h>
#include <oca-dfu/dfuprotocol.h>
#include <oca/enumkeys.h>

#include <QMetaEnum>

#include <gtest/gtest.h>

#include <ostream>

using namespace oca_dfu;
namespace dfu = oca_dfu::object_model::dfu;

namespace {

// Renders a reason as its key names joined by bars, so flag sets can be compared as text.
QString reasonKeys(DfuReason reason)
{
    return oca::enumKeys(reason);
}

// QByteArray::fromHex skips characters that are not hex digits, so the spaces that group fields in
// the expected strings add no bytes; "000003e8" becomes the four bytes 00 00 03 e8.
QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Fills size bytes with (i*7+3) mod 256, giving 3, 10, 17 for the first three, so that each packet
// slice can be compared byte for byte with the image at its offset.
QByteArray patternBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + 3) & 0xFF);
    return bytes;
}

// One encoding case: name becomes the test name, parameters holds what oca::encodeParameters
// produced, and count and data are the expected parameter count and bytes.
struct ParameterCase
{
    const char* name;
    Ocp1::Parameters parameters;
    quint8 count;
    QByteArray data;
};

// Lets gtest print a failing case by its name instead of dumping the struct's raw bytes.
void PrintTo(const ParameterCase& c, std::ostream* os)
{
    *os << c.name;
}

class DfuCommandParameters : public testing::TestWithParam<ParameterCase>
{};

// Compares the data as hex text rather than as raw QByteArray so a mismatch prints readable bytes;
// count is the number of encoded parameters, not bytes, e.g. 4 for the 13 bytes of
// beginSegmentUpdate.
TEST_P(DfuCommandParameters, AreEncodedBigEndianWithoutPadding)
{
    const ParameterCase& c = GetParam();
    EXPECT_EQ(c.parameters.count, c.count);
    EXPECT_EQ(c.parameters.data.toHex().toStdString(), c.data.toHex().toStdString());
}

// Each expected string is the fields back to back with no alignment padding: a segment is one byte
// (App 04, Bootloader 00, Gold 05), 32-bit values are big-endian (1000 is 000003e8, 5000 is
// 00001388), actions are 32-bit flags (DelayedReboot 2, Abort 0x40, ExportInternalImages 0x200),
// and segmentMask gives 0x10 for App and 0x20 for Gold. The lambda names each test after its case,
// so names must stay unique and use only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    DfuProtocol, DfuCommandParameters,
    testing::Values(
        ParameterCase{
            "getSegmentVersionApp",
            oca::encodeParameters(dfu::GetSegmentVersion::Parameters{DfuFlashSegment::App}), 1,
            hex("04")},
        ParameterCase{
            "getSegmentVersionBootloader",
            oca::encodeParameters(dfu::GetSegmentVersion::Parameters{DfuFlashSegment::Bootloader}),
            1, hex("00")},
        ParameterCase{"beginSegmentUpdate",
                      oca::encodeParameters(dfu::BeginSegmentUpdate::Parameters{
                          4, 1000, 0x12BEC6C0, DfuFlashSegment::App}),
                      4, hex("00000004 000003e8 12bec6c0 04")},
        ParameterCase{"endSegmentUpdate",
                      oca::encodeParameters(dfu::EndSegmentUpdate::Parameters{
                          0xDEADBEEF, 0, DfuFlashSegment::Gold}),
                      3, hex("deadbeef 00000000 05")},
        ParameterCase{
            "finaliseNone",
            oca::encodeParameters(dfu::FinaliseUpdateSession::Parameters{DfuAction::None, 0}), 2,
            hex("00000000 00000000")},
        ParameterCase{"finaliseDelayedReboot",
                      oca::encodeParameters(dfu::FinaliseUpdateSession::Parameters{
                          DfuAction::DelayedReboot, 5000}),
                      2, hex("00000002 00001388")},
        ParameterCase{
            "finaliseAbort",
            oca::encodeParameters(dfu::FinaliseUpdateSession::Parameters{DfuAction::Abort, 0}), 2,
            hex("00000040 00000000")},
        ParameterCase{"finaliseExportInternalImages",
                      oca::encodeParameters(dfu::FinaliseUpdateSession::Parameters{
                          DfuAction::ExportInternalImages, 0}),
                      2, hex("00000200 00000000")},
        ParameterCase{"initialiseApp",
                      oca::encodeParameters(dfu::InitialiseUpdateSession::Parameters{
                          dfu::segmentMask(DfuFlashSegment::App), dfu::deviceTypeCode}),
                      2, hex("00000010 4b565300")},
        ParameterCase{"initialiseGold",
                      oca::encodeParameters(dfu::InitialiseUpdateSession::Parameters{
                          dfu::segmentMask(DfuFlashSegment::Gold), dfu::deviceTypeCode}),
                      2, hex("00000020 4b565300")},
        ParameterCase{
            "initialiseActionOnly",
            oca::encodeParameters(dfu::InitialiseUpdateSession::Parameters{0, dfu::deviceTypeCode}),
            2, hex("00000000 4b565300")}),
    [](const testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

// Every DFU method addresses the same object number at definition level 3 and differs only in its
// method index; SCOPED_TRACE tags each failure with that index.
TEST(DfuProtocol, MethodsOfTheDfuObject)
{
    const struct
    {
        OcaMethod method;
        OcaUint16 index;
    } methods[] = {
        {dfu::GetSegmentVersion::method, 4},        {dfu::GetExternalSegmentVersion::method, 32},
        {dfu::BeginSegmentUpdate::method, 7},       {dfu::AddSegmentData::method, 8},
        {dfu::EndSegmentUpdate::method, 10},        {dfu::FinaliseUpdateSession::method, 12},
        {dfu::InitialiseUpdateSession::method, 14},
    };
    for (const auto& m : methods) {
        SCOPED_TRACE(m.index);
        EXPECT_EQ(m.method.oNo, 0x03050023u);
        EXPECT_EQ(m.method.methodId.defLevel, 3);
        EXPECT_EQ(m.method.methodId.methodIndex, m.index);
    }
}

// Builds a full CommandResponseRequired message and checks every byte. The message size 0x22 is
// 34: the 9 header bytes after the leading 3b (version, size, type, count) plus the 25-byte
// command, whose own size 0x19 counts its size field, handle, object number, method id 0003 000e,
// the parameter count 02 and the 8 parameter bytes.
TEST(DfuProtocol, WholeCommandOnTheWire)
{
    const OcaCommand command(
        dfu::objectNumber, dfu::InitialiseUpdateSession::method.methodId,
        oca::encodeParameters(dfu::InitialiseUpdateSession::Parameters{0x10, dfu::deviceTypeCode}));
    const Ocp1::Command pdu{0x11223344, command.targetONo, command.methodId, command.parameters};
    EXPECT_EQ(
        Ocp1::encodeMessage(Ocp1::MessageType::CommandResponseRequired, pdu).toHex().toStdString(),
        hex("3b 0001 00000022 01 0001"
            "00000019 11223344 03050023 0003 000e 02 00000010 4b565300")
            .toHex()
            .toStdString());
}

// Packet 3 of a 1000-byte image starts at 3*256 = 768 and holds the last 232 (0xe8) bytes; the
// checksum covers only these real bytes, not the padding.
TEST(DfuProtocol, LastPacketOfA1000ByteImage)
{
    const QByteArray image = patternBytes(1000);
    const DfuPacket packet = DfuPacket::fromImage(image, 3);
    const QByteArray real = image.mid(768);
    ASSERT_EQ(real.size(), 232);
    EXPECT_EQ(packet.length, 232);
    EXPECT_EQ(packet.checksum, ChecksumUtils::calcFletcher16(real));

    const Ocp1::Parameters parameters =
        oca::encodeParameters(dfu::segmentData(3, packet, DfuFlashSegment::App));
    EXPECT_EQ(parameters.count, 5);
    // The encoded packet is its 32-bit number, a fixed 256-byte field of 232 real bytes plus 24
    // zero bytes, the checksum high byte first, the 16-bit length 00e8 and the segment byte 04,
    // five parameters in all.
    QByteArray expected = hex("00000003") + real + QByteArray(24, '\0');
    expected.append(char(packet.checksum >> 8)).append(char(packet.checksum & 0xFF));
    expected += hex("00e8 04");
    EXPECT_EQ(parameters.data.toHex().toStdString(), expected.toHex().toStdString());
}

// Packets are fixed 256-byte slices starting at number*256: for 600 bytes packet 2 holds the last
// 88, and any number whose slice would start at or past the end yields an empty packet.
TEST(DfuProtocol, PacketsCoverTheImageInFixedSlices)
{
    const QByteArray image = patternBytes(600);
    const struct
    {
        quint32 number;
        int start;
        int length;
    } cases[] = {{0, 0, 256},
                 {1, 256, 256},
                 {2, 512, 88},
                 {3, 0, 0},
                 {0xFFFFFFFFu, 0, 0},
                 // 0x01000000 * 256 wraps to 0 in 32 bits: must not read packet 0 again.
                 {0x01000000u, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const DfuPacket packet = DfuPacket::fromImage(image, c.number);
        EXPECT_EQ(packet.length, c.length);
        const QByteArray real = image.mid(c.start, c.length);
        // An empty packet's checksum is expected to be zero rather than Fletcher-16 over no bytes.
        EXPECT_EQ(packet.checksum, c.length ? ChecksumUtils::calcFletcher16(real) : 0);
        // Reads the whole fixed-size field, so the zero fill after the real bytes is checked as
        // well.
        const QByteArray field(reinterpret_cast<const char*>(packet.bytes.value.data()),
                               DfuPacket::packetSize);
        EXPECT_EQ(field, real + QByteArray(DfuPacket::packetSize - c.length, '\0'));
    }
}

// packetCount is the size divided by 256, rounded up: 257 needs 2, and 1000 and 1002 need 4
// because 3*256 = 768 falls short and 4*256 = 1024 covers them; zero and negative sizes give 0.
TEST(DfuProtocol, PacketCountRoundsUp)
{
    const std::pair<qint64, quint32> cases[] = {{0, 0},    {1, 1},    {256, 1}, {257, 2},
                                                {1000, 4}, {1002, 4}, {-5, 0}};
    for (const auto& [size, count] : cases)
        EXPECT_EQ(DfuPacket::packetCount(size), count) << size;
}

// A reply is read as up to four big-endian 32-bit words, reason, info, value and aux in that
// order; words missing at the end read as zero, a trailing partial word such as 0102 is ignored,
// and bytes past the fourth word are dropped.
TEST(DfuProtocol, RepliesDecodeWithMissingValuesAsZero)
{
    const struct
    {
        const char* name;
        QByteArray data;
        DfuResponse expected;
    } cases[] = {
        {"full", hex("80000000 00000001 12bec6c0 00000002"), {DfuCmdComplete, 1, 0x12BEC6C0, 2}},
        {"eightBytes", hex("80000010 00000007"), {DfuCmdComplete | DfuCrcError, 7, 0, 0}},
        {"partialValue", hex("00000000 00000000 0102"), {DfuStatusOK, 0, 0, 0}},
        {"empty", QByteArray(), {}},
        {"longer", hex("00000010 00000000 00000005 00000000 ffff"), {DfuCrcError, 0, 5, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The count byte is not looked at.
        const DfuResponse response = DfuResponse::decode(Ocp1::Parameters{0, c.data});
        EXPECT_EQ(response.reason, c.expected.reason);
        EXPECT_EQ(response.info, c.expected.info);
        EXPECT_EQ(response.value, c.expected.value);
        EXPECT_EQ(response.aux, c.expected.aux);
    }
}

// The event data repeats the definition level and property (0003 0003), then the reason, val and
// fourth 32-bit fields, and ends with the 16-bit change type 0001.
TEST(DfuProtocol, NotificationEventDataBytes)
{
    const DfuNotification notification{3, DfuCmdComplete | DfuReadyForMoreData, 7, 0};
    EXPECT_EQ(notification.encodeEventData().toHex().toStdString(),
              hex("0003 0003 80000004 00000007 00000000 0001").toHex().toStdString());
}

// Only notifications from the DFU object decode, at any definition level; the property comes from
// the event id, which is why the empty case still yields 7, and short data or a missing change
// type leaves the remaining fields zero.
TEST(DfuProtocol, NotificationsDecodeFromTheDfuObjectOnly)
{
    const struct
    {
        const char* name;
        OcaNotification notification;
        std::optional<DfuNotification> expected;
    } cases[] = {
        {"dataStatus",
         {dfu::objectNumber, {3, 3}, hex("0003 0003 80000004 00000007 00000000 0001")},
         DfuNotification{3, DfuCmdComplete | DfuReadyForMoreData, 7, 0}},
        {"otherObject",
         {0x03040033, {3, 3}, hex("0003 0003 80000004 00000007 00000000 0001")},
         std::nullopt},
        {"eightBytes",
         {dfu::objectNumber, {3, 8}, hex("0003 0008 80000000")},
         DfuNotification{8, DfuCmdComplete, 0, 0}},
        {"otherDefinitionLevel",
         {dfu::objectNumber, {1, 4}, hex("0001 0004 80002000 00000000 00000009")},
         DfuNotification{4, DfuCmdComplete | DfuSegUpdateDone, 0, 9}},
        {"withoutChangeType",
         {dfu::objectNumber, {3, 2}, hex("0003 0002 80000004 00000000 00000000")},
         DfuNotification{2, DfuCmdComplete | DfuReadyForData, 0, 0}},
        {"empty", {dfu::objectNumber, {3, 7}, QByteArray()}, DfuNotification{7, {}, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DfuNotification> decoded = DfuNotification::decode(c.notification);
        // ASSERT ends the test when only one side has a value, so the comparison below never
        // dereferences an empty optional.
        ASSERT_EQ(decoded.has_value(), c.expected.has_value());
        if (decoded)
            EXPECT_TRUE(*decoded == *c.expected);
    }
}

// Property numbers 1 to 12 have names; any other number, including 0 and 13, gets the same
// fallback text.
TEST(DfuProtocol, StatusNames)
{
    EXPECT_EQ(dfu::statusName(1), "SegmentVersionChanged");
    EXPECT_EQ(dfu::statusName(2), "StartStatusChanged");
    EXPECT_EQ(dfu::statusName(3), "DataStatusChanged");
    EXPECT_EQ(dfu::statusName(4), "EndStatusChanged");
    EXPECT_EQ(dfu::statusName(5), "ActionStatusChanged");
    EXPECT_EQ(dfu::statusName(6), "VerifyStatusChanged");
    EXPECT_EQ(dfu::statusName(7), "FinaliseStatusChanged");
    EXPECT_EQ(dfu::statusName(8), "InitialiseStatusChanged");
    EXPECT_EQ(dfu::statusName(9), "SegmentCountChanged");
    EXPECT_EQ(dfu::statusName(10), "SegmentNameChanged");
    EXPECT_EQ(dfu::statusName(11), "SegmentSizeChanged");
    EXPECT_EQ(dfu::statusName(12), "MaxPacketSizeChanged");
    EXPECT_EQ(dfu::statusName(0), "Unkown Notification");
    EXPECT_EQ(dfu::statusName(13), "Unkown Notification");
}

// DfuReason is registered as a Qt flag type, so enumKeys joins the names of all keys whose bits
// are set with bars, in the order the expected strings give.
TEST(DfuReason, IsAFlagTypeWhoseKeysJoinWithBars)
{
    const QMetaEnum meta = QMetaEnum::fromType<DfuReason>();
    EXPECT_TRUE(meta.isFlag());
    EXPECT_STREQ(meta.name(), "DfuReason");
    EXPECT_EQ(reasonKeys(DfuCmdComplete), "DfuCmdComplete");
    EXPECT_EQ(reasonKeys(DfuCmdComplete | DfuFlashEraseError), "DfuFlashEraseError|DfuCmdComplete");
    EXPECT_EQ(reasonKeys(DfuCmdComplete | DfuSegmentMismatch | DfuAlreadyInProgress),
              "DfuAlreadyInProgress|DfuSegmentMismatch|DfuCmdComplete");
    // Shared values name both keys.
    EXPECT_EQ(reasonKeys(DfuReason()), "DfuStatusOK|DfuNoReason");
    EXPECT_EQ(reasonKeys(DfuReadyForData), "DfuReadyForData|DfuReadyForMoreData");
}

// Pins the numeric values the wire format relies on: CmdComplete is the top bit, so
// CmdComplete|BadSegmentIndex being 0x80080000 puts BadSegmentIndex at 0x00080000, and each paired
// key shares one value.
TEST(DfuReason, ValuesOfTheKeys)
{
    EXPECT_EQ(quint32(DfuCmdComplete), 0x80000000u);
    EXPECT_EQ(quint32(DfuFlashWriteError), 0x00800000u);
    EXPECT_EQ(quint32(DfuReadyForData), quint32(DfuReadyForMoreData));
    EXPECT_EQ(quint32(DfuStatusOK), quint32(DfuNoReason));
    EXPECT_EQ(DfuReason::Int(DfuCmdComplete | DfuBadSegmentIndex), 0x80080000u);
}

// valueToKey must return each state's plain name, so the enum has to stay registered with Qt's
// meta-object system under exactly these keys.
TEST(DfuTaskResultState, KeysAreTheStateTexts)
{
    const QMetaEnum meta = QMetaEnum::fromType<DfuTaskResultState>();
    EXPECT_STREQ(meta.valueToKey(int(DfuTaskResultState::Completed)), "Completed");
    EXPECT_STREQ(meta.valueToKey(int(DfuTaskResultState::Error)), "Error");
    EXPECT_STREQ(meta.valueToKey(int(DfuTaskResultState::Cancelled)), "Cancelled");
    EXPECT_STREQ(meta.valueToKey(int(DfuTaskResultState::TimedOut)), "TimedOut");
}

} // namespace
