#pragma once

#include <serialisation/record.h>

namespace CrossModeFunctionSubcontrollerData {

// The settings of a loudspeaker that hold in every mode, as saved in its
// set-ups. Always stored protected.
struct Settings
{
    // A DeviceFeatures::IInputSelection::Input; 0 is XLR.
    int input = 0;
    double gain = 0.0;
    // Milliseconds.
    double delay = 0.0;
    // A DeviceFeatures::IOutputMode::Mode; 1 is Normal.
    int mode = 1;

    static constexpr auto ssFields()
    {
        return StructIO::fields(
            StructIO::field("input", &Settings::input), StructIO::field("gain", &Settings::gain),
            StructIO::field("delay", &Settings::delay), StructIO::field("mode", &Settings::mode));
    }
};

} // namespace CrossModeFunctionSubcontrollerData
