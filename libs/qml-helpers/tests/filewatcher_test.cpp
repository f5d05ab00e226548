/*
 * Tests FileWatcher, which follows one file given either as a local path or as a URL and reports
 * whether it exists, whether it can be read, and its size, emitting a signal for each fact that
 * changes. SignalLog records the names of all signals in order. The fixture writes files into a
 * temporary directory. The cases cover the order of signals, unchanged names, a table of file
 * states, deletion and recreation, update, and sizes at and above 2^31 bytes, where checkSize
 * throws and the watcher reports INT_MAX with a warning.
 */
#include <qml-helpers/filewatcher.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <tessel_test/eventloop.h>

#include "messagerecorder.h"

#include <climits>
#include <stdexcept>
#include <unistd.h>

namespace {

// 2^31 is 2147483648, one more than INT_MAX.
constexpr qint64 twoGiB = qint64(1) << 31;

// Every signal of one watcher, by name, in the order they came.
class SignalLog
{
public:
    // The facts' signals record their new value, so a test can check both the order and the
    // values.
    explicit SignalLog(FileWatcher& watcher)
    {
        QObject::connect(&watcher, &FileWatcher::fileChanged, [this] { m_names << "fileChanged"; });
        QObject::connect(&watcher, &FileWatcher::fileNameChanged,
                         [this] { m_names << "fileNameChanged"; });
        QObject::connect(&watcher, &FileWatcher::localFileNameChanged,
                         [this] { m_names << "localFileNameChanged"; });
        QObject::connect(&watcher, &FileWatcher::fileExistsChanged, [this](bool value) {
            m_names << QStringLiteral("fileExistsChanged(%1)").arg(value);
        });
        QObject::connect(&watcher, &FileWatcher::hasAccessChanged, [this](bool value) {
            m_names << QStringLiteral("hasAccessChanged(%1)").arg(value);
        });
        QObject::connect(&watcher, &FileWatcher::sizeChanged, [this](int value) {
            m_names << QStringLiteral("sizeChanged(%1)").arg(value);
        });
    }

    // Empties the log, so that each later check sees only signals that came after this call.
    QStringList take()
    {
        QStringList names;
        names.swap(m_names);
        return names;
    }
    const QStringList& names() const { return m_names; }

private:
    QStringList m_names;
};

class FileWatcherTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }

    static void write(const QString& fileName, const QByteArray& content,
                      QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        QFile file(fileName);
        ASSERT_TRUE(file.open(mode));
        file.write(content);
    }

    QTemporaryDir dir;
};

TEST_F(FileWatcherTest, LocalPathSetsUrl)
{
    const QString file = path("a.txt");
    write(file, "12345");
    FileWatcher watcher;
    SignalLog log(watcher);
    watcher.setLocalFileName(file);
    EXPECT_EQ(watcher.fileName(), QUrl::fromLocalFile(file));
    EXPECT_TRUE(watcher.fileExists());
    EXPECT_TRUE(watcher.hasAccess());
    EXPECT_EQ(watcher.size(), 5);
    EXPECT_EQ(log.names(),
              QStringList({"fileChanged", "sizeChanged(5)", "hasAccessChanged(1)",
                           "fileExistsChanged(1)", "fileNameChanged", "localFileNameChanged"}));
}

TEST_F(FileWatcherTest, UrlSetsLocalPath)
{
    const QString file = path("a.txt");
    write(file, "");
    FileWatcher watcher;
    SignalLog log(watcher);
    watcher.setFileName(QUrl::fromLocalFile(file));
    EXPECT_EQ(watcher.localFileName(), file);
    // Through setFileName, localFileNameChanged comes before fileNameChanged, and an empty file
    // sends no sizeChanged because the size stays 0.
    EXPECT_EQ(log.names(),
              QStringList({"fileChanged", "hasAccessChanged(1)", "fileExistsChanged(1)",
                           "localFileNameChanged", "fileNameChanged"}));

    // A URL that is no local file names no local path and no file.
    watcher.setFileName(QUrl(QStringLiteral("https://example.invalid/a.txt")));
    EXPECT_EQ(watcher.localFileName(), QString());
    EXPECT_FALSE(watcher.fileExists());
    EXPECT_FALSE(watcher.hasAccess());
}

TEST_F(FileWatcherTest, SameNameAgainEmitsNothing)
{
    const QString file = path("a.txt");
    write(file, "x");
    FileWatcher watcher;
    watcher.setLocalFileName(file);
    SignalLog log(watcher);
    // Setting the same file as a path, as a URL, or through update with nothing changed emits
    // nothing.
    watcher.setLocalFileName(file);
    watcher.setFileName(QUrl::fromLocalFile(file));
    watcher.update();
    EXPECT_EQ(log.names(), QStringList());
}

TEST_F(FileWatcherTest, NewNameAlwaysEmitsFileChanged)
{
    FileWatcher watcher;
    watcher.setLocalFileName(path("missing1"));
    SignalLog log(watcher);
    // Neither file exists: the facts stay as they were.
    watcher.setLocalFileName(path("missing2"));
    // fileChanged and both name signals come even though no fact changes.
    EXPECT_EQ(log.names(), QStringList({"fileChanged", "fileNameChanged", "localFileNameChanged"}));
}

struct FileCase
{
    const char* name;
    QByteArray content; // written unless missing
    // When false, no file is created and content is not used.
    bool create;
    // When false, the file is left with only the owner's write permission, so it cannot be read.
    bool readable;
    bool exists;
    bool access;
    int size;
};

void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

class FileWatcherFacts : public FileWatcherTest, public testing::WithParamInterface<FileCase>
{};

TEST_P(FileWatcherFacts, ReportsExistenceAccessAndSize)
{
    const FileCase& c = GetParam();
    // Permission bits do not stop root from reading, so the unreadable case cannot be tested as
    // root.
    if (!c.readable && geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const QString file = path("f");
    if (c.create) {
        write(file, c.content);
        if (!c.readable)
            ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::WriteOwner));
    }
    FileWatcher watcher;
    watcher.setLocalFileName(file);
    EXPECT_EQ(watcher.fileExists(), c.exists);
    EXPECT_EQ(watcher.hasAccess(), c.access);
    EXPECT_EQ(watcher.size(), c.size);
    // An unreadable file reports size 0, both from the watcher and from checkSize, although it
    // holds five bytes.
    EXPECT_EQ(FileWatcher::checkSize(file), c.size);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FileWatcherFacts,
    testing::Values(FileCase{"missing", {}, false, true, false, false, 0},
                    FileCase{"empty", {}, true, true, true, true, 0},
                    FileCase{"content", "hello", true, true, true, true, 5},
                    FileCase{"no access", "hello", true, false, true, false, 0}),
    [](const auto& info) {
        // Test names may contain only letters, digits and underscores, so the spaces are replaced.
        return QString::fromLatin1(info.param.name).replace(' ', '_').toStdString();
    });

TEST_F(FileWatcherTest, FollowsDeletionAndRecreation)
{
    const QString file = path("a.txt");
    write(file, "12345");
    FileWatcher watcher;
    watcher.setLocalFileName(file);
    SignalLog log(watcher);

    ASSERT_TRUE(QFile::remove(file));
    // The removal is noticed only through the watcher's signal, so the event loop has to run until
    // the fact changes.
    ASSERT_TRUE(tessel_test::waitFor([&] { return !watcher.fileExists(); }));
    EXPECT_EQ(log.take(),
              QStringList({"fileChanged", "sizeChanged(0)", "hasAccessChanged(0)",
                           "fileExistsChanged(0)"}));

    write(file, "abc");
    // Recreation is seen only if the watcher is watching the path again after the deletion.
    ASSERT_TRUE(tessel_test::waitFor([&] { return watcher.fileExists() && watcher.size() == 3; }));
    EXPECT_TRUE(watcher.hasAccess());
    EXPECT_EQ(log.names().first(), "fileChanged");
    EXPECT_TRUE(log.names().contains("fileExistsChanged(1)"));
    log.take();

    // Watched again: a change to the new file is seen.
    write(file, "defg", QIODevice::Append);
    // Three bytes plus the four appended gives 7.
    ASSERT_TRUE(tessel_test::waitFor([&] { return watcher.size() == 7; }));
    EXPECT_TRUE(log.names().contains("sizeChanged(7)"));
}

TEST_F(FileWatcherTest, UpdateReportsOnlyRealChanges)
{
    const QString file = path("a.txt");
    write(file, "1");
    FileWatcher watcher;
    watcher.setLocalFileName(file);
    SignalLog log(watcher);
    // Nothing changed on disk, so update emits nothing.
    watcher.update();
    EXPECT_EQ(log.take(), QStringList());
    write(file, "22", QIODevice::Append);
    watcher.update();
    // "1" plus the appended "22" is 3 bytes; only size changed, so no access or existence signal
    // comes.
    EXPECT_EQ(log.take(), QStringList({"fileChanged", "sizeChanged(3)"}));
    watcher.update();
    EXPECT_EQ(log.take(), QStringList());
}

TEST_F(FileWatcherTest, CheckSizeRefusesTwoGiB)
{
    const QString below = path("below");
    const QString at = path("at");
    QFile(below).open(QIODevice::WriteOnly);
    QFile(at).open(QIODevice::WriteOnly);
    // Sparse: no disk space is taken.
    ASSERT_TRUE(QFile::resize(below, twoGiB - 1));
    ASSERT_TRUE(QFile::resize(at, twoGiB));
    // 2^31 - 1 is INT_MAX exactly and still fits.
    EXPECT_EQ(FileWatcher::checkSize(below), INT_MAX);
    try {
        FileWatcher::checkSize(at);
        // Reached only if checkSize returns instead of throwing.
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unsupported file size!");
    }
}

TEST_F(FileWatcherTest, TwoGiBFileIsReportedAtLargestSize)
{
    const QString file = path("big");
    QFile(file).open(QIODevice::WriteOnly);
    ASSERT_TRUE(QFile::resize(file, twoGiB));
    FileWatcher watcher;
    SignalLog log(watcher);
    MessageRecorder warnings(QtWarningMsg);
    watcher.setLocalFileName(file);
    EXPECT_TRUE(watcher.fileExists());
    EXPECT_TRUE(watcher.hasAccess());
    // The watcher does not throw here: it clamps the size to INT_MAX and logs the exception text
    // as a warning.
    EXPECT_EQ(watcher.size(), INT_MAX);
    EXPECT_TRUE(log.names().contains(QStringLiteral("sizeChanged(%1)").arg(INT_MAX)));
    ASSERT_FALSE(warnings.messages().isEmpty());
    EXPECT_TRUE(warnings.messages().first().contains("Unsupported file size!"));
}

TEST_F(FileWatcherTest, WatchedFileGrowingPastTwoGiB)
{
    const QString file = path("growing");
    write(file, "x");
    FileWatcher watcher;
    watcher.setLocalFileName(file);
    QSignalSpy sizes(&watcher, &FileWatcher::sizeChanged);
    ASSERT_TRUE(QFile::resize(file, twoGiB));
    // Reported from the watcher's signal, not thrown out of it.
    ASSERT_TRUE(tessel_test::waitFor([&] { return watcher.size() == INT_MAX; }));
    EXPECT_TRUE(watcher.fileExists());
    EXPECT_TRUE(watcher.hasAccess());
}

} // namespace
