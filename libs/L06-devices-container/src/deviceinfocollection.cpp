/*
 * Loads a catalogue of loudspeaker models from a JSON document and answers lookups by canonical
 * name, codename, device type and firmware state. The constructor registers the Qt resource and
 * then loads it. Loading resolves named feature lists ("KnownArrays") and configs
 * ("DeviceConfigs") by their titles, then expands each "Collection" group into one entry per
 * codename. Every search matches an entry's signature as a regular expression against the
 * canonical name. No match gives nullopt, and more than one gives an ambiguous result with empty
 * info. registerDevice adds entries beyond the document, and later searches see them.
 */
#include <L06-devices-container/deviceinfocollection.h>

#include <logging/log.h>

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>

LOG_MODULE("DeviceInfoCollection")

// Outside any namespace, as Qt requires.
static void initResource()
{
    Q_INIT_RESOURCE(deviceinfocollection);
}

namespace {

// A string counts as an array of that one string; anything else but an
// array is empty.
QJsonArray asArray(const QJsonValue& value)
{
    if (value.isString())
        return QJsonArray{value};
    return value.toArray();
}

// An empty signature matches every canonical name, and an invalid pattern matches none.
// QRegularExpression is unanchored, so a signature "abc" also matches "xabcx".
bool signatureMatches(const QString& signature, const QString& canonicalName)
{
    if (signature.isEmpty())
        return true;
    // Compiled afresh on every test: the catalogue is small and searched a
    // few times per device.
    const QRegularExpression expression(signature);
    return expression.isValid() && expression.match(canonicalName).hasMatch();
}

// Copies only the catalogue's fields; uid, address, canonical name and the low device id are
// filled in by the device factory afterwards.
DeviceInfoCollection::SearchResult resultFrom(const DeviceInfoCollection::DeviceDescription& entry)
{
    DeviceInfoCollection::SearchResult result;
    result.info.codename = entry.codename;
    result.info.displayName = entry.displayName;
    result.info.featuresList = entry.featuresList;
    result.info.config = entry.config;
    return result;
}

// The info stays default-constructed, so callers must check isAmbiguous before using it.
DeviceInfoCollection::SearchResult ambiguousResult()
{
    DeviceInfoCollection::SearchResult result;
    result.isAmbiguous = true;
    return result;
}

} // namespace

class DeviceInfoCollection::Private
{
public:
    explicit Private(const QString& document)
        : document(document)
    {
    }

    const QString document;
    // Document entries in document order, followed by registered ones in the order they were
    // added.
    QList<DeviceDescription> entries;
};

const QString DeviceInfoCollection::documentPath =
    QStringLiteral(":/devices-info-collection/device-info-collection.json");

DeviceInfoCollection::DeviceInfoCollection()
    : DeviceInfoCollection(documentPath)
{
}

DeviceInfoCollection::DeviceInfoCollection(const QString& document)
    : d(std::make_unique<Private>(document))
{
    LOG_DEBUG;
    initResource();
    loadInformation();
}

DeviceInfoCollection::~DeviceInfoCollection()
{
    LOG_DEBUG;
}

void DeviceInfoCollection::loadInformation()
{
    // A missing file, an unreadable file or invalid JSON leaves a null document whose object() is
    // empty, so the catalogue ends up with no entries.
    QJsonDocument document;
    QFile file(d->document);
    if (file.open(QIODevice::ReadOnly))
        document = QJsonDocument::fromJson(file.readAll());
    const QJsonObject root = document.object();

    // Cleared first so that loading again replaces the entries instead of doubling them.
    d->entries.clear();

    QHash<QString, QStringList> knownArrays;
    for (const QJsonValue& element : root.value(QLatin1String("KnownArrays")).toArray()) {
        const QJsonObject array = element.toObject();
        QStringList names;
        for (const QJsonValue& name : array.value(QLatin1String("Value")).toArray())
            names.append(name.toString());
        // QHash::insert replaces, so a later array with the same title wins over an earlier one.
        knownArrays.insert(array.value(QLatin1String("Title")).toString(), names);
    }

    QHash<QString, QJsonValue> configs;
    for (const QJsonValue& element : root.value(QLatin1String("DeviceConfigs")).toArray()) {
        const QJsonObject config = element.toObject();
        configs.insert(config.value(QLatin1String("Title")).toString(),
                       config.value(QLatin1String("Values")));
    }

    for (const QJsonValue& element : root.value(QLatin1String("Collection")).toArray()) {
        const QJsonObject group = element.toObject();
        const QString signature = group.value(QLatin1String("CNameSignature")).toString();
        const QJsonArray codenames = asArray(group.value(QLatin1String("Codename")));
        const QJsonArray displayNames = asArray(group.value(QLatin1String("DisplayName")));
        // A missing or unknown feature-list title gives an empty list, and such a device gets no
        // features.
        const QStringList features =
            knownArrays.value(group.value(QLatin1String("FeaturesList")).toString());
        // An unknown config title gives an undefined QJsonValue.
        const QJsonValue config = configs.value(group.value(QLatin1String("Config")).toString());
        // A missing flag means outdated firmware and a real device.
        const bool upToDate = group.value(QLatin1String("FwUpToDate")).toBool(false);
        const bool emulated = group.value(QLatin1String("IsEmulated")).toBool(false);

        // A group without codenames yields no entries. Display names pair with codenames by
        // position: codenames [A, B] with the display name "X" give A "X" and B an empty name.
        for (int i = 0; i < codenames.size(); ++i) {
            DeviceDescription entry;
            entry.cnameSignature = signature;
            entry.codename = codenames.at(i).toString();
            entry.displayName = i < displayNames.size() ? displayNames.at(i).toString() : QString();
            entry.featuresList = features;
            entry.config = config;
            entry.fwVersion = upToDate ? UpToDate : Outdated;
            entry.deviceType = emulated ? Emulated : Real;
            d->entries.append(entry);
        }
    }
}

std::optional<DeviceInfoCollection::SearchResult> DeviceInfoCollection::preliminarySearch(
    const QString& canonicalName, DeviceType type) const
{
    return preliminarySearchImpl(canonicalName, std::nullopt, type);
}

std::optional<DeviceInfoCollection::SearchResult> DeviceInfoCollection::preliminarySearch(
    const QString& canonicalName, const QString& codename, DeviceType type) const
{
    return preliminarySearchImpl(canonicalName, codename, type);
}

// Firmware state is not compared here. A codename listed both in an up-to-date group and in an
// outdated group therefore matches twice and gives an ambiguous result. The second match returns
// at once.
std::optional<DeviceInfoCollection::SearchResult> DeviceInfoCollection::preliminarySearchImpl(
    const QString& canonicalName, const std::optional<QString>& codename, DeviceType type) const
{
    LOG_DEBUG << "Finding real device by CName: " << canonicalName;

    const DeviceDescription* found = nullptr;
    for (const DeviceDescription& entry : d->entries) {
        if (entry.deviceType != type || !signatureMatches(entry.cnameSignature, canonicalName))
            continue;
        if (codename && entry.codename != *codename)
            continue;
        if (found)
            return ambiguousResult();
        found = &entry;
    }
    if (!found)
        return std::nullopt;
    return resultFrom(*found);
}

std::optional<DeviceInfoCollection::SearchResult> DeviceInfoCollection::findDeviceInfo(
    const QString& canonicalName, const QString& codename, DeviceType type,
    FwVersion fwVersion) const
{
    LOG_DEBUG << "Finding device: canonicalName = " << canonicalName << ", codeName = " << codename;

    // Collects every match instead of stopping at the second one, so the count can be logged.
    QList<const DeviceDescription*> found;
    for (const DeviceDescription& entry : d->entries) {
        if (signatureMatches(entry.cnameSignature, canonicalName) && entry.codename == codename &&
            entry.deviceType == type && entry.fwVersion == fwVersion)
            found.append(&entry);
    }

    if (found.isEmpty()) {
        LOG_DEBUG << "Nothing found";
        return std::nullopt;
    }

    LOG_DEBUG << "Found " << found.size() << " matching device" << (found.size() >= 2 ? "s" : "");
    SearchResult result;
    if (found.size() == 1) {
        result = resultFrom(*found.constFirst());
    } else {
        LOG_ERROR << "Unexpected ambiguous device info!";
        result = ambiguousResult();
    }
    LOG_DEBUG << "Returning result";
    return result;
}

void DeviceInfoCollection::registerDevice(const DeviceDescription& description)
{
    LOG_VERB << "Registering device: " << description.codename << ", " << description.displayName;
    // No duplicate check: registering an entry that equals an existing one makes later
    // findDeviceInfo calls on it ambiguous.
    d->entries.append(description);
}

QStringList DeviceInfoCollection::codenames(DeviceType type) const
{
    QStringList names;
    for (const DeviceDescription& entry : d->entries) {
        // Codenames come in first-seen order, each one once.
        if (entry.deviceType == type && !names.contains(entry.codename))
            names.append(entry.codename);
    }
    return names;
}
