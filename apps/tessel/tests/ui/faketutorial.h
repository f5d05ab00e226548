#pragma once

#include <common/tssettingsmigrator.h>

#include <QCoreApplication>
#include <QObject>
#include <QSettings>
#include <QVariant>

// The settings of the product's older name, as a start before the
// migration finds them.
class OlderSettings : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void setValue(const QString& key, const QVariant& value)
    {
        QSettings(QSettings::NativeFormat, QSettings::UserScope,
                  QCoreApplication::organizationName(),
                  QString::fromLatin1(TSSettingsMigrator::olderApplicationName))
            .setValue(key, value);
    }

    // What the application does at start, before the QML reads a setting.
    Q_INVOKABLE void migrate() { TSSettingsMigrator::migrate(); }
};
