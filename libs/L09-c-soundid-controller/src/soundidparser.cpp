/*
 * Reads profile files with a QXmlStreamReader in a single forward pass. parse looks for profile
 * start tags anywhere in the document and hands each one to parseProfile. parseProfile reads the
 * required attributes, then walks tokens to the profile's end tag, passing
 * listeningSpotOptimization and channel start tags to their readers. parseChannel likewise
 * collects delay, makeupGain and biquad elements. Any failing reader aborts the whole parse with
 * noProfileError, while unknown elements are passed over token by token.
 */
#include <L09-c-soundid-controller/soundidparser.h>

#include <logging/log.h>

#include <QXmlStreamReader>

LOG_MODULE("SoundIdParser")

namespace {

// Required attributes: missing, or text that does not convert, fails.
bool readInt(const QXmlStreamAttributes& attributes, const char* name, int& value)
{
    // Base 10 is forced, so "0x10" fails and "010" reads as 10. value is written only on success.
    const QLatin1String key(name);
    if (!attributes.hasAttribute(key))
        return false;
    bool ok = false;
    const int read = attributes.value(key).toInt(&ok, 10);
    if (ok)
        value = read;
    return ok;
}

bool readDouble(const QXmlStreamAttributes& attributes, const char* name, double& value)
{
    const QLatin1String key(name);
    if (!attributes.hasAttribute(key))
        return false;
    bool ok = false;
    const double read = attributes.value(key).toDouble(&ok);
    if (ok)
        value = read;
    return ok;
}

// Parsed as float and then widened, so a coefficient such as 0.1 is stored as the nearest float
// value, not the nearest double.
bool readFloat(const QXmlStreamAttributes& attributes, const char* name, double& value)
{
    const QLatin1String key(name);
    if (!attributes.hasAttribute(key))
        return false;
    bool ok = false;
    const float read = attributes.value(key).toFloat(&ok);
    if (ok)
        value = static_cast<double>(read);
    return ok;
}

// Present but empty text counts as a failure, although value is still overwritten with the empty
// string.
bool readText(const QXmlStreamAttributes& attributes, const char* name, QString& value)
{
    const QLatin1String key(name);
    if (!attributes.hasAttribute(key))
        return false;
    value = attributes.value(key).toString();
    return !value.isEmpty();
}

bool isEndOf(const QXmlStreamReader& reader, const char* name)
{
    return reader.tokenType() == QXmlStreamReader::EndElement &&
        reader.name() == QLatin1String(name);
}

bool isStartOf(const QXmlStreamReader& reader, const char* name)
{
    return reader.tokenType() == QXmlStreamReader::StartElement &&
        reader.name() == QLatin1String(name);
}

// A token that ends an element's reading in failure. The end of the
// document cannot come inside an element of well-formed XML; it is refused
// all the same so that no reading loop can outlast its input.
bool isBroken(const QXmlStreamReader& reader)
{
    if (reader.tokenType() == QXmlStreamReader::Invalid) {
        LOG_WARN << "Invalid token! " << reader.errorString();
        return true;
    }
    return reader.tokenType() == QXmlStreamReader::EndDocument;
}

} // namespace

namespace SoundIdParser {

std::variant<QList<SoundIdProfile>, int> parse(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    QList<SoundIdProfile> profiles;
    // Stops at the end of the input or at the first reader error. Profiles read before such an
    // error are still returned.
    while (!reader.atEnd() && !reader.hasError()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::Invalid) {
            LOG_WARN << "Invalid token! " << reader.errorString();
            break;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (reader.name() == QLatin1String("profile")) {
            if (!Internal::parseProfile(reader, profiles)) {
                LOG_WARN << "Could not parse profile!";
                // One profile that fails to read discards every profile read before it.
                return noProfileError;
            }
        } else {
            // Elements are not skipped: a profile inside a wrapper is found.
            LOG_WARN << "Unexpected token: " << reader.name();
        }
    }
    // A well-formed document with no profile element also yields noProfileError.
    if (profiles.isEmpty())
        return noProfileError;
    return profiles;
}

} // namespace SoundIdParser

namespace Internal {

bool parseProfile(QXmlStreamReader& reader, QList<SoundIdProfile>& profiles)
{
    SoundIdProfile profile;
    if (!parseProfileAttributes(reader, profile)) {
        LOG_WARN << "Could not parse profile attributes!";
        return false;
    }
    // The first readNext moves past the profile's start tag. The loop ends only by returning.
    for (reader.readNext();; reader.readNext()) {
        if (isEndOf(reader, "profile")) {
            // A profile is appended only at its end tag, so one cut off by an error is never
            // added.
            profiles.append(profile);
            return true;
        }
        if (isBroken(reader))
            return false;
        if (isStartOf(reader, "listeningSpotOptimization")) {
            if (!parseProfilesOptimization(reader, profile)) {
                LOG_WARN << "Could not parse profile listeningSpotOptimizationEnabled";
                return false;
            }
        } else if (isStartOf(reader, "channel")) {
            if (!parseChannel(reader, profile)) {
                LOG_WARN << "Could not parse channels";
                return false;
            }
        }
    }
}

// All four attributes are required and checked in this order. The first missing or unconvertible
// one stops the rest.
bool parseProfileAttributes(QXmlStreamReader& reader, SoundIdProfile& profile)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    return readInt(attributes, "id", profile.id) &&
        readInt(attributes, "sampleRate", profile.sampleRate) &&
        readText(attributes, "type", profile.type) &&
        readText(attributes, "friendlyName", profile.friendlyName);
}

bool parseProfilesOptimization(QXmlStreamReader& reader, SoundIdProfile& profile)
{
    // Only the enabled attribute is read; the caller's loop then passes over the element's
    // content.
    return readInt(reader.attributes(), "enabled", profile.listeningSpotOptimization);
}

bool parseChannel(QXmlStreamReader& reader, SoundIdProfile& profile)
{
    Channel channel;
    // friendlyName is optional here: a missing attribute gives an empty name.
    channel.friendlyName = reader.attributes().value(QLatin1String("friendlyName")).toString();
    for (reader.readNext();; reader.readNext()) {
        if (isEndOf(reader, "channel")) {
            profile.channels.append(channel);
            return true;
        }
        if (isBroken(reader))
            return false;
        // A later delay or makeupGain element overwrites an earlier one, while each biquad is
        // appended in file order.
        if (isStartOf(reader, "delay")) {
            if (!parseChannelDelay(reader, channel)) {
                LOG_WARN << "Could not parse channel delay";
                return false;
            }
        } else if (isStartOf(reader, "makeupGain")) {
            if (!parseChannelMakeupGain(reader, channel)) {
                LOG_WARN << "Could not parse channel makeupGain";
                return false;
            }
        } else if (isStartOf(reader, "biquad")) {
            if (!parseChannelBiquad(reader, channel)) {
                LOG_WARN << "Could not parse channel biquad";
                return false;
            }
        }
    }
}

bool parseChannelDelay(QXmlStreamReader& reader, Channel& channel)
{
    return readDouble(reader.attributes(), "ms", channel.delayMs);
}

bool parseChannelMakeupGain(QXmlStreamReader& reader, Channel& channel)
{
    return readDouble(reader.attributes(), "dB", channel.makeupGainDb);
}

bool parseChannelBiquad(QXmlStreamReader& reader, Channel& channel)
{
    const QXmlStreamAttributes attributes = reader.attributes();
    SoundIdProfile::Biquad biquad;
    // All six attributes are required, so one bad coefficient fails the channel and with it the
    // whole document.
    if (readFloat(attributes, "a1", biquad.a1) && readFloat(attributes, "a2", biquad.a2) &&
        readFloat(attributes, "b0", biquad.b0) && readFloat(attributes, "b1", biquad.b1) &&
        readFloat(attributes, "b2", biquad.b2) && readInt(attributes, "idx", biquad.idx)) {
        // idx is not range-checked here; duplicates and file order are kept as written.
        channel.filters.append(biquad);
        return true;
    }
    return false;
}

} // namespace Internal
