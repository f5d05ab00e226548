// The instance lock in one process: an open file description of its own per
// InstanceLock, so that two of them contend as two starts do.

#include "instancelock.h"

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

class InstanceLockTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString lockPath() const { return folder.filePath(QStringLiteral("tessel-key.lock")); }

    QByteArray content() const
    {
        QFile file(lockPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
    }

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
    // Makes an unusable place for a lock in folder and returns its path;
    // empty when that cannot be done here.
    QString (*make)(const QString& folder);
};

class InstanceLockUnusable : public InstanceLockTest,
                             public testing::WithParamInterface<UnusablePlace>
{
protected:
    void TearDown() override
    {
        QFile::setPermissions(folder.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
    }
};

TEST_P(InstanceLockUnusable, SaysWhy)
{
    const QString path = GetParam().make(folder.path());
    if (path.isEmpty())
        GTEST_SKIP() << "cannot be made here (a folder cannot be made unwritable for root)";
    InstanceLock lock(path);
    EXPECT_EQ(lock.tryLock(), InstanceLock::Unusable);
    EXPECT_FALSE(lock.errorString().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Places, InstanceLockUnusable,
    testing::Values(UnusablePlace{"FolderIsAFile",
                                  [](const QString& folder) {
                                      QFile file(folder + QStringLiteral("/file"));
                                      return file.open(QIODevice::WriteOnly)
                                          ? file.fileName() + QStringLiteral("/tessel-key.lock")
                                          : QString();
                                  }},
                    UnusablePlace{"ReadOnlyFolder",
                                  [](const QString& folder) {
                                      return ::geteuid() != 0 &&
                                              QFile::setPermissions(folder,
                                                                    QFileDevice::ReadOwner |
                                                                        QFileDevice::ExeOwner)
                                          ? folder + QStringLiteral("/tessel-key.lock")
                                          : QString();
                                  }},
                    // Followed, it could lock or truncate some other file.
                    UnusablePlace{"SymbolicLink",
                                  [](const QString& folder) {
                                      const QString path =
                                          folder + QStringLiteral("/tessel-key.lock");
                                      return QFile::link(folder + QStringLiteral("/elsewhere"),
                                                         path)
                                          ? path
                                          : QString();
                                  }}),
    [](const testing::TestParamInfo<UnusablePlace>& info) { return std::string(info.param.name); });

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
