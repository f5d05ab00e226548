#pragma once

#include <QGuiApplication>
#include <QString>

#include <memory>

// The application object that lets one instance run per user for each
// installed copy and version. The first start holds a lock in the runtime
// folder (InstanceLock) and listens on a local socket; a later start finds
// the lock held, connects to that socket and ends the process with exit
// code 0 from inside the constructor, before anything else of the program
// runs. An instance that holds the lock but does not answer yet has only
// just started: the later start retries for answerWaitMs and then ends all
// the same, since a living instance holds the lock.
//
// Where Qt refuses the runtime folder, the application's cache folder
// holds the lock and the socket instead: only the user decides whether the
// application starts, so neither ever lives where other users can write.
// A lock file or a socket of another user is never obeyed.
//
// A lock file that no living process holds (left by a crash, damaged, or
// naming another program's process) is taken over. When the guard cannot
// work at all, the application starts without it after a Warn line.
//
// The running instance only accepts and drops such connections: a second
// start has no visible effect on it.
class SingleApplication : public QGuiApplication
{
    Q_OBJECT

public:
    enum Mode {
        User = 1 << 0,
        System = 1 << 1,
    };

    // How long a start waits for a running instance that holds the lock
    // but does not answer yet: one that has only just taken it, on a busy
    // machine.
    static constexpr int defaultAnswerWaitMs = 10000;

    SingleApplication(int& argc, char** argv, bool allowSecondary = false, Mode mode = User,
                      int timeout = 1000, const QString& userData = QString(),
                      int answerWaitMs = defaultAnswerWaitMs);
    ~SingleApplication() override;

    // The key shared by every start of this copy, version and user on this
    // machine; set the application's and organisation's names and version
    // before.
    static QString instanceKey(Mode mode);

private:
    class Private;
    const std::unique_ptr<Private> d;
};
