/*
 * Drives a loudspeaker's backplate mode: a voicing written through IVoicing and four tone levels
 * (bass, desk, presence and treble) written through IBPEQ, all kept in one Settings record. The
 * toneBands table gives each level its sending id, Settings member, IBPEQ setter and getter,
 * change signal and texts, so sendLevel, storeLevel and the fetches work by band index 0 to 3.
 * Every write is handed to whenSent together with handlers that store the sent value, re-announce
 * the current one, or store a value read back. The loudspeaker's own level reports are stored too.
 * unpack and applyLastSettings load a Settings record and send it through the same setters.
 */
#include "backplatemodesubcontroller_p.h"

#include <L02-features-base/ibpeq.h>
#include <L02-features-base/ivoicing.h>

#include <futures/futureconverter.h>
#include <futures/futuresmerge.h>
#include <futures/onfinished.h>
#include <futures/readyfuture.h>
#include <logging/log.h>
#include <serialisation/structio.h>

LOG_MODULE("BackplateModeSubcontroller")

using BackplateModeSubcontrollerData::Settings;
using DeviceFeatures::IBPEQ;
using DeviceFeatures::IVoicing;

namespace {

// Sending id of the voicing; the tone bands follow it, 1 to 4.
constexpr int VoiceId = 0;

const char* const InconsistencyText =
    "BackplateModeSubcontroller: inconsistency of the QJsonValue with the current data structure";

// One tone level's row. The member pointers let one code path serve all four levels.
struct ToneBand
{
    int id;
    qint32 Settings::*level;
    QFuture<bool> (IBPEQ::*send)(int);
    QFuture<int> (IBPEQ::*fetch)();
    void (BackplateModeSubcontroller::*changed)();
    const char* failureText;
    const char* attemptText;
    const char* successText;
    const char* exhaustionText;
    const char* unpackFailureText;
};

// Row i is band index i as the setters and fetches pass it, from bass at 0 to treble at 3.
const ToneBand toneBands[] = {
    {1, &Settings::bass, &IBPEQ::setBass, &IBPEQ::getBass, &BackplateModeSubcontroller::bassChanged,
     "Failed to change bass value", "Fetching bass value...", "Bass value fetched",
     "Bass value fetch failed!", "Bass gain hasn't been set"},
    {2, &Settings::desk, &IBPEQ::setDesk, &IBPEQ::getDesk, &BackplateModeSubcontroller::deskChanged,
     "Failed to change desk value", "Fetching desk value...", "Desk value fetched",
     "Desk value fetch failed!", "Desk gain hasn't been set"},
    {3, &Settings::presence, &IBPEQ::setPresence, &IBPEQ::getPresence,
     &BackplateModeSubcontroller::presenceChanged, "Failed to change presence value",
     "Fetching presence value...", "Presence value fetched", "Presence value fetch failed!",
     "Presence gain hasn't been set"},
    {4, &Settings::treble, &IBPEQ::setTreble, &IBPEQ::getTreble,
     &BackplateModeSubcontroller::trebleChanged, "Failed to change treble value",
     "Fetching treble value...", "Treble value fetched", "Treble value fetch failed!",
     "Treble gain hasn't been set"},
};

// The record json holds, or nothing when it cannot be read.
std::optional<Settings> loadSettings(const QJsonValue& json)
{
    Settings settings;
    try {
        // Any exception from loading counts as unreadable, and the partly loaded settings are
        // discarded.
        StructIO::ssJsonLoad(json, settings, true);
    } catch (...) {
        LOG_ERROR << InconsistencyText;
        return std::nullopt;
    }
    return settings;
}

// A voicing as the QVariant holds it, converted where it must be; Pure when
// it does not convert.
BackplateModeSubcontroller::VoiceType toVoiceType(const QVariant& value)
{
    // Registered once, on the first call, so that its id can be compared against and converted to.
    static const int typeId = qRegisterMetaType<BackplateModeSubcontroller::VoiceType>(
        "BackplateModeSubcontroller::VoiceType");
    if (value.userType() == typeId)
        return value.value<BackplateModeSubcontroller::VoiceType>();
    // Any other type, such as the int that unpack and applyLastSettings pass, goes through
    // QVariant::convert. If that fails, the voicing falls back to Pure.
    QVariant converted = value;
    if (!converted.convert(typeId))
        return BackplateModeSubcontrollerData::Pure;
    return converted.value<BackplateModeSubcontroller::VoiceType>();
}

} // namespace

BackplateModeSubcontroller::BackplateModeSubcontroller(
    const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions,
    const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool, const UidType& uid)
    : SubcontrollerBase(config, pool)
    , CrossModeFuncContainer(crossModeFunctions)
    , d(new Private(uid))
{
    // Both features are needed. With either one missing, every getter returns an invalid QVariant
    // and every setter returns a canceled future.
    featuresAvailable = pool && pool->hasFeature(IVoicing::GetNames().constFirst()) &&
        pool->hasFeature(IBPEQ::GetNames().constFirst());
    if (!featuresAvailable)
        return;
    // The voicing is not followed: it changes only through this object.
    if (const auto bpeq = feature<IBPEQ>()) {
        // The loudspeaker's own level reports go through storeLevel, so a value and its signal
        // change only when the level differs.
        connect(bpeq.get(), &IBPEQ::bassChanged, this,
                &BackplateModeSubcontroller::setBass_internal);
        connect(bpeq.get(), &IBPEQ::deskChanged, this,
                &BackplateModeSubcontroller::setDesk_internal);
        connect(bpeq.get(), &IBPEQ::presenceChanged, this,
                &BackplateModeSubcontroller::setPresence_internal);
        connect(bpeq.get(), &IBPEQ::trebleChanged, this,
                &BackplateModeSubcontroller::setTreble_internal);
    }
}

BackplateModeSubcontroller::~BackplateModeSubcontroller() = default;

QVariant BackplateModeSubcontroller::voice() const
{
    if (!featuresAvailable)
        return QVariant();
    // A pending voicing wins over the stored one, so the newest request shows at once. With A
    // stored, setVoice(B) then setVoice(C) shows C, still shows C after B's answer, and shows
    // settings.voice after C's answer.
    return QVariant(int(d->pendingVoices.isEmpty() ? d->settings.voice : d->pendingVoices.last()));
}

QVariant BackplateModeSubcontroller::bass() const
{
    return featuresAvailable ? QVariant(int(d->settings.bass)) : QVariant();
}

QVariant BackplateModeSubcontroller::desk() const
{
    return featuresAvailable ? QVariant(int(d->settings.desk)) : QVariant();
}

QVariant BackplateModeSubcontroller::presence() const
{
    return featuresAvailable ? QVariant(int(d->settings.presence)) : QVariant();
}

QVariant BackplateModeSubcontroller::treble() const
{
    return featuresAvailable ? QVariant(int(d->settings.treble)) : QVariant();
}

QFuture<bool> BackplateModeSubcontroller::setVoice(const QVariant& value)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    const VoiceType voice = toVoiceType(value);
    const auto voicing = feature<IVoicing>();
    if (!voicing)
        return QtTools::createCanceledFuture<bool>();

    const QFuture<bool> sent = voicing->setVoicing(IVoicing::Option(voice));
    d->pendingVoices.append(voice);
    // Each answer takes the oldest pending voicing, whichever write it
    // belongs to: the loudspeaker answers in order. Taken before whenSent()
    // looks at the answer, which it does only for some of them.
    FutureTools::onFinished(sent, this, [this](const std::optional<bool>&) {
        if (!d->pendingVoices.isEmpty())
            d->pendingVoices.removeFirst();
    });
    whenSent(
        sent, VoiceId, tesselLogModule, "Failed to change voicing value",
        [this, voice]() {
            // The stored voicing, and its signal, change only when the written voicing differs.
            if (d->settings.voice != voice) {
                d->settings.voice = voice;
                Q_EMIT voiceChanged();
            }
        },
        [this]() { Q_EMIT voiceChanged(); },
        readBack<IVoicing, IVoicing::Option>(VoiceId, &IVoicing::getVoicing,
                                             [this](const IVoicing::Option& read) {
                                                 if (d->takeReadVoicing(read))
                                                     Q_EMIT voiceChanged();
                                             }));
    return sent;
}

// setBass, setDesk, setPresence and setTreble only pass their band index and value to sendLevel.
QFuture<bool> BackplateModeSubcontroller::setBass(const QVariant& value)
{
    return sendLevel(0, value);
}

QFuture<bool> BackplateModeSubcontroller::setDesk(const QVariant& value)
{
    return sendLevel(1, value);
}

QFuture<bool> BackplateModeSubcontroller::setPresence(const QVariant& value)
{
    return sendLevel(2, value);
}

QFuture<bool> BackplateModeSubcontroller::setTreble(const QVariant& value)
{
    return sendLevel(3, value);
}

QFuture<bool> BackplateModeSubcontroller::sendLevel(int band, const QVariant& value)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    const ToneBand& tone = toneBands[band];
    // A value that is not a number becomes level 0, since QVariant::toInt gives 0 when it cannot
    // convert.
    const int level = value.toInt();
    const auto bpeq = feature<IBPEQ>();
    if (!bpeq)
        return QtTools::createCanceledFuture<bool>();

    // Calls this band's IBPEQ setter through the table's member pointer. The caller receives this
    // same future, which whenSent also watches.
    const QFuture<bool> sent = (bpeq.get()->*tone.send)(level);
    whenSent(
        sent, tone.id, tesselLogModule, tone.failureText,
        [this, band, level]() { storeLevel(band, level); }, [this, band]() { signalLevel(band); },
        readBack<IBPEQ, int>(tone.id, tone.fetch,
                             [this, band](const int& read) { storeLevel(band, read); }));
    return sent;
}

void BackplateModeSubcontroller::storeLevel(int band, int value)
{
    const ToneBand& tone = toneBands[band];
    // A reference into d->settings, picked by the band's member pointer.
    qint32& stored = d->settings.*tone.level;
    // An equal value changes nothing and emits nothing: a 3 arriving with 3 stored stays silent,
    // while a 5 is stored and signals.
    if (stored == value)
        return;
    stored = value;
    signalLevel(band);
}

void BackplateModeSubcontroller::signalLevel(int band)
{
    // The band's change signal.
    (this->*toneBands[band].changed)();
}

// Slots for the loudspeaker's IBPEQ change signals, connected in the constructor.
void BackplateModeSubcontroller::setBass_internal(int value)
{
    storeLevel(0, value);
}

void BackplateModeSubcontroller::setDesk_internal(int value)
{
    storeLevel(1, value);
}

void BackplateModeSubcontroller::setPresence_internal(int value)
{
    storeLevel(2, value);
}

void BackplateModeSubcontroller::setTreble_internal(int value)
{
    storeLevel(3, value);
}

void BackplateModeSubcontroller::enableProperties()
{
    d->propertiesEnabled = true;
}

void BackplateModeSubcontroller::disableProperties()
{
    d->propertiesEnabled = false;
}

// Resends the four stored levels in band order. The voicing is not resent, and without the
// features the list is empty.
QList<QFuture<bool>> BackplateModeSubcontroller::restoreImplValues()
{
    if (!featuresAvailable)
        return {};
    return {setBass(d->settings.bass), setDesk(d->settings.desk), setPresence(d->settings.presence),
            setTreble(d->settings.treble)};
}

QJsonValue BackplateModeSubcontroller::pack()
{
    // Packed with or without the features, from d->settings as it stands.
    return StructIO::ssJsonSave(d->settings, true);
}

QFuture<QStringList> BackplateModeSubcontroller::unpack(const QJsonValue& json)
{
    const std::optional<Settings> loaded = loadSettings(json);
    if (!loaded)
        return QtTools::createReadyFuture(QStringList{QString::fromLatin1(InconsistencyText)});

    if (!d->propertiesEnabled) {
        // Kept for the next switch to Backplate mode, which sends them.
        d->settings = *loaded;
        return QtTools::createReadyFuture(QStringList());
    }

    // The settings are not assigned here; each value reaches d->settings only through its setter's
    // write handling. The order is voicing, then bass, desk, presence and treble, and the texts
    // below follow it.
    const QList<QFuture<bool>> sent{setVoice(QVariant(int(loaded->voice))), setBass(loaded->bass),
                                    setDesk(loaded->desk), setPresence(loaded->presence),
                                    setTreble(loaded->treble)};
    const QFuture<QList<std::optional<bool>>> merged =
        QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, sent);
    // Each outcome belongs to the write at the same position in sent.
    return QtTools::convertFuture(this, merged, [](const QList<std::optional<bool>>& outcomes) {
        static const char* const texts[] = {
            "Voice mode hasn't been selected", toneBands[0].unpackFailureText,
            toneBands[1].unpackFailureText, toneBands[2].unpackFailureText,
            toneBands[3].unpackFailureText};
        QStringList errors;
        // An outcome that is false or empty adds the text at its position. With bass and treble
        // rejected, the result is the bass text, then the treble text.
        for (int i = 0; i < outcomes.size() && i < 5; ++i) {
            if (!outcomes.at(i).value_or(false))
                errors.append(QString::fromLatin1(texts[i]));
        }
        return errors;
    });
}

void BackplateModeSubcontroller::applyLastSettings(const QJsonValue& json)
{
    // An unreadable record sends the defaults.
    const Settings settings = loadSettings(json).value_or(Settings());
    // Sent at once, whether or not properties are enabled. Without the features each setter
    // returns a canceled future and nothing is stored.
    setVoice(QVariant(int(settings.voice)));
    setBass(settings.bass);
    setDesk(settings.desk);
    setPresence(settings.presence);
    setTreble(settings.treble);
}

void BackplateModeSubcontroller::initialaizeProperty(bool fetch)
{
    // initializeProperties is called even without fetch or the features; its callback then starts
    // no fetch.
    initializeProperties([this, fetch]() {
        if (!fetch || !featuresAvailable)
            return;
        // Enabled before fetching, so from now on unpack sends the records it loads.
        d->propertiesEnabled = true;
        // A fetched voicing is passed to takeReadVoicing, and voiceChanged is emitted only when
        // that reports a change.
        fetchProperty<IVoicing, IVoicing::Option>(&IVoicing::getVoicing,
                                                  {tesselLogModule, "Fetching voice type...",
                                                   "Voice type fetched",
                                                   "Voice type fetch failed!"},
                                                  [this](const IVoicing::Option& option) {
                                                      if (d->takeReadVoicing(option))
                                                          Q_EMIT voiceChanged();
                                                  });
        for (int band = 0; band < 4; ++band) {
            const ToneBand& tone = toneBands[band];
            // The four level fetches share the table, and each result goes through storeLevel,
            // which signals only on a change.
            fetchProperty<IBPEQ, int>(
                tone.fetch,
                {tesselLogModule, tone.attemptText, tone.successText, tone.exhaustionText},
                [this, band](const int& level) { storeLevel(band, level); });
        }
    });
}
