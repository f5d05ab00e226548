#pragma once

// A settings store of the test's own: the application's names, and every
// QSettings path inside a temporary folder.

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gmock/gmock.h>

class TemporarySettings
{
public:
    TemporarySettings()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("Tessel"));
        EXPECT_TRUE(m_userDir.isValid() && m_systemDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_userDir.path());
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, m_systemDir.path());
    }

    // The application's own file, "Velt/Tessel.conf".
    QString userFile() const { return m_userDir.filePath(QStringLiteral("Velt/Tessel.conf")); }
    // Read by fallbacks only: the organisation's file and the system's.
    QString organisationFile() const { return m_userDir.filePath(QStringLiteral("Velt.conf")); }
    QString systemFile() const { return m_systemDir.filePath(QStringLiteral("Velt/Tessel.conf")); }

    static void write(const QString& file, const QString& key, const QVariant& value)
    {
        QSettings settings(file, QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }

private:
    QTemporaryDir m_userDir;
    QTemporaryDir m_systemDir;
};
