#include <L09-c-soundid-controller/soundidprofilefile.h>

#include <L09-c-soundid-controller/aesimpl.h>
#include <L09-c-soundid-controller/soundidparser.h>

#include <logging/log.h>

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cmath>

LOG_MODULE("SoundIdController")

namespace {

// The initialisation vector takes the first 16 bytes of an encrypted file, and the cipher text
// follows it.
constexpr int ivLength = 16;
constexpr int sniffLength = 100;

// Only strings that begin with three slashes are converted. TolerantMode accepts escaped
// characters such as %20, and toLocalFile decodes them. Any other string is opened as a path,
// unchanged.
QString localFileName(const QString& path)
{
    if (path.startsWith(QLatin1String("file:///")))
        return QUrl(path, QUrl::TolerantMode).toLocalFile();
    return path;
}

bool isPlainXml(const QByteArray& content)
{
    // simplified() drops leading whitespace and toLower() ignores case, so "  <?XML" counts as
    // plain. Anything else, an empty file included, is sent to decryption.
    return content.left(sniffLength).simplified().toLower().startsWith("<?xml");
}

// The values a system can take: at most maxChannels channels, each with at
// most maxFilters filters at an index of a loudspeaker's range. Nothing is
// cut to fit.
bool fitsLoudspeaker(const SoundIdProfile& profile)
{
    // Checks run in order: the channel count, then for each channel its filter count, then its
    // indexes. The first violation is logged and ends the check.
    if (profile.channels.size() > SoundIdProfileFile::maxChannels) {
        LOG_WARN << "Profile has " << profile.channels.size() << " channels, more than "
                 << SoundIdProfileFile::maxChannels;
        return false;
    }
    for (const SoundIdProfile::Channel& channel : profile.channels) {
        if (channel.filters.size() > SoundIdProfileFile::maxFilters) {
            LOG_WARN << "Channel " << channel.friendlyName << " has " << channel.filters.size()
                     << " filters, more than " << SoundIdProfileFile::maxFilters;
            return false;
        }
        for (const SoundIdProfile::Biquad& biquad : channel.filters) {
            // With maxFilters filters per channel, valid indexes are 0 to maxFilters-1. A negative
            // index is refused, and so is one equal to maxFilters.
            if (biquad.idx < 0 || biquad.idx >= SoundIdProfileFile::maxFilters) {
                LOG_WARN << "Channel " << channel.friendlyName << " has a filter index "
                         << biquad.idx << " outside 0.." << SoundIdProfileFile::maxFilters - 1;
                return false;
            }
        }
    }
    return true;
}

} // namespace

namespace SoundIdProfileFile {

SoundIdController::LoadResult load(const QString& path, SoundIdProfile& chosen)
{
    QFile file(localFileName(path));
    // A file that cannot be opened gives the same Load_ParseFailed as bad content.
    if (!file.open(QIODevice::ReadOnly))
        return SoundIdController::Load_ParseFailed;
    // This refuses files that report their size before anything is read. The bounded read below
    // covers devices that report no size.
    if (file.size() > maxFileSize) {
        LOG_WARN << "Profile file of " << file.size() << " bytes refused, more than "
                 << maxFileSize;
        return SoundIdController::Load_ParseFailed;
    }
    // A device that tells no size is read one byte past the limit at most.
    QByteArray content = file.read(maxFileSize + 1);
    if (content.size() > maxFileSize) {
        LOG_WARN << "Profile file refused, more than " << maxFileSize << " bytes";
        return SoundIdController::Load_ParseFailed;
    }

    if (!isPlainXml(content)) {
        const std::optional<QByteArray> plain =
            AesImpl::decrypt(content.mid(ivLength), content.left(ivLength));
        if (!plain)
            return SoundIdController::Load_ParseFailed;
        content = *plain;
    }

    const auto parsed = SoundIdParser::parse(content);
    // The int alternative of the variant carries the parser's error code, which is logged before
    // failing.
    if (const int* code = std::get_if<int>(&parsed)) {
        LOG_WARN << "Profile parsing error: " << *code;
        return SoundIdController::Load_ParseFailed;
    }
    const QList<SoundIdProfile>& profiles = std::get<QList<SoundIdProfile>>(parsed);
    // Only the first profile at chosenSampleRate is used. Profiles at other rates are ignored, and
    // a file with none at that rate fails to load.
    const auto found =
        std::find_if(profiles.cbegin(), profiles.cend(), [](const SoundIdProfile& profile) {
            return profile.sampleRate == chosenSampleRate;
        });
    if (found == profiles.cend())
        return SoundIdController::Load_ParseFailed;
    // Limits are checked before stability, so a profile that breaks both reports Load_ParseFailed.
    if (!fitsLoudspeaker(*found))
        return SoundIdController::Load_ParseFailed;

    // One unstable biquad in any channel refuses the whole profile, with a result distinct from a
    // parse failure.
    for (const SoundIdProfile::Channel& channel : found->channels) {
        for (const SoundIdProfile::Biquad& biquad : channel.filters) {
            if (!isStable(biquad))
                return SoundIdController::Load_StabilityCheckFailed;
        }
    }
    chosen = *found;
    return SoundIdController::Load_Success;
}

// Every coefficient must be finite. Then |a2| < a2Limit and |a1| − a2 < a1Limit. For example, a1 =
// -1.5 and a2 = 0.6 give 0.6 < 0.99998 and 1.5 − 0.6 = 0.9 < 0.999999, so the biquad is stable.
// With a2 = 1 the first test already fails.
bool isStable(const SoundIdProfile::Biquad& biquad)
{
    // The stability triangle of 1 + a1·z⁻¹ + a2·z⁻², with a small margin
    // inside its edges, the limits as single-precision numbers.
    constexpr double a2Limit = static_cast<double>(0.99998f);
    constexpr double a1Limit = static_cast<double>(0.999999f);
    return std::isfinite(biquad.a1) && std::isfinite(biquad.a2) && std::isfinite(biquad.b0) &&
        std::isfinite(biquad.b1) && std::isfinite(biquad.b2) && std::fabs(biquad.a2) < a2Limit &&
        std::fabs(biquad.a1) - biquad.a2 < a1Limit;
}

} // namespace SoundIdProfileFile
