// Feeds arbitrary JSON to the read of the stored snapshots record, under a
// hash that matches so that the fields are reached, and as it stands. A load
// either fills the record or throws the library's error; a loaded record
// saves again.

#include <L11-snapshots-controller/snapshotssettings.h>

#include <serialisation/structio.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <exception>

namespace {

void loadAndSave(const QJsonValue& json)
{
    SnapshotsSettings record;
    try {
        StructIO::ssJsonLoad(json, record, true);
    } catch (const std::exception&) {
        return;
    }
    StructIO::ssJsonSave(record, true);
}

} // namespace

// QJsonDocument::fromJson of Qt 5.15 leaks on some texts with repeated keys;
// the unit tests check the record's read for leaks under the same sanitizer.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    const QJsonValue json =
        document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    loadAndSave(json);
    loadAndSave(StructIO::Internal::jsonProtect(json));
    loadAndSave(StructIO::Internal::jsonProtect(json.toObject().value(QStringLiteral("content"))));
    return 0;
}
