// Feeds arbitrary bytes to the converter of the older binary form: as the
// whole stored list and as one set-up's data. Neither may crash or throw,
// whatever the bytes.

#include <L11-snapshots-controller/snapshotconverter.h>
#include <L11-snapshots-controller/snapshotssettings.h>

#include <QByteArray>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    SnapshotsSettings settings;
    SnapshotConverter::convertSnapshots(bytes, settings);
    SnapshotConverter::convertSnapshot(bytes);
    return 0;
}
