#pragma once

// What one loudspeaker receives of a loaded SoundID profile.

#include <L09-c-soundid-controller/soundidprofile.h>

#include <L05-device-controller/soundidmodesubcontroller.h>

#include <QString>

namespace SoundIdChannelProfile {

// The channel named name of profile for one loudspeaker: the channel's
// filters in file order, then one zero entry for each of the loudspeaker's
// filters the channel leaves unused, in ascending index order, so that every
// filter is written once and none keeps an earlier profile's coefficients.
// Always SoundIdProfileFile::maxFilters entries; empty names and no entries
// when profile has no such channel.
SoundIdModeSubcontrollerData::ChannelProfile forChannel(const SoundIdProfile& profile,
                                                        const QString& name);

} // namespace SoundIdChannelProfile
