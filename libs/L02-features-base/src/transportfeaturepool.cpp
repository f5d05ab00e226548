#include <L02-features-base/transportfeaturepool.h>

#include <logging/log.h>

#include <QVector>

LOG_MODULE("TransportFeaturePool")

class TransportFeaturePool::Private
{
public:
    std::shared_ptr<IDeviceFeature> find(const QString& name) const
    {
        // A name listed twice by one feature is ambiguous and does not
        // count.
        for (const auto& feature : features) {
            if (feature->names().count(name) == 1)
                return feature;
        }
        return {};
    }

    QVector<std::shared_ptr<IDeviceFeature>> features;
};

TransportFeaturePool::TransportFeaturePool()
    : d(new Private)
{
}

TransportFeaturePool::~TransportFeaturePool() = default;

void TransportFeaturePool::addFeature(const std::shared_ptr<IDeviceFeature>& feature)
{
    if (feature)
        d->features.append(feature);
}

bool TransportFeaturePool::hasFeature(const QString& name) const
{
    return d->find(name) != nullptr;
}

std::shared_ptr<IDeviceFeature> TransportFeaturePool::getFeature(const QString& name) const
{
    LOG_DEBUG << "Requested feature by name: " << name;
    std::shared_ptr<IDeviceFeature> feature = d->find(name);
    if (!feature) {
        // A loudspeaker due for a firmware update has only two features:
        // asking for another must not end the program.
        LOG_ERROR << Logging::FlagsOn{Logging::Record::Flush} << "Don't have feature: " << name;
    }
    return feature;
}
