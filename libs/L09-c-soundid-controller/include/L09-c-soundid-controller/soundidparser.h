#pragma once

// The XML reader of SoundID profile files.

#include <L09-c-soundid-controller/soundidprofile.h>

#include <QByteArray>
#include <QList>

#include <variant>

class QXmlStreamReader;

namespace SoundIdParser {

// Error code of a document from which no profile could be read.
inline constexpr int noProfileError = 1;

// The profiles of the document, or noProfileError.
std::variant<QList<SoundIdProfile>, int> parse(const QByteArray& xml);

} // namespace SoundIdParser

// The element readers, each called with the reader on its element's start
// tag. The attribute readers leave the reader where it is; parseProfile and
// parseChannel leave it on their element's end tag.
namespace Internal {

using Channel = SoundIdProfile::Channel;

bool parseProfile(QXmlStreamReader& reader, QList<SoundIdProfile>& profiles);
bool parseProfileAttributes(QXmlStreamReader& reader, SoundIdProfile& profile);
bool parseProfilesOptimization(QXmlStreamReader& reader, SoundIdProfile& profile);
bool parseChannel(QXmlStreamReader& reader, SoundIdProfile& profile);
bool parseChannelDelay(QXmlStreamReader& reader, Channel& channel);
bool parseChannelMakeupGain(QXmlStreamReader& reader, Channel& channel);
bool parseChannelBiquad(QXmlStreamReader& reader, Channel& channel);

} // namespace Internal
