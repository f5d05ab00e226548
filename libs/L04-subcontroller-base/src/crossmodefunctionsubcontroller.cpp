/*
 * Keeps one loudspeaker's input, gain, delay and output mode, with mute derived from the output
 * mode, in a Settings record. The four values are fetched through four features when the
 * subcontroller initialises, and the features' change signals feed the same _internal slots. Those
 * slots store a value and signal only when it differs from the stored one. Each setter sends
 * through its feature and hands the future to whenSent(), so the stored value changes only once
 * the loudspeaker confirmed it. pack() and unpack() move the record to and from JSON, and unpack()
 * turns the four send results into error texts. CrossModeFuncContainer only shares ownership of
 * one subcontroller.
 */
#include <L04-subcontroller-base/crossmodefunctionsubcontroller.h>
#include <L04-subcontroller-base/crossmodefunctionsubcontrollerdata.h>

#include <L02-features-base/ibiquadssettings.h>
#include <L02-features-base/idelay.h>
#include <L02-features-base/iinputgain.h>
#include <L02-features-base/ioutputmode.h>

#include <futures/chain.h>
#include <futures/futureconverter.h>
#include <futures/futuresmerge.h>
#include <logging/log.h>
#include <serialisation/structio.h>

LOG_MODULE("CrossModeFuncSubcontroller")

using DeviceFeatures::IOutputMode;

namespace {

// Sending ids.
constexpr int OutputModeId = 0;
constexpr int GainId = 1;
constexpr int DelayId = 2;
constexpr int InputId = 3;

// Used both as the logged error and as the only text unpack() returns when the JSON cannot be
// read.
const char* const inconsistencyText =
    "CrossModeFunctionSubcontroller: inconsistency of the QJsonValue with the current data "
    "structure";

// Mute is one part of the output mode: only Mute and MuteWhileDimmed count as muted. An unknown
// mode is logged and counts as unmuted.
bool retrieveMuteComponent(int mode)
{
    switch (mode) {
    case IOutputMode::Normal:
    case IOutputMode::Solo:
    case IOutputMode::Dim:
        return false;
    case IOutputMode::MuteWhileDimmed:
    case IOutputMode::Mute:
        return true;
    default:
        LOG_ERROR << "retrieveMuteComponent: wrong output mode: " << mode;
        return false;
    }
}

// Gives the muted counterpart of a mode and keeps its dim part. Normal and Solo become Mute, Dim
// becomes MuteWhileDimmed, and a muted mode stays as it is. An unknown mode is logged and becomes
// Mute.
int addMuteComponent(int mode)
{
    switch (mode) {
    case IOutputMode::Normal:
    case IOutputMode::Solo:
    case IOutputMode::Mute:
        return IOutputMode::Mute;
    case IOutputMode::Dim:
    case IOutputMode::MuteWhileDimmed:
        return IOutputMode::MuteWhileDimmed;
    default:
        LOG_ERROR << "addMuteComponent: wrong output mode";
        return IOutputMode::Mute;
    }
}

// The reverse of addMuteComponent: MuteWhileDimmed becomes Dim and Mute becomes Normal, and
// unmuted modes stay. A Solo muted and then unmuted therefore comes back as Normal, because Mute
// does not remember Solo.
int removeMuteComponent(int mode)
{
    switch (mode) {
    case IOutputMode::Normal:
    case IOutputMode::Solo:
    case IOutputMode::Dim:
        return mode;
    case IOutputMode::MuteWhileDimmed:
        return IOutputMode::Dim;
    case IOutputMode::Mute:
        return IOutputMode::Normal;
    default:
        LOG_ERROR << "removeMuteComponent: wrong output mode";
        return IOutputMode::Normal;
    }
}

// A mode given as the feature's own type is taken as it is; anything else
// as a number, 0 when it is none.
int toOutputMode(const QVariant& value)
{
    if (value.userType() == qMetaTypeId<IOutputMode::Mode>())
        return value.value<IOutputMode::Mode>();
    bool ok = false;
    const int mode = value.toInt(&ok);
    return ok ? mode : 0;
}

// An Int is taken directly, and anything else is converted. A value that cannot be converted gives
// 0, which Settings treats as XLR.
int toInput(const QVariant& value)
{
    if (value.userType() == QMetaType::Int)
        return value.toInt();
    bool ok = false;
    const int input = value.toInt(&ok);
    return ok ? input : 0;
}

// Fuzzy as Qt's qFuzzyCompare, so that 0 equals only 0.
bool sameValue(double stored, double value)
{
    // qFuzzyCompare compares relative to the magnitude, so a gain of 1000.0 and one of
    // 1000.000000001 count as the same and give no signal. A step away from 0 always counts as a
    // change.
    return qFuzzyCompare(stored, value);
}

// Starts from the Settings defaults (input 0, gain 0, delay 0 ms, mode 1). Any exception from the
// load sets *ok false and logs inconsistencyText.
CrossModeFunctionSubcontrollerData::Settings readSettings(const QJsonValue& json, bool* ok)
{
    CrossModeFunctionSubcontrollerData::Settings settings;
    *ok = true;
    try {
        StructIO::ssJsonLoad(json, settings, true);
    } catch (...) {
        *ok = false;
        LOG_ERROR << inconsistencyText;
    }
    return settings;
}

} // namespace

// settings holds the last values the loudspeaker confirmed or reported, not values still being
// sent. needUpdateBiquads changes only through setNeedUpdateBiquads().
class CrossModeFunctionSubcontroller::Private
{
public:
    CrossModeFunctionSubcontrollerData::Settings settings;
    bool needUpdateBiquads = false;
};

CrossModeFunctionSubcontroller::CrossModeFunctionSubcontroller(
    const QJsonValue& config, const std::shared_ptr<TransportFeaturePool>& pool)
    : SubcontrollerBase(config, pool)
    , d(new Private)
{
    // Available only when the pool holds all four features; the loop stops at the first one
    // missing. Otherwise no signal is connected, the getters give an invalid QVariant and the
    // setters a canceled future.
    featuresAvailable = pool != nullptr;
    for (const char* name : {"IOutputMode", "IDelay", "IInputGain", "IInputSelection"}) {
        if (!featuresAvailable)
            break;
        featuresAvailable = pool->hasFeature(QLatin1String(name));
    }
    if (!featuresAvailable)
        return;

    // The loudspeaker's own reports go through the same _internal slots as confirmed sends. The
    // mode is wrapped as an int QVariant so that setOutputMode_internal can compare it with the
    // stored int.
    if (const auto outputMode = feature<IOutputMode>()) {
        connect(outputMode.get(), &IOutputMode::outputModeChanged, this,
                [this](IOutputMode::Mode mode) { setOutputMode_internal(QVariant(int(mode))); });
    }
    if (const auto delay = feature<DeviceFeatures::IDelay>()) {
        connect(delay.get(), &DeviceFeatures::IDelay::millisecondDelayChanged, this,
                &CrossModeFunctionSubcontroller::setDelay_internal);
    }
    if (const auto gain = feature<DeviceFeatures::IInputGain>()) {
        connect(gain.get(), &DeviceFeatures::IInputGain::gainChanged, this,
                &CrossModeFunctionSubcontroller::setGain_internal);
    }
    if (const auto input = feature<DeviceFeatures::IInputSelection>()) {
        connect(input.get(), &DeviceFeatures::IInputSelection::inputChanged, this,
                &CrossModeFunctionSubcontroller::setInput_internal);
    }
}

CrossModeFunctionSubcontroller::~CrossModeFunctionSubcontroller() = default;

QVariant CrossModeFunctionSubcontroller::mute() const
{
    // Derived from the stored mode on each read; mute is not kept as a field of its own.
    return featuresAvailable ? QVariant(retrieveMuteComponent(d->settings.mode)) : QVariant();
}

QVariant CrossModeFunctionSubcontroller::delay() const
{
    return featuresAvailable ? QVariant(d->settings.delay) : QVariant();
}

QVariant CrossModeFunctionSubcontroller::gain() const
{
    return featuresAvailable ? QVariant(d->settings.gain) : QVariant();
}

QVariant CrossModeFunctionSubcontroller::input() const
{
    return featuresAvailable ? QVariant(d->settings.input) : QVariant();
}

QVariant CrossModeFunctionSubcontroller::needUpdateBiquads() const
{
    return featuresAvailable ? QVariant(d->needUpdateBiquads) : QVariant();
}

// The returned future is the feature's own. On confirmation the input is stored. On refusal
// inputChanged re-emits the stored input, so a view that showed the requested input falls back.
// When the send ends without an answer, the input is read back from the loudspeaker.
QFuture<bool> CrossModeFunctionSubcontroller::setInput(const QVariant& value)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    const int input = toInput(value);
    const auto feature = this->feature<DeviceFeatures::IInputSelection>();
    if (!feature)
        return QtTools::createCanceledFuture<bool>();
    const QFuture<bool> sent = feature->selectInput(DeviceFeatures::IInputSelection::Input(input));
    whenSent(
        sent, InputId, tesselLogModule, "Failed to change input value",
        [this, input]() { setInput_internal(DeviceFeatures::IInputSelection::Input(input)); },
        [this]() { Q_EMIT inputChanged(QVariant(d->settings.input)); },
        readBack<DeviceFeatures::IInputSelection, DeviceFeatures::IInputSelection::Input>(
            InputId, &DeviceFeatures::IInputSelection::getSelectedInput,
            [this](const DeviceFeatures::IInputSelection::Input& read) {
                setInput_internal(read);
            }));
    return sent;
}

QFuture<bool> CrossModeFunctionSubcontroller::setGain(const QVariant& value)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    const double gain = value.toDouble();
    const auto feature = this->feature<DeviceFeatures::IInputGain>();
    if (!feature)
        return QtTools::createCanceledFuture<bool>();
    const QFuture<bool> sent = feature->setGain(gain);
    whenSent(
        sent, GainId, tesselLogModule, "Failed to change gain value",
        [this, gain]() { setGain_internal(gain); },
        [this]() { Q_EMIT gainChanged(QVariant(d->settings.gain)); },
        readBack<DeviceFeatures::IInputGain, double>(
            GainId, &DeviceFeatures::IInputGain::getGain,
            [this](const double& read) { setGain_internal(read); }));
    return sent;
}

QFuture<bool> CrossModeFunctionSubcontroller::setDelay(const QVariant& value)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    // The value is taken as milliseconds, the unit the feature's setter and getter use.
    const double delay = value.toDouble();
    const auto feature = this->feature<DeviceFeatures::IDelay>();
    if (!feature)
        return QtTools::createCanceledFuture<bool>();
    const QFuture<bool> sent = feature->setMillisecondDelay(delay);
    whenSent(
        sent, DelayId, tesselLogModule, "Failed to change delay value",
        [this, delay]() { setDelay_internal(delay); },
        [this]() { Q_EMIT delayChanged(QVariant(d->settings.delay)); },
        readBack<DeviceFeatures::IDelay, double>(
            DelayId, &DeviceFeatures::IDelay::getMillisecondDelay,
            [this](const double& read) { setDelay_internal(read); }));
    return sent;
}

QFuture<bool> CrossModeFunctionSubcontroller::setOutputMode(const QVariant& value)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    const int mode = toOutputMode(value);
    const auto feature = this->feature<IOutputMode>();
    if (!feature)
        return QtTools::createCanceledFuture<bool>();
    const QFuture<bool> sent = feature->setOutputMode(IOutputMode::Mode(mode));
    // On refusal only muteChanged is re-emitted, because the output mode itself has no signal
    // here.
    whenSent(
        sent, OutputModeId, tesselLogModule, "Failed to change output mode value",
        [this, mode]() { setOutputMode_internal(QVariant(mode)); },
        [this]() { Q_EMIT muteChanged(QVariant(retrieveMuteComponent(d->settings.mode))); },
        readBack<IOutputMode, IOutputMode::Mode>(OutputModeId, &IOutputMode::getOutputMode,
                                                 [this](const IOutputMode::Mode& read) {
                                                     setOutputMode_internal(QVariant(int(read)));
                                                 }));
    return sent;
}

QFuture<bool> CrossModeFunctionSubcontroller::setMute(const QVariant& value)
{
    if (!featuresAvailable)
        return QtTools::createCanceledFuture<bool>();
    // The new mode is built from the stored, confirmed mode, not from a send still under way. For
    // example, a stored Dim with mute true sends MuteWhileDimmed through setOutputMode().
    const int mode =
        value.toBool() ? addMuteComponent(d->settings.mode) : removeMuteComponent(d->settings.mode);
    return setOutputMode(QVariant(mode));
}

// Emits on every call, also when the flag is unchanged; nothing is sent to the loudspeaker.
void CrossModeFunctionSubcontroller::setNeedUpdateBiquads(bool flag)
{
    if (!featuresAvailable)
        return;
    d->needUpdateBiquads = flag;
    Q_EMIT needUpdateBiquadsChanged(QVariant(flag));
}

// Not gated by featuresAvailable: it needs only the biquads feature, looked up under its first
// name. It waits for sent. A false or missing result is logged and gives a canceled future.
// Otherwise the feature applies the coefficients of index.
QFuture<bool> CrossModeFunctionSubcontroller::applySentCoeffsToDSP(QFuture<bool>& sent, int index)
{
    LOG_DEBUG;
    const TransportFeaturePool* pool = features();
    if (!pool || !pool->hasFeature(DeviceFeatures::IBiquadsSettings::GetNames().constFirst()))
        return QtTools::createCanceledFuture<bool>();

    return FutureTools::Chain<bool>(sent, this)
        .then([this, index](const std::optional<bool>& written) {
            if (!written.value_or(false)) {
                LOG_ERROR << "Apply biqads coeffs was unsuccessful";
                return QtTools::createCanceledFuture<bool>();
            }
            const auto biquads = feature<DeviceFeatures::IBiquadsSettings>();
            if (!biquads)
                return QtTools::createCanceledFuture<bool>();
            return biquads->applySentCoeffsToDSP(index);
        })
        .future();
}

void CrossModeFunctionSubcontroller::setInput_internal(DeviceFeatures::IInputSelection::Input input)
{
    if (d->settings.input == int(input))
        return;
    d->settings.input = int(input);
    Q_EMIT inputChanged(QVariant(d->settings.input));
}

void CrossModeFunctionSubcontroller::setGain_internal(double gain)
{
    if (sameValue(d->settings.gain, gain))
        return;
    d->settings.gain = gain;
    Q_EMIT gainChanged(QVariant(gain));
}

void CrossModeFunctionSubcontroller::setDelay_internal(double delay)
{
    if (sameValue(d->settings.delay, delay))
        return;
    d->settings.delay = delay;
    Q_EMIT delayChanged(QVariant(delay));
}

void CrossModeFunctionSubcontroller::setOutputMode_internal(const QVariant& mode)
{
    // The callers pass the mode as an int QVariant, which compares equal to the stored int when
    // unchanged. Only muteChanged is emitted, and only when the mute part flips, so a change from
    // Normal to Solo stores the mode silently.
    if (QVariant(d->settings.mode) == mode)
        return;
    const int newMode = toOutputMode(mode);
    const bool wasMuted = retrieveMuteComponent(d->settings.mode);
    const bool muted = retrieveMuteComponent(newMode);
    d->settings.mode = newMode;
    if (wasMuted != muted)
        Q_EMIT muteChanged(QVariant(muted));
}

QJsonValue CrossModeFunctionSubcontroller::pack()
{
    return StructIO::ssJsonSave(d->settings, true);
}

QFuture<QStringList> CrossModeFunctionSubcontroller::unpack(const QJsonValue& json)
{
    bool ok = false;
    const CrossModeFunctionSubcontrollerData::Settings settings = readSettings(json, &ok);
    // A JSON that cannot be read sends nothing and reports one error text.
    if (!ok)
        return QtTools::createReadyFuture(QStringList{QString::fromLatin1(inconsistencyText)});

    // All four sends start at once. Their order in this list fixes which text below belongs to
    // which result.
    const QList<QFuture<bool>> sent{
        setInput(QVariant(settings.input)), setGain(QVariant(settings.gain)),
        setDelay(QVariant(settings.delay)), setOutputMode(QVariant(settings.mode))};
    const auto merged = QtTools::mergeFuturesAll(this, QtTools::CancelIfAnyCanceled, sent);
    return QtTools::convertFuture(this, merged, [](const QList<std::optional<bool>>& results) {
        static const char* const texts[] = {
            "Audio input hasn't  been selected", "Input gain hasn't  been set",
            "Signal delay hasn't  been set", "Output mode hasn't  been selected"};
        QStringList errors;
        // A result that is false or has no value adds its text. For example, a refused gain alone
        // gives ["Input gain hasn't  been set"]. The bound of 4 matches the size of texts.
        for (int i = 0; i < results.size() && i < 4; ++i) {
            if (!results.at(i).value_or(false))
                errors.append(QString::fromLatin1(texts[i]));
        }
        return errors;
    });
}

void CrossModeFunctionSubcontroller::applyLastSettings(const QJsonValue& json)
{
    bool ok = false;
    const CrossModeFunctionSubcontrollerData::Settings settings = readSettings(json, &ok);
    // The four values are sent one after another without waiting, and their results are not
    // reported.
    setInput(QVariant(settings.input));
    setGain(QVariant(settings.gain));
    setDelay(QVariant(settings.delay));
    setOutputMode(QVariant(settings.mode));
}

void CrossModeFunctionSubcontroller::initialaizeProperty(bool fetch)
{
    // Passing the fetches through initializeProperties() means the initialisation completes only
    // after all four are registered. With fetch false, or without the features, none is registered
    // and the initialisation completes at once.
    initializeProperties([this, fetch]() {
        if (!fetch || !featuresAvailable)
            return;
        // Each fetched value goes through the same _internal slot as a report, so a fetched value
        // equal to the stored one gives no signal.
        fetchProperty<IOutputMode, IOutputMode::Mode>(
            &IOutputMode::getOutputMode,
            {tesselLogModule, "Fetching output mode...", "Output mode fetched",
             "Output mode fetch failed!"},
            [this](const IOutputMode::Mode& mode) { setOutputMode_internal(QVariant(int(mode))); });
        fetchProperty<DeviceFeatures::IDelay, double>(
            &DeviceFeatures::IDelay::getMillisecondDelay,
            {tesselLogModule, "Fetching delay value...", "Delay value fetched",
             "Delay value fetch failed!"},
            [this](const double& delay) { setDelay_internal(delay); });
        fetchProperty<DeviceFeatures::IInputGain, double>(
            &DeviceFeatures::IInputGain::getGain,
            {tesselLogModule, "Fetching gain value...", "Gain value fetched",
             "Gain value fetch failed!"},
            [this](const double& gain) { setGain_internal(gain); });
        fetchProperty<DeviceFeatures::IInputSelection, DeviceFeatures::IInputSelection::Input>(
            &DeviceFeatures::IInputSelection::getSelectedInput,
            {tesselLogModule, "Fetching input mode...", "Input mode fetched",
             "Input mode fetch failed!"},
            [this](const DeviceFeatures::IInputSelection::Input& input) {
                setInput_internal(input);
            });
    });
}

// Shares ownership of the subcontroller. The accessors hand out its raw pointer, which is null
// when the container was built with an empty pointer.
CrossModeFuncContainer::CrossModeFuncContainer(
    const std::shared_ptr<CrossModeFunctionSubcontroller>& crossModeFunctions)
    : m_crossModeFunctions(crossModeFunctions)
{
}

CrossModeFuncContainer::~CrossModeFuncContainer() = default;

CrossModeFunctionSubcontroller* CrossModeFuncContainer::crossModeFunctions()
{
    return m_crossModeFunctions.get();
}

const CrossModeFunctionSubcontroller* CrossModeFuncContainer::crossModeFunctions() const
{
    return m_crossModeFunctions.get();
}
