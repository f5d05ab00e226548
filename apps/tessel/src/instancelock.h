#pragma once

#include <QString>

// The lock that makes one start of the application the running instance:
// an advisory lock (flock) on a file in the runtime folder. The system drops
// it when its holder ends, however it ends, so a lock file left behind by a
// crash is free to take, and a lock that is held always has a living holder.
// A new lock file appears under its name already locked and filled in, so
// that no other start ever finds it half made.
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
        // The file cannot be made or locked: see errorString().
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
    QString errorString() const { return m_error; }

private:
    enum class Creation { Created, Exists, Failed };

    Creation create();
    Creation createInPlace();
    bool isFileAtPath(int fd) const;
    State fail(const char* what);

    const QString m_path;
    int m_fd = -1;
    State m_state = Unlocked;
    QString m_error;
};
