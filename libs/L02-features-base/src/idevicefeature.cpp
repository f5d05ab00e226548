/*
 * Defines the out-of-line virtual destructor of the feature root.
 */
#include <L02-features-base/idevicefeature.h>

IDeviceFeature::~IDeviceFeature() = default;
