/*
 * Implements the feature registry. Names map to creators in a multimap, registration adds one
 * entry per name, and creation runs the creator found for a name, logging unknown names.
 */
#include <L02-features-base/devicefeaturesfactory.h>
#include <L02-features-base/devicefeaturesfactorysingleton.h>

#include <logging/log.h>

#include <QMultiMap>

LOG_MODULE("DeviceFeaturesFactory")

class DeviceFeaturesFactory::Private
{
public:
    // Several creators may share a name; the latest inserted is found first.
    QMultiMap<QString, Creator> creators;
};

DeviceFeaturesFactory::DeviceFeaturesFactory()
    : d(new Private)
{
}

DeviceFeaturesFactory::~DeviceFeaturesFactory() = default;

void DeviceFeaturesFactory::registerFeature(const QStringList& names, const Creator& creator)
{
    LOG_VERB << "Register feature, names: " << names;
    // Registering a name again keeps the older creator beneath the new one.
    for (const QString& name : names)
        d->creators.insert(name, creator);
}

std::shared_ptr<IDeviceFeature> DeviceFeaturesFactory::createFeature(
    const QString& name, const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
{
    LOG_VERB << "Creating feature " << name << "...";
    // QMultiMap::value() gives the most recently inserted creator, or an empty std::function when
    // the name is absent.
    const Creator creator = d->creators.value(name);
    if (!creator) {
        LOG_ERROR << "Unknown feature: " << name;
        return {};
    }
    return creator(wrapper, uid);
}

DeviceFeaturesFactorySingleton::DeviceFeaturesFactorySingleton() = default;

DeviceFeaturesFactorySingleton::~DeviceFeaturesFactorySingleton() = default;
