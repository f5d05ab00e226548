#pragma once

// What a start of the application meets on a machine that several people
// use: files of other users where it looks (such as only root can make in a
// folder of the user's own), and a runtime folder that Qt refuses.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <pwd.h>
#include <unistd.h>

// Gives path (not what a link names) to the user "nobody"; false where that
// is not allowed, as for anybody but root.
inline bool giveToAnotherUser(const QString& path)
{
    const passwd* nobody = ::getpwnam("nobody");
    const uid_t user = nobody ? nobody->pw_uid : 65534;
    const gid_t group = nobody ? nobody->pw_gid : 65534;
    return user != ::geteuid() && ::lchown(QFile::encodeName(path).constData(), user, group) == 0;
}

// Leaves content at path in a file of another user that everybody may
// write, as anybody could leave it in a shared folder; false where that is
// not allowed.
inline bool leaveFileOfAnotherUser(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    file.close();
    return QFile::setPermissions(path,
                                 QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                     QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                     QFileDevice::ReadOther | QFileDevice::WriteOther) &&
        giveToAnotherUser(path);
}

// Where Qt makes the runtime folder when XDG_RUNTIME_DIR is not set: in the
// temporary folder, under the user's name.
inline QString standInRuntimeFolder(const QString& temporaryFolder)
{
    const passwd* user = ::getpwuid(::geteuid());
    return user
        ? temporaryFolder + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name)
        : QString();
}

// Leaves XDG_RUNTIME_DIR unset, as su does, and a file in the way of the
// stand-in in temporaryFolder, which the programs then take for the
// temporary one: Qt refuses a runtime folder to them. False when that
// cannot be done.
inline bool refuseRuntimeFolder(const QString& temporaryFolder, QProcessEnvironment& environment)
{
    environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    environment.insert(QStringLiteral("TMPDIR"), temporaryFolder);
    const QString standIn = standInRuntimeFolder(temporaryFolder);
    return !standIn.isEmpty() && QDir().mkpath(temporaryFolder) &&
        QFile(standIn).open(QIODevice::WriteOnly);
}
