// The single-instance guard across processes: the helper program is started
// as the user would start the application twice, with the runtime folder
// in a folder of the test's own.

#include <tessel_test/eventloop.h>

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(SINGLEINSTANCE_HELPER), QStringList());
        ASSERT_TRUE(process.waitForStarted(30000));
    }

    static bool becamePrimary(QProcess& process)
    {
        return tessel_test::waitFor(
            [&] {
                process.waitForReadyRead(10);
                return process.canReadLine() && process.readLine().trimmed() == "primary";
            },
            30000);
    }

    static void quit(QProcess& process)
    {
        process.write("\n");
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 0);
    }

    QTemporaryDir runtime;
};

TEST_F(SingleInstance, secondStartEndsAtOnceWithZero)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(becamePrimary(first));

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(second.readAllStandardOutput(), QByteArray());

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

} // namespace
