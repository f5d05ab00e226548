/*
 * Tests the rotating file sink in a temporary folder. The current log keeps the given name, and
 * older files take numeric suffixes from 2 upward, where a higher number means older. The sink
 * adopts, renumbers and trims earlier files when it is built, and it rotates before any line that
 * would break the size or age limit. The fixture injects a clock that returns its now member, so
 * tests age files by moving now instead of waiting. Parameterized suites check that invalid
 * settings throw before anything is created, how analyzePath splits a path, and that
 * getFileCreationTime reads a status-change time.
 */
#include "testsupport.h"

#include <logging/filerotated.h>

#include <QDir>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <tessel_test/eventloop.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>

using namespace Logging;
using LoggingTest::bytes;
using LoggingTest::makeRecord;
using testing::ElementsAre;
using testing::UnorderedElementsAre;
using namespace std::chrono_literals;

namespace {

using Days = std::chrono::duration<std::int64_t, std::ratio<86400>>;

class FileRotatedTest : public testing::Test
{
protected:
    // Builds names inside the temporary folder; the default is the current log.
    std::string path(const std::string& name = "app.log") const
    {
        return dir.path().toStdString() + "/" + name;
    }

    void writeFile(const std::string& name, const std::string& content) const
    {
        std::ofstream out(path(name), std::ios::binary);
        out << content;
    }

    std::string readFile(const std::string& name) const
    {
        std::ifstream in(path(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Folders are listed too, so a folder that the sink must leave alone shows up in the checks.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        for (const QString& name :
             QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
            names.push_back(name.toStdString());
        return names;
    }

    // Every sink opened here reads its time from now, so moving now ages the files.
    std::unique_ptr<Sinks::FileRotated> open(std::optional<unsigned long> maxSize,
                                             std::optional<unsigned long> maxAge,
                                             std::optional<unsigned long> maxCount)
    {
        return std::make_unique<Sinks::FileRotated>(path(), false, maxSize, maxAge, maxCount,
                                                    [this] { return now; });
    }

    void writeLine(Sinks::FileRotated& sink, const std::string& line)
    {
        sink.write(bytes(line), makeRecord());
        // Flushing after each line makes the content visible to readFile at once.
        sink.flush();
    }

    // Files written in different seconds get different status-change times.
    static void waitForNextSecond()
    {
        const auto second = [] {
            return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        };
        const auto start = second();
        // Polls until the whole-second clock ticks over.
        tessel_test::waitFor([&] { return second() != start; });
    }

    QTemporaryDir dir;
    // Starts at the real time, because the files just written carry real status-change times.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

TEST_F(FileRotatedTest, EmptyFolderStartsACurrentFile)
{
    // Opening alone creates an empty current file.
    auto sink = open(1000, 30, 3);
    EXPECT_THAT(files(), ElementsAre("app.log"));
    EXPECT_EQ(readFile("app.log"), "");
    writeLine(*sink, "one");
    EXPECT_EQ(readFile("app.log"), "one\n");
}

TEST_F(FileRotatedTest, AdoptsEarlierFilesAndRotatesWithinTheCount)
{
    writeFile("app.log", "current\n");
    writeFile("app.log.2", "newer\n");
    writeFile("app.log.3", "older\n");
    // Size 20 and count 3 allow one current file plus two rotated ones.
    auto sink = open(20, std::nullopt, 3);
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2", "app.log.3"));
    EXPECT_EQ(readFile("app.log.3"), "older\n") << "nothing renamed at construction";

    writeLine(*sink, "0123456789abc"); // 8 + 14 > 20
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2", "app.log.3"));
    EXPECT_EQ(readFile("app.log"), "0123456789abc\n");
    // Each rotated file moves up one index and the current file becomes .2; the old .3 would be a
    // fourth file, so it is removed.
    EXPECT_EQ(readFile("app.log.2"), "current\n");
    EXPECT_EQ(readFile("app.log.3"), "newer\n");
}

TEST_F(FileRotatedTest, IndexOneIsRenumberedThroughHigherNames)
{
    // Index 1 is never used, so .1 and everything above it move up by one, and a fresh current
    // file is created.
    writeFile("app.log.1", "one\n");
    writeFile("app.log.2", "two\n");
    auto sink = open(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2", "app.log.3"));
    EXPECT_EQ(readFile("app.log.2"), "one\n");
    EXPECT_EQ(readFile("app.log.3"), "two\n");
    EXPECT_EQ(readFile("app.log"), "");
}

TEST_F(FileRotatedTest, DuplicateIndexesOlderFirst)
{
    writeFile("app.log.02", "older\n");
    // The wait puts the two files in different seconds, so .02, which also parses as index 2, is
    // clearly the older one.
    waitForNextSecond();
    writeFile("app.log.2", "newer\n");
    writeFile("app.log.4", "four\n");
    auto sink = open(std::nullopt, std::nullopt, std::nullopt);
    // The older duplicate keeps 2, the newer one moves to 3, and 4 stays where it is.
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2", "app.log.3", "app.log.4"));
    EXPECT_EQ(readFile("app.log.2"), "older\n");
    EXPECT_EQ(readFile("app.log.3"), "newer\n");
    EXPECT_EQ(readFile("app.log.4"), "four\n");
}

TEST_F(FileRotatedTest, GapsAreLeftAndShiftOnRotation)
{
    writeFile("app.log.2", "two\n");
    writeFile("app.log.7", "seven\n");
    auto sink = open(5, std::nullopt, std::nullopt);
    // Gaps are kept at construction; on rotation each index moves up by one, .2 to .3 and .7 to
    // .8.
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2", "app.log.7"));
    writeLine(*sink, "ab");
    writeLine(*sink, "cd"); // 3 + 3 > 5
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2", "app.log.3", "app.log.8"));
    EXPECT_EQ(readFile("app.log.2"), "ab\n");
    EXPECT_EQ(readFile("app.log.3"), "two\n");
    EXPECT_EQ(readFile("app.log.8"), "seven\n");
    EXPECT_EQ(readFile("app.log"), "cd\n");
}

TEST_F(FileRotatedTest, CountLimitTrimsTheOldestAtConstruction)
{
    writeFile("app.log", "c\n");
    for (const char* name : {"app.log.2", "app.log.3", "app.log.4", "app.log.5"})
        writeFile(name, name);
    // Count 3 keeps the current file and the two newest rotated ones, .2 and .3; .4 and .5 are
    // deleted.
    auto sink = open(std::nullopt, std::nullopt, 3);
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2", "app.log.3"));
}

TEST_F(FileRotatedTest, OversizedCurrentFileIsRotatedAtConstruction)
{
    writeFile("app.log", std::string(11, 'x'));
    // 11 bytes against a limit of 10 rotate before any write, leaving an empty current file.
    auto sink = open(10, std::nullopt, 3);
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2"));
    EXPECT_EQ(readFile("app.log"), "");
}

TEST_F(FileRotatedTest, FileAtTheLimitStaysUntilTheNextLine)
{
    writeFile("app.log", std::string(10, 'x'));
    auto sink = open(10, std::nullopt, 3);
    EXPECT_THAT(files(), ElementsAre("app.log"));
    // Even an empty line adds its line feed, and 10 + 1 > 10 rotates.
    writeLine(*sink, "");
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2"));
    EXPECT_EQ(readFile("app.log"), "\n");
}

TEST_F(FileRotatedTest, CurrentFileNeverExceedsTheLimitExceptForOneLongLine)
{
    auto sink = open(16, std::nullopt, std::nullopt);
    // Each line is 5 bytes: three make 15, and a fourth would make 20 > 16, so rotation keeps the
    // file at 16 or below.
    for (int i = 0; i < 10; ++i) {
        writeLine(*sink, "abcd");
        EXPECT_LE(QFileInfo(QString::fromStdString(path())).size(), 16);
    }
    const std::string longLine(30, 'L');
    // 31 bytes exceed the limit on their own; the sink rotates and then writes the line whole
    // instead of splitting it.
    writeLine(*sink, longLine);
    EXPECT_EQ(readFile("app.log"), longLine + "\n") << "written whole into a fresh file";
    writeLine(*sink, "next");
    EXPECT_EQ(readFile("app.log"), "next\n");
    EXPECT_EQ(readFile("app.log.2"), longLine + "\n");
}

TEST_F(FileRotatedTest, LongLineIntoAnEmptyFileLeavesAnEmptyRotatedFile)
{
    auto sink = open(8, std::nullopt, std::nullopt);
    // 0 + 21 > 8 rotates even an empty current file, so .2 is created empty.
    writeLine(*sink, std::string(20, 'L'));
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2"));
    EXPECT_EQ(readFile("app.log.2"), "");
}

TEST_F(FileRotatedTest, OldCurrentFileIsRotatedAtConstruction)
{
    writeFile("app.log", "old\n");
    // The file was just written, so moving the clock 31 days past it exceeds the 30-day limit.
    now += Days(31);
    auto sink = open(std::nullopt, 30, 3);
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2"));
    EXPECT_EQ(readFile("app.log.2"), "old\n");
}

TEST_F(FileRotatedTest, YoungCurrentFileIsKept)
{
    writeFile("app.log", "young\n");
    now += Days(29);
    auto sink = open(std::nullopt, 30, 3);
    EXPECT_THAT(files(), ElementsAre("app.log"));
}

TEST_F(FileRotatedTest, AgeRotationWhileWriting)
{
    auto sink = open(std::nullopt, 1, std::nullopt);
    writeLine(*sink, "day one");
    // With a one-day limit, 23 hours stays within it, while 25 hours in total do not.
    now += 23h;
    writeLine(*sink, "same file");
    EXPECT_THAT(files(), ElementsAre("app.log"));
    now += 2h;
    writeLine(*sink, "day two");
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2"));
    EXPECT_EQ(readFile("app.log.2"), "day one\nsame file\n");
    EXPECT_EQ(readFile("app.log"), "day two\n");
}

TEST_F(FileRotatedTest, WithoutAClockEachRecordsTimeDecidesTheAge)
{
    Sinks::FileRotated sink(path(), false, std::nullopt, 1ul, std::nullopt);
    sink.write(bytes("now"), makeRecord());
    Record later = makeRecord();
    // No clock is passed, so the record's system time stands in for now; it counts microseconds,
    // hence the conversion of two days.
    later.setSystemTime(later.systemTime() + std::chrono::microseconds(Days(2)).count());
    sink.write(bytes("two days later"), later);
    sink.flush();
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2"));
    EXPECT_EQ(readFile("app.log.2"), "now\n");
    EXPECT_EQ(readFile("app.log"), "two days later\n");
}

TEST_F(FileRotatedTest, SizeAndAgeTogetherRotateOnce)
{
    auto sink = open(10, 1, std::nullopt);
    writeLine(*sink, "12345678");
    now += Days(2);
    // Both the size (9 + 4 > 10) and the age limit trip, yet only one rotation happens, so no .3
    // appears.
    writeLine(*sink, "abc");
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2"));
    EXPECT_EQ(readFile("app.log"), "abc\n");
}

TEST_F(FileRotatedTest, HugeAgeNeverExpires)
{
    writeFile("app.log", "kept\n");
    now += Days(50000);
    // 0x7FFFFFFF days is the largest age accepted, one below the rejected 0x80000000, and 50000
    // days do not reach it.
    auto sink = open(std::nullopt, 0x7FFFFFFFul, std::nullopt);
    EXPECT_THAT(files(), ElementsAre("app.log"));
}

TEST_F(FileRotatedTest, LookAlikeNamesAndFoldersAreIgnored)
{
    for (const char* name : {"app.log.bak", "app.log.2.txt", "old-app.log", "app.log.", "appXlog"})
        writeFile(name, name);
    ASSERT_TRUE(QDir(dir.path()).mkdir("app.log.3"));
    // Only the base name, a dot and a number that fits are adopted, so this 23-digit suffix, the
    // other look-alikes and the folder named .3 are all left in place.
    writeFile("app.log.99999999999999999999999", "too large");
    // Size 4 and count 2 make each line rotate, keeping .2 as the only rotated file.
    auto sink = open(4, std::nullopt, 2);
    writeLine(*sink, "abc");
    writeLine(*sink, "def");
    EXPECT_THAT(files(),
                UnorderedElementsAre("app.log", "app.log.", "app.log.2", "app.log.2.txt",
                                     "app.log.3", "app.log.99999999999999999999999", "app.log.bak",
                                     "appXlog", "old-app.log"));
    EXPECT_TRUE(QFileInfo(QString::fromStdString(path("app.log.3"))).isDir());
}

TEST_F(FileRotatedTest, EscapesRegexCharactersInTheName)
{
    const std::string special = dir.path().toStdString() + "/we(ird)+[1].log";
    writeFile("we(ird)+[1].log.2", "two\n");
    writeFile("weXirdX+[1].log.2", "other\n");
    // The parentheses, plus and brackets in the name are matched literally; count 1 deletes the
    // matching .2 and leaves the other file alone.
    Sinks::FileRotated sink(special, false, std::nullopt, std::nullopt, 1);
    EXPECT_THAT(files(), UnorderedElementsAre("we(ird)+[1].log", "weXirdX+[1].log.2"));
}

TEST_F(FileRotatedTest, CountOfOneKeepsOneUsableFile)
{
    writeFile("app.log.2", "old\n");
    // Count 1 keeps no rotated files: the existing .2 is deleted, and each rotation leaves only a
    // fresh current file.
    auto sink = open(6, std::nullopt, 1);
    EXPECT_THAT(files(), ElementsAre("app.log"));
    writeLine(*sink, "first");
    // first and its line feed fill the 6-byte limit exactly; second and third each rotate.
    writeLine(*sink, "second");
    writeLine(*sink, "third");
    EXPECT_THAT(files(), ElementsAre("app.log"));
    EXPECT_EQ(readFile("app.log"), "third\n");
}

TEST_F(FileRotatedTest, CountOfOneAtConstructionWithOversizedFile)
{
    writeFile("app.log", std::string(20, 'x'));
    // 20 bytes over the limit with count 1 end in an empty current file and no rotated one.
    auto sink = open(6, std::nullopt, 1);
    EXPECT_THAT(files(), ElementsAre("app.log"));
    EXPECT_EQ(readFile("app.log"), "");
    writeLine(*sink, "ok");
    EXPECT_EQ(readFile("app.log"), "ok\n");
}

TEST_F(FileRotatedTest, WritingResumesAfterAFailedRotation)
{
    auto sink = open(10, std::nullopt, 3);
    writeLine(*sink, "12345678");
    // A folder in the way of the rename makes the rotation fail.
    ASSERT_TRUE(QDir(dir.path()).mkdir("app.log.2"));
    // While rotation fails the line is dropped and the current file stays as it was.
    writeLine(*sink, "lost");
    EXPECT_EQ(readFile("app.log"), "12345678\n");
    writeLine(*sink, "lost too");
    ASSERT_TRUE(QDir(dir.path()).rmdir("app.log.2"));
    // With the folder gone, the next line retries the rotation and writing carries on.
    writeLine(*sink, "back");
    EXPECT_THAT(files(), ElementsAre("app.log", "app.log.2"));
    EXPECT_EQ(readFile("app.log.2"), "12345678\n");
    EXPECT_EQ(readFile("app.log"), "back\n");
    writeLine(*sink, "more");
    EXPECT_EQ(readFile("app.log"), "back\nmore\n");
}

TEST_F(FileRotatedTest, FlushPushesLinesToDisk)
{
    auto sink = open(std::nullopt, std::nullopt, std::nullopt);
    // Without a flush the line stays buffered and the file still reads empty.
    sink->write(bytes("buffered"), makeRecord());
    EXPECT_EQ(readFile("app.log"), "");
    sink->flush();
    EXPECT_EQ(readFile("app.log"), "buffered\n");
}

TEST_F(FileRotatedTest, CreatesTheFolderWhenAsked)
{
    const std::string nested = path("logs/deeper/app.log");
    // createDirectory true makes both missing folder levels before the file is opened.
    Sinks::FileRotated sink(nested, true, 1048576, 30, 3);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(nested)));
}

// One invalid configuration, the folder setting it uses, and the exact message it must throw.
struct InvalidCase
{
    std::optional<unsigned long> size;
    std::optional<unsigned long> age;
    std::optional<unsigned long> count;
    bool createDirectory;
    bool missingFolder;
    const char* message;
};

std::string invalidCaseName(const testing::TestParamInfo<InvalidCase>& info)
{
    // Names follow the order of the Values list below and must stay in step with it.
    static const char* const names[] = {"SizeZero",       "AgeZero",   "AgeNegative",
                                        "AgeLowBitsZero", "CountZero", "AllZeroSizeFirst",
                                        "MissingFolder"};
    return names[info.index];
}

class FileRotatedSettings : public FileRotatedTest, public testing::WithParamInterface<InvalidCase>
{};

TEST_P(FileRotatedSettings, InvalidSettingsThrowBeforeTouchingTheDisk)
{
    const InvalidCase& c = GetParam();
    const std::string target = c.missingFolder ? path("missing/app.log") : path();
    try {
        Sinks::FileRotated sink(target, c.createDirectory, c.size, c.age, c.count);
        FAIL() << "expected " << c.message;
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), c.message);
    }
    // An empty folder shows that the settings were checked before any file or folder was made.
    EXPECT_TRUE(files().empty());
}

// Both 0x80000000 and 0x100000000 are rejected as ages, and all-zero settings report the size, so
// size is checked before age and count.
INSTANTIATE_TEST_SUITE_P(
    FileRotated, FileRotatedSettings,
    testing::Values(
        InvalidCase{0ul, 30ul, 3ul, true, false, "Invalid 'maxFileSize' provided!"},
        InvalidCase{1ul, 0ul, 3ul, true, false, "Invalid 'maxFileAge' provided!"},
        InvalidCase{1ul, 0x80000000ul, 3ul, true, false, "Invalid 'maxFileAge' provided!"},
        InvalidCase{1ul, 0x100000000ul, 3ul, true, false, "Invalid 'maxFileAge' provided!"},
        InvalidCase{1ul, 30ul, 0ul, true, false, "Invalid 'maxFilesCount' provided!"},
        InvalidCase{0ul, 0ul, 0ul, true, false, "Invalid 'maxFileSize' provided!"},
        InvalidCase{1ul, 30ul, 3ul, false, true, "No such directory!"}),
    invalidCaseName);

TEST(FileRotatedPath, BareFileNameHasNoFolder)
{
    try {
        // A bare name with createDirectory false has no folder part, and that is reported as a
        // missing directory.
        Sinks::FileRotated sink("bare.log", false, std::nullopt, std::nullopt, std::nullopt);
        FAIL();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No such directory!");
    }
}

struct PathCase
{
    const char* path;
    const char* directory;
    const char* name;
    const char* extension;
};

std::string pathCaseName(const testing::TestParamInfo<PathCase>& info)
{
    static const char* const names[] = {"FolderNameExtension",   "NoFolder",   "DotInFolderOnly",
                                        "BackSlashesAndTwoDots", "FolderOnly", "DotFile"};
    return names[info.index];
}

class AnalyzePath : public testing::TestWithParam<PathCase>
{};

TEST_P(AnalyzePath, SplitsFolderNameAndExtension)
{
    // The folder keeps its trailing separator, slash or backslash, and the extension starts at the
    // last dot of the file name: a.b.log gives a.b and .log, and .hidden gives an empty name.
    const Internal::PathInfo info = Internal::analyzePath(GetParam().path);
    EXPECT_EQ(info.directory, GetParam().directory);
    EXPECT_EQ(info.name, GetParam().name);
    EXPECT_EQ(info.extension, GetParam().extension);
}

INSTANTIATE_TEST_SUITE_P(FileRotated, AnalyzePath,
                         testing::Values(PathCase{"/data/Tessel.log", "/data/", "Tessel", ".log"},
                                         PathCase{"app.log", "", "app", ".log"},
                                         PathCase{"/dir.d/noext", "/dir.d/", "noext", ""},
                                         PathCase{"C:\\logs\\a.b.log", "C:\\logs\\", "a.b", ".log"},
                                         PathCase{"/dir/", "/dir/", "", ""},
                                         PathCase{"/dir/.hidden", "/dir/", "", ".hidden"}),
                         pathCaseName);

TEST(FileCreationTime, ReadsTheStatusChangeTime)
{
    QTemporaryDir dir;
    const std::string file = dir.path().toStdString() + "/f";
    std::ofstream(file) << "x";
    const auto time = Internal::getFileCreationTime(file.c_str());
    ASSERT_TRUE(time.has_value());
    // The status-change time of a file just written lies within an hour of now, while a missing
    // file gives nullopt.
    EXPECT_LE(std::chrono::abs(std::chrono::system_clock::now() - *time), std::chrono::hours(1));
    EXPECT_FALSE(Internal::getFileCreationTime((file + ".missing").c_str()).has_value());
}

} // namespace
