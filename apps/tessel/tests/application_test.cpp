// The application's entry run as a child process in a network namespace of
// the test's own, headless, with HOME, the XDG folders and the runtime
// folder in a temporary folder. The test builds run a test document that
// reports what it sees and quits when the file named by its argument
// exists; the probe linked into them writes what the analytics would have
// sent and which singletons outlived main(). One test build shows the
// application's own window instead, which a closer linked into it closes.

#include "apphome.h"
#include "sharedmachine.h"
#include "startsatonce.h"

#include <tessel_test/eventloop.h>
#include <tessel_test/networknamespace.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::MatchesRegex;
using testing::Not;
using tessel_test::NetworkNamespace;

// One parsed log line; only lines that match parseLog's pattern become one.
struct LogLine
{
    // True when the line starts with the "  !!!  " prefix, which the tests expect on Warn and
    // higher records.
    bool marked;
    QString module;
    QString message;
};

// "[    s.mmm] T#n  (thread) [Severity] [Module   ] [::function:line]  message"
std::vector<LogLine> parseLog(const QByteArray& text)
{
    // Group 1 is the optional marker, group 2 the module in the bracket after the severity, and
    // group 3 the message after two spaces. For example, "[    1.234] T#1  (main) [Info] [Main
    // ] [::run:42]  Setup..." gives unmarked, "Main" and "Setup...". Lines that do not match are
    // dropped.
    static const QRegularExpression line(
        QStringLiteral(R"(^(  !!!  )?\[.*?\] .*?\[\w+\s*\] \[(\w+)\s*\] \[.*?:\d+\]  (.*)$)"));
    std::vector<LogLine> lines;
    for (const QByteArray& raw : text.split('\n')) {
        const QRegularExpressionMatch match = line.match(QString::fromUtf8(raw));
        if (match.hasMatch())
            lines.push_back({!match.captured(1).isEmpty(), match.captured(2), match.captured(3)});
    }
    return lines;
}

// Messages of module Main in log order; the pattern already strips the bracket's padding, so an
// exact comparison works.
std::vector<std::string> mainLines(const std::vector<LogLine>& lines)
{
    std::vector<std::string> messages;
    for (const LogLine& line : lines) {
        if (line.module == QLatin1String("Main"))
            messages.push_back(line.message.toStdString());
    }
    return messages;
}

// Fixture for one isolated run: a temporary home, a network namespace, and the environment each
// started process gets; output collects every line of standard output read so far.
class Application : public testing::Test
{
protected:
    void SetUp() override
    {
        // Without the namespace nothing can start, so the test is skipped rather than failed.
        if (!space.created())
            GTEST_SKIP() << "No network namespace could be made (rights for ip netns needed): "
                         << space.error().toStdString();
        ASSERT_TRUE(prepareAppHome(home, environment));
        // Headless, because the offscreen platform and the software scene graph need no display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        environment.insert(QStringLiteral("TESSEL_TEST_PROBE_FILE"), path("probe.txt"));
        // Only the tests that set this variable get emulated loudspeakers, whatever the calling
        // shell had.
        environment.remove(QStringLiteral("TESSEL_EMULATED_LOUDSPEAKERS"));
    }

    QString path(const char* name) const { return home.filePath(QString::fromLatin1(name)); }
    QString logFile() const { return path("data") + QStringLiteral("/Velt/Tessel/Tessel.log"); }
    QString settingsFile() const { return path("config") + QStringLiteral("/Velt/Tessel.conf"); }

    void setting(const QString& key, const QVariant& value) const
    {
        // Written into the application's own file before the start, so the run reads it as stored.
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.setValue(key, value);
        settings.sync();
    }

    void start(QProcess& process, const char* program = TESSEL_TESTAPP, bool wait = true)
    {
        process.setProcessEnvironment(environment);
        // The program runs inside the namespace through ip, and its single argument is the quit
        // file's path.
        process.start(QStringLiteral("ip"),
                      space.exec(QString::fromLatin1(program), {path("quit")}));
        // Starts made at once pass false, so the processes are launched one after another without
        // waiting for each.
        if (wait)
            ASSERT_TRUE(process.waitForStarted(30000));
    }

    // Starts the application, lets it reach its event loop and quits it.
    void startAndQuit()
    {
        QProcess app;
        start(app);
        // On failure, everything read so far and standard error go into the message.
        ASSERT_TRUE(waitForOutput(app, QStringLiteral("Start event loop")))
            << output.join('\n').toStdString() << app.readAllStandardError().toStdString();
        ASSERT_TRUE(quit(app));
        EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    }

    // Waits for a line of standard output containing text; keeps every line.
    bool waitForOutput(QProcess& process, const QString& text, int timeoutMs = 60000)
    {
        return tessel_test::waitFor(
            [&] {
                // Short reads keep the poll responsive. Lines after the match stay unread until
                // the next call or quit().
                process.waitForReadyRead(10);
                while (process.canReadLine()) {
                    const QString line = QString::fromUtf8(process.readLine()).trimmed();
                    output.append(line);
                    if (line.contains(text))
                        return true;
                }
                return false;
            },
            timeoutMs);
    }

    bool quit(QProcess& process)
    {
        QFile file(path("quit"));
        // Creating the file, even empty, is the signal. The file stays, so any later start in the
        // same test would quit at once unless it is removed.
        if (!file.open(QIODevice::WriteOnly) || !process.waitForFinished(60000))
            return false;
        // Picks up what the process wrote after the last waitForOutput() call.
        for (const QByteArray& line : process.readAllStandardOutput().split('\n'))
            output.append(QString::fromUtf8(line).trimmed());
        return true;
    }

    QByteArray readFile(const QString& name) const
    {
        QFile file(name);
        // A missing file reads as empty, so parseLog() yields no lines and the tests' own size
        // checks report it.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList probe() const
    {
        // A file that ends in a newline gives an empty last element, which the Contains and
        // startsWith checks pass over.
        return QString::fromUtf8(readFile(path("probe.txt"))).split(QLatin1Char('\n'));
    }

    NetworkNamespace space{QStringLiteral("tessel-app")};
    QTemporaryDir home;
    // A copy of the test's environment. SetUp and the tests change single variables in it, and
    // start() applies it at each launch, so a change only affects later starts.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QStringList output;
};

// The nine Info lines of module Main between the startup lines and the shutdown, in the order they
// are logged.
const std::vector<std::string> startLines{"Initializing Qt stuff...",
                                          "Initializing everything...",
                                          "Setup proxy models...",
                                          "Setup controllers...",
                                          "Registering QML controls...",
                                          "Setup...",
                                          "Load QML...",
                                          "Setup 2...",
                                          "Start event loop"};

TEST_F(Application, normalQuitLogsTheMainLinesInOrderAndExitsWithZero)
{
    QProcess app;
    start(app);
    ASSERT_TRUE(waitForOutput(app, QStringLiteral("Test document: DeviceState.IsReady")))
        << output.join('\n').toStdString() << app.readAllStandardError().toStdString();
    ASSERT_TRUE(quit(app));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();

    const std::vector<LogLine> lines = parseLog(readFile(logFile()));
    const std::vector<std::string> main = mainLines(lines);
    // 15 = 4 startup lines + 9 startLines + "Run temporary event loop" + "Exit".
    ASSERT_EQ(main.size(), 15u) << readFile(logFile()).toStdString();
    const QRegularExpression localTime(QStringLiteral(R"(^App started:      "\w{3} \w{3} .+"$)"));
    const QRegularExpression utcTime(QStringLiteral(R"(^App started, UTC: "\w{3} \w{3} .+"$)"));
    EXPECT_TRUE(localTime.match(QString::fromStdString(main[0])).hasMatch()) << main[0];
    EXPECT_TRUE(utcTime.match(QString::fromStdString(main[1])).hasMatch()) << main[1];
    // The middle word, the CMake build type, may differ between builds; the other words must match
    // exactly.
    EXPECT_THAT(main[2], testing::MatchesRegex("App info: External [A-Za-z]+ 1\\.1\\.1\\.2452"));
    EXPECT_THAT(main[3], testing::StartsWith("OS: linux "));
    // Elements 4 to 12, which must be exactly the nine startLines.
    EXPECT_EQ(std::vector<std::string>(main.begin() + 4, main.begin() + 13), startLines);
    EXPECT_EQ(main[13], "Run temporary event loop");
    EXPECT_EQ(main[14], "Exit");
    int marked = 0;
    for (const LogLine& line : lines) {
        if (line.module == QLatin1String("Main") && line.marked)
            ++marked;
    }
    // Only the four startup lines are logged at Critical; every other Main line is Info and stays
    // unmarked.
    EXPECT_EQ(marked, 4);

    // Standard output carries the same lines.
    EXPECT_THAT(output.join('\n').toStdString(), HasSubstr("Start event loop"));
    // No analytics without consent; nothing registered after the end.
    const QStringList probed = probe();
    // The probe's last line shows it ran to the end, so the absence checks below rest on a
    // complete file.
    EXPECT_THAT(probed, Contains(QStringLiteral("probe end")));
    for (const QString& line : probed) {
        EXPECT_FALSE(line.startsWith(QStringLiteral("singleton left"))) << line.toStdString();
        EXPECT_FALSE(line.contains(QStringLiteral("setCustomUserDetails"))) << line.toStdString();
    }
}

TEST_F(Application, everyCppTypesNameResolves)
{
    QProcess app;
    start(app);
    ASSERT_TRUE(waitForOutput(app, QStringLiteral("Test document: DeviceState.IsReady")))
        << output.join('\n').toStdString();
    // value(0) gives an empty string when no such line came, and that then fails the endsWith
    // check.
    const QString missing = output.filter(QStringLiteral("Test document: missing types")).value(0);
    EXPECT_TRUE(missing.endsWith(QStringLiteral("missing types: []"))) << missing.toStdString();
    // waitForOutput returns at the matching line, so the last kept line is the one it waited for.
    EXPECT_TRUE(output.last().endsWith(QStringLiteral("DeviceState.IsReady = 2")))
        << output.last().toStdString();
    ASSERT_TRUE(quit(app));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
}

TEST_F(Application, secondStartExitsAtOnceTouchingNothing)
{
    QProcess first;
    start(first);
    ASSERT_TRUE(waitForOutput(first, QStringLiteral("Test document: DeviceState.IsReady")));

    // The second start's settings and log folders of its own: whatever it
    // wrote would show there, apart from what the first one keeps writing.
    for (const char* folder : {"config2", "data2"})
        ASSERT_TRUE(QDir(home.path()).mkpath(QString::fromLatin1(folder)));
    // The runtime and cache folders stay shared, so the second start computes the same key and
    // looks for the lock in the same place.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path("config2"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), path("data2"));
    environment.insert(QStringLiteral("TESSEL_TEST_PROBE_FILE"), path("probe2.txt"));
    QProcess second;
    // Merged, so readAll() below sees standard error as well.
    second.setProcessChannelMode(QProcess::MergedChannels);
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The guard ends the process inside SingleApplication's constructor, before the log is set up,
    // so no startup line may appear.
    EXPECT_THAT(second.readAll().toStdString(), Not(HasSubstr("App started")));
    // The settings rescue, the analytics and the log set-up all come after that constructor in
    // main(), so neither folder may gain an entry.
    EXPECT_TRUE(QDir(path("config2")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QDir(path("data2")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));

    // The second start's exit must not have disturbed the first.
    EXPECT_EQ(first.state(), QProcess::Running);
    ASSERT_TRUE(quit(first));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    // The first instance's own lines only: one start, one exit.
    const std::vector<std::string> main = mainLines(parseLog(readFile(logFile())));
    // rfind(prefix, 0) == 0 is a starts-with test; "App started, UTC:" differs at the comma and is
    // not counted.
    EXPECT_EQ(
        std::count_if(main.begin(), main.end(),
                      [](const std::string& line) { return line.rfind("App started:", 0) == 0; }),
        1);
    // Still 15, because the second start added nothing to the shared log.
    EXPECT_EQ(main.size(), 15u);
}

// Double-clicked launchers: the application started several times within
// milliseconds, round after round. Exactly one keeps running; the others
// end with 0 before they log or draw anything.
struct SimultaneousApplicationStarts
{
    // Suffix of the generated test name.
    const char* name;
    // Processes launched together in each round.
    int starts;
    // Rounds run one after another in the same home and share one log file.
    int rounds;
};

class ApplicationStartedAtOnce : public Application,
                                 public testing::WithParamInterface<SimultaneousApplicationStarts>
{};

TEST_P(ApplicationStartedAtOnce, RunsOnce)
{
    const int count = GetParam().starts;
    for (int round = 0; round < GetParam().rounds; ++round) {
        // start() is told not to wait, so the launches follow one another directly.
        StartsAtOnce starts(count,
                            [&](QProcess& process) { start(process, TESSEL_TESTAPP, false); });
        ASSERT_TRUE(starts.started());
        ASSERT_TRUE(starts.waitUntilDecided("Test document: DeviceState.IsReady", 120000))
            << "round " << round;
        ASSERT_EQ(starts.running(), 1) << "round " << round;

        for (std::size_t i = 0; i < starts.size(); ++i) {
            if (starts.ended(i)) {
                // Every start that ended was turned away by the guard, which exits with 0 before
                // anything is logged.
                EXPECT_TRUE(starts.endedWithZero(i)) << "round " << round;
                EXPECT_THAT(starts.output(i).toStdString(), Not(HasSubstr("App started")))
                    << "round " << round;
            } else {
                // The survivor is quit through the shared quit file; no other process is left
                // running to see it.
                ASSERT_TRUE(quit(starts.process(i))) << "round " << round;
                EXPECT_EQ(starts.process(i).exitCode(), 0) << "round " << round;
            }
        }
        // Left behind, the quit file would make the next round's survivor quit as soon as it
        // looks.
        ASSERT_TRUE(QFile::remove(path("quit")));
        // Stops at the first failing round instead of stacking its leftovers onto later rounds.
        if (HasFailure())
            return;
    }
    // One start, one exit a round.
    const std::vector<std::string> main = mainLines(parseLog(readFile(logFile())));
    // Each round's survivor logs exactly one start line, so the count equals the rounds: 10 for
    // both Two and Three.
    EXPECT_EQ(
        std::count_if(main.begin(), main.end(),
                      [](const std::string& line) { return line.rfind("App started:", 0) == 0; }),
        GetParam().rounds);
}

INSTANTIATE_TEST_SUITE_P(Launchers, ApplicationStartedAtOnce,
                         testing::Values(SimultaneousApplicationStarts{"Two", 2, 10},
                                         SimultaneousApplicationStarts{"Three", 3, 10}),
                         [](const testing::TestParamInfo<SimultaneousApplicationStarts>& info) {
                             // Names the instances Two and Three instead of by index.
                             return std::string(info.param.name);
                         });

// The single-instance guard decides before logging is set up; what it says
// then still reaches the log file, ahead of the start's own lines.
struct GuardCase
{
    const char* name;
    // Prepares the place of the guard's lock; false when it cannot here, for
    // want of what needs says.
    bool (*prepare)(const QString& lockFile, QProcessEnvironment& environment);
    // Module that the guard's line must carry.
    const char* module;
    // Substring that identifies the guard's line.
    const char* line;
    // Whether that line must carry the Warn marker.
    bool warning;
    // Shown when prepare() returns false; empty for cases that can always be prepared.
    const char* needs = "";
};

// Runs each guard case against the real lock file left by an earlier, already ended instance.
class ApplicationGuardLine : public Application, public testing::WithParamInterface<GuardCase>
{
protected:
    // The lock file of a running instance, in the runtime folder.
    QString lockFile()
    {
        // The lock's name comes from a hash of the instance key, so a real run is how the test
        // learns it.
        QProcess first;
        start(first);
        EXPECT_TRUE(waitForOutput(first, QStringLiteral("Start event loop")));
        const QStringList locks =
            QDir(path("runtime")).entryList({QStringLiteral("*.lock")}, QDir::Files);
        EXPECT_TRUE(quit(first));
        // Both files are removed, so the case's own run neither quits at once nor finds the
        // earlier run's lines in the log.
        QFile::remove(path("quit"));
        QFile::remove(logFile());
        // Empty unless exactly one lock file was found, which the test then catches with its
        // ASSERT_FALSE.
        return locks.size() == 1 ? path("runtime") + QLatin1Char('/') + locks.first() : QString();
    }
};

bool leaveLock(const QString& lockFile, const QByteArray& content)
{
    QFile file(lockFile);
    // True only when the whole content was written; empty content writes 0 bytes, still counts,
    // and leaves an empty file.
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

TEST_P(ApplicationGuardLine, ReachesTheLogBeforeTheStartLines)
{
    const QString lock = lockFile();
    ASSERT_FALSE(lock.isEmpty());
    // Skipped rather than failed where the case's needs, such as root rights, are not met.
    if (!GetParam().prepare(lock, environment))
        GTEST_SKIP() << "cannot be prepared here: needs " << GetParam().needs;
    ASSERT_NO_FATAL_FAILURE(startAndQuit());
    // Undoes the read-only cache folder a case may have set, so the temporary home can be removed
    // at the end.
    QFile::setPermissions(path("cache"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    const std::vector<LogLine> lines = parseLog(readFile(logFile()));
    // The lambdas capture nothing and reach the case through GetParam(), which googletest declares
    // static.
    const auto said = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.message.contains(QLatin1String(GetParam().line));
    });
    const auto started = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
        return line.message.startsWith(QLatin1String("App started:"));
    });
    ASSERT_NE(said, lines.end()) << readFile(logFile()).toStdString();
    // The guard's line must come earlier in the file than the first start line: it was logged
    // before the log set-up, and its waiting record was handed over first.
    EXPECT_LT(said, started);
    EXPECT_EQ(said->module, QLatin1String(GetParam().module));
    // Warn lines carry the marker; the take-over lines, logged at Info, do not.
    EXPECT_EQ(said->marked, GetParam().warning);
    // The handed-over line reaches the console too.
    EXPECT_THAT(output.join('\n').toStdString(), HasSubstr(GetParam().line));
}

INSTANTIATE_TEST_SUITE_P(
    Locks, ApplicationGuardLine,
    testing::Values(
        GuardCase{"EmptyLeftLock",
                  [](const QString& lock, QProcessEnvironment&) { return leaveLock(lock, {}); },
                  "SingleApplication", "held by no running instance; taken over", false},
        GuardCase{"GarbageLeftLock",
                  [](const QString& lock, QProcessEnvironment&) {
                      return leaveLock(lock, QByteArray("\x01\xfe\n-7\n\x00zz", 9));
                  },
                  "SingleApplication", "held by no running instance; taken over", false},
        // This test program lives and is not the application.
        GuardCase{"ForeignProcessLeftLock",
                  [](const QString& lock, QProcessEnvironment&) {
                      return leaveLock(lock,
                                       QByteArray::number(QCoreApplication::applicationPid()) +
                                           "\ntessel\n" + QSysInfo::machineHostName().toUtf8() +
                                           '\n');
                  },
                  "SingleApplication", "held by no running instance; taken over", false},
        // Where the runtime folder is refused, the cache folder stands in.
        GuardCase{"RefusedRuntimeAndReadOnlyCacheFolder",
                  [](const QString& lock, QProcessEnvironment& environment) {
                      // The lock sits in home/runtime, so its folder's parent is the temporary
                      // home.
                      const QString home = QFileInfo(lock).absolutePath() + QStringLiteral("/..");
                      // Root can write into a folder without write permission, so for root a
                      // read-only cache could not block the lock.
                      return ::geteuid() != 0 &&
                          refuseRuntimeFolder(home + QStringLiteral("/tmp"), environment) &&
                          QFile::setPermissions(home + QStringLiteral("/cache"),
                                                QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                  },
                  "SingleApplication", "Single-instance guard unavailable, starting without it",
                  true, "a user other than root, for whom a folder can be unwritable"},
        // Never taken over: only root can have put it there.
        GuardCase{"LockFileOfAnotherUser",
                  [](const QString& lock, QProcessEnvironment&) {
                      return leaveFileOfAnotherUser(lock, "1\nother\nhost\n");
                  },
                  "SingleApplication", "Single-instance guard unavailable, starting without it",
                  true, "root, to give a file to another user"},
        GuardCase{"LockInTheWayOfAFolder",
                  [](const QString& lock, QProcessEnvironment&) { return QDir().mkpath(lock); },
                  "SingleApplication", "Single-instance guard unavailable, starting without it",
                  true}),
    [](const testing::TestParamInfo<GuardCase>& info) { return std::string(info.param.name); });

TEST_F(Application, documentThatFailsGivesMinusOneAfterTheNormalShutDown)
{
    // With analytics on, runApplication sends the usage summary after the event loop, and the
    // probe records it.
    setting(QStringLiteral("Analytics/enabled"), true);
    QProcess app;
    start(app, TESSEL_TESTAPP_NODOCUMENT);
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    // QCoreApplication::exit(-1) from the failed load makes main return -1, whose low eight bits
    // reach the parent as 255.
    EXPECT_EQ(app.exitCode(), 255) << app.readAllStandardError().toStdString();

    const std::vector<std::string> main = mainLines(parseLog(readFile(logFile())));
    ASSERT_GE(main.size(), 2u);
    // The shutdown still runs in full: the temporary event loop and the last log line follow the
    // failed run.
    EXPECT_EQ(main[main.size() - 2], "Run temporary event loop");
    EXPECT_EQ(main.back(), "Exit");

    const QStringList probed = probe();
    EXPECT_THAT(probed, Contains(QStringLiteral("probe end")));
    // With no device found, the system count is "0"; the mode key only has to be present.
    EXPECT_THAT(
        probed.filter(QStringLiteral("setCustomUserDetails")).join('\n').toStdString(),
        AllOf(HasSubstr("\"system_device_count\":\"0\""), HasSubstr("\"system_device_mode\":")));
    EXPECT_TRUE(probed.filter(QStringLiteral("singleton left")).isEmpty())
        << probed.join('\n').toStdString();
}

TEST_F(Application, emulatedLoudspeakerBecomesReady)
{
    // One emulated loudspeaker named Wren; the checks below expect its index 1 and no index 2.
    environment.insert(QStringLiteral("TESSEL_EMULATED_LOUDSPEAKERS"), QStringLiteral("Wren"));
    QProcess app;
    start(app);
    EXPECT_TRUE(waitForOutput(app, QStringLiteral("device EmulatedLumo-Wren-1 state 2")))
        << output.join('\n').toStdString();
    ASSERT_TRUE(quit(app));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    // The chained filters keep only lines that hold all three texts; none may exist, so only one
    // Wren device appeared.
    EXPECT_EQ(output.filter(QStringLiteral("Test document: device "))
                  .filter(QStringLiteral("EmulatedLumo-"))
                  .filter(QStringLiteral("Wren-2"))
                  .size(),
              0);
    EXPECT_THAT(QString::fromUtf8(readFile(logFile())).toStdString(),
                HasSubstr("Injecting emulated device ID: "));
}

// A loudspeaker that is still initializing keeps the window open: the close
// is refused with the force-quit question. Once the loudspeaker is ready, a
// close is accepted and the application quits with 0, without a sanitizer
// report.
TEST_F(Application, closeRefusedWhileALoudspeakerInitializesIsAcceptedOnceItIsReady)
{
    environment.insert(QStringLiteral("TESSEL_EMULATED_LOUDSPEAKERS"), QStringLiteral("Wren"));
    QProcess app;
    start(app, TESSEL_TESTAPP_WINDOW);
    // A long wait, because the run includes both closes and the device becoming ready between
    // them.
    const bool finished = app.waitForFinished(180000);
    for (const QByteArray& line : app.readAllStandardOutput().split('\n'))
        output.append(QString::fromUtf8(line).trimmed());
    const QString errors = QString::fromUtf8(app.readAllStandardError());
    ASSERT_TRUE(finished) << output.join('\n').toStdString() << errors.toStdString();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << errors.toStdString();
    // These texts only appear when a sanitizer reports, so in other builds the loop always passes.
    for (const char* report : {"ERROR: LeakSanitizer", "runtime error:", "ERROR: AddressSanitizer"})
        EXPECT_FALSE(errors.contains(QLatin1String(report))) << errors.toStdString();

    std::vector<std::string> closes;
    for (const QString& line : output.filter(QStringLiteral("Test closer: ")))
        closes.push_back(line.toStdString());
    // A loudspeaker that came up ready at once has the closer add another.
    EXPECT_THAT(closes,
                ElementsAre(MatchesRegex(".*Test closer: close while EmulatedLumo-Wren-[0-9]+ "
                                         "initializes: refused - questions shown: forceQuitPopup"),
                            HasSubstr("Test closer: close while nothing initializes: accepted")))
        << output.join('\n').toStdString();
}

TEST_F(Application, unwritableLogFolderLeavesTheConsole)
{
    // A plain file where the log folder must go, so the file sink cannot be created.
    QFile blocker(path("data") + QStringLiteral("/Velt"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess app;
    start(app);
    ASSERT_TRUE(waitForOutput(app, QStringLiteral("Start event loop")))
        << app.readAllStandardError().toStdString();
    ASSERT_TRUE(quit(app));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();
    // The run still reached its event loop, logging to the console only.
    EXPECT_FALSE(QFile::exists(logFile()));
}

TEST_F(Application, olderSettingsAreMigratedBeforeAnythingReadsThem)
{
    // Settings under the older application name, written before the start.
    QSettings older(path("config") + QStringLiteral("/Velt/Tesselle.conf"), QSettings::IniFormat);
    older.setValue(QStringLiteral("tutorialShown"), true);
    older.sync();
    QProcess app;
    start(app);
    ASSERT_TRUE(waitForOutput(app, QStringLiteral("Start event loop")));
    ASSERT_TRUE(quit(app));
    EXPECT_FALSE(QFile::exists(path("config") + QStringLiteral("/Velt/Tesselle.conf")));
    // The older file is gone, and the current file holds tutorialShown as "false", not the older
    // "true".
    EXPECT_EQ(QSettings(settingsFile(), QSettings::IniFormat)
                  .value(QStringLiteral("tutorialShown"))
                  .toString(),
              QStringLiteral("false"));
}

struct DamagedSettingsCase
{
    const char* name;
    QByteArray file;
};

class ApplicationOverDamagedSettings : public Application,
                                       public testing::WithParamInterface<DamagedSettingsCase>
{};

// The start neither ends early nor writes over what it could not read.
TEST_P(ApplicationOverDamagedSettings, startsAndKeepsACopy)
{
    // The folder is made first, because QFile does not create missing folders.
    QDir().mkpath(path("config") + QStringLiteral("/Velt"));
    {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().file);
    }
    ASSERT_NO_FATAL_FAILURE(startAndQuit());

    // Exactly one copy, named after the settings file with a damaged- suffix.
    const QStringList copies = QDir(path("config") + QStringLiteral("/Velt"))
                                   .entryList({QStringLiteral("Tessel.conf.damaged-*")});
    ASSERT_EQ(copies.size(), 1);
    const QString copy = path("config") + QStringLiteral("/Velt/") + copies.first();
    // The copy matches the damaged content byte for byte, so nothing that could not be read was
    // lost.
    EXPECT_EQ(readFile(copy), GetParam().file);
    EXPECT_THAT(readFile(logFile()).toStdString(),
                HasSubstr("could not be read without error; it was copied to \"" +
                          copy.toStdString() + "\""));
    // No check file from the rescue is left behind.
    EXPECT_FALSE(QFile::exists(settingsFile() + QStringLiteral(".check")));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationOverDamagedSettings,
    testing::Values(
        DamagedSettingsCase{"junkLines", "[General]\ntutorialShown=true\nno setting\n\x8f\xff\x01\n"},
        // A string list announcing 2^31-1 elements.
        DamagedSettingsCase{"hugeList",
                            "[General]\nsnapshots=@Variant(\\0\\0\\0\\xb\\x7f\\xff\\xff\\xff)\n"},
        // In the section the analytics read before anything else.
        DamagedSettingsCase{"hugeListReadFirst",
                            "[Analytics]\nenabled=@Variant(\\0\\0\\0\\xb\\x7f\\xff\\xff\\xff)\n"},
        // A QRegion, which the application never stores, announcing 2^31-1
        // points.
        DamagedSettingsCase{"regionBomb",
                            "[General]\ntutorialShown=true\n"
                            "bomb=@Variant(\\0\\0\\0H\\0\\0\\0\\b\\0\\0\\0\\x3\\x7f\\xff\\xff\\xff)\n"}),
    [](const testing::TestParamInfo<DamagedSettingsCase>& info) { return info.param.name; });
// clang-format on

// A settings folder that cannot be written, holding a value that would end
// the program: the run reads the settings without it and says that nothing
// will be kept, and the file stays as it was.
TEST_F(Application, readOnlySettingsFolderRunsWithoutAValueThatMustNotBeRead)
{
    const QString folder = path("config") + QStringLiteral("/Velt");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The same content as the regionBomb case.
    const QByteArray stored =
        "[General]\ntutorialShown=true\n"
        "bomb=@Variant(\\0\\0\\0H\\0\\0\\0\\b\\0\\0\\0\\x3\\x7f\\xff\\xff\\xff)\n";
    {
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }
    // Read-only in the namespace's own mounts, as on a read-only file system.
    QProcess app;
    app.setProcessEnvironment(environment);
    // In sh -c, $0 is the folder, $1 the program and $2 the quit file. The folder is bound onto
    // itself and remounted read-only. Exit code 77 reports that either step failed, and exec lets
    // the application's own exit code reach the test.
    app.start(QStringLiteral("ip"),
              space.exec(QStringLiteral("sh"),
                         {QStringLiteral("-c"),
                          QStringLiteral("mount --bind \"$0\" \"$0\" && "
                                         "mount -o remount,bind,ro \"$0\" || exit 77; "
                                         "exec \"$1\" \"$2\""),
                          folder, QStringLiteral(TESSEL_TESTAPP), path("quit")}));
    ASSERT_TRUE(app.waitForStarted(30000));
    if (!waitForOutput(app, QStringLiteral("Start event loop"))) {
        // Code 77 from a process that has ended means the mount failed, not the application.
        if (app.state() == QProcess::NotRunning && app.exitCode() == 77)
            GTEST_SKIP() << "the settings folder cannot be mounted read-only here";
        FAIL() << output.join('\n').toStdString() << app.readAllStandardError().toStdString();
    }
    ASSERT_TRUE(quit(app));
    EXPECT_EQ(app.exitCode(), 0) << app.readAllStandardError().toStdString();

    // The file is unchanged byte for byte, with no damaged copy or other file beside it, since the
    // folder cannot be written.
    EXPECT_EQ(readFile(settingsFile()), stored);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("Tessel.conf")});
    const std::string log = readFile(logFile()).toStdString();
    EXPECT_THAT(log,
                HasSubstr("is in a folder that cannot be written: changed settings will not "
                          "be kept"));
    EXPECT_THAT(log,
                HasSubstr("A stored setting could not be read and is skipped in this run: "
                          "\"bomb\""));
    EXPECT_THAT(log, Not(HasSubstr("was left out")));
}

} // namespace
