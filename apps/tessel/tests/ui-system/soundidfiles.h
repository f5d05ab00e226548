#pragma once

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

// Profile files written by the tests, in a folder of their own that lives
// as long as the program.
class SoundIdFiles : public QObject
{
    Q_OBJECT

public:
    // Writes content into the file name; returns its URL, empty on failure.
    Q_INVOKABLE QString write(const QString& name, const QString& content)
    {
        QFile file(m_folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(content.toUtf8()) < 0)
            return QString();
        return QUrl::fromLocalFile(QDir::cleanPath(file.fileName())).toString();
    }

private:
    QTemporaryDir m_folder;
};
