#pragma once

// Loading a SoundID profile file: refuse one too large to be a profile, read,
// decrypt when it is not plain XML, parse, choose the profile for 96000 Hz,
// refuse what a system cannot take and check that every filter is stable.

#include <L09-c-soundid-controller/soundidcontroller.h>
#include <L09-c-soundid-controller/soundidprofile.h>

#include <QString>

namespace SoundIdProfileFile {

inline constexpr int chosenSampleRate = 96000;
// A loudspeaker's channel holds this many filters, indexed from 0.
inline constexpr int maxFilters = 20;
// More channels than any system has loudspeakers for are refused.
inline constexpr int maxChannels = 64;
// Real profiles take a few kilobytes; a larger file is refused unread.
inline constexpr qint64 maxFileSize = 16 * 1024 * 1024;

// path is a local path or a "file:///" URL. On success chosen holds the
// profile; on failure it is untouched.
SoundIdController::LoadResult load(const QString& path, SoundIdProfile& chosen);

bool isStable(const SoundIdProfile::Biquad& biquad);

} // namespace SoundIdProfileFile
