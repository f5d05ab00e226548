#pragma once

// The application's settings in a temporary folder of this test process.

#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

namespace tessel_test {

// Qt fixes the settings folder at the first use of QSettings in a process:
// call this before that, once or more.
inline void useTemporarySettingsFolder()
{
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
    QCoreApplication::setApplicationName(QStringLiteral("Tessel"));
}

} // namespace tessel_test
