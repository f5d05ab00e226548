// The application's log configuration, written into a log file in a
// temporary folder and read back.

#include "logsetup.h"

#include <logging/log.h>
#include <logging/modulelogger.h>

#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

constexpr char clipboardFunction[] =
    "struct IDataObject *__cdecl QWindowsClipboardRetrievalMimeData::retrieveDataObject(void) "
    "const";

// A missing or unreadable file gives an empty vector, because the stream fails and getline reads
// nothing.
std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Submits one record as a source file of the module would.
void submit(Logging::Internal::ModuleLogger& module, Logging::Severity severity,
            const std::string& message, int line = 10, const char* function = "someFunction")
{
    module.addRecord(Logging::Record::create(severity, line, "/src/file.cpp", "file.cpp", function)
                     << Logging::Raw(std::string_view(message)));
}

// One row of the table. written says whether a line with the message must appear; marked says
// whether that line must start with "  !!!  ".
struct RecordCase
{
    const char* name;
    const char* module;
    Logging::Severity severity;
    const char* message;
    int line;
    const char* function;
    bool written;
    bool marked;
};

// Makes gtest print a case by its name rather than by its bytes.
void PrintTo(const RecordCase& c, std::ostream* out)
{
    *out << c.name;
}

class LogSetupRecords : public testing::TestWithParam<RecordCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    std::string path() const { return folder.filePath(QStringLiteral("Tessel.log")).toStdString(); }

    QTemporaryDir folder;
};

TEST_P(LogSetupRecords, areWrittenOrDroppedAndMarked)
{
    const RecordCase& c = GetParam();
    velt::LogSetup setup(path());
    ASSERT_TRUE(setup.hasFileSink());
    // The module's name must appear in the written line, as checked below.
    Logging::Internal::ModuleLogger module(c.module);
    submit(module, c.severity, c.message, c.line, c.function);

    // Lines are matched on the message text. A dropped record leaves no match; a written one must
    // leave exactly one, so a record is never written twice.
    std::vector<std::string> matching;
    for (const std::string& line : readLines(path())) {
        if (line.find(c.message) != std::string::npos)
            matching.push_back(line);
    }
    if (!c.written) {
        EXPECT_THAT(matching, IsEmpty());
        return;
    }
    ASSERT_EQ(matching.size(), 1u);
    EXPECT_THAT(matching.front(), HasSubstr(c.module));
    // rfind from position 0 only looks at the start of the line, so a mark later in the line does
    // not count.
    EXPECT_EQ(matching.front().rfind("  !!!  ", 0) == 0, c.marked) << matching.front();
}

// The rules the rows show: Info and above are written for any module, and Warn and above are
// marked. Debug and Verb are written only for DevicesList, DeviceDetector and SwUpdateNotifier, or
// as OCA texts; "[OCAcall]" without the blank is dropped.
INSTANTIATE_TEST_SUITE_P(
    Table, LogSetupRecords,
    testing::Values(
        RecordCase{"infoOfAnyModule", "DevicesListModel", Logging::Info, "plain info", 10, "f",
                   true, false},
        RecordCase{"warnIsMarked", "DevicesListModel", Logging::Warn, "a warning", 10, "f", true,
                   true},
        RecordCase{"errorIsMarked", "Analytics", Logging::Error, "an error", 10, "f", true, true},
        RecordCase{"criticalIsMarked", "Main", Logging::Critical, "critical", 10, "f", true, true},
        RecordCase{"debugOfDevicesList", "DevicesList", Logging::Debug, "list debug", 10, "f", true,
                   false},
        RecordCase{"verbOfDeviceDetector", "DeviceDetector", Logging::Verb, "detector verb", 10,
                   "f", true, false},
        RecordCase{"debugOfSwUpdateNotifier", "SwUpdateNotifier", Logging::Debug, "notifier", 10,
                   "f", true, false},
        RecordCase{"debugOfOtherModule", "DevicesListModel", Logging::Debug, "model debug", 10, "f",
                   false, false},
        RecordCase{"verbOcaCall", "DF_Delay", Logging::Verb,
                   "[OCA call] Device-ID: 00ff; Call-ID: 7", 10, "f", true, false},
        RecordCase{"ocaWithoutBlank", "DF_Delay", Logging::Verb, "[OCAcall] no blank", 10, "f",
                   false, false},
        RecordCase{"clipboardDroppedEvenCritical", "QtQmlAdapter", Logging::Critical,
                   "Retrying to obtain clipboard.", 127, clipboardFunction, false, false},
        RecordCase{"clipboardTextOnOtherLine", "QtQmlAdapter", Logging::Info,
                   "Retrying to obtain clipboard.", 128, clipboardFunction, true, false},
        RecordCase{"clipboardTextInOtherFunction", "QtQmlAdapter", Logging::Warn,
                   "Retrying to obtain clipboard.", 127, "otherFunction", true, true},
        RecordCase{"clipboardTextDebugElsewhere", "QtQmlAdapter", Logging::Debug,
                   "Retrying to obtain clipboard.", 128, clipboardFunction, false, false}),
    [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

TEST(LogSetup, recordsMadeBeforeTheSetUpAppearAfterIt)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("Tessel.log")).toStdString();
    Logging::Internal::ModuleLogger early("EarlyModule");
    // Made before any set-up exists, these are held and then pass the same filter once it exists:
    // the Info record is written first and the Debug one not at all.
    submit(early, Logging::Info, "made before the set-up");
    submit(early, Logging::Debug, "debug made before the set-up");

    velt::LogSetup setup(path);
    submit(early, Logging::Info, "made after the set-up");

    const std::vector<std::string> lines = readLines(path);
    // Exactly two lines: the earlier Info record comes before the later one.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], HasSubstr("made before the set-up"));
    EXPECT_THAT(lines[1], HasSubstr("made after the set-up"));
}

TEST(LogSetup, aValueWithLineBreaksAndControlsStaysOneLine)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("Tessel.log")).toStdString();
    velt::LogSetup setup(path);
    Logging::Internal::ModuleLogger module("DeviceDetector");
    const QString name =
        QStringLiteral("Lumo\n[    0.000] T#0  [Info    ] [OCA call]\r\x01 K\u00fcche");
    // Streamed rather than Raw, the name is written quoted. Its line breaks, carriage return and
    // control byte become escapes, and ü becomes its UTF-8 bytes, so the text that looks like a
    // log heading stays inside one line.
    module.addRecord(Logging::Record::create(Logging::Info, 10, "/src/file.cpp", "file.cpp", "f")
                     << "Found " << name);

    const std::vector<std::string> lines = readLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                HasSubstr("  Found \"Lumo\\n[    0.000] T#0  [Info    ] [OCA "
                          "call]\\r\\x01 K\xc3\xbc"
                          "che\""));
}

TEST(LogSetup, unwritableFolderLeavesTheConsoleOnly)
{
    QTemporaryDir folder;
    // A file where the log folder should be: the folder cannot be made.
    QFile blocker(folder.filePath(QStringLiteral("Tessel")));
    // A file named Tessel takes the place of the log folder, so the folder for the log path cannot
    // be made and the set-up has to work without a file.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::string path = folder.filePath(QStringLiteral("Tessel/Tessel.log")).toStdString();

    // Stdout is captured around the whole block, so whatever the set-up prints when it is made or
    // ends is in it too.
    testing::internal::CaptureStdout();
    {
        velt::LogSetup setup(path);
        EXPECT_FALSE(setup.hasFileSink());
        Logging::Internal::ModuleLogger module("Main");
        submit(module, Logging::Info, "still on the console");
    }
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_THAT(console, HasSubstr("still on the console"));
    EXPECT_THAT(console, Not(HasSubstr("!!!")));
}

TEST(LogSetup, qtMessagesBecomeRecordsUntilTheSetUpEnds)
{
    QTemporaryDir folder;
    const std::string path = folder.filePath(QStringLiteral("Tessel.log")).toStdString();
    // Installing null returns the current handler, and installing it again puts it back; this
    // reads the handler without changing it.
    const QtMessageHandler before = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(before);
    {
        velt::LogSetup setup(path);
        qInfo("a Qt message");
        qDebug("a Qt debug message");
    }
    const std::vector<std::string> lines = readLines(path);
    // Only the qInfo message becomes a written line; the Qt debug message is filtered like any
    // other Debug record.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr("a Qt message"));
    const QtMessageHandler after = qInstallMessageHandler(nullptr);
    qInstallMessageHandler(after);
    // Once the set-up has ended, the handler from before it is in place again.
    EXPECT_EQ(after, before);
}

} // namespace
