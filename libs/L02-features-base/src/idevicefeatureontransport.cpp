/*
 * Keeps each feature's connection wrapper and uid in a private object, hands them out by
 * reference, and builds the logging context from them.
 */
#include <L02-features-base/idevicefeatureontransport.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/uidtype.h>

class IDeviceFeatureOnTransport::Private
{
public:
    // Shared ownership keeps the wrapper alive as long as the feature. transport() dereferences
    // it, so the constructor must be given a non-empty wrapper.
    std::shared_ptr<LumoWrapper> transport;
    UidType uid;
};

IDeviceFeatureOnTransport::IDeviceFeatureOnTransport(const std::shared_ptr<LumoWrapper>& transport,
                                                     const UidType& uid)
    : d(new Private{transport, uid})
{
}

IDeviceFeatureOnTransport::~IDeviceFeatureOnTransport() = default;

LumoWrapper& IDeviceFeatureOnTransport::transport()
{
    return *d->transport;
}

const LumoWrapper& IDeviceFeatureOnTransport::transport() const
{
    return *d->transport;
}

// Returns the stored pointer itself, so a caller can also replace the feature's wrapper through
// it.
std::shared_ptr<LumoWrapper>& IDeviceFeatureOnTransport::transportPtr()
{
    return d->transport;
}

const std::shared_ptr<LumoWrapper>& IDeviceFeatureOnTransport::transportPtr() const
{
    return d->transport;
}

UidType& IDeviceFeatureOnTransport::uid()
{
    return d->uid;
}

const UidType& IDeviceFeatureOnTransport::uid() const
{
    return d->uid;
}

LoggedOcaCalls::Context IDeviceFeatureOnTransport::loggedOcaCallsContext()
{
    // The wrapper goes in as a raw pointer, which stays valid while the feature holds the shared
    // one.
    return {d->uid.toStrippedString(), this, d->transport.get()};
}

LoggedOcaCalls::Context IDeviceFeatureOnTransport::loggedOcaCallsContext() const
{
    // The context only names the feature as the receiver of result lines
    // and the parent of retry contexts; calls do not change the feature.
    return const_cast<IDeviceFeatureOnTransport*>(this)->loggedOcaCallsContext();
}
