#pragma once

#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>
#include <L04-subcontroller-base/subcontrollerbase.h>

#include <L01-base-types/uidtype.h>

#include <QFuture>

#include <memory>

namespace SoundIdModeSubcontrollerData {

// One channel's room-calibration profile, sent to the loudspeaker when it
// enters SoundID mode. A default-constructed profile is empty.
struct ChannelProfile
{};

} // namespace SoundIdModeSubcontrollerData

// One loudspeaker's SoundID mode: the channel profile scheduled for it.
//
// Needs the biquad feature. Initialised in SoundID mode it reads the
// loudspeaker's filter coefficients, and counts as initialised once that
// read succeeded. This build keeps the profile without sending or storing
// it: the record is null, unpack() applies nothing and applyCurrentProfile()
// fails.
class SoundIdModeSubcontroller : public SubcontrollerBase, public CrossModeFuncContainer
{
    Q_OBJECT

public:
    using ChannelProfile = SoundIdModeSubcontrollerData::ChannelProfile;

    // config is kept as the base's and not read.
    SoundIdModeSubcontroller(
        const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
        const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool,
        const UidType& uid);
    ~SoundIdModeSubcontroller() override;

    // SoundID is the mode in effect.
    bool propertiesEnabled() const;
    void enableProperties();
    void disableProperties();

    // The profile the next switch to SoundID sends.
    void scheduleProfile(const ChannelProfile& profile);
    // Canceled: no profile is sent yet.
    QFuture<bool> applyCurrentProfile();

    QJsonValue pack() override;
    QFuture<QStringList> unpack(const QJsonValue& json) override;
    void applyLastSettings(const QJsonValue& json) override;
    // With fetch (SoundID is the loudspeaker's mode), enables the
    // properties and reads the loudspeaker's filter coefficients.
    void initialaizeProperty(bool fetch) override;

private:
    class Private;
    const std::unique_ptr<Private> d;
};
