#pragma once

#include <logging/converters.h>
#include <logging/filters.h>
#include <logging/formatter.h>
#include <logging/ichain.h>
#include <logging/ratelimiter.h>
#include <logging/record.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace Logging {

// Writes finished log lines somewhere. Sinks are not locked: the logger
// never enters one from two threads at once.
class ISink
{
public:
    virtual ~ISink() = default;
    // One line, without its line end.
    virtual void write(const std::vector<unsigned char>& data, const Record& record) = 0;
    virtual void flush() {}
};

namespace Internal {

// The size of a file from stat, or nothing when stat fails.
std::optional<std::uint64_t> getFileSize(const char* path);

struct FileCloser
{
    void operator()(std::FILE* file) const noexcept;
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace Internal

namespace Sinks {

// Hands every line to its sinks in the order they were added.
class Chain : public ISink, public Internal::IChain<ISink, Chain>
{
public:
    Chain() = default;
    Chain(std::initializer_list<std::shared_ptr<ISink>> sinks)
        : Internal::IChain<ISink, Chain>(sinks)
    {
    }

    void write(const std::vector<unsigned char>& data, const Record& record) override;
    void flush() override;
};

// Standard output or standard error, flushed after every line.
class Console : public ISink
{
public:
    enum Stream : std::int32_t { Stdout = 0, Stderr = 1 };

    explicit Console(Stream stream = Stdout);

    void write(const std::vector<unsigned char>& data, const Record& record) override;

private:
    std::vector<unsigned char> m_buffer;
    std::FILE* m_stream = nullptr;
};

// Appends lines to a file, buffered by stdio until flushed.
class File : public ISink
{
public:
    // Throws std::runtime_error "Can't create SinkSimpleFile" when the file
    // cannot be opened, or the file-system error of the folder creation.
    File(const char* path, bool createDirectory);
    ~File() override;

    void write(const std::vector<unsigned char>& data, const Record& record) override;
    void flush() override;

    // The size the file has once this line and its line feed are written.
    std::uint64_t expectedNewSize(const std::vector<unsigned char>& data) const noexcept;
    std::uint64_t size() const noexcept { return m_size; }

private:
    std::vector<unsigned char> m_buffer;
    Internal::FilePtr m_file;
    std::uint64_t m_size = 0;
};

// Filters, formats, converts and writes one record to its sinks. With a
// rate limiter, the records that pass the filters pass it too; the count of
// those it left out is written, as a line of its own, before the next
// record once their window is over.
class Pipeline : public ISink
{
public:
    Pipeline();
    ~Pipeline() override;
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    Filters::Chain& filters() noexcept;
    std::shared_ptr<IFormatter>& formatter() noexcept;
    Converters::Chain& converters() noexcept;
    Sinks::Chain& sinks() noexcept;
    // None by default.
    std::shared_ptr<RateLimiter>& rateLimiter() noexcept;

    void reset();

    // data is written only when no formatter is installed.
    void write(const std::vector<unsigned char>& data, const Record& record) override;
    void flush() override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Sinks
} // namespace Logging
