/*
 * Turns a comma-separated list of names into emulated device ids, then injects into the detector
 * only those whose names the catalogue of emulated models knows.
 */
#include "emulatedloudspeakers.h"

#include <L06-devices-container/deviceinfocollection.h>

#include <L01-base-types/devicedetector.h>

#include <logging/log.h>

#include <QCryptographicHash>
#include <QHostAddress>

LOG_MODULE("EmulatedLoudspeakers")

namespace velt {
namespace EmulatedLoudspeakers {

namespace {

UidType uidFor(const QString& canonicalName)
{
    // A SHA-256 of the canonical name, cut to 32 hex digits, gives the same uid for the same name
    // and position at every start.
    const QByteArray digest =
        QCryptographicHash::hash(canonicalName.toUtf8(), QCryptographicHash::Sha256);
    return UidType::fromString(QString::fromLatin1(digest.toHex().left(32)));
}

} // namespace

QList<LowEmulatedDeviceId> fromList(const QString& names)
{
    QList<LowEmulatedDeviceId> ids;
    int position = 0;
    for (const QString& entry : names.split(QLatin1Char(','))) {
        const QString name = entry.trimmed();
        if (name.isEmpty())
            continue;
        // Only non-empty names are counted, so "Wren,,Heron" gives Wren-1 and Heron-2.
        ++position;
        const QString canonicalName = QStringLiteral("EmulatedLumo-%1-%2").arg(name).arg(position);
        ids.append(LowEmulatedDeviceId{canonicalName, name, QHostAddress(QHostAddress::LocalHost),
                                       uidFor(canonicalName)});
    }
    return ids;
}

void injectFromEnvironment(DeviceDetector& detector)
{
    const DeviceInfoCollection* catalogue = DeviceInfoCollection::instance();
    // Without a catalogue, every name is warned about and skipped.
    const QStringList known =
        catalogue ? catalogue->codenames(DeviceInfoCollection::Emulated) : QStringList();
    const QList<LowEmulatedDeviceId> ids = fromList(qEnvironmentVariable(variableName));
    for (const LowEmulatedDeviceId& id : ids) {
        // The factory would drop it without a word.
        if (!known.contains(id.modelId)) {
            LOG_WARN << variableName << ": no loudspeaker is called " << id.modelId
                     << "; the names (case matters) are " << known.join(QStringLiteral(", "));
            continue;
        }
        detector.injectEmulatedDevice(id);
    }
}

} // namespace EmulatedLoudspeakers
} // namespace velt
