/*
 * Persists one value per emulated feature through QSettings, under the key
 * Devices/<uid>/Features/<feature name>/value. The feature base sets the uid and the name once.
 * Every save or load then opens its own QSettings and enters those groups only for that one call.
 */
#include <L03-features/emulated/emsettings.h>

#include <QSettings>

namespace EmDeviceFeatures {

namespace {

const QString ValueKey = QStringLiteral("value");

// Enters Devices/<uid>/Features/<feature> for the lifetime of the object.
class FeatureGroup
{
public:
    FeatureGroup(QSettings& settings, const UidType& uid, const QString& featureName)
        : m_settings(settings)
    {
        m_settings.beginGroup(QStringLiteral("Devices"));
        m_settings.beginGroup(uid.toString());
        m_settings.beginGroup(QStringLiteral("Features"));
        m_settings.beginGroup(featureName);
    }

    ~FeatureGroup()
    {
        // Four endGroup calls match the constructor's four beginGroup calls. Changing one count
        // without the other leaves the QSettings in the wrong group.
        for (int i = 0; i < 4; ++i)
            m_settings.endGroup();
    }

    // A copy would end the same four groups a second time.
    FeatureGroup(const FeatureGroup&) = delete;
    FeatureGroup& operator=(const FeatureGroup&) = delete;

private:
    QSettings& m_settings;
};

} // namespace

EmSettings::EmSettings() = default;

EmSettings::~EmSettings() = default;

void EmSettings::setDeviceUID(const UidType& uid)
{
    m_uid = uid;
}

void EmSettings::setFeatureName(const QString& name)
{
    m_featureName = name;
}

void EmSettings::save(const QVariant& value)
{
    QSettings settings;
    const FeatureGroup group(settings, m_uid, m_featureName);
    settings.setValue(ValueKey, value);
}

QVariant EmSettings::load() const
{
    QSettings settings;
    const FeatureGroup group(settings, m_uid, m_featureName);
    return settings.value(ValueKey);
}

} // namespace EmDeviceFeatures
