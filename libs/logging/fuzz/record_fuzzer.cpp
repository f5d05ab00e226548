// Builds records from arbitrary pieces and flag changes and formats them:
// no input may crash the message rules, the formatter or the text
// conversions.

#include <logging/filerotated.h>
#include <logging/formatter.h>
#include <logging/logger.h>
#include <logging/values.h>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Logging;
    const std::string input(reinterpret_cast<const char*>(data), size);

    Record record = Record::create(Severity(size % 6), int(size), "f.cpp", "f.cpp", "fuzz");
    std::size_t at = 0;
    while (at < input.size()) {
        const auto op = static_cast<std::uint8_t>(input[at++]);
        // Each op byte drives one step: its low three bits pick the case and its high five bits
        // give the length of the piece read after it, cut at the input's end; op 41 takes case 1
        // with a 5-byte piece.
        const std::size_t length = std::min<std::size_t>(input.size() - at, op >> 3);
        const std::string piece = input.substr(at, length);
        at += length;
        switch (op & 7) {
        case 0:
            std::move(record) << piece.c_str();
            break;
        case 1:
            std::move(record) << QString::fromUtf8(piece.data(), int(piece.size()));
            break;
        case 2:
            // Shifting by length % 8 moves the op's bits into other flag positions.
            record.flagsOn(Record::Flags(op) << (length % 8));
            break;
        case 3:
            record.setSeparator(piece);
            break;
        case 4:
            record.skip(op % 3);
            break;
        case 5:
            std::move(record) << Record::RawData{piece.data(), piece.size()};
            break;
        case 6: {
            std::wstring wide;
            for (const char c : piece)
                wide.push_back(wchar_t(static_cast<unsigned char>(c)) * 4099);
            record.appendMessage(wide.data(), wide.size(), op % 5, '.');
            break;
        }
        default:
            // Op 0 gives -50000000 seconds and op 255 gives 205000765, so both negative and
            // positive durations are formatted.
            std::move(record) << std::chrono::seconds(static_cast<std::int64_t>(op) * 1000003 -
                                                      50000000)
                              << QStringList{QString::fromLatin1(piece.c_str())};
            break;
        }
    }
    // Size 0 gives start time -40000 and creation time 0.
    record.setLoggerStartTime(static_cast<std::int64_t>(size) * 7919 - 40000);
    record.setCreationTime(static_cast<std::int64_t>(size) * 104729);
    const Formatters::Default formatter;
    const auto line = formatter.format(record);
    // A line shorter than the message traps, which the fuzzer reports as a crash.
    if (line.size() < record.messageSize())
        __builtin_trap();

    // c_str() ends the text at the input's first zero byte.
    const runtime_error_wide error(input.c_str());
    (void)error.wideMessage();
    (void)Internal::analyzePath(input);
    return 0;
}
