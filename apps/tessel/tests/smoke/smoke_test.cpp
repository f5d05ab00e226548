// The built application started as a user would, on a virtual X display in
// a network namespace of the test's own, with one emulated loudspeaker: it
// must find the loudspeaker, draw something on the screen, and quit cleanly
// when its window is closed. Started once directly and once through the run
// command, which is pointed at this build folder (built already, so it
// builds nothing and starts the program it names): exactly the README's
// `TESSEL_BUILD_DIR=build/test ./scripts/run` under `xvfb-run -a`.

#include "../apphome.h"

#include <tessel_test/eventloop.h>
#include <tessel_test/networknamespace.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <ostream>
#include <string>
#include <sys/types.h>

namespace {

using tessel_test::NetworkNamespace;

// How long a close may take before the next is sent: as a user would,
// who closes again once the force-quit question has shown.
constexpr int closeAgainAfterMs = 2000;

// More than one colour: a screen with a window drawn on it, not the bare
// background of the virtual display.
bool hasSeveralColours(const QImage& image)
{
    if (image.isNull() || image.width() == 0 || image.height() == 0)
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

struct Start
{
    const char* name;
    // What xvfb-run starts.
    const char* program;
    // The run command's build folder; none for the program itself.
    const char* buildFolder;
};

void PrintTo(const Start& start, std::ostream* out)
{
    *out << start.name;
}

class Smoke : public testing::TestWithParam<Start>
{
protected:
    void SetUp() override
    {
        if (!space.created())
            GTEST_SKIP() << "No network namespace could be made (rights for ip netns needed): "
                         << space.error().toStdString();
        ASSERT_TRUE(space.ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                              QStringLiteral("up")}) == 0);
        ASSERT_TRUE(prepareAppHome(home, environment));
        // As the README's command runs it: Qt Quick draws with the display's
        // OpenGL (Mesa's llvmpipe on Xvfb), whatever the caller's environment.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        environment.remove(QStringLiteral("QT_XCB_GL_INTEGRATION"));
        environment.insert(QStringLiteral("TESSEL_EMULATED_LOUDSPEAKERS"), QStringLiteral("Wren"));
        if (GetParam().buildFolder)
            environment.insert(QStringLiteral("TESSEL_BUILD_DIR"),
                               QString::fromLocal8Bit(GetParam().buildFolder));
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("XAUTHORITY"));
    }

    void TearDown() override
    {
        if (app.state() == QProcess::NotRunning)
            return;
        if (appPid > 0)
            ::kill(appPid, SIGKILL);
        if (!app.waitForFinished(30000))
            app.kill();
        app.waitForFinished(30000);
    }

    QString path(const char* name) const { return home.filePath(QString::fromLatin1(name)); }

    // Waits for a line of the application's output containing every text.
    bool waitForOutput(const QStringList& texts, int timeoutMs = 120000)
    {
        return tessel_test::waitFor(
            [&] {
                app.waitForReadyRead(10);
                while (app.canReadLine()) {
                    const QString line = QString::fromUtf8(app.readLine()).trimmed();
                    output.append(line);
                    if (std::all_of(texts.cbegin(), texts.cend(),
                                    [&](const QString& text) { return line.contains(text); }))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    // Runs a helper on the application's display, in the same namespace;
    // true when it succeeded.
    bool runOnDisplay(const QString& program, const QStringList& arguments = {})
    {
        QProcessEnvironment helperEnvironment = environment;
        helperEnvironment.insert(QStringLiteral("DISPLAY"), display);
        helperEnvironment.insert(QStringLiteral("XAUTHORITY"), xauthority);
        QProcess helper;
        helper.setProcessEnvironment(helperEnvironment);
        helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        helper.setWorkingDirectory(home.path());
        helper.start(QStringLiteral("ip"), space.exec(program, arguments));
        return helper.waitForFinished(60000) && helper.exitStatus() == QProcess::NormalExit &&
            helper.exitCode() == 0;
    }

    // Everything the application wrote so far, on both channels; for the
    // failure messages, so it may take a line still being written.
    std::string written()
    {
        output.append(QString::fromUtf8(app.readAllStandardOutput()));
        errors += QString::fromUtf8(app.readAllStandardError());
        return (output.join('\n') + QStringLiteral("\n--- standard error:\n") + errors)
            .toStdString();
    }

    NetworkNamespace space{QStringLiteral("tessel-smoke")};
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QProcess app;
    qint64 appPid = 0;
    QString display;
    QString xauthority;
    QStringList output;
    QString errors;
};

TEST_P(Smoke, findsTheLoudspeakerDrawsTheWindowAndQuitsWhenClosed)
{
    // The shell reports the display and the application's PID (exec keeps
    // it, through the run command too) before the application starts.
    app.setProcessEnvironment(environment);
    // The display's authority file goes into the home by a name relative to
    // it, where everything on the display runs: xauth takes no name longer
    // than about 1 KiB, and xvfb-run hands the name to Xvfb unquoted, so a
    // TMPDIR of any length, with spaces or not, serves.
    app.setWorkingDirectory(home.path());
    app.start(QStringLiteral("ip"),
              space.exec(QStringLiteral("xvfb-run"),
                         {QStringLiteral("-a"), QStringLiteral("-f"), QStringLiteral("Xauthority"),
                          QStringLiteral("sh"), QStringLiteral("-c"),
                          QStringLiteral("echo \"smoke: $$ $DISPLAY $XAUTHORITY\"; exec \"$0\""),
                          QString::fromLocal8Bit(GetParam().program)}));
    ASSERT_TRUE(app.waitForStarted(30000));

    ASSERT_TRUE(waitForOutput({QStringLiteral("smoke: ")}, 60000)) << written();
    // The rest of the line names the authority file, relative to the home
    // (where the helpers run too), whatever characters it holds.
    const QString facts = output.last().section(QStringLiteral("smoke: "), 1);
    appPid = facts.section(' ', 0, 0).toLongLong();
    display = facts.section(' ', 1, 1);
    xauthority = facts.section(' ', 2);
    ASSERT_GT(appPid, 0) << output.last().toStdString();
    ASSERT_FALSE(display.isEmpty()) << output.last().toStdString();
    ASSERT_FALSE(xauthority.isEmpty()) << output.last().toStdString();

    // Listed when added, or once it turns ready. The event loop first waits
    // for the first frame, whose shaders llvmpipe compiles: on a busy
    // machine for a minute and more.
    ASSERT_TRUE(waitForOutput(
        {QStringLiteral("\"EmulatedLumo-Wren-1\""), QStringLiteral("IsReady")}, 300000))
        << written();

    // The window is drawn some time after the loudspeaker is listed.
    QString file = QStringLiteral(TESSEL_SMOKE_SCREENSHOT);
    if (GetParam().buildFolder)
        file.replace(QStringLiteral(".png"), QStringLiteral("-run.png"));
    QFile::remove(file);
    QImage screen;
    EXPECT_TRUE(tessel_test::waitFor(
        [&] {
            if (!runOnDisplay(QStringLiteral(TESSEL_SCREENGRAB), {file}))
                return false;
            screen = QImage(file);
            return hasSeveralColours(screen);
        },
        180000))
        << "screen grabbed: " << !screen.isNull() << "; the application wrote:\n"
        << written();
    EXPECT_FALSE(screen.isNull());
    EXPECT_GT(screen.width(), 0);

    // Closed as a window manager's close button closes it, the application
    // quits with 0 and no sanitizer report: the build's leak suppressions
    // hold outside CTest too. A close is refused (the force-quit question)
    // while the loudspeaker still counts as busy, which it may for a while
    // after its ready line on a loaded machine; a user closes again, and so
    // does the test, until the deadline. A close that is always refused, as
    // by a flag that stays set or a save question on an untouched start,
    // still fails it.
    ASSERT_TRUE(tessel_test::waitFor(
        [&] { return runOnDisplay(QStringLiteral(TESSEL_CLOSEWINDOW)); }, 60000))
        << written();
    int closes = 1;
    // Whether the window was still there to take the last close.
    bool stayed = true;
    const bool quit = tessel_test::waitFor(
        [&] {
            // Also ended while the event loop ran, which waitForFinished()
            // no longer reports.
            if (app.state() == QProcess::NotRunning || app.waitForFinished(closeAgainAfterMs))
                return true;
            stayed = runOnDisplay(QStringLiteral(TESSEL_CLOSEWINDOW));
            closes += stayed ? 1 : 0;
            return false;
        },
        180000);
    ASSERT_TRUE(quit) << closes << " closes sent, the window " << (stayed ? "still open" : "gone")
                      << "; the application wrote:\n"
                      << written();
    const std::string everything = written();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit) << everything;
    EXPECT_EQ(app.exitCode(), 0) << everything;
    for (const char* report : {"ERROR: LeakSanitizer", "runtime error:", "ERROR: AddressSanitizer"})
        EXPECT_EQ(everything.find(report), std::string::npos) << everything;
}

INSTANTIATE_TEST_SUITE_P(
    Starts, Smoke,
    testing::Values(Start{"program", TESSEL_APP, nullptr},
                    Start{"runCommand", TESSEL_RUN_COMMAND, TESSEL_BUILD_FOLDER}),
    [](const testing::TestParamInfo<Start>& info) { return std::string(info.param.name); });

} // namespace
