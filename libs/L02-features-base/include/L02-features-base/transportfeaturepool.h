#pragma once

#include <L02-features-base/idevicefeature.h>

#include <QString>

#include <memory>

// The features of one loudspeaker, in the order they were added, found by
// name: a feature answers to every name its names() lists exactly once,
// its interface name and its class name.
//
// Filled once by the device factory, then only read, on the main thread.
class TransportFeaturePool
{
public:
    TransportFeaturePool();
    ~TransportFeaturePool();
    TransportFeaturePool(const TransportFeaturePool&) = delete;
    TransportFeaturePool& operator=(const TransportFeaturePool&) = delete;

    // An empty pointer is not added.
    void addFeature(const std::shared_ptr<IDeviceFeature>& feature);

    bool hasFeature(const QString& name) const;
    // The first feature added that answers to name; empty, with an Error
    // line, when none does. Callers ask hasFeature() first.
    std::shared_ptr<IDeviceFeature> getFeature(const QString& name) const;

    // The feature answering to the interface's own name, as the interface.
    template <typename I>
    std::shared_ptr<I> getFeature() const
    {
        return std::dynamic_pointer_cast<I>(getFeature(I::GetNames().constFirst()));
    }

private:
    class Private;
    const std::unique_ptr<Private> d;
};
