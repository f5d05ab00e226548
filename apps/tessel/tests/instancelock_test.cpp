// The instance lock in one process: an open file description of its own per
// InstanceLock, so that two of them contend as two starts do.

#include "instancelock.h"
#include "sharedmachine.h"

#include <tessel_test/smallfilesystem.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

class InstanceLockTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString lockPath() const { return folder.filePath(QStringLiteral("tessel-key.lock")); }

    QByteArray content() const { return contentOf(lockPath()); }

    void leave(const QByteArray& bytes) const
    {
        QFile file(lockPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir folder;
};

TEST_F(InstanceLockTest, FirstLocksAndNamesItselfSecondFindsItHeldUntilTheFirstEnds)
{
    auto first = std::make_unique<InstanceLock>(lockPath());
    ASSERT_EQ(first->tryLock(), InstanceLock::Locked) << first->errorString().toStdString();
    EXPECT_TRUE(content().startsWith(QByteArray::number(getpid()) + '\n')) << content().data();
    // Nothing of the making is left beside it.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"tessel-key.lock"});

    InstanceLock second(lockPath());
    EXPECT_EQ(second.tryLock(), InstanceLock::Held);
    EXPECT_EQ(second.tryLock(), InstanceLock::Held);

    first.reset();
    EXPECT_FALSE(QFile::exists(lockPath()));
    EXPECT_EQ(second.tryLock(), InstanceLock::Locked);
}

// Left by a crash or another program: nobody holds its lock, whatever it
// says.
struct LeftFile
{
    const char* name;
    QByteArray bytes;
};

class InstanceLockLeftFile : public InstanceLockTest, public testing::WithParamInterface<LeftFile>
{};

TEST_P(InstanceLockLeftFile, IsTakenOverAndRewritten)
{
    leave(GetParam().bytes);
    InstanceLock lock(lockPath());
    ASSERT_EQ(lock.tryLock(), InstanceLock::TakenOver) << lock.errorString().toStdString();
    EXPECT_TRUE(content().startsWith(QByteArray::number(getpid()) + '\n')) << content().data();
    InstanceLock later(lockPath());
    EXPECT_EQ(later.tryLock(), InstanceLock::Held);
}

INSTANTIATE_TEST_SUITE_P(
    Contents, InstanceLockLeftFile,
    testing::Values(LeftFile{"Empty", QByteArray()},
                    LeftFile{"Garbage", QByteArray("\x01\xfe\n-7\n\x00zz", 9)},
                    LeftFile{"LivingProcess", QByteArray::number(getpid()) + "\ntessel\nhost\n"},
                    LeftFile{"LongerThanItsHolder", QByteArray(4096, 'x')}),
    [](const testing::TestParamInfo<LeftFile>& info) { return std::string(info.param.name); });

// A start in progress: its file is locked before anything is in it.
TEST_F(InstanceLockTest, EmptyFileSomebodyHoldsIsHeld)
{
    leave(QByteArray());
    const int fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    InstanceLock lock(lockPath());
    EXPECT_EQ(lock.tryLock(), InstanceLock::Held);
    ::close(fd);
    EXPECT_EQ(lock.tryLock(), InstanceLock::TakenOver);
}

struct UnusablePlace
{
    const char* name;
    // Makes an unusable place for a lock in folder and returns its path,
    // keeping a descriptor that holds a lock in held; empty when that
    // cannot be done here, for want of what needs says.
    QString (*make)(const QString& folder, int& held);
    const char* needs;
};

void PrintTo(const UnusablePlace& place, std::ostream* os)
{
    *os << place.name;
}

class InstanceLockUnusable : public InstanceLockTest,
                             public testing::WithParamInterface<UnusablePlace>
{
protected:
    void TearDown() override
    {
        if (held >= 0)
            ::close(held);
        QFile::setPermissions(folder.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    }

    int held = -1;
};

TEST_P(InstanceLockUnusable, SaysWhyAndLeavesWhatIsThere)
{
    const QString path = GetParam().make(folder.path(), held);
    if (path.isEmpty())
        GTEST_SKIP() << "cannot be made here: needs " << GetParam().needs;
    const QByteArray before = contentOf(path);
    InstanceLock lock(path);
    EXPECT_EQ(lock.tryLock(), InstanceLock::Unusable);
    EXPECT_FALSE(lock.errorString().isEmpty());
    EXPECT_EQ(contentOf(path), before);
}

// A file another user made under the lock's name, with everybody allowed
// to write it, as anybody could in the shared temporary folder.
QString fileOfAnotherUser(const QString& folder)
{
    const QString path = folder + QStringLiteral("/tessel-key.lock");
    return leaveFileOfAnotherUser(path, "1\nother\nhost\n") ? path : QString();
}

QString inFolderWithMode(const QString& folder, mode_t mode)
{
    return ::chmod(QFile::encodeName(folder).constData(), mode) == 0
        ? folder + QStringLiteral("/tessel-key.lock")
        : QString();
}

INSTANTIATE_TEST_SUITE_P(
    Places, InstanceLockUnusable,
    testing::Values(
        UnusablePlace{"FolderIsAFile",
                      [](const QString& folder, int&) {
                          QFile file(folder + QStringLiteral("/file"));
                          return file.open(QIODevice::WriteOnly)
                              ? file.fileName() + QStringLiteral("/tessel-key.lock")
                              : QString();
                      },
                      ""},
        UnusablePlace{"ReadOnlyFolder",
                      [](const QString& folder, int&) {
                          return ::geteuid() != 0 ? inFolderWithMode(folder, 0500) : QString();
                      },
                      "a user other than root, for whom a folder can be unwritable"},
        // Followed, it could lock or truncate some other file.
        UnusablePlace{"SymbolicLink",
                      [](const QString& folder, int&) {
                          const QString path = folder + QStringLiteral("/tessel-key.lock");
                          return QFile::link(folder + QStringLiteral("/elsewhere"), path)
                              ? path
                              : QString();
                      },
                      "symbolic links"},
        // Anybody could make the lock's file there first, as in the shared
        // temporary folder.
        UnusablePlace{"FolderOthersCanWrite",
                      [](const QString& folder, int&) { return inFolderWithMode(folder, 01777); },
                      ""},
        UnusablePlace{"FolderTheGroupCanWrite",
                      [](const QString& folder, int&) { return inFolderWithMode(folder, 0770); },
                      ""},
        UnusablePlace{"FolderOfAnotherUser",
                      [](const QString& folder, int&) {
                          return giveToAnotherUser(folder)
                              ? folder + QStringLiteral("/tessel-key.lock")
                              : QString();
                      },
                      "root, to give a folder to another user"},
        UnusablePlace{"FileOfAnotherUser",
                      [](const QString& folder, int&) { return fileOfAnotherUser(folder); },
                      "root, to give a file to another user"},
        // Not waited for: its holder would decide whether the application
        // starts.
        UnusablePlace{"HeldFileOfAnotherUser",
                      [](const QString& folder, int& held) {
                          const QString path = fileOfAnotherUser(folder);
                          if (path.isEmpty())
                              return QString();
                          held = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
                          return held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0 ? path
                                                                                    : QString();
                      },
                      "root, to give a file to another user"}),
    [](const testing::TestParamInfo<UnusablePlace>& info) { return std::string(info.param.name); });

// Only the holder's text is lost on a full disk: the lock still keeps a
// second start out, on a fresh file as on one left behind. Run in a child
// over a small file system of its own.
struct FullDiskLock
{
    const char* name;
    bool leftBehind;
};

void PrintTo(const FullDiskLock& lock, std::ostream* os)
{
    *os << lock.name;
}

class InstanceLockOnAFullFileSystem : public testing::TestWithParam<FullDiskLock>
{};

TEST_P(InstanceLockOnAFullFileSystem, DISABLED_StillGuardsWithoutTheHoldersText)
{
    // The file system's own folder lets everybody write; this one is the
    // user's only, and goes with what fills it.
    const QTemporaryDir own(tessel_test::smallFileSystem() + QStringLiteral("/own-XXXXXX"));
    ASSERT_TRUE(own.isValid());
    const QString folder = own.path();
    const QString path = folder + QStringLiteral("/tessel-key.lock");
    if (GetParam().leftBehind)
        ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    ASSERT_TRUE(tessel_test::fillSmallFileSystem(folder));

    auto first = std::make_unique<InstanceLock>(path);
    ASSERT_EQ(first->tryLock(),
              GetParam().leftBehind ? InstanceLock::TakenOver : InstanceLock::Locked)
        << first->errorString().toStdString();
    // Shows that the text could not be written.
    EXPECT_EQ(contentOf(path), QByteArray());
    InstanceLock second(path);
    EXPECT_EQ(second.tryLock(), InstanceLock::Held);
    first.reset();
    EXPECT_EQ(second.tryLock(), InstanceLock::Locked) << second.errorString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, InstanceLockOnAFullFileSystem,
                         testing::Values(FullDiskLock{"Fresh", false},
                                         FullDiskLock{"LeftBehind", true}),
                         [](const testing::TestParamInfo<FullDiskLock>& info) {
                             return std::string(info.param.name);
                         });

TEST(InstanceLockFullFileSystem, StillGuardsWithoutTheHoldersText)
{
    const tessel_test::SmallFileSystemRun run = tessel_test::runOnSmallFileSystem(QStringLiteral(
        "*InstanceLockOnAFullFileSystem.DISABLED_StillGuardsWithoutTheHoldersText*"));
    if (!run.skipped.isEmpty())
        GTEST_SKIP() << run.skipped.toStdString();
    EXPECT_TRUE(run.passed(2)) << run.output.toStdString();
}

// Many starts at once, each round with a fresh or a left-over file: exactly
// one of them locks.
TEST_F(InstanceLockTest, ExactlyOneOfManyStartsAtOnceLocks)
{
    constexpr int starts = 6;
    for (int round = 0; round < 200; ++round) {
        if (round % 2)
            leave(QByteArray());
        std::vector<std::unique_ptr<InstanceLock>> locks;
        for (int i = 0; i < starts; ++i)
            locks.push_back(std::make_unique<InstanceLock>(lockPath()));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < starts; ++i) {
            threads.emplace_back([&, i] {
                ++ready;
                while (ready < starts)
                    std::this_thread::yield();
                locks[std::size_t(i)]->tryLock();
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        int holders = 0;
        for (const auto& lock : locks) {
            const InstanceLock::State state = lock->state();
            ASSERT_NE(state, InstanceLock::Unusable) << lock->errorString().toStdString();
            if (state == InstanceLock::Locked || state == InstanceLock::TakenOver)
                ++holders;
        }
        ASSERT_EQ(holders, 1) << "round " << round;
    }
}

} // namespace
