#pragma once

namespace DeviceFeatures {

// Makes every feature kind of the program known to the feature factory.
class Registrator
{
public:
    // Registers with the DeviceFeaturesFactorySingleton, which must exist;
    // called once at start, before any loudspeaker is built.
    static void registerAll();
};

} // namespace DeviceFeatures
