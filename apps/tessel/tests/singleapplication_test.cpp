// The single-instance guard across processes: the helper program is started
// as the user would start the application twice, with the runtime, cache
// and temporary folders in a folder of the test's own.

#include "foldersocket.h"
#include "sharedmachine.h"
#include "startsatonce.h"

#include <tessel_test/eventloop.h>
#include <tessel_test/smallfilesystem.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A later start given this long to wait for the instance's answer would
// outlast any test that waits for it to end.
const QString longAnswerWait = QString::number(3600 * 1000);

constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

class SingleInstance : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        for (const char* folder : {"runtime", "cache", "tmp"})
            ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
        QFile::setPermissions(runtimeFolder(), ownerOnly);
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder());
        environment.insert(QStringLiteral("XDG_CACHE_HOME"),
                           home.filePath(QStringLiteral("cache")));
        environment.insert(QStringLiteral("TMPDIR"), temporaryFolder());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }

    QString runtimeFolder() const { return home.filePath(QStringLiteral("runtime")); }
    QString temporaryFolder() const { return home.filePath(QStringLiteral("tmp")); }
    // Where the lock goes when the runtime folder is refused.
    QString cacheFolder() const
    {
        return home.filePath(QStringLiteral("cache/Velt/SingleInstanceHelper"));
    }

    void start(QProcess& process, const QStringList& arguments = QStringList())
    {
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(SINGLEINSTANCE_HELPER), arguments);
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    // The guard's Warn lines read on the way are kept in warnings.
    bool becamePrimary(QProcess& process)
    {
        return tessel_test::waitFor(
            [&] {
                process.waitForReadyRead(10);
                while (process.canReadLine()) {
                    const QByteArray line = process.readLine().trimmed();
                    if (line == "primary")
                        return true;
                    if (line.startsWith("warn: "))
                        warnings.append(QString::fromUtf8(line.mid(6)));
                }
                return false;
            },
            30000);
    }

    void expectSecondStartEnds(const QStringList& arguments = QStringList())
    {
        QProcess second;
        start(second, arguments);
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
    }

    // Ends long before its wait is over only through the instance's answer.
    void expectSecondStartAnswered() { expectSecondStartEnds({longAnswerWait}); }

    // Without a guard it can use, a start runs all the same, after one Warn
    // line.
    void expectStartWithWarning(const QStringList& arguments = QStringList())
    {
        QProcess first;
        start(first, arguments);
        EXPECT_TRUE(becamePrimary(first));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().startsWith(
            QStringLiteral("Single-instance guard unavailable, starting without it: cannot lock ")))
            << warnings.first().toStdString();
        quit(first);
    }

    // The one lock file in folder; empty when there is not exactly one.
    static QString lockIn(const QString& folder)
    {
        const QStringList locks = QDir(folder).entryList({QStringLiteral("*.lock")}, QDir::Files);
        return locks.size() == 1 ? QDir(folder).filePath(locks.first()) : QString();
    }

    // The lock file a running instance holds in the runtime folder.
    QString lockFile()
    {
        QProcess first;
        start(first);
        EXPECT_TRUE(becamePrimary(first));
        const QString lock = lockIn(runtimeFolder());
        quit(first);
        return lock;
    }

    static void quit(QProcess& process)
    {
        process.write("\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
    }

    // Short, for the cases that need a short path in it.
    QTemporaryDir home{QDir::tempPath() + QStringLiteral("/tessel-XXXXXX")};
    // What the started programs get.
    QProcessEnvironment environment;
    QStringList warnings;
};

TEST_F(SingleInstance, secondStartEndsAtOnceWithZero)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(becamePrimary(first));

    expectSecondStartAnswered();

    // The first one is unaffected and the place is free after it.
    EXPECT_EQ(first.state(), QProcess::Running);
    quit(first);
    QProcess third;
    start(third);
    EXPECT_TRUE(becamePrimary(third));
    quit(third);
}

TEST_F(SingleInstance, lockOfADeadInstanceIsTakenOver)
{
    QProcess crashed;
    start(crashed);
    ASSERT_TRUE(becamePrimary(crashed));
    crashed.kill();
    ASSERT_TRUE(crashed.waitForFinished(30000));

    QProcess next;
    start(next);
    EXPECT_TRUE(becamePrimary(next));
    quit(next);
}

// The runtime folder full: the instance cannot write its holder's text
// and still keeps a second start out. Run by the test below in a child
// over a small file system of its own.
TEST_F(SingleInstance, DISABLED_OnAFullRuntimeFolder)
{
    // The file system's own folder lets everybody write.
    const QString folder = tessel_test::smallFileSystem() + QStringLiteral("/runtime");
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    ASSERT_TRUE(tessel_test::fillSmallFileSystem(folder));

    QProcess first;
    start(first);
    ASSERT_TRUE(becamePrimary(first));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    const QString lock = lockIn(folder);
    ASSERT_FALSE(lock.isEmpty());
    QFile text(lock);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    // Shows that the text could not be written.
    EXPECT_EQ(text.readAll(), QByteArray());
    expectSecondStartAnswered();
    quit(first);
}

TEST(SingleInstanceFullDisk, HolderTextThatCannotBeWrittenStillGuards)
{
    const tessel_test::SmallFileSystemRun run = tessel_test::runOnSmallFileSystem(
        QStringLiteral("SingleInstance.DISABLED_OnAFullRuntimeFolder"));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_TRUE(run.passed(1)) << run.output.toStdString();
}

// Double-clicked launchers: several starts within milliseconds, round after
// round. Exactly one runs; the others end with 0 before printing anything.
struct SimultaneousStarts
{
    const char* name;
    int starts;
};

void PrintTo(const SimultaneousStarts& starts, std::ostream* os)
{
    *os << starts.name;
}

class SingleInstanceRace : public SingleInstance,
                           public testing::WithParamInterface<SimultaneousStarts>
{};

TEST_P(SingleInstanceRace, ExactlyOneRuns)
{
    const int count = GetParam().starts;
    for (int round = 0; round < 20; ++round) {
        StartsAtOnce starts(count, [&](QProcess& process) {
            process.setProcessEnvironment(environment);
            process.start(QStringLiteral(SINGLEINSTANCE_HELPER), QStringList());
        });
        ASSERT_TRUE(starts.started());
        ASSERT_TRUE(starts.waitUntilDecided("primary\n", 60000)) << "round " << round;
        ASSERT_EQ(starts.running(), 1) << "round " << round;

        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (starts.ended(i)) {
                EXPECT_TRUE(starts.endedWithZero(i)) << "round " << round;
                EXPECT_EQ(starts.output(i), QByteArray()) << "round " << round;
            } else {
                EXPECT_EQ(starts.output(i), QByteArray("primary\n")) << "round " << round;
                quit(starts.process(i));
            }
        }
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Launchers, SingleInstanceRace,
                         testing::Values(SimultaneousStarts{"Two", 2},
                                         SimultaneousStarts{"Three", 3}),
                         [](const testing::TestParamInfo<SimultaneousStarts>& info) {
                             return std::string(info.param.name);
                         });

// A start in progress: the lock is held, its file still empty, and nobody
// listens yet. A later start neither takes it over nor starts unguarded; it
// waits for the instance, and ends with 0 once it answers or, failing
// that, after a few seconds.
class SingleInstanceStartInProgress : public SingleInstance
{
protected:
    // Holds the lock of the guarded program as a start that has just taken
    // it does; false when it cannot.
    bool holdLock()
    {
        const QString path = lockFile();
        if (path.isEmpty())
            return false;
        socketName = path.chopped(int(qstrlen(".lock"))) + QStringLiteral(".socket");
        folder = ::open(QFile::encodeName(runtimeFolder()).constData(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QFile made(path);
        if (folder < 0 || !made.open(QIODevice::WriteOnly))
            return false;
        made.close();
        return hold(path);
    }

    // The guard's socket, reached as the guard reaches it, whatever the
    // length of TMPDIR.
    FolderSocket guardSocket() const { return FolderSocket(folder, socketName); }

    bool hold(const QString& path)
    {
        held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        return held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0;
    }

    void TearDown() override
    {
        if (held >= 0)
            ::close(held);
        if (folder >= 0)
            ::close(folder);
    }

    int held = -1;
    // The runtime folder, which holds the guard's socket.
    int folder = -1;
    QString socketName;
};

TEST_F(SingleInstanceStartInProgress, LaterStartWaitsForItsAnswerAndEnds)
{
    ASSERT_TRUE(holdLock());
    QProcess later;
    // Ends long before its wait is over only through the answer.
    start(later, {longAnswerWait});
    // The instance gets to listening while the later start waits.
    QLocalServer server;
    FolderSocket socket = guardSocket();
    ASSERT_TRUE(socket.listen(server)) << socket.errorString().toStdString();
    ASSERT_TRUE(later.waitForFinished(60000));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    EXPECT_EQ(later.readAllStandardOutput(), QByteArray());
}

TEST_F(SingleInstanceStartInProgress, LaterStartEndsWhenItNeverAnswers)
{
    ASSERT_TRUE(holdLock());
    expectSecondStartEnds();
}

// Another user's lock file or socket under the guard's names, such as only
// root can put into a folder of the user's own: a start neither obeys nor
// waits for it, and runs without the guard after the Warn line.
struct ForeignFile
{
    enum Kind {
        LockFile,
        HeldLockFile,
        Socket,
        ListenedSocket,
        // The socket file is the user's; whose it is shows only through the
        // process that answers on it.
        SocketAnotherUserListensOn,
    };

    const char* name;
    Kind kind;
};

void PrintTo(const ForeignFile& file, std::ostream* os)
{
    *os << file.name;
}

// Only calls that a forked child may make.
int listeningSocket(const sockaddr_un& address, bool listening)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        (!listening || ::listen(fd, 8) == 0))
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

class SingleInstanceForeign : public SingleInstanceStartInProgress,
                              public testing::WithParamInterface<ForeignFile>
{
protected:
    void TearDown() override
    {
        if (keepListening >= 0)
            ::close(keepListening);
        if (listener > 0)
            ::waitpid(listener, nullptr, 0);
        SingleInstanceStartInProgress::TearDown();
    }

    // False when it cannot be done here.
    bool place()
    {
        sockaddr_un address = {};
        switch (GetParam().kind) {
        case ForeignFile::LockFile:
        case ForeignFile::HeldLockFile:
            foreignPath = lockFile();
            return !foreignPath.isEmpty() && leaveFileOfAnotherUser(foreignPath, foreignContent) &&
                (GetParam().kind == ForeignFile::LockFile || hold(foreignPath));
        case ForeignFile::Socket: {
            // Beside a lock of the user's own that a start in progress holds.
            if (!holdLock() || !guardSocket().address(address))
                return false;
            const int fd = listeningSocket(address, false);
            if (fd < 0)
                return false;
            ::close(fd);
            return giveToAnotherUser(socketName);
        }
        case ForeignFile::ListenedSocket:
            return holdLock() && guardSocket().listen(server) && giveToAnotherUser(socketName);
        case ForeignFile::SocketAnotherUserListensOn:
            return holdLock() && listenAsAnotherUser();
        }
        return false;
    }

    // A process of "nobody" listens on a socket in a folder everybody may
    // write; the socket then moves under the guard's name, and to the user.
    // The process binds it by a name relative to that folder, which it
    // enters through a descriptor: whatever the length of the folder's
    // path, and whoever may search the folders above it.
    bool listenAsAnotherUser()
    {
        const passwd* nobody = ::getpwnam("nobody");
        const QString bound = shared.filePath(QStringLiteral("socket"));
        if (::geteuid() != 0 || !nobody || !shared.isValid() ||
            ::chmod(QFile::encodeName(shared.path()).constData(), 0777) != 0)
            return false;
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, "socket", sizeof("socket"));
        const uid_t user = nobody->pw_uid;
        const gid_t group = nobody->pw_gid;
        const int folder = ::open(QFile::encodeName(shared.path()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int ready[2];
        int stay[2];
        if (folder < 0)
            return false;
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            ::close(folder);
            return false;
        }
        if (::pipe2(stay, O_CLOEXEC) != 0) {
            ::close(folder);
            ::close(ready[0]);
            ::close(ready[1]);
            return false;
        }
        listener = ::fork();
        if (listener == 0) {
            // Says whether it listens, then stays until the test ends.
            ::close(ready[0]);
            ::close(stay[1]);
            char byte = 0;
            if (::setgid(group) == 0 && ::setuid(user) == 0 && ::fchdir(folder) == 0 &&
                listeningSocket(address, true) >= 0)
                ::write(ready[1], &byte, 1);
            ::close(ready[1]);
            ::read(stay[0], &byte, 1);
            ::_exit(0);
        }
        ::close(folder);
        ::close(ready[1]);
        ::close(stay[0]);
        keepListening = stay[1];
        char byte = 0;
        const bool listening = listener > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        return listening &&
            ::rename(QFile::encodeName(bound).constData(),
                     QFile::encodeName(socketName).constData()) == 0 &&
            ::lchown(QFile::encodeName(socketName).constData(), ::geteuid(), ::getegid()) == 0;
    }

    QLocalServer server;
    // Outside the test's home, which only the user may enter.
    QTemporaryDir shared{QDir::tempPath() + QStringLiteral("/tessel-XXXXXX")};
    pid_t listener = -1;
    int keepListening = -1;
    QString foreignPath;
    const QByteArray foreignContent = "1\nother\nhost\n";
};

TEST_P(SingleInstanceForeign, IsNeitherObeyedNorWaitedFor)
{
    if (!place())
        GTEST_SKIP() << "needs root, to make a file or process of another user";
    // Any wait for it would outlast the start's test.
    expectStartWithWarning({longAnswerWait});
    if (!foreignPath.isEmpty()) {
        QFile file(foreignPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), foreignContent);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SingleInstanceForeign,
                         testing::Values(ForeignFile{"LockFile", ForeignFile::LockFile},
                                         ForeignFile{"HeldLockFile", ForeignFile::HeldLockFile},
                                         ForeignFile{"Socket", ForeignFile::Socket},
                                         ForeignFile{"ListenedSocket", ForeignFile::ListenedSocket},
                                         ForeignFile{"SocketAnotherUserListensOn",
                                                     ForeignFile::SocketAnotherUserListensOn}),
                         [](const testing::TestParamInfo<ForeignFile>& info) {
                             return std::string(info.param.name);
                         });

// A lock file that no running instance holds, as a crash or another program
// may leave it: the next start takes it over, and a start after that still
// finds the instance and ends.
struct LeftLock
{
    const char* name;
    std::function<QByteArray()> content;
};

void PrintTo(const LeftLock& left, std::ostream* os)
{
    *os << left.name;
}

class SingleInstanceLeftLock : public SingleInstance, public testing::WithParamInterface<LeftLock>
{};

TEST_P(SingleInstanceLeftLock, IsTakenOver)
{
    const QString path = lockFile();
    ASSERT_FALSE(path.isEmpty());
    QFile lock(path);
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    ASSERT_EQ(lock.write(GetParam().content()), GetParam().content().size());
    lock.close();

    QProcess next;
    start(next);
    ASSERT_TRUE(becamePrimary(next));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    expectSecondStartAnswered();
    quit(next);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, SingleInstanceLeftLock,
    testing::Values(
        LeftLock{"Empty", [] { return QByteArray(); }},
        LeftLock{"Garbage", [] { return QByteArray("\x01\xfe\n-7\n\x00zz", 9); }},
        // This test program lives and is not the guarded one.
        LeftLock{"ForeignProcess",
                 [] {
                     return QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                         QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() +
                         '\n' + QSysInfo::machineHostName().toUtf8() + '\n';
                 }}),
    [](const testing::TestParamInfo<LeftLock>& info) { return std::string(info.param.name); });

// Qt refuses the runtime folder (no XDG_RUNTIME_DIR, as under su, and no
// usable stand-in for it in the temporary folder): the lock goes to the
// application's cache folder, closed to others' writing, never to the
// shared temporary folder, and guards as before.
struct RefusedRuntimeFolder
{
    const char* name;
    // Refuses it in home to the programs; false when that cannot be done
    // here, for want of what needs says.
    bool (*refuse)(const QString& home, QProcessEnvironment& environment);
    const char* needs;
};

void PrintTo(const RefusedRuntimeFolder& refused, std::ostream* os)
{
    *os << refused.name;
}

class SingleInstanceRefusedRuntime : public SingleInstance,
                                     public testing::WithParamInterface<RefusedRuntimeFolder>
{};

TEST_P(SingleInstanceRefusedRuntime, LockGoesToTheCacheFolderAndGuards)
{
    if (!GetParam().refuse(home.path(), environment))
        GTEST_SKIP() << "cannot be refused here: needs " << GetParam().needs;
    const QDir temporary(environment.value(QStringLiteral("TMPDIR")));
    const auto temporaryEntries = [&temporary] {
        return temporary.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                   QDir::System);
    };
    const QStringList temporaryBefore = temporaryEntries();

    QProcess first;
    start(first);
    ASSERT_TRUE(becamePrimary(first));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_FALSE(lockIn(cacheFolder()).isEmpty());
    EXPECT_EQ(temporaryEntries(), temporaryBefore);
    struct stat folder = {};
    ASSERT_EQ(::stat(QFile::encodeName(cacheFolder()).constData(), &folder), 0);
    EXPECT_EQ(folder.st_uid, ::geteuid());
    EXPECT_EQ(folder.st_mode & (S_IWGRP | S_IWOTH), 0u);
    expectSecondStartAnswered();
    quit(first);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, SingleInstanceRefusedRuntime,
    testing::Values(RefusedRuntimeFolder{"StandInInTheWay",
                                         [](const QString& home, QProcessEnvironment& environment) {
                                             return refuseRuntimeFolder(
                                                 home + QStringLiteral("/tmp"), environment);
                                         },
                                         ""},
                    RefusedRuntimeFolder{"StandInOfAnotherUser",
                                         [](const QString& home, QProcessEnvironment& environment) {
                                             const QString folder = standInRuntimeFolder(
                                                 home + QStringLiteral("/tmp"));
                                             environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
                                             return !folder.isEmpty() && QDir().mkpath(folder) &&
                                                 QFile::setPermissions(folder, ownerOnly) &&
                                                 giveToAnotherUser(folder);
                                         },
                                         "root, to give a folder to another user"},
                    // Made under a umask that lets the group write.
                    RefusedRuntimeFolder{
                        "StandInInTheWayAndACacheFolderTheGroupCanWrite",
                        [](const QString& home, QProcessEnvironment& environment) {
                            const QString cache =
                                home + QStringLiteral("/cache/Velt/SingleInstanceHelper");
                            return refuseRuntimeFolder(home + QStringLiteral("/tmp"),
                                                       environment) &&
                                QDir().mkpath(cache) &&
                                ::chmod(QFile::encodeName(cache).constData(), 0775) == 0;
                        },
                        ""}),
    [](const testing::TestParamInfo<RefusedRuntimeFolder>& info) {
        return std::string(info.param.name);
    });

// The guard listens and answers whatever the length of its folder's path,
// up to the longest path the system opens, in each folder that may hold
// it: the runtime folder XDG_RUNTIME_DIR names, Qt's stand-in for it in the
// temporary folder (and so whatever the length of TMPDIR), and the cache
// folder where the runtime folder is refused. A socket's address holds at
// most 107 bytes; the first rows of each are the path of the socket that
// just fits there, and the one a byte longer.
struct FolderLength
{
    enum Place { RuntimeFolder, TemporaryFolder, CacheFolder };

    const char* name;
    Place place;
    // Of the folder that holds the lock and the socket, in bytes.
    int length;
};

void PrintTo(const FolderLength& length, std::ostream* os)
{
    *os << length.name;
}

// The helper's socket: its key and the ending.
constexpr int guardSocketNameLength =
    int(sizeof("singleinstancehelper-") - 1 + 24 + sizeof(".socket") - 1);
constexpr int longestAddressFolder =
    int(sizeof(sockaddr_un::sun_path) - 1) - 1 - guardSocketNameLength;

// A folder path of exactly length bytes inside base, its names no longer
// than the system allows; empty where base is too long for that.
QString pathOfLength(const QString& base, int length)
{
    QByteArray path = QFile::encodeName(base);
    int left = length - int(path.size());
    if (left < 2)
        return left == 0 ? base : QString();
    while (left > 0) {
        // Never leaves a single byte, too little for one more name.
        int name = qMin(left - 1, NAME_MAX);
        if (left - 1 - name == 1)
            --name;
        path += '/' + QByteArray(name, 'd');
        left -= name + 1;
    }
    return QFile::decodeName(path);
}

class SingleInstanceFolderLength : public SingleInstance,
                                   public testing::WithParamInterface<FolderLength>
{
protected:
    // What a failed case left there goes through the folder's descriptor:
    // the home's removal cannot reach a file by a path too long.
    void TearDown() override
    {
        if (folder < 0 && !path.isEmpty())
            openFolder();
        if (folder < 0)
            return;
        for (const QString& name : QDir(path).entryList(QDir::Files | QDir::System | QDir::Hidden))
            ::unlinkat(folder, QFile::encodeName(name).constData(), 0);
        ::close(folder);
    }

    // Sets the programs' environment so that the guard takes a folder of
    // the row's length, and returns its path; empty when that cannot be
    // made inside this test's home.
    QString guardFolder()
    {
        const int length = GetParam().length;
        switch (GetParam().place) {
        case FolderLength::RuntimeFolder: {
            const QString runtime = pathOfLength(home.path(), length);
            if (runtime.isEmpty() || !QDir().mkpath(runtime) ||
                !QFile::setPermissions(runtime, ownerOnly))
                return QString();
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            return runtime;
        }
        case FolderLength::TemporaryFolder: {
            // Its name below the temporary folder; Qt makes it at the
            // first start.
            const QString standIn = standInRuntimeFolder(QString());
            const QString temporary =
                pathOfLength(home.path(), length - int(QFile::encodeName(standIn).size()));
            if (standIn.isEmpty() || temporary.isEmpty() || !QDir().mkpath(temporary))
                return QString();
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            environment.insert(QStringLiteral("TMPDIR"), temporary);
            return temporary + standIn;
        }
        case FolderLength::CacheFolder: {
            // The guard makes it.
            const QString application = QStringLiteral("/Velt/SingleInstanceHelper");
            const QString cache =
                pathOfLength(home.path(), length - int(QFile::encodeName(application).size()));
            if (cache.isEmpty() || !QDir().mkpath(cache) ||
                !refuseRuntimeFolder(temporaryFolder(), environment))
                return QString();
            environment.insert(QStringLiteral("XDG_CACHE_HOME"), cache);
            return cache + application;
        }
        }
        return QString();
    }

    // What the guard made in its folder is looked up through a
    // descriptor: the paths may be longer than any the system takes.
    bool openFolder()
    {
        folder = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return folder >= 0;
    }

    bool statIn(const QByteArray& name, struct stat& entry) const
    {
        return ::fstatat(folder, name.constData(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
    }

    QString path;
    int folder = -1;
};

TEST_P(SingleInstanceFolderLength, GuardListensAndAnswers)
{
    path = guardFolder();
    if (path.isEmpty())
        GTEST_SKIP() << "TMPDIR is too long for a folder of " << GetParam().length
                     << " bytes inside it";
    QProcess first;
    start(first);
    ASSERT_TRUE(becamePrimary(first));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();

    ASSERT_TRUE(openFolder());
    EXPECT_EQ(QFile::encodeName(path).size(), GetParam().length);
    const QString lock = lockIn(path);
    ASSERT_FALSE(lock.isEmpty());
    const QByteArray socketName = QFile::encodeName(QFileInfo(lock).completeBaseName()) + ".socket";
    EXPECT_EQ(socketName.size(), guardSocketNameLength);
    struct stat socket = {};
    ASSERT_TRUE(statIn(socketName, socket));
    EXPECT_TRUE(S_ISSOCK(socket.st_mode));
    EXPECT_EQ(socket.st_uid, ::geteuid());
    EXPECT_EQ(socket.st_mode & (S_IRWXG | S_IRWXO), 0u);

    expectSecondStartAnswered();
    EXPECT_EQ(first.state(), QProcess::Running);
    quit(first);
    // The instance took its socket and lock file with it.
    EXPECT_FALSE(statIn(socketName, socket));
    EXPECT_EQ(QDir(path).entryList(QDir::Files | QDir::System | QDir::Hidden), QStringList());
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, SingleInstanceFolderLength,
    testing::Values(
        FolderLength{"RuntimeSocketAddressFull", FolderLength::RuntimeFolder, longestAddressFolder},
        FolderLength{"RuntimeSocketAddressOneOver", FolderLength::RuntimeFolder,
                     longestAddressFolder + 1},
        FolderLength{"Runtime200", FolderLength::RuntimeFolder, 200},
        FolderLength{"RuntimeLongest", FolderLength::RuntimeFolder, PATH_MAX - 1},
        FolderLength{"TemporarySocketAddressFull", FolderLength::TemporaryFolder,
                     longestAddressFolder},
        FolderLength{"TemporarySocketAddressOneOver", FolderLength::TemporaryFolder,
                     longestAddressFolder + 1},
        FolderLength{"Temporary200", FolderLength::TemporaryFolder, 200},
        FolderLength{"TemporaryLongest", FolderLength::TemporaryFolder, PATH_MAX - 1},
        FolderLength{"CacheSocketAddressFull", FolderLength::CacheFolder, longestAddressFolder},
        FolderLength{"CacheSocketAddressOneOver", FolderLength::CacheFolder,
                     longestAddressFolder + 1},
        FolderLength{"Cache200", FolderLength::CacheFolder, 200},
        FolderLength{"CacheLongest", FolderLength::CacheFolder, PATH_MAX - 1}),
    [](const testing::TestParamInfo<FolderLength>& info) { return std::string(info.param.name); });

// Without a place for its lock the guard cannot work: the application
// starts all the same, after one Warn line.
class SingleInstanceWithoutGuard : public SingleInstance
{
protected:
    void SetUp() override
    {
        SingleInstance::SetUp();
        ASSERT_TRUE(refuseRuntimeFolder(temporaryFolder(), environment));
    }
};

TEST_F(SingleInstanceWithoutGuard, readOnlyCacheFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "a folder cannot be made unwritable for root";
    const QString cache = home.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(QFile::setPermissions(cache, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    expectStartWithWarning();
    QFile::setPermissions(cache, ownerOnly);
}

TEST_F(SingleInstanceWithoutGuard, cacheFolderThatIsAFile)
{
    const QString file = home.filePath(QStringLiteral("not-a-folder"));
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), file);
    expectStartWithWarning();
}

} // namespace
