/*
 * Keeps the user's analytics consent in this user's own settings of the application. The
 * implementation reads the answer, writes and syncs it, and signals each change. The Singleton
 * wrapper forwards its static calls and that signal to its one implementation and hands the
 * implementation to QML. Every static call needs the wrapper to exist.
 */
#include <common/analyticssettings.h>

#include <QCoreApplication>
#include <QQmlEngine>

namespace velt {

namespace {

const QString enabledKey = QStringLiteral("Analytics/enabled");

} // namespace

AnalyticsSettingsImpl::AnalyticsSettingsImpl()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope,
                 QCoreApplication::organizationName(), QCoreApplication::applicationName())
{
    // Only this user's own settings of this application count as an answer.
    m_settings.setFallbacksEnabled(false);
}

AnalyticsSettingsImpl::~AnalyticsSettingsImpl() = default;

bool AnalyticsSettingsImpl::isAnalyticsEnabled() const
{
    // A missing answer reads as declined; hasValue tells the two apart.
    return m_settings.value(enabledKey, false).toBool();
}

bool AnalyticsSettingsImpl::hasValue() const
{
    return m_settings.contains(enabledKey);
}

void AnalyticsSettingsImpl::setAnalyticsEnabled(bool enabled)
{
    m_settings.setValue(enabledKey, enabled);
    // The answer must outlive a crash right after it was given.
    m_settings.sync();
    // Emitted on every call, even when the value is unchanged.
    Q_EMIT isAnalyticsEnabledChanged(enabled);
}

AnalyticsSettings::AnalyticsSettings()
    : m_impl(std::make_unique<AnalyticsSettingsImpl>())
{
    connect(m_impl.get(), &AnalyticsSettingsImpl::isAnalyticsEnabledChanged, this,
            &AnalyticsSettings::analyticsConsentChanged);
}

AnalyticsSettings::~AnalyticsSettings() = default;

bool AnalyticsSettings::isAnalyticsEnabled()
{
    return instance()->m_impl->isAnalyticsEnabled();
}

bool AnalyticsSettings::hasValue()
{
    return instance()->m_impl->hasValue();
}

void AnalyticsSettings::setAnalyticsEnabled(bool enabled)
{
    instance()->m_impl->setAnalyticsEnabled(enabled);
}

void AnalyticsSettings::registerTypes(const char* uri)
{
    // QML gets the implementation itself, so it shares the state and the signal that C++ uses,
    // while C++ keeps ownership.
    qmlRegisterSingletonType<AnalyticsSettingsImpl>(
        uri, 1, 0, "AnalyticsSettings", [](QQmlEngine*, QJSEngine*) -> QObject* {
            AnalyticsSettingsImpl* impl = instance()->m_impl.get();
            QQmlEngine::setObjectOwnership(impl, QQmlEngine::CppOwnership);
            return impl;
        });
}

} // namespace velt
