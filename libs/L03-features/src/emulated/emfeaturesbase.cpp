/*
 * Shared base of the emulated features: it holds the settings object that persists a feature's
 * value and a source of random 64-bit draws. Constructing it with a uid and a feature name points
 * those settings at that one feature. immediateAnswer turns a single draw into a coin flip through
 * randomUnit.
 */
#include <L03-features/emulated/emfeaturesbase.h>
#include <L03-features/emulated/emsettings.h>

#include <QRandomGenerator64>

namespace EmDeviceFeatures {

class EmFeaturesBase::Private
{
public:
    std::shared_ptr<EmSettings> settings;
    RandomSource random;
};

namespace {

quint64 globalDraw()
{
    return QRandomGenerator64::global()->generate64();
}

} // namespace

EmFeaturesBase::EmFeaturesBase()
    : EmFeaturesBase(std::shared_ptr<EmSettings>())
{
}

// A null settings pointer is replaced by a fresh EmSettings, so d->settings is never null for any
// later call.
EmFeaturesBase::EmFeaturesBase(const std::shared_ptr<EmSettings>& settings)
    : d(new Private{settings ? settings : std::make_shared<EmSettings>(), &globalDraw})
{
}

EmFeaturesBase::EmFeaturesBase(const std::shared_ptr<EmSettings>& settings, const UidType& uid,
                               const QString& featureName)
    : EmFeaturesBase(settings)
{
    d->settings->setDeviceUID(uid);
    d->settings->setFeatureName(featureName);
}

EmFeaturesBase::~EmFeaturesBase() = default;

const std::shared_ptr<EmSettings>& EmFeaturesBase::settings()
{
    return d->settings;
}

std::shared_ptr<const EmSettings> EmFeaturesBase::settings() const
{
    return d->settings;
}

bool EmFeaturesBase::immediateAnswer() const
{
    return randomUnit() < 0.5;
}

double EmFeaturesBase::randomUnit() const
{
    // Keeps the top 53 bits of the 64-bit draw and scales them by 2^-53, giving a double in [0,
    // 1): a draw of 0 gives 0.0, and the largest draw gives just under 1.
    return double(d->random() >> 11) * 0x1.0p-53;
}

void EmFeaturesBase::setRandomSource(RandomSource source)
{
    d->random = source ? std::move(source) : RandomSource(&globalDraw);
}

} // namespace EmDeviceFeatures
