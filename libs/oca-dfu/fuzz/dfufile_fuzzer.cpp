// Image files come from packages on disk: any bytes must give an image or a
// message, never a crash, and every image must be usable.

#include <oca-dfu/checksumutils.h>
#include <oca-dfu/dfufile.h>

#include <cstdint>
#include <cstdlib>

using oca_dfu::DfuFile;
using oca_dfu::DfuFlashSegment;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;

    // The first byte picks the requested segment (or none); the rest is the file.
    const std::optional<DfuFlashSegment> segment =
        bytes[0] % 7 == 6 ? std::nullopt : std::optional(DfuFlashSegment(bytes[0] % 7));
    const QByteArray file =
        QByteArray::fromRawData(reinterpret_cast<const char*>(bytes + 1), int(size - 1));

    QByteArray stripped = file;
    const auto descriptor = DfuFile::removeImageDescriptor(stripped);
    if (stripped.size() > file.size() || (!descriptor && stripped != file))
        std::abort();

    oca_dfu::ChecksumUtils::calcFletcher16(file);
    const uint version = DfuFile::getVersionFromCompilerTimestamp(file);
    if (version != 0 && !DfuFile::versionToDateTime(version).isValid())
        std::abort();

    const auto result = DfuFile::createDfuFile(file, segment, std::nullopt, std::nullopt);
    if (const auto* dfu = std::get_if<DfuFile>(&result)) {
        if (dfu->getData().isEmpty() || dfu->getVersion() == 0)
            std::abort();
    }
    return 0;
}
