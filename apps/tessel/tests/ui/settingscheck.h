#pragma once

#include <common/damagedsettings.h>

#include <tessel_test/logcapture.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSettings>
#include <QVariantMap>

// The start's check of the settings file, run on what the QML side has
// written, for tests of what a next start keeps.
class SettingsCheck : public QObject
{
    Q_OBJECT

public:
    // What the check did: "lines", those of Warn and above it logged;
    // "copy", the copy it made aside ("" for none); "unchanged", whether
    // the file kept every byte; "files", the files beside it afterwards.
    Q_INVOKABLE QVariantMap rescue() const
    {
        tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
        log.clear();
        const QString file = QSettings().fileName();
        const QByteArray before = contents(file);
        const velt::DamagedSettings rescued = velt::DamagedSettings::rescue(QSettings());
        QStringList lines;
        const auto messages = log.messages();
        const auto severities = log.severities();
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (severities[i] >= Logging::Warn)
                lines.append(QString::fromStdString(messages[i]));
        }
        return {{QStringLiteral("lines"), lines},
                {QStringLiteral("copy"), rescued.copy()},
                {QStringLiteral("unchanged"), contents(file) == before},
                {QStringLiteral("files"), QFileInfo(file).absoluteDir().entryList(QDir::Files)}};
    }

private:
    static QByteArray contents(const QString& name)
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};
