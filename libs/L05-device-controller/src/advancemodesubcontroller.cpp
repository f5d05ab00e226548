/*
 * Drives a loudspeaker's advanced equaliser. The band parameters live in an EQBandParametersList,
 * and a frequency scale built from the EQMinFreq and EQMaxFreq config values gives the steps for
 * moving a band's frequency. The list is created only with the biquad feature. Its send results
 * become the equaliser's sending status, and the loudspeaker's reported band coefficients update
 * it while properties are enabled. pack, unpack and applyLastSettings move the bands through a
 * band record, and only unpack writes them to the loudspeaker, and only while properties are
 * enabled.
 */
#include "advancemodesubcontroller_p.h"

#include <L02-features-base/ibiquadssettings.h>

#include <futures/futureconverter.h>
#include <futures/readyfuture.h>
#include <logging/log.h>
#include <serialisation/structio.h>

#include <QJsonObject>

#include <cmath>
#include <optional>

LOG_MODULE("AdvanceModeSubcontroller")

using BandParameter = IBiquadsSettingsData::BandParameter;
using DeviceFeatures::IBiquadsSettings;

namespace {

// Sending id of the whole equaliser: every band and band-set write.
constexpr int EqualiserId = 0;

// Logged, and returned as unpack's only text, for a record that does not load.
const char* const InconsistencyText =
    "AdvanceModeSubcontroller: inconsistency of the QJsonValue with the current data structure";

// The fetch texts of each band, by band index.
const char* const attemptTexts[EQBandParametersList::BandCount] = {
    "Fetching advance EQ param band 0...", "Fetching advance EQ param band 1...",
    "Fetching advance EQ param band 2...", "Fetching advance EQ param band 3...",
    "Fetching advance EQ param band 4...", "Fetching advance EQ param band 5...",
};
const char* const successTexts[EQBandParametersList::BandCount] = {
    "Advance EQ param band 0 fetched", "Advance EQ param band 1 fetched",
    "Advance EQ param band 2 fetched", "Advance EQ param band 3 fetched",
    "Advance EQ param band 4 fetched", "Advance EQ param band 5 fetched",
};
const char* const exhaustionTexts[EQBandParametersList::BandCount] = {
    "Advance EQ param band 0 fetch failed!", "Advance EQ param band 1 fetch failed!",
    "Advance EQ param band 2 fetch failed!", "Advance EQ param band 3 fetch failed!",
    "Advance EQ param band 4 fetch failed!", "Advance EQ param band 5 fetch failed!",
};

// Frequencies from minFreq to maxFreq, 10^0.03 apart (a third of a decade
// in ten steps), rounded, each once; maxFreq is always the last.
QVector<int> generateFreqScale(int minFreq, int maxFreq)
{
    // Each step multiplies, so the range must start above 0 to end.
    if (minFreq <= 0 || minFreq > maxFreq) {
        LOG_ERROR << "No frequency scale for EQMinFreq " << minFreq << " and EQMaxFreq " << maxFreq;
        return {};
    }
    // Starts at minFreq and multiplies by 10^0.03 (about 1.0715) until a step passes maxFreq, then
    // drops that last step. For 20 to 25 the steps are 20, 21.43, 22.96, 24.60 and 26.36, and
    // 26.36 is removed.
    QVector<double> steps{double(minFreq)};
    while (steps.constLast() <= maxFreq)
        steps.append(std::pow(10.0, std::log10(steps.constLast()) + 0.03));
    steps.removeLast();

    QVector<int> scale;
    // Rounding can give the same integer twice in a row, most of all at low frequencies: from 1,
    // the steps 1.00, 1.07 and 1.15 all round to 1. An equal neighbour is therefore skipped.
    const auto append = [&scale](int frequency) {
        if (scale.isEmpty() || scale.constLast() != frequency)
            scale.append(frequency);
    };
    for (double step : qAsConst(steps))
        append(int(std::round(step)));
    // maxFreq closes the scale even when no step lands on it. For 20 to 25 the steps round to 20,
    // 21, 23 and 25, so this 25 is skipped as a repeat.
    append(maxFreq);
    return scale;
}

// The bands json holds: a protected record of exactly six bands, band i
// with index i, for the six rows. Nothing, after the Error, for anything
// else.
std::optional<QVector<BandParameter>> loadBands(const QJsonValue& json)
{
    QVector<BandParameter> bands;
    bool readable = true;
    try {
        // The true flag matches the one pack saves with. Any exception while loading counts as an
        // unreadable record.
        StructIO::ssJsonLoad(json, bands, true);
    } catch (...) {
        readable = false;
    }
    readable = readable && bands.size() == EQBandParametersList::BandCount;
    // Band i must carry index i, so a record with the right count but reordered or repeated bands
    // is refused.
    for (int i = 0; readable && i < bands.size(); ++i)
        readable = bands.at(i).index == i;
    if (!readable) {
        LOG_ERROR << InconsistencyText;
        return std::nullopt;
    }
    return bands;
}

} // namespace

AdvanceModeSubcontroller::AdvanceModeSubcontroller(
    const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
    const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool, const UidType& uid)
    : SubcontrollerBase(config, pool)
    , CrossModeFuncContainer(crossModeFunctions)
    , d(new Private)
{
    const QJsonObject configuration = config.toObject();
    // Missing or non-integer values read as 0, which leaves the scale empty.
    d->minFreq = configuration.value(QLatin1String("EQMinFreq")).toInt(0);
    d->maxFreq = configuration.value(QLatin1String("EQMaxFreq")).toInt(0);
    d->freqScale = generateFreqScale(d->minFreq, d->maxFreq);

    // Without the feature, bandsList stays null and most methods return a default or canceled
    // result. The frequency range and scale are still kept.
    featuresAvailable = pool && pool->hasFeature(IBiquadsSettings::GetNames().constFirst());
    if (!featuresAvailable)
        return;

    d->bandsList = std::make_unique<EQBandParametersList>(pool, crossModeFunctions, uid);
    connect(d->bandsList.get(), &EQBandParametersList::sendingWasSuccessful, this, [this](bool ok) {
        if (ok)
            setSendingSuccessful(EqualiserId);
        else
            setSendingError(EqualiserId);
    });
    // Reports are dropped while properties are disabled, including while unpack writes a band set.
    if (const auto biquads = feature<IBiquadsSettings>()) {
        connect(biquads.get(), &IBiquadsSettings::filterMetaCoeffsChanged, this,
                [this](const BandParameter& band) {
                    if (d->propertiesEnabled)
                        d->bandsList->updateParam(band);
                });
    }
}

AdvanceModeSubcontroller::~AdvanceModeSubcontroller() = default;

QAbstractListModel* AdvanceModeSubcontroller::bandsList() const
{
    return d->bandsList.get();
}

int AdvanceModeSubcontroller::minFreq() const
{
    return d->minFreq;
}

int AdvanceModeSubcontroller::maxFreq() const
{
    return d->maxFreq;
}

// Returns the scale entry after baseFreq, found either by an exact match or by the gap baseFreq
// falls into. With the scale 20, 21, 23, 25: 21 and 22 both give 23, 25 gives 25, and 19 or 30
// give -1. An empty scale gives -1 for anything but maxFreq.
int AdvanceModeSubcontroller::incrementFreq(int baseFreq) const
{
    if (!featuresAvailable)
        return d->minFreq;
    if (baseFreq == d->maxFreq)
        return baseFreq;
    const QVector<int>& scale = d->freqScale;
    for (int i = 0; i + 1 < scale.size(); ++i) {
        if (scale.at(i) == baseFreq || (scale.at(i) < baseFreq && baseFreq < scale.at(i + 1)))
            return scale.at(i + 1);
    }
    return -1;
}

// Mirrors incrementFreq. With the scale 20, 21, 23, 25: 23 and 22 both give 21, 20 gives 20, and a
// value outside the scale gives -1.
int AdvanceModeSubcontroller::decrementFreq(int baseFreq) const
{
    if (!featuresAvailable)
        return d->minFreq;
    if (baseFreq == d->minFreq)
        return baseFreq;
    const QVector<int>& scale = d->freqScale;
    for (int i = 1; i < scale.size(); ++i) {
        if (scale.at(i) == baseFreq || (scale.at(i - 1) < baseFreq && baseFreq < scale.at(i)))
            return scale.at(i - 1);
    }
    return -1;
}

QFuture<bool> AdvanceModeSubcontroller::applyBands()
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    return d->bandsList->applyBands();
}

void AdvanceModeSubcontroller::resetAllCoeffs()
{
    if (d->bandsList)
        d->bandsList->resetAllCoeffs();
}

void AdvanceModeSubcontroller::enableProperties()
{
    d->propertiesEnabled = true;
}

void AdvanceModeSubcontroller::disableProperties()
{
    d->propertiesEnabled = false;
}

QJsonValue AdvanceModeSubcontroller::pack()
{
    // Without the feature an empty band record is packed, and loadBands would refuse it for its
    // band count.
    if (!d->bandsList)
        return StructIO::ssJsonSave(QVector<BandParameter>(), true);
    return StructIO::ssJsonSave(d->bandsList->getBands(), true);
}

QFuture<QStringList> AdvanceModeSubcontroller::unpack(const QJsonValue& json)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<QStringList>();
    const std::optional<QVector<BandParameter>> loaded = loadBands(json);
    if (!loaded)
        return QtTools::createReadyFuture(QStringList{QString::fromLatin1(InconsistencyText)});
    // The bands are replaced before any write, so pack returns the loaded bands even if the write
    // later fails.
    d->bandsList->getBands() = *loaded;
    if (!d->propertiesEnabled)
        return QtTools::createReadyFuture(QStringList());

    // The loudspeaker's reports of the bands being written are not shown
    // until the band set has ended.
    d->propertiesEnabled = false;
    // Properties are enabled again once the band set has ended. A failed band set gives one text.
    return QtTools::convertFuture(this, d->bandsList->applyBands(), [this](const bool& written) {
        d->propertiesEnabled = true;
        return written
            ? QStringList()
            : QStringList{QStringLiteral("Advance EQ meta coefficients hasn't been set")};
    });
}

void AdvanceModeSubcontroller::applyLastSettings(const QJsonValue& json)
{
    if (!featuresAvailable)
        return;
    // The bands are only stored, never sent. An unreadable record leaves the current bands.
    if (const std::optional<QVector<BandParameter>> loaded = loadBands(json))
        d->bandsList->getBands() = *loaded;
}

void AdvanceModeSubcontroller::initialaizeProperty(bool fetch)
{
    // Without fetch the subcontroller counts as initialised at once, with or without the feature.
    // With fetch but no feature it stays uninitialised.
    if (!fetch) {
        setInitialized(true);
        return;
    }
    if (!featuresAvailable)
        return;
    initializeProperties([this]() {
        d->propertiesEnabled = true;
        // Starts one fetch per row. Each fetch looks the feature up again when it runs and is
        // canceled if the feature is gone, and a fetched band updates its row.
        for (int band = 0; band < d->bandsList->rowCount(); ++band) {
            fetchProperty<BandParameter>(
                [this, band]() {
                    const auto biquads = feature<IBiquadsSettings>();
                    return biquads ? biquads->getFilterMetaCoeffs(band)
                                   : QtTools::createCanceledFuture<BandParameter>();
                },
                {tesselLogModule, attemptTexts[band], successTexts[band], exhaustionTexts[band]},
                [this](const BandParameter& fetched) { d->bandsList->updateParam(fetched); });
        }
    });
}
