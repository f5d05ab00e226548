#pragma once

#include <logging/sinks.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace Logging {

namespace Internal {

struct PathInfo
{
    std::string directory; // up to and including the last separator
    std::string name;      // the file name up to its last dot
    std::string extension; // from the last dot of the file name on
};

PathInfo analyzePath(const std::string& path);

// The file's last status change (st_ctime), or nothing when stat fails.
std::optional<std::chrono::system_clock::time_point> getFileCreationTime(const char* path);

} // namespace Internal

namespace Sinks {

// The log-file sink: appends to one current file and, when it grows too
// large or too old, renames it and the older files to numbered names
// (path.2 the newest, path.3 the next, ...), deleting the oldest beyond
// the count limit. At construction it adopts the files that earlier runs
// left, repairs their numbering and applies the limits.
class FileRotated : public ISink
{
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Sizes in bytes, age in days, count in files (the current one
    // included); an absent limit is not applied. Throws std::runtime_error
    // for an invalid limit or a missing folder, and the file-system error
    // when the folder cannot be made or the files cannot be renumbered.
    // clock gives "now" for the age limit; by default each line's record
    // gives the time at which it was made.
    FileRotated(const std::string& path, bool createDirectory,
                std::optional<unsigned long> maxFileSize, std::optional<unsigned long> maxFileAge,
                std::optional<unsigned long> maxFilesCount, Clock clock = {});
    ~FileRotated() override;
    FileRotated(const FileRotated&) = delete;
    FileRotated& operator=(const FileRotated&) = delete;

    // Errors are not reported: a line that cannot be written is dropped.
    void write(const std::vector<unsigned char>& data, const Record& record) override;
    void flush() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Sinks
} // namespace Logging
