#pragma once

#include <L02-features-base/devicefeaturesfactory.h>

#include <common/singleton.h>

// The one feature factory of the process, made by main() before the
// feature kinds are registered and reached by the registration and the
// device factory through instance().
class DeviceFeaturesFactorySingleton : public DeviceFeaturesFactory,
                                       public Singleton<DeviceFeaturesFactorySingleton>
{
public:
    DeviceFeaturesFactorySingleton();
    ~DeviceFeaturesFactorySingleton() override;
};
