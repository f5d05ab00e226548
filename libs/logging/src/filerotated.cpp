/*
 * Writes log lines to a file that is rotated by size, age and count. The current file keeps the
 * given path, and rotated copies get the suffixes .2, .3 and so on, where a higher suffix means an
 * older file. The constructor adopts matching files already in the folder, sorts them, renumbers
 * them when needed and applies the limits before it opens the current file. Private keeps the list
 * of files with the current one first, and rotation, the limit checks and write all rely on that
 * order.
 */
#include <logging/filerotated.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace Logging {

namespace Internal {

PathInfo analyzePath(const std::string& path)
{
    PathInfo info;
    // E.g. "/logs/app.log" gives directory "/logs/" (separator kept), name "app" and extension
    // ".log"; only the last dot splits, so "app.tar.gz" gives name "app.tar".
    const std::size_t separator = path.find_last_of("/\\");
    const std::size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    info.directory = path.substr(0, nameStart);
    const std::string fileName = path.substr(nameStart);
    const std::size_t dot = fileName.rfind('.');
    if (dot == std::string::npos) {
        info.name = fileName;
    } else {
        info.name = fileName.substr(0, dot);
        info.extension = fileName.substr(dot);
    }
    return info;
}

std::optional<std::chrono::system_clock::time_point> getFileCreationTime(const char* path)
{
    struct stat status;
    if (!path || ::stat(path, &status) != 0)
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(status.st_ctime);
}

} // namespace Internal

namespace Sinks {

namespace {

using TimePoint = std::chrono::system_clock::time_point;

struct Context
{
    std::string path;
    std::optional<std::uint64_t> index;
    // As found at construction; the open file keeps its own count.
    std::uint64_t size = 0;
    TimePoint creationTime;
};

// Current file first, then by index, then the older first.
bool contextLess(const Context& a, const Context& b)
{
    if (a.index.has_value() != b.index.has_value())
        return !a.index.has_value();
    if (a.index && *a.index != *b.index)
        return *a.index < *b.index;
    return a.creationTime < b.creationTime;
}

std::string withIndex(const std::string& path, std::uint64_t index)
{
    // Replaces everything from the last dot on, so "/logs/app.log.7" with 9 gives
    // "/logs/app.log.9"; it is only used on rotated paths, whose last dot comes just before their
    // index.
    return path.substr(0, path.rfind('.')) + '.' + std::to_string(index);
}

void removeFile(const std::string& path)
{
    std::error_code error;
    fs::remove(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("Can't remove log file", path, error);
}

std::regex fileNamePattern(const Internal::PathInfo& info)
{
    static const std::regex special(R"([-[\]{}()*+?.,\^$|#\s])");
    const std::string escaped = std::regex_replace(info.name + info.extension, special, R"(\$&)");
    // E.g. "app.log" gives ^app\.log(\.\d+)?$, which matches "app.log" and "app.log.3" but not
    // "app.log.old"; group 1 holds the index suffix.
    return std::regex("^" + escaped + R"((\.\d+)?$)", std::regex::ECMAScript);
}

} // namespace

struct FileRotated::Private
{
    std::string path;
    Internal::PathInfo pathInfo;
    std::optional<std::uint64_t> maxFileSize;
    std::optional<std::int32_t> maxFileAge;
    std::optional<std::uint64_t> maxFilesCount;
    std::vector<Context> files;
    std::unique_ptr<File> file;
    // Empty: the time at which each record was made.
    Clock clock;

    // The time for the age limit: a record's own time, read when it was
    // made, spares a clock reading per line.
    TimePoint now(const Record* record = nullptr) const
    {
        if (clock)
            return clock();
        if (record && record->systemTime() != 0)
            return TimePoint(std::chrono::microseconds(record->systemTime()));
        return std::chrono::system_clock::now();
    }

    Context createInitialContext(TimePoint now) const { return {path, std::nullopt, 0, now}; }

    bool isTooOld(TimePoint creationTime, TimePoint now) const
    {
        using Days = std::chrono::duration<std::int64_t, std::ratio<86400>>;
        // A limit longer than the clock's duration can hold is treated as never reached.
        static const auto longestAge =
            std::chrono::duration_cast<Days>(std::chrono::system_clock::duration::max());
        if (Days(*maxFileAge) > longestAge)
            return false;
        // A creation time at or after now, as after the clock steps back, never counts as too old.
        if (now <= creationTime)
            return false;
        // Strictly longer: with a limit of 1 day, a file 24 hours old is kept and one 25 hours old
        // is rotated.
        return now - creationTime >
            std::chrono::duration_cast<std::chrono::system_clock::duration>(Days(*maxFileAge));
    }

    void adoptExistingFiles()
    {
        const std::regex pattern = fileNamePattern(pathInfo);
        for (const fs::directory_entry& entry : fs::directory_iterator(pathInfo.directory)) {
            if (entry.is_directory())
                continue;
            const std::string fileName = entry.path().filename().string();
            std::smatch match;
            if (!std::regex_match(fileName, match, pattern))
                continue;
            Context context;
            context.path = entry.path().string();
            if (match[1].matched) {
                const std::string digits = match[1].str().substr(1);
                std::uint64_t index = 0;
                const auto parsed =
                    std::from_chars(digits.data(), digits.data() + digits.size(), index);
                // A number too large for an index is not one of ours.
                if (parsed.ec != std::errc())
                    continue;
                context.index = index;
            }
            struct stat status;
            // A file that vanished since the folder was listed is skipped.
            if (::stat(context.path.c_str(), &status) != 0)
                continue;
            context.size = static_cast<std::uint64_t>(status.st_size);
            context.creationTime = std::chrono::system_clock::from_time_t(status.st_ctime);
            files.push_back(std::move(context));
        }
    }

    bool needsRenumbering() const
    {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (!files[i].index)
                continue;
            // Indexes 0 and 1 lie below the first rotated index. A duplicate, such as "app.log.02"
            // beside "app.log.2", sits next to its twin because the list is sorted. Gaps such as 2
            // and 5 do not trigger renumbering on their own.
            if (*files[i].index <= 1)
                return true;
            if (i > 0 && files[i - 1].index && *files[i - 1].index == *files[i].index)
                return true;
        }
        return false;
    }

    // Gives the rotated files the indexes 2, 3, ... in list order, through
    // names above every index in use, so that no rename hits a used name.
    void correctFileNames()
    {
        // The list is sorted, so the back holds the highest index, or 0 when only the current file
        // is listed; e.g. indexes 1 and 4 are first renamed to 6 and 7, then to 2 and 3.
        const std::uint64_t highest = files.back().index.value_or(0);
        std::vector<std::string> finalNames(files.size());
        for (std::size_t i = 1; i < files.size(); ++i) {
            const std::string interim = withIndex(files[i].path, highest + i + 1);
            fs::rename(files[i].path, interim);
            files[i].index = highest + i + 1;
            files[i].path = interim;
            finalNames[i] = withIndex(interim, i + 1);
        }
        for (std::size_t i = 1; i < files.size(); ++i) {
            fs::rename(files[i].path, finalNames[i]);
            files[i].index = i + 1;
            files[i].path = finalNames[i];
        }
    }

    void checkMaxCount()
    {
        if (!maxFilesCount)
            return;
        // The current file is first and the limit is at least one, so only rotated files are
        // removed, starting with the highest index.
        while (files.size() > *maxFilesCount) {
            removeFile(files.back().path);
            files.pop_back();
        }
    }

    void checkMaxSize()
    {
        // Uses the size found at construction; it is only called from the constructor, while write
        // asks the open file for its size.
        if (maxFileSize && files.front().size > *maxFileSize)
            rotate(now());
    }

    void checkMaxAge(TimePoint now)
    {
        if (maxFileAge && isTooOld(files.front().creationTime, now))
            rotate(now);
    }

    void rotate(TimePoint now)
    {
        // The file is closed before any rename. A File is opened again only when one was open, so
        // rotations during the constructor leave the opening to the constructor.
        const bool hadFile = file != nullptr;
        file.reset();
        // At the limit the oldest file goes, so the list is back at the limit once the new current
        // file is inserted.
        if (maxFilesCount && files.size() >= *maxFilesCount) {
            removeFile(files.back().path);
            files.pop_back();
        }
        // Works from the highest index down, so each target name has already been freed: .3 goes
        // to .4 before .2 goes to .3. This needs unique indexes of at least 2.
        for (std::size_t i = files.size(); i-- > 1;) {
            const std::string target = withIndex(files[i].path, *files[i].index + 1);
            fs::rename(files[i].path, target);
            files[i].index = *files[i].index + 1;
            files[i].path = target;
        }
        // With a limit of one file the current file itself was the oldest
        // and is gone; there is nothing left to rename.
        if (!files.empty() && !files.front().index) {
            const std::string target = files.front().path + ".2";
            fs::rename(files.front().path, target);
            files.front().index = 2;
            files.front().path = target;
        }
        // E.g. with a limit of 3 and the files current, .2 and .3: .3 is removed, .2 becomes .3,
        // the current file becomes .2, and a new empty current file leads the list.
        files.insert(files.begin(), createInitialContext(now));
        if (hadFile)
            file = std::make_unique<File>(path.c_str(), false);
    }

    // After a failed rotation: one attempt to open the current file again.
    void reopen(TimePoint now)
    {
        // A failed rotation can leave the list without the current file at its front.
        if (files.empty() || files.front().index)
            files.insert(files.begin(), createInitialContext(now));
        file = std::make_unique<File>(path.c_str(), false);
    }
};

FileRotated::FileRotated(const std::string& path, bool createDirectory,
                         std::optional<unsigned long> maxFileSize,
                         std::optional<unsigned long> maxFileAge,
                         std::optional<unsigned long> maxFilesCount, Clock clock)
    : d(std::make_unique<Private>())
{
    d->path = path;
    d->pathInfo = Internal::analyzePath(path);
    d->maxFileSize = maxFileSize;
    // The value is cut to 32 bits and stored signed; the check below rejects zero and anything
    // that reads as negative.
    if (maxFileAge)
        d->maxFileAge = static_cast<std::int32_t>(static_cast<std::uint32_t>(*maxFileAge));
    d->maxFilesCount = maxFilesCount;
    d->clock = std::move(clock);

    if (d->maxFileSize && *d->maxFileSize == 0)
        throw std::runtime_error("Invalid 'maxFileSize' provided!");
    if (d->maxFileAge && *d->maxFileAge <= 0)
        throw std::runtime_error("Invalid 'maxFileAge' provided!");
    if (d->maxFilesCount && *d->maxFilesCount == 0)
        throw std::runtime_error("Invalid 'maxFilesCount' provided!");

    std::error_code error;
    // This form returns false instead of throwing when the folder cannot be examined;
    // create_directories throws on failure.
    if (!fs::is_directory(d->pathInfo.directory, error)) {
        if (!createDirectory)
            throw std::runtime_error("No such directory!");
        fs::create_directories(d->pathInfo.directory);
    }

    d->adoptExistingFiles();
    std::sort(d->files.begin(), d->files.end(), contextLess);
    if (d->files.empty() || d->files.front().index)
        d->files.insert(d->files.begin(), d->createInitialContext(d->now()));
    // Renumbering must come before any rotation. With files .1 and .2, rotate would move .2 to .3
    // and .1 to .2, then rename the current file onto .2.
    if (d->needsRenumbering())
        d->correctFileNames();
    // Trimming comes first because rotate removes at most one file when the list is at the limit.
    d->checkMaxCount();
    d->checkMaxSize();
    d->checkMaxAge(d->now());
    d->file = std::make_unique<File>(d->files.front().path.c_str(), false);
}

FileRotated::~FileRotated() = default;

void FileRotated::write(const std::vector<unsigned char>& data, const Record& record)
{
    try {
        const TimePoint now = d->now(&record);
        // After a failed rotation or open, no file is held, and opening is tried again here.
        if (!d->file)
            d->reopen(now);
        // The check counts this line and its line feed, so a file stays within the limit unless a
        // single line exceeds it; such a line still goes into a fresh file.
        if (d->maxFileSize && d->file->expectedNewSize(data) > *d->maxFileSize)
            d->rotate(now);
        d->checkMaxAge(now);
        d->file->write(data, record);
    } catch (...) {
        // The line is lost; the next write tries again.
    }
}

void FileRotated::flush()
{
    if (d->file)
        d->file->flush();
}

} // namespace Sinks
} // namespace Logging
