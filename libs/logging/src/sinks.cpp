/*
 * Writes formatted log lines to their destinations. A Pipeline takes each record through its
 * filter chain, an optional rate limiter, an optional formatter and the converter chain. It then
 * hands the resulting bytes to a Chain of sinks, which passes them to each sink in insertion
 * order. Console and File each add a line feed through one shared helper that reuses a per-sink
 * buffer. File keeps a running byte size of its file, so a caller can ask what a line would bring
 * it to before writing it.
 */
#include <logging/sinks.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace Logging {

namespace Internal {

// Yields nullopt for a null path or for any stat failure, such as a missing file, so callers
// choose their own default.
std::optional<std::uint64_t> getFileSize(const char* path)
{
    struct stat info;
    if (!path || ::stat(path, &info) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

void FileCloser::operator()(std::FILE* file) const noexcept
{
    if (file)
        std::fclose(file);
}

namespace {

// Copies the line and its line feed into buffer, so that each line costs
// one fwrite.
void assembleLine(std::vector<unsigned char>& buffer, const std::vector<unsigned char>& data)
{
    // Resizing instead of clearing keeps the buffer's capacity from line to line; an empty line
    // becomes the single byte \n.
    buffer.resize(data.size() + 1);
    if (!data.empty())
        std::memcpy(buffer.data(), data.data(), data.size());
    buffer.back() = '\n';
}

} // namespace

} // namespace Internal

namespace Sinks {

void Chain::write(const std::vector<unsigned char>& data, const Record& record)
{
    for (const auto& sink : m_items)
        sink->write(data, record);
}

void Chain::flush()
{
    for (const auto& sink : m_items)
        sink->flush();
}

Console::Console(Stream stream)
{
    switch (stream) {
    case Stdout:
        m_stream = stdout;
        break;
    case Stderr:
        m_stream = stderr;
        break;
    }
}

void Console::write(const std::vector<unsigned char>& data, const Record&)
{
    // Writes are dropped while no stream is set.
    if (!m_stream)
        return;
    Internal::assembleLine(m_buffer, data);
    std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_stream);
    // Each line is flushed at once, so nothing waits in the stdio buffer between records.
    std::fflush(m_stream);
}

File::File(const char* path, bool createDirectory)
{
    // A null path becomes an empty string; its parent path is empty, so no folder is made, and the
    // open below then fails and throws.
    const std::string pathText = path ? path : "";
    if (createDirectory) {
        // A bare file name has no folder to make.
        const std::filesystem::path folder = std::filesystem::path(pathText).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder);
    }
    // The size is read before opening, so an existing file starts the count at its length and a
    // missing one at 0. Mode ab+ creates the file if needed and sends every write to its end.
    m_size = Internal::getFileSize(pathText.c_str()).value_or(0);
    m_file.reset(std::fopen(pathText.c_str(), "ab+"));
    if (!m_file)
        throw std::runtime_error("Can't create SinkSimpleFile");
}

File::~File() = default;

void File::write(const std::vector<unsigned char>& data, const Record&)
{
    Internal::assembleLine(m_buffer, data);
    // fwrite returns the bytes it accepted, so the count grows only by what was written.
    m_size += std::fwrite(m_buffer.data(), 1, m_buffer.size(), m_file.get());
}

void File::flush()
{
    std::fflush(m_file.get());
}

std::uint64_t File::expectedNewSize(const std::vector<unsigned char>& data) const noexcept
{
    // The +1 is the line feed that assembleLine adds: a 13-byte line on an 8-byte file gives 22.
    return m_size + data.size() + 1;
}

struct Pipeline::Private
{
    void writeLine(const std::vector<unsigned char>& data, const Record& record)
    {
        // Converters that leave the line as it is would only hand back a copy.
        const auto convertAndWrite = [this, &record](const std::vector<unsigned char>& text) {
            if (converters.isEmpty() || !converters.mayChange(record))
                sinks.write(text, record);
            else
                sinks.write(converters.convert(text, record), record);
        };
        // The formatted text goes into the kept line buffer; without a formatter the caller's
        // bytes are written as they are.
        if (formatter) {
            formatter->formatInto(record, line);
            convertAndWrite(line);
        } else {
            convertAndWrite(data);
        }
    }

    // The line that tells how many records the rate limiter left out, at
    // the time of next, the record before which it is written.
    void writeLeftOut(std::uint64_t count, const Record& next)
    {
        Record record = Record::create(Warn, __LINE__, __FILE__, Internal::fileNameOf(__FILE__),
                                       "writeLeftOut");
        record.setModuleName("Logging");
        record.setLoggerStartTime(next.loggerStartTime());
        record.setCreationTime(next.creationTime());
        record.setSystemTime(next.systemTime());
        std::move(record) << "Left out " << count << " repeated log records";
        // Without a formatter the message is the line.
        const std::vector<unsigned char> message(record.message(),
                                                 record.message() + record.messageSize());
        // The notice goes straight to writeLine, so neither the filters nor the rate limiter ever
        // see it.
        writeLine(message, record);
    }

    Filters::Chain filters;
    std::shared_ptr<IFormatter> formatter;
    Converters::Chain converters;
    Sinks::Chain sinks;
    std::shared_ptr<RateLimiter> rateLimiter;
    // The formatted line, kept so that its storage serves every record.
    std::vector<unsigned char> line;
};

Pipeline::Pipeline()
    : d(std::make_unique<Private>())
{
}

Pipeline::~Pipeline() = default;

// The accessors return references, so callers configure the pipeline in place.
Filters::Chain& Pipeline::filters() noexcept
{
    return d->filters;
}

std::shared_ptr<IFormatter>& Pipeline::formatter() noexcept
{
    return d->formatter;
}

Converters::Chain& Pipeline::converters() noexcept
{
    return d->converters;
}

Sinks::Chain& Pipeline::sinks() noexcept
{
    return d->sinks;
}

std::shared_ptr<RateLimiter>& Pipeline::rateLimiter() noexcept
{
    return d->rateLimiter;
}

// Drops the whole setup, including this pipeline's hold on the rate limiter; afterwards write
// returns at once because no sinks remain.
void Pipeline::reset()
{
    d->filters.clear();
    d->formatter.reset();
    d->converters.clear();
    d->sinks.clear();
    d->rateLimiter.reset();
}

void Pipeline::write(const std::vector<unsigned char>& data, const Record& record)
{
    // With no sinks nothing is filtered or counted, so the rate limiter sees no records at all.
    if (d->sinks.isEmpty())
        return;
    if (d->filters.canPass(record).rejects())
        return;
    if (d->rateLimiter) {
        // The left-out count is collected after admit, whatever its answer, so a pending notice is
        // written first and the admitted record, if any, follows it.
        const bool admitted = d->rateLimiter->admit(record);
        if (const std::uint64_t leftOut = d->rateLimiter->takeLeftOut())
            d->writeLeftOut(leftOut, record);
        if (!admitted)
            return;
    }
    d->writeLine(data, record);
}

void Pipeline::flush()
{
    d->sinks.flush();
}

} // namespace Sinks
} // namespace Logging
