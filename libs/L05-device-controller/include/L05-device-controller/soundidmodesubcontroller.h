#pragma once

#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>
#include <L04-subcontroller-base/subcontrollerbase.h>

#include <L01-base-types/uidtype.h>

#include <lumo-oca/lumotypes.h>
#include <serialisation/record.h>

#include <QFuture>
#include <QString>
#include <QVariant>
#include <QVector>

#include <memory>

namespace SoundIdModeSubcontrollerData {

// One channel of a SoundID room-calibration profile, as applied to one
// loudspeaker. A default-constructed profile is empty: no channel assigned,
// no filters.
struct ChannelProfile
{
    QString profileName;
    // Empty: the loudspeaker has no channel of the profile.
    QString channelName;
    double delay = 0.0; // ms
    double gain = 0.0;  // dB
    // In the profile's order.
    QVector<lumo_oca::BiquadDirect> biquads;

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("profileName", &ChannelProfile::profileName),
                                StructIO::field("channelName", &ChannelProfile::channelName),
                                StructIO::field("delay", &ChannelProfile::delay),
                                StructIO::field("gain", &ChannelProfile::gain),
                                StructIO::field("biquads", &ChannelProfile::biquads));
    }
};

} // namespace SoundIdModeSubcontrollerData

// One loudspeaker's SoundID mode: the channel profile scheduled for it,
// sent when the loudspeaker enters SoundID mode and carried in snapshots and
// last settings.
//
// A profile is sent as a strict sequence of writes, each only once the one
// before was accepted: the filter-profile flag, the coefficients, the DSP
// apply, then (for a profile with filters) the input gain and the delay,
// which are recorded with the cross-mode subcontroller.
//
// Needs the biquad feature; without it the subcontroller is inert and never
// initialised. When the loudspeaker is in SoundID mode at start it reads the
// loudspeaker's filter coefficients, and counts as initialised once that
// read succeeded.
class SoundIdModeSubcontroller : public SubcontrollerBase, public CrossModeFuncContainer
{
    Q_OBJECT
    Q_PROPERTY(QVariant profileName READ profileName NOTIFY profileNameChanged)
    Q_PROPERTY(QVariant isChannel READ isChannel NOTIFY isChannelChanged)
    Q_PROPERTY(QVariant channelName READ channelName NOTIFY channelNameChanged)

public:
    using ChannelProfile = SoundIdModeSubcontrollerData::ChannelProfile;

    // config is kept as the base's and not read.
    SoundIdModeSubcontroller(
        const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
        const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool,
        const UidType& uid);
    ~SoundIdModeSubcontroller() override;

    // The current profile's names; invalid without the biquad feature.
    QVariant profileName() const;
    // Whether a channel is assigned.
    QVariant isChannel() const;
    QVariant channelName() const;

    // SoundID is the mode in effect: a profile unpacked is sent rather than
    // only kept.
    bool propertiesEnabled() const;
    void enableProperties();
    void disableProperties();

    // The profile the next switch to SoundID sends; nothing is sent now.
    void scheduleProfile(const ChannelProfile& profile);
    // Sends profile; it becomes the current one once the loudspeaker
    // accepted all of it. Canceled when a write failed.
    QFuture<bool> setNewProfile(const ChannelProfile& profile);
    // Sends the current profile. True once every write was accepted;
    // canceled as soon as one fails, and without the biquad feature.
    QFuture<bool> applyCurrentProfile();

    // The current profile's protected record; null without the biquad
    // feature.
    QJsonValue pack() override;
    // A stored profile: sent when SoundID is in effect, else only kept. The
    // texts of what was not applied; a record that does not load changes
    // nothing and is reported.
    QFuture<QStringList> unpack(const QJsonValue& json) override;
    // A stored profile kept without sending; one that does not load leaves
    // the empty profile.
    void applyLastSettings(const QJsonValue& json) override;
    // With fetch (SoundID is the loudspeaker's mode), enables the
    // properties and reads the loudspeaker's filter coefficients.
    void initialaizeProperty(bool fetch) override;

Q_SIGNALS:
    void profileNameChanged();
    void isChannelChanged();
    void channelNameChanged();

private:
    QFuture<bool> applyProfileImpl(const ChannelProfile& profile);
    // The profile may have changed: all three, always in this order.
    void emitProfileChanged();

    class Private;
    const std::unique_ptr<Private> d;
};
