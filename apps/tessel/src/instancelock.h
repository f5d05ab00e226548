#pragma once

#include <QByteArray>
#include <QString>

// The lock that makes one start of the application the running instance:
// an advisory lock (flock) on a file in a folder of the user's own. The
// system drops it when its holder ends, however it ends, so a lock file
// left behind by a crash is free to take, and a lock that is held always
// has a living holder. A new lock file appears under its name already
// locked, so that no other start ever finds it half made.
//
// Only a folder that the user owns and nobody else can write is used, and
// only a file of the user's own in it is locked or found held: anything
// that another user could put under the lock's name, known in advance,
// would otherwise keep the application from starting. The folder is opened
// once and the file looked up in that very folder, whatever happens to its
// path meanwhile.
//
// The file names the holder (process ID, program name and host, one a
// line) for whoever looks at it; the lock itself never reads it.
class InstanceLock
{
public:
    enum State {
        Unlocked,
        // Locked through a file of its own.
        Locked,
        // Locked through a file that an earlier holder left behind.
        TakenOver,
        // A living process holds the lock.
        Held,
        // The folder or file cannot be used: see errorString().
        Unusable,
    };

    explicit InstanceLock(const QString& path);
    // Removes the file, while still holding it, and releases the lock.
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State tryLock();

    State state() const { return m_state; }
    QString path() const { return m_path; }
    // The lock's folder, held open from the first tryLock() on that could
    // open it; -1 before.
    int folder() const { return m_folder; }
    QString errorString() const { return m_error; }

private:
    enum class Creation { Created, Exists, Failed };

    bool openFolder();
    Creation create();
    Creation createInPlace();
    bool isFileAtPath(int fd) const;
    State fail(const char* what);
    State refuse(const QString& why);

    const QString m_path;
    const QByteArray m_name;
    int m_folder = -1;
    int m_fd = -1;
    State m_state = Unlocked;
    QString m_error;
};
