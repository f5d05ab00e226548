/*
 * Maps the interface's parametric-equaliser bands and raw biquad coefficients onto the
 * loudspeaker's filter calls. Each getter and setter starts one logged call and hands its future,
 * a set of log texts and a converter to FEATURE_COMMAND. Band records are translated both ways by
 * toBiquadMeta and toBandParameter, and reads carry a checksum validator along with the call.
 * Whole-bank reads and writes start one call per filter at once and merge their futures into one.
 * The constructor re-emits the device's band and profile-flag notifications as interface signals.
 */
#include <L03-features/DeviceFeatures/biquadssettings.h>

#include <L02-features-base/featurecommand.h>

#include <L01-base-types/lumowrapper.h>
#include <L01-base-types/valuetexts.h>

#include <futures/futuresmerge.h>

#include <QList>

#include <cmath>
#include <functional>
#include <limits>

LOG_MODULE("DF_BiquadsSettings")

namespace DeviceFeatures {

namespace {

using BandParameter = IBiquadsSettingsData::BandParameter;
using FilterTypes = IBiquadsSettingsData::FilterTypes;
using DirectResponse = lumo_oca::LumoDevice::Result<lumo_oca::BiquadDirect>;
using WriteResponse = lumo_oca::LumoDevice::Empty;

// The parametric equaliser's bands are the bank's first filters.
constexpr quint32 BandCount = 6;
// The filters a whole-bank read covers.
constexpr int FilterCount = 20;

constexpr FeatureCommand::Texts getMetaTexts{nullptr, "Command: Get band. Reply got from oca lib",
                                             "BiquadSettings::getFilterMetaCoeffs"};
constexpr FeatureCommand::Texts setMetaTexts{
    nullptr, "Command: Set band parameter. Reply got from oca lib",
    "BiquadSettings::setFilterMetaCoeffsImpl (setFilterMetaCoeffs)", nullptr};
constexpr FeatureCommand::Texts getFlagTexts{
    nullptr, "Command: Get filter profile flag. Reply got from oca lib",
    "BiquadSettings::getFilterProfileFlag"};
constexpr FeatureCommand::Texts setFlagTexts{
    nullptr, "Command: Set filter profile flag. Reply got from oca lib",
    "BiquadSettings::setFilterProfileFlag"};
constexpr FeatureCommand::Texts storeTexts{"Command: Store All biquads",
                                           "Command: Store all biquads. Reply got from oca lib",
                                           "BiquadSettings::storeFiltersCoeffs"};
constexpr FeatureCommand::Texts restoreTexts{"Command: Restore All biquads",
                                             "Command: Restore all biquads. Reply got from oca lib",
                                             "BiquadSettings::restoreFilterCoeffs"};
constexpr FeatureCommand::Texts resetTexts{"Command: Reset filters",
                                           "Command: Reset filter. Reply got from oca lib",
                                           "BiquadSettings::resetFiltersCoeffs"};
constexpr FeatureCommand::Texts applyTexts{
    nullptr, nullptr, "BiquadsSettings::applySentCoeffsToDSP (triggerFilterChangesDone)", nullptr};
constexpr FeatureCommand::Texts getDirectTexts{
    "Command: Get biquads coeffs", "Command: Get biquads coeffs. Reply got from oca lib",
    "BiquadSettings::getFilterDirectCoeffs"};
constexpr FeatureCommand::Texts getAllDirectTexts{
    "Command: Get All biquads coeffs", "Command: Get All biquads coeffs. Reply got from oca lib",
    "BiquadSettings::getAllFiltersDirectCoeffs"};
constexpr FeatureCommand::Texts setAllDirectTexts{
    "Command: Send filter coeffs to biquads",
    "Command: Send filter coeffs to all biquads. Reply got from oca lib",
    "BiquadSettings::setAllFiltersDirectCoeffsImpl", nullptr};

// The loudspeaker object hands on a record whose checksum failed as this
// value; taken as a reading, it would be stored and written back to a
// filter that does not exist.
bool metaChecksumMatched(const lumo_oca::BiquadMeta& biquad)
{
    return biquad != lumo_oca::invalidBiquadMeta();
}

bool directChecksumMatched(const lumo_oca::BiquadDirect& biquad)
{
    return biquad != lumo_oca::invalidBiquadDirect();
}

// The attempts of one filter's read; logged with the index as the caller
// gave it. A call function, so that its lines name "operator()" as every
// other attempt's do.
const auto readDirect = [](const LoggedOcaCalls::Context& context,
                           int index) -> QFuture<DirectResponse> {
    const auto filter = static_cast<unsigned int>(index);
    return LoggedOcaCalls::retriedCall(
        tesselLogModule, LOGGED_OCA_CALL_SITE, context, "getFilterNormDirectCoeffs",
        [filter](lumo_oca::LumoDevice& device) { return device.getFilterNormDirectCoeffs(filter); },
        std::make_tuple(index),
        std::function<bool(const lumo_oca::BiquadDirect&)>(directChecksumMatched));
};

// Converts interface types to device types. Other, and any value without a case, leaves the switch
// and becomes Bypass, which is also how a disabled band is sent.
lumo_oca::BiquadType toBiquadType(FilterTypes type)
{
    switch (type) {
    case IBiquadsSettingsData::LowShelf:
        return lumo_oca::BiquadType::LowShelf;
    case IBiquadsSettingsData::Peak:
        return lumo_oca::BiquadType::Peaking;
    case IBiquadsSettingsData::HighShelf:
        return lumo_oca::BiquadType::HighShelf;
    case IBiquadsSettingsData::HighPass:
        return lumo_oca::BiquadType::HighPass;
    case IBiquadsSettingsData::LowPass:
        return lumo_oca::BiquadType::LowPass;
    case IBiquadsSettingsData::Other:
        break;
    }
    return lumo_oca::BiquadType::Bypass;
}

// Converts device types back to interface types. Bypass, and any type without a matching case,
// becomes Other.
FilterTypes toFilterType(lumo_oca::BiquadType type)
{
    switch (type) {
    case lumo_oca::BiquadType::LowShelf:
        return IBiquadsSettingsData::LowShelf;
    case lumo_oca::BiquadType::HighShelf:
        return IBiquadsSettingsData::HighShelf;
    case lumo_oca::BiquadType::LowPass:
        return IBiquadsSettingsData::LowPass;
    case lumo_oca::BiquadType::HighPass:
        return IBiquadsSettingsData::HighPass;
    case lumo_oca::BiquadType::Peaking:
        return IBiquadsSettingsData::Peak;
    default:
        break;
    }
    return IBiquadsSettingsData::Other;
}

// Truncated to whole hertz; outside 0..4294967295 held at the nearer end.
quint32 toWholeHertz(float frequency)
{
    // Written as a negated comparison so that NaN, zero and negatives all give 0. For example,
    // 1234.9 gives 1234.
    if (!(frequency > 0.0f))
        return 0;
    // 4294967296 is 2 to the 32nd. A value at or above it would overflow the cast, so it is held
    // at the maximum instead.
    if (frequency >= 4294967296.0f)
        return std::numeric_limits<quint32>::max();
    return static_cast<quint32>(frequency);
}

// Advance is sent as the device's User flag. Every other interface flag is sent as the device's
// other profile flag.
lumo_oca::FilterProfileFlag toFilterProfileFlag(IBiquadsSettings::ProfileFlag flag)
{
    return flag == IBiquadsSettings::Advance ? lumo_oca::FilterProfileFlag::User
                                             : lumo_oca::FilterProfileFlag::SonarworksPure;
}

// User reads back as Advance, and any other device flag reads back as the interface's other
// profile.
IBiquadsSettings::ProfileFlag toProfileFlag(lumo_oca::FilterProfileFlag flag)
{
    return flag == lumo_oca::FilterProfileFlag::User ? IBiquadsSettings::Advance
                                                     : IBiquadsSettings::SoundID;
}

} // namespace

// Both notifications are registered for logging and then forwarded as this feature's signals. They
// are converted through the same helpers the getters use.
BiquadsSettings::BiquadsSettings(const std::shared_ptr<LumoWrapper>& wrapper, const UidType& uid)
    : IBiquadsSettings(wrapper, uid)
{
    const LoggedOcaCalls::Context context = loggedOcaCallsContext();
    LOGGED_OCA_CONNECT_NOTIFICATION(context, biquadsProfileFlagChanged);
    LOGGED_OCA_CONNECT_NOTIFICATION(context, biquadsMetaChanged);
    connect(context.device, &lumo_oca::LumoDevice::biquadsProfileFlagChanged, this,
            [this](lumo_oca::FilterProfileFlag flag) {
                Q_EMIT filterProfileFlagChanged(toProfileFlag(flag));
            });
    // A record whose checksum failed carries the index 4294967295 and ends
    // here too.
    connect(context.device, &lumo_oca::LumoDevice::biquadsMetaChanged, this,
            [this](const lumo_oca::BiquadMeta& biquad) {
                // Only indices 0 to 5 are forwarded. Index 6 and above logs a warning and is
                // dropped.
                if (biquad.index >= BandCount) {
                    LOG_WARN << "Unexpected coefficient index!";
                    return;
                }
                Q_EMIT filterMetaCoeffsChanged(toBandParameter(biquad));
            });
}

BiquadsSettings::~BiquadsSettings() = default;

QStringList BiquadsSettings::GetNames()
{
    return {QStringLiteral("IBiquadsSettings"), QStringLiteral("BiquadsSettings")};
}

QStringList BiquadsSettings::names() const
{
    return GetNames();
}

lumo_oca::BiquadMeta BiquadsSettings::toBiquadMeta(const BandParameter& band)
{
    lumo_oca::BiquadMeta biquad;
    biquad.index = static_cast<quint32>(band.index);
    // A disabled band is sent as Bypass whatever its type, so its type is not kept on the device.
    // Read back, it becomes Other with enabled false.
    biquad.type = band.enabled ? toBiquadType(band.type) : lumo_oca::BiquadType::Bypass;
    biquad.frequency = static_cast<float>(band.f);
    biquad.q = band.q;
    biquad.gain = band.g;
    return biquad;
}

BiquadsSettings::BandParameter BiquadsSettings::toBandParameter(const lumo_oca::BiquadMeta& biquad)
{
    BandParameter band;
    band.index = static_cast<qint32>(biquad.index);
    // The type is set before q, and the index before f, because the NaN defaults below are derived
    // from them. For example, a NaN q on a Peak reading takes defaultQ(Peak).
    band.type = toFilterType(biquad.type);
    band.enabled = biquad.type != lumo_oca::BiquadType::Bypass;
    // NaN fields are replaced: frequency by this index's default, gain by 0, q by the type's
    // default. Other frequencies go through toWholeHertz, so 99.7 gives 99.
    band.f = std::isnan(biquad.frequency) ? BandParameter::defaultF(band.index)
                                          : toWholeHertz(biquad.frequency);
    band.g = std::isnan(biquad.gain) ? 0.0f : biquad.gain;
    band.q = std::isnan(biquad.q) ? BandParameter::defaultQ(band.type) : biquad.q;
    return band;
}

// The checksum check travels with the call, so a failed record can be told apart from a reading
// before toBandParameter converts it.
QFuture<BiquadsSettings::BandParameter> BiquadsSettings::getFilterMetaCoeffs(int index)
{
    const auto filter = static_cast<unsigned int>(index);
    return FEATURE_COMMAND(
        getMetaTexts, toBandParameter,
        LoggedOcaCalls::retriedCall(
            tesselLogModule, LOGGED_OCA_CALL_SITE, loggedOcaCallsContext(), "getFilterMetaCoeffs",
            [filter](lumo_oca::LumoDevice& device) { return device.getFilterMetaCoeffs(filter); },
            std::make_tuple(index),
            std::function<bool(const lumo_oca::BiquadMeta&)>(metaChecksumMatched)));
}

QFuture<bool> BiquadsSettings::setFilterMetaCoeffsImpl(const BandParameter& param)
{
    const lumo_oca::BiquadMeta biquad = toBiquadMeta(param);
    return FEATURE_COMMAND(
        setMetaTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setFilterMetaCoeffs, biquad));
}

QFuture<IBiquadsSettings::ProfileFlag> BiquadsSettings::getFilterProfileFlag()
{
    return FEATURE_COMMAND(getFlagTexts, toProfileFlag,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), getFilterProfileFlag));
}

QFuture<bool> BiquadsSettings::setFilterProfileFlag(ProfileFlag flag)
{
    const lumo_oca::FilterProfileFlag sent = toFilterProfileFlag(flag);
    return FEATURE_COMMAND(
        setFlagTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), setFilterProfileFlag, sent));
}

QFuture<bool> BiquadsSettings::storeFiltersCoeffs()
{
    return FEATURE_COMMAND(storeTexts, FeatureCommand::accepted,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), triggerFilterSave, 0u));
}

QFuture<bool> BiquadsSettings::restoreFiltersCoeffs()
{
    return FEATURE_COMMAND(
        restoreTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), triggerFilterRestore, 0u));
}

// This is also what an empty whole-bank write falls back to.
QFuture<bool> BiquadsSettings::resetFiltersCoeffs()
{
    return FEATURE_COMMAND(resetTexts, FeatureCommand::accepted,
                           LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), resetFilter));
}

// The band number goes to the device as given; it is not checked against BandCount.
QFuture<bool> BiquadsSettings::applySentCoeffsToDSP(int band)
{
    return FEATURE_COMMAND(
        applyTexts, FeatureCommand::accepted,
        LOGGED_OCA_RETRIED_CALL(loggedOcaCallsContext(), triggerFilterChangesDone, band));
}

// The identity converter passes the coefficients through unchanged. readDirect supplies the
// checksum check.
QFuture<lumo_oca::BiquadDirect> BiquadsSettings::getFilterDirectCoeffs(int index)
{
    return FEATURE_COMMAND(
        getDirectTexts, [](const lumo_oca::BiquadDirect& biquad) { return biquad; },
        readDirect(loggedOcaCallsContext(), index));
}

QFuture<QVector<lumo_oca::BiquadDirect>> BiquadsSettings::getAllFiltersDirectCoeffs()
{
    // All FilterCount reads start together with one shared context, listed by index 0 to 19. They
    // are merged into one future with this feature as its context.
    const auto readAll = [this] {
        const LoggedOcaCalls::Context context = loggedOcaCallsContext();
        QList<QFuture<DirectResponse>> reads;
        reads.reserve(FilterCount);
        for (int index = 0; index < FilterCount; ++index)
            reads.append(readDirect(context, index));
        return QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, reads);
    };
    // Every entry holds a filter once no error was found.
    const auto toFilters = [](const QList<std::optional<DirectResponse>>& entries) {
        QVector<lumo_oca::BiquadDirect> filters;
        filters.reserve(entries.size());
        for (const std::optional<DirectResponse>& entry : entries)
            filters.append(std::get<0>(*entry));
        return filters;
    };
    return FEATURE_COMMAND(getAllDirectTexts, toFilters, readAll());
}

QFuture<bool> BiquadsSettings::setAllFiltersDirectCoeffsImpl(
    const QVector<lumo_oca::BiquadDirect>& coeffs)
{
    // An empty list is not a no-op: it resets the filters instead, and the reset's result is
    // returned.
    if (coeffs.isEmpty()) {
        LOG_VERB << "Command: Reset SoundID filters coeffs";
        return resetFiltersCoeffs();
    }

    // Captures by reference because writeAll is invoked at once, below, while coeffs is still
    // alive. One write starts per entry, in list order.
    const auto writeAll = [this, &coeffs] {
        const LoggedOcaCalls::Context context = loggedOcaCallsContext();
        QList<QFuture<WriteResponse>> writes;
        writes.reserve(coeffs.size());
        for (const lumo_oca::BiquadDirect& biquad : coeffs)
            writes.append(LOGGED_OCA_RETRIED_CALL(context, setFilterNormDirectCoeffs, biquad));
        return QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, writes);
    };
    // The converter only receives the merged replies and ignores their content, so reaching it
    // means true.
    return FEATURE_COMMAND(
        setAllDirectTexts, [](const QList<std::optional<WriteResponse>>&) { return true; },
        writeAll());
}

} // namespace DeviceFeatures
