/*
 * Registers the ten device feature classes with the shared feature factory. If the factory does
 * not exist yet, the assertion line is logged and nothing is registered, leaving the factory's
 * later use without any of these features. Each registerFeature call is given only a type, so the
 * factory works from the class itself.
 */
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

#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <logging/log.h>

LOG_MODULE("Registrator")

namespace DeviceFeatures {

void Registrator::registerAll()
{
    DeviceFeaturesFactorySingleton* factory = DeviceFeaturesFactorySingleton::instance();
    // The check below still keeps the calls from running on a null factory if this assertion line
    // does not stop the program.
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
}

} // namespace DeviceFeatures
