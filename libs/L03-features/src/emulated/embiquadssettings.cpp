/*
 * Emulates a six-band biquad filter bank that keeps a working copy and a persisted copy of band
 * parameters and direct coefficient sets in one StoredState. After changes the state is saved to
 * the feature's settings as the versioned JSON record defined here. Reads go through
 * Answers::read, at once or after the delay. Profile-flag and direct-coefficient writes queue
 * their values and apply them in a delayed callback; since timers of one delay fire in start
 * order, values come off the queue in call order. Band writes apply at once, and store, restore
 * and reset copy or replace whole copies of the state.
 */
#include <L03-features/emulated/embiquadssettings.h>
#include <L03-features/emulated/emsettings.h>

#include "emanswers_p.h"
#include "embiquadsrecord_p.h"

#include <logging/log.h>

#include <QQueue>

#include <algorithm>
#include <array>
#include <exception>

LOG_MODULE("DF_EmRoomAdaptionEQ")

namespace EmDeviceFeatures {

namespace {

using BandParameter = IBiquadsSettingsData::BandParameter;
using Bands = EmBiquadsSettings::Bands;
using StoredState = EmBiquadsSettings::StoredState;
using ProfileFlag = DeviceFeatures::IBiquadsSettings::ProfileFlag;
using DirectList = QVector<lumo_oca::BiquadDirect>;

// Maps a band position to its member, so Bands::at(2) reaches band3; the array's length is the
// band count, six.
constexpr std::array<BandParameter Bands::*, Bands::Count> bandMembers{
    &Bands::band1, &Bands::band2, &Bands::band3, &Bands::band4, &Bands::band5, &Bands::band6};

// Valid positions run from 0 to 5; callers check this first and return a canceled future, so at()
// is never reached with a bad position.
bool isBandPosition(int position)
{
    return position >= 0 && position < Bands::Count;
}

// One direct set as stored: the index travels as a signed number.
struct DirectRecord
{
    // Converted from and to the unsigned index of lumo_oca::BiquadDirect by plain casts in
    // toRecords and fromRecords.
    qint32 index = 0;
    float a1 = 0.0f;
    float a2 = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;

    // Pairs each member with the name StructIO uses for it.
    static constexpr auto ssFields()
    {
        return StructIO::fields(
            StructIO::field("index", &DirectRecord::index),
            StructIO::field("a1", &DirectRecord::a1), StructIO::field("a2", &DirectRecord::a2),
            StructIO::field("b0", &DirectRecord::b0), StructIO::field("b1", &DirectRecord::b1),
            StructIO::field("b2", &DirectRecord::b2));
    }
};

// Copies each set field by field and keeps the order; an empty list gives an empty one.
QVector<DirectRecord> toRecords(const DirectList& sets)
{
    QVector<DirectRecord> records;
    records.reserve(sets.size());
    for (const lumo_oca::BiquadDirect& set : sets)
        records.append({qint32(set.index), set.a1, set.a2, set.b0, set.b1, set.b2});
    return records;
}

DirectList fromRecords(const QVector<DirectRecord>& records)
{
    DirectList sets;
    sets.reserve(records.size());
    for (const DirectRecord& record : records)
        sets.append({quint32(record.index), record.a1, record.a2, record.b0, record.b1, record.b2});
    return sets;
}

// The version-0 layout, reached only through StoredRecord::ssHistory and then turned into a
// StoredRecord by ssConvert.
struct StoredRecordV0
{
    ProfileFlag flag = DeviceFeatures::IBiquadsSettings::Advance;
    Bands bands;
    QVector<DirectRecord> directCoeffs = toRecords(EmBiquadsSettings::defaultDirectCoeffs());

    static constexpr auto ssFields()
    {
        return StructIO::fields(StructIO::field("flag", &StoredRecordV0::flag),
                                StructIO::field("bands", &StoredRecordV0::bands),
                                StructIO::field("directCoeffs", &StoredRecordV0::directCoeffs));
    }
};

// Version 1: the working copy plus the persisted copy that storeFiltersCoeffs writes and
// restoreFiltersCoeffs reads back.
struct StoredRecord
{
    ProfileFlag flag = DeviceFeatures::IBiquadsSettings::Advance;
    Bands bands;
    QVector<DirectRecord> directCoeffs = toRecords(EmBiquadsSettings::defaultDirectCoeffs());
    Bands bandsPersist;
    QVector<DirectRecord> directCoeffsPersist = toRecords(EmBiquadsSettings::defaultDirectCoeffs());

    static constexpr auto ssFields()
    {
        return StructIO::fields(
            StructIO::field("flag", &StoredRecord::flag),
            StructIO::field("bands", &StoredRecord::bands),
            StructIO::field("directCoeffs", &StoredRecord::directCoeffs),
            StructIO::field("bandsPersist", &StoredRecord::bandsPersist),
            StructIO::field("directCoeffsPersist", &StoredRecord::directCoeffsPersist));
    }

    // Before the persisted copy was kept, it was the working one.
    using ssHistory = StructIO::History<StoredRecordV0>;
    // The aggregate follows the member order of StoredRecord, so the old bands and sets fill both
    // the working and the persisted fields.
    static StoredRecord ssConvert(StoredRecordV0&& old)
    {
        return {old.flag, old.bands, old.directCoeffs, old.bands, old.directCoeffs};
    }
};

} // namespace

namespace BiquadsRecord {

// Converts both direct lists to records and saves the whole state as one JSON value.
QJsonValue write(const StoredState& state)
{
    const StoredRecord record{state.flag, state.bands, toRecords(state.directCoeffs),
                              state.bandsPersist, toRecords(state.directCoeffsPersist)};
    return StructIO::ssJsonSave(record, true);
}

std::optional<StoredState> read(const QJsonValue& stored)
{
    // Loads into a default-built record; on any std::exception nothing is returned, and load()
    // keeps the state it already holds.
    StoredRecord record;
    try {
        StructIO::ssJsonLoad(stored, record, true);
    } catch (const std::exception& error) {
        LOG_ERROR << "Stored filter coeffs not loaded, defaults kept: " << error.what();
        return std::nullopt;
    }
    return StoredState{record.flag, record.bands, fromRecords(record.directCoeffs),
                       record.bandsPersist, fromRecords(record.directCoeffsPersist)};
}

} // namespace BiquadsRecord

// Both overloads go through bandMembers.at, and std::array::at throws std::out_of_range for a
// position outside 0 to 5, including a negative one cast to a large size_t.
BandParameter& EmBiquadsSettings::Bands::at(int position)
{
    return this->*bandMembers.at(std::size_t(position));
}

const BandParameter& EmBiquadsSettings::Bands::at(int position) const
{
    return this->*bandMembers.at(std::size_t(position));
}

// A disabled peak band at the default frequency for its position, with zero gain and the default Q
// of a peak.
BandParameter EmBiquadsSettings::defaultBand(int position)
{
    BandParameter band;
    band.index = position;
    band.enabled = false;
    band.type = IBiquadsSettingsData::Peak;
    band.f = BandParameter::defaultF(position);
    band.g = 0.0f;
    band.q = BandParameter::defaultQ(IBiquadsSettingsData::Peak);
    return band;
}

// Built once on the first call and copied out on each call: 20 sets indexed 0 to 19, all with the
// same coefficients.
QVector<lumo_oca::BiquadDirect> EmBiquadsSettings::defaultDirectCoeffs()
{
    static const DirectList defaults = [] {
        DirectList sets;
        for (quint32 index = 0; index < 20; ++index)
            sets.append({index, 0.123f, 0.234f, 0.654f, 1.234f, 0.002f});
        return sets;
    }();
    return defaults;
}

// state holds all the data that is saved; each queue holds the values of writes whose delayed
// callbacks have not run yet, oldest first.
class EmBiquadsSettings::Private
{
public:
    StoredState state;
    QQueue<ProfileFlag> pendingFlags;
    QQueue<DirectList> pendingDirectCoeffs;
};

EmBiquadsSettings::EmBiquadsSettings(const std::shared_ptr<LumoWrapper>& wrapper,
                                     const UidType& uid,
                                     const std::shared_ptr<EmSettings>& settings)
    : IBiquadsSettings(wrapper, uid)
    , EmFeaturesBase(settings, uid, GetNames().constLast())
    , d(new Private)
{
    // With nothing usable stored, the defaults stay. Because this runs in the constructor, no
    // receiver from outside can be connected yet when load() emits its signals.
    load();
}

EmBiquadsSettings::~EmBiquadsSettings() = default;

QStringList EmBiquadsSettings::GetNames()
{
    return {QStringLiteral("IBiquadsSettings"), QStringLiteral("EmBiquadsSettings")};
}

QStringList EmBiquadsSettings::names() const
{
    return GetNames();
}

QFuture<BandParameter> EmBiquadsSettings::getFilterMetaCoeffs(int position)
{
    if (!isBandPosition(position))
        return QtTools::createCanceledFuture<BandParameter>();
    // On a delayed answer the band is read when the answer is due, so it shows any write made in
    // between.
    return Answers::read(this, immediateAnswer(),
                         [this, position] { return d->state.bands.at(position); });
}

QFuture<lumo_oca::BiquadDirect> EmBiquadsSettings::getFilterDirectCoeffs(int position)
{
    // The list may have another length by the time a delayed answer is due.
    const auto current = [this, position]() -> std::optional<lumo_oca::BiquadDirect> {
        if (position < 0 || position >= d->state.directCoeffs.size())
            return std::nullopt;
        return d->state.directCoeffs.at(position);
    };
    // A position out of range now is refused at once; one that falls out of range before a delayed
    // answer is due ends canceled through readOptional.
    if (!current())
        return QtTools::createCanceledFuture<lumo_oca::BiquadDirect>();
    return Answers::readOptional(this, immediateAnswer(), current);
}

QFuture<QVector<lumo_oca::BiquadDirect>> EmBiquadsSettings::getAllFiltersDirectCoeffs()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->state.directCoeffs; });
}

// No change signal is emitted, because the working copy does not change.
QFuture<bool> EmBiquadsSettings::storeFiltersCoeffs()
{
    LOG_VERB << "Command: Store filter coeffs";
    d->state.bandsPersist = d->state.bands;
    d->state.directCoeffsPersist = d->state.directCoeffs;
    save();
    return Answers::confirmed();
}

// Emits every band afterwards so listeners see the restored values; the profile flag is left as it
// is.
QFuture<bool> EmBiquadsSettings::restoreFiltersCoeffs()
{
    LOG_VERB << "Command: Restore filter coeffs";
    d->state.bands = d->state.bandsPersist;
    d->state.directCoeffs = d->state.directCoeffsPersist;
    save();
    notifyAllCoeffsChanged();
    return Answers::confirmed();
}

// Only the working copy returns to defaults; the persisted copy stays, so a later restore brings
// back what was last stored.
QFuture<bool> EmBiquadsSettings::resetFiltersCoeffs()
{
    LOG_VERB << "Command: Reset filter coeffs";
    d->state.bands = Bands();
    d->state.directCoeffs = defaultDirectCoeffs();
    save();
    notifyAllCoeffsChanged();
    return Answers::confirmed();
}

// Only logs and confirms; the position argument is ignored and no state changes.
QFuture<bool> EmBiquadsSettings::applySentCoeffsToDSP(int)
{
    LOG_VERB << "Command: Filter changed done";
    return Answers::confirmed();
}

QFuture<DeviceFeatures::IBiquadsSettings::ProfileFlag> EmBiquadsSettings::getFilterProfileFlag()
{
    return Answers::read(this, immediateAnswer(), [this] { return d->state.flag; });
}

QFuture<bool> EmBiquadsSettings::setFilterProfileFlag(ProfileFlag flag)
{
    // The flag is taken off the queue in the callback. Two calls, first with flag A and then with
    // flag B, therefore end with B. If the feature is destroyed first, the callback never runs.
    d->pendingFlags.enqueue(flag);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        d->state.flag = d->pendingFlags.dequeue();
        promise.finish(true);
        save();
    });
}

// Unlike the queued writes, this applies at once: the band is stored, a ready true future is made,
// the done signal fires, and then the state is saved.
QFuture<bool> EmBiquadsSettings::setFilterMetaCoeffsImpl(const BandParameter& band)
{
    if (!isBandPosition(band.index))
        return QtTools::createCanceledFuture<bool>();
    LOG_DEBUG << "Applied EQ band " << band.index << ": f - " << band.f << "; G - " << band.g
              << "; Q - " << band.q;
    d->state.bands.at(band.index) = band;
    const QFuture<bool> applied = QtTools::createReadyFuture(true);
    Q_EMIT filterMetaCoeffsSetterDone(band);
    save();
    return applied;
}

QFuture<bool> EmBiquadsSettings::setAllFiltersDirectCoeffsImpl(const DirectList& sets)
{
    // Checked and copied in the callback against the bank as it is then. With the default 20 sets,
    // a list holding index 19 is written, while one holding index 20 cancels the future and
    // changes no entry.
    d->pendingDirectCoeffs.enqueue(sets);
    return Answers::write(this, [this](QtTools::Promise<bool>& promise) {
        // Each set goes to the filter its index names, as on a loudspeaker;
        // a list naming a filter the bank lacks is refused whole.
        const DirectList written = d->pendingDirectCoeffs.dequeue();
        DirectList& bank = d->state.directCoeffs;
        const bool fits = std::all_of(written.cbegin(), written.cend(),
                                      [&bank](const lumo_oca::BiquadDirect& set) {
                                          return set.index < quint32(bank.size());
                                      });
        if (!fits) {
            promise.cancel();
            return;
        }
        // Only the named entries change; if two sets both name index 3, the later one wins.
        for (const lumo_oca::BiquadDirect& set : written)
            bank[int(set.index)] = set;
        promise.finish(true);
    });
}

// Emits one signal for each band, positions 0 to 5, including bands that did not change.
void EmBiquadsSettings::notifyAllCoeffsChanged()
{
    for (int position = 0; position < Bands::Count; ++position)
        Q_EMIT filterMetaCoeffsChanged(d->state.bands.at(position));
}

// Each call writes the whole state, working and persisted copies together.
void EmBiquadsSettings::save()
{
    EmFeaturesBase::settings()->save(QVariant(BiquadsRecord::write(d->state)));
}

void EmBiquadsSettings::load()
{
    const QVariant stored = EmFeaturesBase::settings()->load();
    // A missing or non-JSON value leaves the defaults and emits nothing; a damaged record does the
    // same after read() logs it.
    if (!stored.canConvert<QJsonValue>())
        return;
    const std::optional<StoredState> state = BiquadsRecord::read(stored.toJsonValue());
    if (!state)
        return;
    d->state = *state;
    // Only after a successful load are the flag and all six bands announced.
    Q_EMIT filterProfileFlagChanged(d->state.flag);
    notifyAllCoeffsChanged();
}

} // namespace EmDeviceFeatures
