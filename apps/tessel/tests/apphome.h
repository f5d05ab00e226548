#pragma once

// A home of its own for an application a test starts: HOME and the XDG
// folders inside a temporary folder, the runtime folder private to the user.

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>

inline bool prepareAppHome(const QTemporaryDir& home, QProcessEnvironment& environment)
{
    if (!home.isValid())
        return false;
    for (const char* folder : {"config", "data", "cache", "runtime"}) {
        if (!QDir(home.path()).mkpath(QString::fromLatin1(folder)))
            return false;
    }
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    return true;
}
