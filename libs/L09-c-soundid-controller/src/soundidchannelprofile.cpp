/*
 * Builds one loudspeaker's channel profile from a loaded profile. It takes the named channel's
 * delay, gain and filters, converting the filters to single-precision direct-form biquads. It then
 * appends zeroed filters for the indexes the channel leaves unused until maxFilters entries are
 * filled. A bitset records which indexes the channel's own filters took.
 */
#include <L09-c-soundid-controller/soundidchannelprofile.h>

#include <L09-c-soundid-controller/soundidprofilefile.h>

#include <algorithm>
#include <bitset>

namespace SoundIdChannelProfile {

namespace {

constexpr int channelBiquads = SoundIdProfileFile::maxFilters;

// The coefficients were parsed as floats, so narrowing them back to float loses nothing.
lumo_oca::BiquadDirect toDirect(const SoundIdProfile::Biquad& filter)
{
    lumo_oca::BiquadDirect biquad;
    biquad.index = static_cast<quint32>(filter.idx);
    biquad.a1 = static_cast<float>(filter.a1);
    biquad.a2 = static_cast<float>(filter.a2);
    biquad.b0 = static_cast<float>(filter.b0);
    biquad.b1 = static_cast<float>(filter.b1);
    biquad.b2 = static_cast<float>(filter.b2);
    return biquad;
}

} // namespace

SoundIdModeSubcontrollerData::ChannelProfile forChannel(const SoundIdProfile& profile,
                                                        const QString& name)
{
    SoundIdModeSubcontrollerData::ChannelProfile result;
    // The first channel with a matching friendly name is used; a later channel with the same name
    // is never reached.
    const auto channel = std::find_if(profile.channels.cbegin(), profile.channels.cend(),
                                      [&name](const SoundIdProfile::Channel& candidate) {
                                          return candidate.friendlyName == name;
                                      });
    if (channel == profile.channels.cend())
        return result;
    result.profileName = profile.friendlyName;
    result.channelName = channel->friendlyName;
    result.delay = channel->delayMs;
    result.gain = channel->makeupGainDb;
    result.biquads.reserve(channelBiquads);

    // The load refused more filters, and indexes, than a channel holds.
    std::bitset<channelBiquads> used;
    for (const SoundIdProfile::Biquad& filter : channel->filters) {
        if (result.biquads.size() == channelBiquads)
            break;
        result.biquads.append(toDirect(filter));
        used.set(std::size_t(filter.idx));
    }
    // A channel that names one filter twice leaves fewer places than unused
    // filters: those of the lowest indexes are cleared.
    for (int index = 0; index < channelBiquads && result.biquads.size() < channelBiquads; ++index) {
        if (used.test(std::size_t(index)))
            continue;
        lumo_oca::BiquadDirect cleared;
        cleared.index = static_cast<quint32>(index);
        result.biquads.append(cleared);
    }
    return result;
}

} // namespace SoundIdChannelProfile
