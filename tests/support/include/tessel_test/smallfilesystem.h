#pragma once

// Cases of a test program run again in a child process, in a user and
// mount namespace of its own, over a file system of 64 KiB of its own: for
// what only a full or a read-only file system shows, which permissions do
// not show to root.
//
//     TEST_F(Store, DISABLED_OnAFullFileSystem)
//     {
//         const QString folder = tessel_test::smallFileSystem();
//         ...
//     }
//     TEST_F(Store, FullFileSystem)
//     {
//         const tessel_test::SmallFileSystemRun run =
//             tessel_test::runOnSmallFileSystem(QStringLiteral("*DISABLED_OnAFullFileSystem"));
//         if (!run.skipped.isEmpty())
//             GTEST_SKIP() << run.skipped.toStdString();
//         EXPECT_TRUE(run.passed(1)) << run.output.toStdString();
//     }

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

namespace tessel_test {

// The small file system's folder in the child; empty elsewhere.
inline QString smallFileSystem()
{
    return qEnvironmentVariable("TESSEL_SMALL_FILE_SYSTEM");
}

// Makes the small file system read-only, or writable again.
inline bool remountSmallFileSystem(bool readOnly)
{
    const QByteArray path = QFile::encodeName(smallFileSystem());
    return ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | (readOnly ? MS_RDONLY : 0UL),
                   nullptr) == 0;
}

// Fills the small file system through a file in folder until no byte more
// fits; false when that file cannot be made.
inline bool fillSmallFileSystem(const QString& folder)
{
    QFile filler(folder + QStringLiteral("/filler"));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(512, 'f');
    while (filler.write(block) == block.size()) {
    }
    return true;
}

struct SmallFileSystemRun
{
    // Why no child ran; empty when one did.
    QString skipped;
    int exitCode = -1;
    QByteArray output;

    bool passed(int cases) const
    {
        const QByteArray line =
            "[  PASSED  ] " + QByteArray::number(cases) + (cases == 1 ? " test." : " tests.");
        return exitCode == 0 && output.contains(line) && !output.contains("[  SKIPPED ]");
    }
};

// Runs the cases that filter names (as --gtest_filter does, disabled ones
// included) in a child over a small file system of its own.
inline SmallFileSystemRun runOnSmallFileSystem(const QString& filter)
{
    SmallFileSystemRun run;
    QTemporaryDir folder;
    QProcess child;
    child.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TESSEL_SMALL_FILE_SYSTEM"), folder.path());
    // The child runs the cases named, not this run's shard of the cases.
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    child.setProcessEnvironment(environment);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                 QStringLiteral("--mount"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 77; exec \"$1\" "
                                "--gtest_also_run_disabled_tests --gtest_filter=\"$2\""),
                 folder.path(), QCoreApplication::applicationFilePath(), filter});
    if (!child.waitForStarted()) {
        run.skipped = QStringLiteral("No unshare: ") + child.errorString();
        return run;
    }
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
    }
    run.output = child.readAll();
    run.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    if (run.exitCode == 77 || run.output.startsWith("unshare:"))
        run.skipped =
            QStringLiteral("No user and mount namespace: ") + QString::fromLocal8Bit(run.output);
    return run;
}

} // namespace tessel_test
