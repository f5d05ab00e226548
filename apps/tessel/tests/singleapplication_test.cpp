// The single-instance guard across processes: the helper program is started
// as the user would start the application twice, with the runtime folder
// in a folder of the test's own.

#include "startsatonce.h"

#include <tessel_test/eventloop.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

class SingleInstance : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime.isValid());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    }

    void start(QProcess& process)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           runtimeFolder.isEmpty() ? runtime.path() : runtimeFolder);
        if (!temporary.isEmpty())
            environment.insert(QStringLiteral("TMPDIR"), temporary);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(SINGLEINSTANCE_HELPER), QStringList());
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

    void expectSecondStartEnds()
    {
        QProcess second;
        start(second);
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(second.readAllStandardOutput(), QByteArray());
    }

    // The lock file a running instance holds in the runtime folder.
    QString lockFile()
    {
        QProcess first;
        start(first);
        EXPECT_TRUE(becamePrimary(first));
        const QStringList locks =
            QDir(runtime.path()).entryList({QStringLiteral("*.lock")}, QDir::Files);
        quit(first);
        return locks.size() == 1 ? QDir(runtime.path()).filePath(locks.first()) : QString();
    }

    static void quit(QProcess& process)
    {
        process.write("\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
    }

    QTemporaryDir runtime;
    // The runtime and temporary folders of the started programs, when not
    // the usual ones.
    QString runtimeFolder;
    QString temporary;
    QStringList warnings;
};

TEST_F(SingleInstance, secondStartEndsAtOnceWithZero)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(becamePrimary(first));

    expectSecondStartEnds();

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
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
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
        QFile made(path);
        if (!made.open(QIODevice::WriteOnly))
            return false;
        made.close();
        held = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
        return held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0;
    }

    void TearDown() override
    {
        if (held >= 0)
            ::close(held);
    }

    int held = -1;
    QString socketName;
};

TEST_F(SingleInstanceStartInProgress, LaterStartWaitsForItsAnswerAndEnds)
{
    ASSERT_TRUE(holdLock());
    QProcess later;
    start(later);
    // The instance gets to listening while the later start waits.
    QLocalServer server;
    QLocalServer::removeServer(socketName);
    ASSERT_TRUE(server.listen(socketName)) << server.errorString().toStdString();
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
    expectSecondStartEnds();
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

// Without a place for its lock the guard cannot work: the application
// starts all the same, after one Warn line.
class SingleInstanceWithoutGuard : public SingleInstance
{
protected:
    void expectStartWithWarning()
    {
        QProcess first;
        start(first);
        EXPECT_TRUE(becamePrimary(first));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings.first().startsWith(
            QStringLiteral("Single-instance guard unavailable, starting without it: cannot lock ")))
            << warnings.first().toStdString();
        quit(first);
    }
};

TEST_F(SingleInstanceWithoutGuard, readOnlyRuntimeFolder)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "a folder cannot be made unwritable for root";
    ASSERT_TRUE(
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    // Where the runtime folder is refused, the temporary one stands in.
    temporary = runtime.path();
    expectStartWithWarning();
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(SingleInstanceWithoutGuard, runtimeFolderThatIsAFile)
{
    const QString file = QDir(runtime.path()).filePath(QStringLiteral("not-a-folder"));
    QFile made(file);
    ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    made.close();
    runtimeFolder = file;
    temporary = file;
    expectStartWithWarning();
}

} // namespace
