#include <L03-features/DeviceFeatures/registrator.h>

#include <L03-features/DeviceFeatures/biquadssettings.h>
#include <L03-features/DeviceFeatures/bpeq.h>
#include <L03-features/DeviceFeatures/delay.h>
#include <L03-features/DeviceFeatures/deviceinfo.h>
#include <L03-features/DeviceFeatures/deviceservices.h>
#include <L03-features/DeviceFeatures/inputgain.h>
#include <L03-features/DeviceFeatures/inputselection.h>
#include <L03-features/DeviceFeatures/outputmode.h>
#include <L03-features/DeviceFeatures/sleep.h>
#include <L03-features/DeviceFeatures/voicing.h>

#include <L03-features/emulated/embiquadssettings.h>
#include <L03-features/emulated/embpeq.h>
#include <L03-features/emulated/emdelay.h>
#include <L03-features/emulated/emdeviceinfo.h>
#include <L03-features/emulated/emdeviceservices.h>
#include <L03-features/emulated/eminputgain.h>
#include <L03-features/emulated/eminputselection.h>
#include <L03-features/emulated/emoutputmode.h>
#include <L03-features/emulated/emsleep.h>
#include <L03-features/emulated/emvoicing.h>

#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <logging/log.h>

LOG_MODULE("Registrator")

namespace DeviceFeatures {

void Registrator::registerAll()
{
    DeviceFeaturesFactorySingleton* factory = DeviceFeaturesFactorySingleton::instance();
    LOG_ASSERT(factory) << "the feature factory is made before the registration";
    if (!factory)
        return;

    // In the order of the program's table of feature kinds.
    factory->registerFeature<BPEQ>();
    factory->registerFeature<Delay>();
    factory->registerFeature<DeviceInfo>();
    factory->registerFeature<DeviceServices>();
    factory->registerFeature<InputSelection>();
    factory->registerFeature<InputGain>();
    factory->registerFeature<BiquadsSettings>();
    factory->registerFeature<Voicing>();
    factory->registerFeature<OutputMode>();
    factory->registerFeature<Sleep>();

    // The emulated twins come after every loudspeaker-backed kind, so that
    // an interface name finds the twin.
    factory->registerFeature<EmDeviceFeatures::EmBPEQ>();
    factory->registerFeature<EmDeviceFeatures::EmDelay>();
    factory->registerFeature<EmDeviceFeatures::EmDeviceInfo>();
    factory->registerFeature<EmDeviceFeatures::EmDeviceServices>();
    factory->registerFeature<EmDeviceFeatures::EmInputSelection>();
    factory->registerFeature<EmDeviceFeatures::EmInputGain>();
    factory->registerFeature<EmDeviceFeatures::EmBiquadsSettings>();
    factory->registerFeature<EmDeviceFeatures::EmVoicing>();
    factory->registerFeature<EmDeviceFeatures::EmOutputMode>();
    factory->registerFeature<EmDeviceFeatures::EmSleep>();
}

} // namespace DeviceFeatures
