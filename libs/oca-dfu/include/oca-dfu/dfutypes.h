#pragma once

#include <QObject>
#include <QString>

// Value types of the loudspeaker's firmware-update object. Every enumeration
// of the oca_dfu namespace that the meta-object system must know lives here:
// a namespace can carry only one Q_NAMESPACE.
namespace oca_dfu {
Q_NAMESPACE

// Flash segment of a loudspeaker; one unsigned byte on the wire.
enum class DfuFlashSegment : quint8 {
    Bootloader = 0,
    Tuning = 1,
    Settings = 2,
    AudioFlow = 3,
    App = 4,
    Gold = 5,
};
Q_ENUM_NS(DfuFlashSegment)

// Outcome bits of every reply and status notification of the DFU object.
// Two pairs share a value: the first name of each is used at the start of a
// segment, the second during the data phase.
enum DfuReasonFlag : quint32 {
    DfuStatusOK = 0,
    DfuNoReason = 0,
    DfuNoSession = 0x00000001,
    DfuAlreadyInProgress = 0x00000002,
    DfuReadyForData = 0x00000004,
    DfuReadyForMoreData = 0x00000004,
    DfuAllDataReceived = 0x00000008,
    DfuCrcError = 0x00000010,
    DfuRebooting = 0x00000020,
    DfuParamError = 0x00000040,
    DfuWrongDeviceType = 0x00000080,
    DfuImageTooBig = 0x00000100,
    DfuPacketCount = 0x00000200,
    DfuSequenceError = 0x00000400,
    DfuInvalidDatasize = 0x00000800,
    DfuInternalError = 0x00001000,
    DfuSegUpdateDone = 0x00002000,
    DfuNotReady = 0x00004000,
    DfuUpgradeFailed = 0x00008000,
    DfuReadyToReboot = 0x00010000,
    DfuNotImplemented = 0x00020000,
    DfuSegmentMismatch = 0x00040000,
    DfuBadSegmentIndex = 0x00080000,
    DfuUpgradeAborted = 0x00100000,
    DfuActionFlagConflict = 0x00200000,
    DfuFlashEraseError = 0x00400000,
    DfuFlashWriteError = 0x00800000,
    // Marks a notification that reports the completion of a command.
    DfuCmdComplete = 0x80000000,
};
Q_DECLARE_FLAGS(DfuReason, DfuReasonFlag)
Q_FLAG_NS(DfuReason)

// How a task of the DFU agent ended; the key is the text shown.
enum class DfuTaskResultState : int {
    Completed = 0,
    Error = 1,
    Cancelled = 2,
    TimedOut = 3,
};
Q_ENUM_NS(DfuTaskResultState)

} // namespace oca_dfu

Q_DECLARE_OPERATORS_FOR_FLAGS(oca_dfu::DfuReason)
