#pragma once

#include <common/singleton.h>

#include <QObject>
#include <QSettings>

#include <memory>

namespace velt {

// The stored consent to usage analytics, as QML sees it through the
// singleton "AnalyticsSettings".
class AnalyticsSettingsImpl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAnalyticsEnabled READ isAnalyticsEnabled WRITE setAnalyticsEnabled NOTIFY
                   isAnalyticsEnabledChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY isAnalyticsEnabledChanged)

public:
    AnalyticsSettingsImpl();
    ~AnalyticsSettingsImpl() override;

    // False while the user has not answered.
    bool isAnalyticsEnabled() const;
    bool hasValue() const;
    // Announces every write, also of the value already stored.
    void setAnalyticsEnabled(bool enabled);

Q_SIGNALS:
    void isAnalyticsEnabledChanged(bool enabled);

private:
    QSettings m_settings;
};

// Owner of the consent, created by main() before the analytics client and
// before QML is loaded. Every write of the consent is re-announced as
// analyticsConsentChanged().
class AnalyticsSettings : public QObject, public Singleton<AnalyticsSettings>
{
    Q_OBJECT

public:
    AnalyticsSettings();
    ~AnalyticsSettings() override;

    // These need the instance.
    static bool isAnalyticsEnabled();
    static bool hasValue();
    static void setAnalyticsEnabled(bool enabled);

    // The QML singleton "AnalyticsSettings" 1.0 under uri; QML never owns it.
    static void registerTypes(const char* uri);

Q_SIGNALS:
    void analyticsConsentChanged(bool enabled);

private:
    std::unique_ptr<AnalyticsSettingsImpl> m_impl;
};

} // namespace velt
