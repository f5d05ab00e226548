#pragma once

#include <QObject>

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

} // namespace oca_dfu
