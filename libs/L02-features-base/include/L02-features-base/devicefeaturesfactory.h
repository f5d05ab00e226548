#pragma once

#include <L02-features-base/idevicefeature.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <type_traits>

class LumoWrapper;
class UidType;

namespace EmDeviceFeatures {
class EmSettings;
}

// The registry of feature kinds: builds a feature of a registered kind for
// one loudspeaker by name.
//
// Every kind is registered under all its names, the interface's and the
// class's; among several creators of one name the latest registered wins,
// so the device factory asks for class names only.
class DeviceFeaturesFactory
{
public:
    using Creator = std::function<std::shared_ptr<IDeviceFeature>(
        const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)>;

    DeviceFeaturesFactory();
    virtual ~DeviceFeaturesFactory();
    DeviceFeaturesFactory(const DeviceFeaturesFactory&) = delete;
    DeviceFeaturesFactory& operator=(const DeviceFeaturesFactory&) = delete;

    void registerFeature(const QStringList& names, const Creator& creator);

    // Registers T under T::GetNames(). An emulated twin is made with an
    // empty settings store, so that it keeps one of its own.
    template <typename T>
    void registerFeature()
    {
        registerFeature(
            T::GetNames(),
            [](const std::shared_ptr<LumoWrapper>& wrapper,
               const UidType& uid) -> std::shared_ptr<IDeviceFeature> {
                if constexpr (std::is_constructible_v<T, const std::shared_ptr<LumoWrapper>&,
                                                      const UidType&>)
                    return std::make_shared<T>(wrapper, uid);
                else
                    return std::make_shared<T>(wrapper, uid,
                                               std::shared_ptr<EmDeviceFeatures::EmSettings>());
            });
    }

    // Empty for a name that was never registered.
    std::shared_ptr<IDeviceFeature> createFeature(const QString& name,
                                                  const std::shared_ptr<LumoWrapper>& wrapper,
                                                  const UidType& uid);

private:
    class Private;
    const std::unique_ptr<Private> d;
};
