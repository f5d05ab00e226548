/*
 * Keeps a table model of the Advance mode's EQ bands, one row per band up to BandCount, and writes
 * edits to the loudspeaker through the biquads feature. Rows are filled with flat default bands at
 * construction only when the pool offers that feature; without it, every read returns nothing and
 * every write fails. setData builds an edited copy of a row, sends it, and passes the send through
 * the cross mode function subcontroller's applySentCoeffsToDSP; the row is stored only when that
 * succeeds. updateParam stores bands reported by the loudspeaker. applyBands resets all filters,
 * sets the Advance profile flag and writes every stored band, reporting each outcome through
 * sendingWasSuccessful.
 */
#include "eqbandparameterslist_p.h"

#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>

#include <L02-features-base/transportfeaturepool.h>

#include <futures/chain.h>
#include <futures/futuresmerge.h>
#include <futures/onfinished.h>
#include <futures/readyfuture.h>
#include <logging/log.h>

#include <cmath>
#include <limits>

// The band list belongs to the Advance mode and logs as it does.
LOG_MODULE("AdvanceModeSubcontroller")

using DeviceFeatures::IBiquadsSettings;
using IBiquadsSettingsData::FilterTypes;

namespace {

// Gain is shown only for enabled bands whose type is not high pass, low pass or Other; the same
// answer decides whether Q can be edited. Example: a disabled peak band gives false.
bool hasGain(const EQBandParametersList::BandParameter& band)
{
    return band.enabled && band.type != IBiquadsSettingsData::HighPass &&
        band.type != IBiquadsSettingsData::LowPass && band.type != IBiquadsSettingsData::Other;
}

// The difference is taken in double, with float epsilon as an absolute tolerance; gains of 3.0 and
// 3.0000001 therefore count as equal.
bool nearlyEqual(float a, float b)
{
    return std::fabs(double(a) - double(b)) <= double(std::numeric_limits<float>::epsilon());
}

// The frequencies must match exactly; gain and Q only within the tolerance.
bool sameBand(const EQBandParametersList::BandParameter& a,
              const EQBandParametersList::BandParameter& b)
{
    return a.index == b.index && a.enabled == b.enabled && a.type == b.type && a.f == b.f &&
        nearlyEqual(a.g, b.g) && nearlyEqual(a.q, b.q);
}

} // namespace

EQBandParametersList::EQBandParametersList(
    const std::shared_ptr<TransportFeaturePool>& pool,
    const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions, const UidType& uid)
    : d(new Private(crossModeFunctions, uid))
{
    // The feature is found by the first of its names, and the pool is kept only when that feature
    // exists.
    d->featuresAvailable = pool && pool->hasFeature(IBiquadsSettings::GetNames().constFirst());
    if (!d->featuresAvailable)
        return;
    d->pool = pool;
    fillBiquadsToDefault();
}

EQBandParametersList::~EQBandParametersList() = default;

// A default band is a disabled, flat peak at its index's default frequency, with the default Q for
// a peak.
EQBandParametersList::BandParameter EQBandParametersList::defaultBand(int index)
{
    BandParameter band;
    band.index = index;
    band.enabled = false;
    band.type = IBiquadsSettingsData::Peak;
    band.f = BandParameter::defaultF(index);
    band.g = 0.0f;
    band.q = BandParameter::defaultQ(IBiquadsSettingsData::Peak);
    return band;
}

// This is always BandCount, even without features; data and setData guard against a shorter band
// list.
int EQBandParametersList::rowCount(const QModelIndex&) const
{
    return BandCount;
}

QVariant EQBandParametersList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !d->featuresAvailable || index.row() >= BandCount ||
        index.row() >= d->bands.size())
        return QVariant();
    const BandParameter& band = d->bands.at(index.row());
    switch (role) {
    case EnabledBandRole:
        return band.enabled;
    case FilterTypeRole:
        return int(band.type);
    case FrequencyRole:
        return uint(band.f);
    case GainRole:
        return band.g;
    case QRole:
        return band.q;
    case GainEnabledRole:
    case QEnabledRole:
        return hasGain(band);
    }
    return QVariant();
}

bool EQBandParametersList::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Roles outside EnabledBandRole through QRole are refused, as are rows beyond the stored
    // bands.
    if (!index.isValid() || !d->featuresAvailable || index.row() >= BandCount ||
        index.row() >= d->bands.size() || role < EnabledBandRole || role > QRole)
        return false;

    // An edited copy is sent; the stored band changes only after the loudspeaker has confirmed it.
    BandParameter band = d->bands.at(index.row());
    switch (role) {
    case EnabledBandRole:
        band.enabled = value.toBool();
        break;
    case FilterTypeRole: {
        const auto type = FilterTypes(value.toInt());
        if (type != band.type) {
            // A new type starts flat, with its own Q, at the same frequency.
            band.type = type;
            band.g = 0.0f;
            band.q = BandParameter::defaultQ(type);
        }
        break;
    }
    case FrequencyRole:
        band.f = value.toUInt();
        break;
    case GainRole:
        // The gain and Q guards read the stored band, so a band that is disabled or has no gain
        // refuses these edits.
        if (!data(index, GainEnabledRole).toBool())
            return false;
        band.g = value.toFloat();
        break;
    case QRole:
        if (!data(index, QEnabledRole).toBool())
            return false;
        band.q = value.toFloat();
        break;
    }

    const auto biquads = d->pool->getFeature<IBiquadsSettings>();
    if (!biquads)
        return false;
    // The write is handed on with the band's index, so the sent coefficients are applied to the
    // DSP.
    QFuture<bool> written = biquads->setFilterMetaCoeffs(band);
    const QFuture<bool> applied = d->crossModeFunctions->applySentCoeffsToDSP(written, band.index);
    // On success the band is stored and the biquads are marked for update. On failure the stored
    // band is left as it was. The true returned below means only that the edit was sent.
    FutureTools::onFinished(applied, this, [this, band](const std::optional<bool>& outcome) {
        if (outcome.value_or(false)) {
            updateParam(band);
            d->crossModeFunctions->setNeedUpdateBiquads(true);
            Q_EMIT sendingWasSuccessful(true);
            return;
        }
        LOG_ERROR << "Failed to change EQ band";
        Q_EMIT sendingWasSuccessful(false);
        // The row's editors read the stored band again.
        const QModelIndex row = this->index(band.index);
        Q_EMIT dataChanged(row, row);
    });
    return true;
}

QHash<int, QByteArray> EQBandParametersList::roleNames() const
{
    return {{EnabledBandRole, "enabledBand"},
            {FilterTypeRole, "filterType"},
            {FrequencyRole, "f"},
            {GainRole, "gain"},
            {QRole, "q"},
            {GainEnabledRole, "gainEnabled"},
            {QEnabledRole, "qEnabled"}};
}

void EQBandParametersList::updateParam(const BandParameter& band)
{
    if (!d->featuresAvailable)
        return;
    // The index comes from the loudspeaker and picks the row.
    if (band.index < 0 || band.index >= BandCount || band.index >= d->bands.size()) {
        LOG_ERROR << "Band index out of range: " << band.index;
        return;
    }
    BandParameter& stored = d->bands[band.index];
    // An unchanged band emits no dataChanged.
    if (sameBand(band, stored))
        return;
    // A band of type Other is replaced by the default band at its index, whether or not it was
    // enabled.
    if (band.type == IBiquadsSettingsData::Other) {
        if (band.enabled)
            LOG_ERROR << "Enabled band should have known type";
        stored = defaultBand(band.index);
    } else {
        stored = band;
    }
    const QModelIndex row = index(band.index);
    Q_EMIT dataChanged(row, row);
}

void EQBandParametersList::fillBiquadsToDefault()
{
    for (int i = 0; i < BandCount; ++i)
        d->bands.append(defaultBand(i));
}

void EQBandParametersList::resetAllCoeffs()
{
    // Clearing before refilling leaves exactly BandCount default bands.
    d->bands.clear();
    fillBiquadsToDefault();
    Q_EMIT dataChanged(index(0), index(BandCount - 1));
}

QVector<EQBandParametersList::BandParameter>& EQBandParametersList::getBands()
{
    return d->bands;
}

const QVector<EQBandParametersList::BandParameter>& EQBandParametersList::getBands() const
{
    return d->bands;
}

QFuture<bool> EQBandParametersList::applyBands()
{
    if (!d->featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    const auto biquads = d->pool->getFeature<IBiquadsSettings>();
    if (!biquads)
        return QtTools::createCanceledFuture<bool>();
    // Six writes of six stored bands, nothing past their end.
    const auto holdsSixBands = [this]() {
        if (d->bands.size() == BandCount)
            return true;
        LOG_ERROR << "The band set holds " << int(d->bands.size()) << " bands instead of "
                  << BandCount;
        return false;
    };
    if (!holdsSixBands())
        return QtTools::createCanceledFuture<bool>();

    using Outcomes = QList<std::optional<bool>>;
    // The steps run in order: reset the filters, set the Advance profile flag, then write the
    // bands. A failed step returns a canceled future, which the last step counts as a failure.
    QFuture<bool> bandsWritten =
        FutureTools::Chain<bool>(biquads->resetFiltersCoeffs(), this)
            .then([biquads](const std::optional<bool>& reset) {
                if (!reset.value_or(false)) {
                    LOG_ERROR << "Failed to reset all biquads";
                    return QtTools::createCanceledFuture<bool>();
                }
                return biquads->setFilterProfileFlag(IBiquadsSettings::Advance);
            })
            .then([this, biquads, holdsSixBands](const std::optional<bool>& flagSet) {
                if (!flagSet.value_or(false)) {
                    LOG_ERROR << "Failed to set filter profile flag";
                    return QtTools::createCanceledFuture<Outcomes>();
                }
                // The band count is checked again, because the bands can change between the first
                // check and the writes.
                if (!holdsSixBands())
                    return QtTools::createCanceledFuture<Outcomes>();
                // All six at once: a refused write does not hold up the others.
                QList<QFuture<bool>> writes;
                for (const BandParameter& band : qAsConst(d->bands))
                    writes.append(biquads->setFilterMetaCoeffs(band));
                return QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, writes);
            })
            .then([this](const std::optional<Outcomes>& outcomes) {
                // The bands count as written only when the merge gave outcomes and each outcome is
                // true; a canceled merge gives none.
                bool written = outcomes.has_value();
                if (outcomes) {
                    for (const std::optional<bool>& outcome : *outcomes)
                        written = written && outcome.value_or(false);
                }
                if (!written) {
                    LOG_ERROR << "Failed to applying EQ bands";
                    Q_EMIT sendingWasSuccessful(false);
                    return QtTools::createReadyFuture(false);
                }
                d->crossModeFunctions->setNeedUpdateBiquads(true);
                Q_EMIT dataChanged(index(0), index(rowCount() - 1));
                Q_EMIT sendingWasSuccessful(true);
                return QtTools::createReadyFuture(true);
            })
            .future();
    // The whole write is passed on with band index 0.
    return d->crossModeFunctions->applySentCoeffsToDSP(bandsWritten, 0);
}
