#pragma once

#include <L02-features-base/idevicefeature.h>

#include <common/loggedocacalls.h>

#include <memory>

class LumoWrapper;
class UidType;

// A feature of one loudspeaker: keeps the loudspeaker's connection wrapper
// alive for as long as the feature lives, and its uid.
//
// A feature has no parent: its owners hold it by shared pointer.
class IDeviceFeatureOnTransport : public IDeviceFeature
{
public:
    IDeviceFeatureOnTransport(const std::shared_ptr<LumoWrapper>& transport, const UidType& uid);
    ~IDeviceFeatureOnTransport() override;

    LumoWrapper& transport();
    const LumoWrapper& transport() const;
    // For callers that must keep the wrapper beyond the call.
    std::shared_ptr<LumoWrapper>& transportPtr();
    const std::shared_ptr<LumoWrapper>& transportPtr() const;
    UidType& uid();
    const UidType& uid() const;

    // What every logged call and notification of the feature is made with:
    // the uid's stripped text, the feature itself and its wrapper.
    LoggedOcaCalls::Context loggedOcaCallsContext();
    LoggedOcaCalls::Context loggedOcaCallsContext() const;

private:
    class Private;
    const std::unique_ptr<Private> d;
};
