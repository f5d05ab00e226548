/*
 * Reads a field-update package from a folder on the global thread pool: the manifest is parsed as
 * XML and its root attributes checked, then the assets section loads and verifies each named
 * image, and the eligible section adds hardware and firmware limits. Each failure becomes a
 * FieldUpdateStatus holding the response kind and message, logged through FieldUpdate::error, and
 * ends the read at once. The embedded package's resources are registered before the read task
 * starts.
 */
#include <oca-dfu/fieldupdate/fieldupdate.h>

#include "../hex8_p.h"

#include <QDomDocument>
#include <QFile>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

// Outside any namespace, as the resource initialiser requires.
static void initEmbeddedPackage()
{
    // The embedded package lives in a static library, whose resource
    // registration the linker would drop unless something refers to it.
    static const bool registered = [] {
        // The static initialiser runs this once, and C++ guarantees that initialisation happens
        // only once even with concurrent callers.
        Q_INIT_RESOURCE(fwManifest);
        return true;
    }();
    Q_UNUSED(registered)
}

namespace oca_dfu_field_update {

namespace {

using oca_dfu::DfuFile;
using oca_dfu::hex8;

// The manifest may only name files inside the package folder: an absolute
// path or one that climbs out of the folder counts as missing.
std::optional<QString> packageFilePath(const QDir& folder, const QString& fileName)
{
    if (QDir::isAbsolutePath(fileName))
        return std::nullopt;
    // Both paths are cleaned first: with folder /pkg, "sub/../a.bin" becomes /pkg/a.bin and is
    // accepted, while "../a.bin" becomes /a.bin and is refused.
    const QString base = QDir::cleanPath(folder.absolutePath());
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + fileName);
    // The trailing slash keeps a sibling such as /pkg2/a.bin from passing as inside /pkg.
    if (!path.startsWith(base + QLatin1Char('/')))
        return std::nullopt;
    return path;
}

std::variant<FieldUpdateStatus, FieldUpdate> readPackage(const QDir& folder)
{
    using R = FieldUpdateResponse;

    if (!folder.exists())
        return FieldUpdate::error(R::FolderNotFound,
                                  QStringLiteral("Folder %1 does not exist.").arg(folder.path()));

    // The manifest has a fixed name in the folder's top level.
    QFile file(folder.filePath(FieldUpdate::MANIFEST_FILENAME));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return FieldUpdate::error(R::CantFindManifest, QStringLiteral("Could not read manifest."));

    // A manifest cut short would still give the part before the cut, and a
    // procedure missing its last steps; it is refused as if it had no root.
    QDomDocument document;
    const bool wellFormed = document.setContent(&file);
    file.close();

    const QDomElement root = wellFormed ? document.documentElement() : QDomElement();
    if (root.isNull())
        return FieldUpdate::error(R::ParseError,
                                  QStringLiteral("Parse error: Could not find fwupdate element."));
    // The tag is compared ignoring case, so "FWUPDATE" is accepted too.
    if (root.tagName().compare(QLatin1String("fwupdate"), Qt::CaseInsensitive) != 0)
        return FieldUpdate::error(R::ParseError,
                                  QStringLiteral("Parse error: Root element it not \"fwupdate\"."));

    const QString manifestVersionText = root.attribute(QStringLiteral("manifest_version"));
    bool manifestVersionOk = false;
    // Read as decimal; 1 is the only supported value, and text such as "1.0" already fails the
    // conversion.
    const int manifestVersion = manifestVersionText.toInt(&manifestVersionOk, 10);
    if (!manifestVersionOk || manifestVersion != 1) {
        return FieldUpdate::error(
            R::ManifestVersionError,
            QStringLiteral("Manifest version \"%1\" is not supported").arg(manifestVersionText));
    }
    FieldUpdate::info(QStringLiteral("Manifest version = %1").arg(manifestVersion));

    // The package version is hex, like the asset versions, so "100" means 0x100.
    const std::optional<quint32> version =
        FieldUpdate::hexStrToUint32(root.attribute(QStringLiteral("version")));
    if (!version)
        return FieldUpdate::error(
            R::ParseError, QStringLiteral("Parse error: Could not read field update version."));
    FieldUpdate::info(QStringLiteral("Field update version = 0x%1").arg(hex8(*version)));

    // Trimmed so that an attribute of blanks counts as missing.
    const QString vendor = root.attribute(QStringLiteral("vendor")).trimmed();
    if (vendor.isEmpty())
        return FieldUpdate::error(R::ParseError,
                                  QStringLiteral("Parse error: Could not read vendor attribute."));
    FieldUpdate::info(QStringLiteral("Vendor = %1").arg(vendor));

    const QString series = root.attribute(QStringLiteral("series")).trimmed();
    if (series.isEmpty())
        return FieldUpdate::error(R::ParseError,
                                  QStringLiteral("Parse error: Could not read series attribute."));
    FieldUpdate::info(QStringLiteral("Series = %1").arg(series));

    FieldUpdate::Assets assets;
    // Assets come first; readEligibility then adds limits to the same map, creating entries for
    // segments that have no file.
    FieldUpdateStatus status = FieldUpdate::readAssets(root, folder, assets);
    if (status.response != R::Ok)
        return status;

    FieldUpdate::HwData hwData;
    status = FieldUpdate::readEligibility(root, assets, hwData);
    if (status.response != R::Ok)
        return status;

    return FieldUpdate(std::move(assets), std::move(hwData), root, vendor, series, *version);
}

// A limit attribute: absent or blank gives no limit, anything else must
// convert.
template <typename T, typename Parse>
bool readLimit(const QDomElement& element, const QString& name, Parse parse,
               std::optional<T>& limit)
{
    const QString text = element.attribute(name);
    // "" or "  " gives no limit and true, "1.2" gives a limit and true, and "x" gives no limit and
    // false, which the caller turns into a parse error.
    limit = parse(text);
    return limit || text.trimmed().isEmpty();
}

} // namespace

QFuture<std::variant<FieldUpdateStatus, FieldUpdate>> FieldUpdate::createFromFolder(
    const QDir& folder)
{
    // Registered on the calling thread before the pool task opens any path.
    initEmbeddedPackage();
    // The folder is captured by value, so the task keeps its own copy after the caller returns.
    return QtConcurrent::run(QThreadPool::globalInstance(),
                             [folder] { return readPackage(folder); });
}

FieldUpdateStatus FieldUpdate::readAssets(const QDomElement& root, const QDir& folder,
                                          Assets& assets)
{
    using R = FieldUpdateResponse;

    const QDomElement list = root.firstChildElement(QStringLiteral("assets"));
    if (list.isNull())
        return error(R::ParseError,
                     QStringLiteral("Parse error: Could not find \"assets\" element."));

    for (QDomElement element = list.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        const QString name = element.tagName();
        const std::optional<oca_dfu::DfuFlashSegment> segment = strToSegment(name);
        const std::optional<quint32> version =
            hexStrToUint32(element.attribute(QStringLiteral("version")));
        const QString fileName = element.attribute(QStringLiteral("file"));
        // Elements with an unknown tag, an unreadable version or no file attribute are skipped
        // rather than refused.
        if (!segment || !version || fileName.isEmpty())
            continue;

        const std::optional<QString> path = packageFilePath(folder, fileName);
        if (!path)
            return error(R::DfuFileError, QStringLiteral("File not found."));
        // readImageFile refuses missing, unreadable, empty and oversized files with its own
        // message, which becomes the status message.
        std::variant<QString, QByteArray> bytes = DfuFile::readImageFile(*path);
        if (const auto* text = std::get_if<QString>(&bytes))
            return error(R::DfuFileError, *text);

        // No segment is passed, so the image's own descriptor must state its segment or
        // createDfuFile refuses it; with no date either, the version comes from the descriptor or
        // the compiler time-stamp.
        std::variant<QString, DfuFile> image = DfuFile::createDfuFile(
            std::get<QByteArray>(std::move(bytes)), std::nullopt, std::nullopt, std::nullopt);
        if (const auto* text = std::get_if<QString>(&image))
            return error(R::DfuFileError, QStringLiteral("Asset \"%1\": %2").arg(name, *text));
        const DfuFile& dfuFile = std::get<DfuFile>(image);
        // The stated segment must equal the tag's exactly; App and Gold are not taken as
        // interchangeable here.
        if (dfuFile.getSegment() != *segment) {
            return error(R::DfuFileError,
                         QStringLiteral("Asset \"%1\": Segment descriptor does not match the file.")
                             .arg(name));
        }
        // The version attribute must equal the version the file yields: "1A" matches only 0x1A.
        if (dfuFile.getVersion() != *version)
            return error(
                R::DfuFileError,
                QStringLiteral("Asset \"%1\": Version does not match the file.").arg(name));

        // A later element for the same segment, such as "bolo" after "bootloader", replaces the
        // earlier file.
        assets[*segment].file = dfuFile;
        info(QStringLiteral("Read asset \"%1\". Version = 0x%2.")
                 .arg(name, hex8(dfuFile.getVersion())));
    }
    return FieldUpdateStatus{R::Ok, std::nullopt};
}

FieldUpdateStatus FieldUpdate::readEligibility(const QDomElement& root, Assets& assets,
                                               HwData& hwData)
{
    using R = FieldUpdateResponse;

    const QDomElement list = root.firstChildElement(QStringLiteral("eligible"));
    if (list.isNull())
        return error(R::ParseError,
                     QStringLiteral("Parse error: Could not find \"eligible\" element."));

    const QString minName = QStringLiteral("min_version");
    const QString maxName = QStringLiteral("max_version");
    for (QDomElement element = list.firstChildElement(); !element.isNull();
         element = element.nextSiblingElement()) {
        const QString name = element.tagName();
        if (name.compare(QLatin1String("hw"), Qt::CaseInsensitive) == 0) {
            const QString models = element.attribute(QStringLiteral("model"));
            // A blank model attribute leaves models unset, so no model is excluded.
            if (!models.trimmed().isEmpty())
                hwData.models = models.split(QLatin1Char(','));

            std::optional<QVersionNumber> minVersion;
            std::optional<QVersionNumber> maxVersion;
            // parseHwVersion accepts "hw" and "v" prefixes; a limit that is present but unparsable
            // fails the whole package.
            if (!readLimit(element, minName, &FieldUpdate::parseHwVersion, minVersion))
                return error(R::ParseError,
                             QStringLiteral("Error while parsing \"min_version\" of node \"hw\""));
            if (!readLimit(element, maxName, &FieldUpdate::parseHwVersion, maxVersion))
                return error(R::ParseError,
                             QStringLiteral("Error while parsing \"max_version\" of node \"hw\""));
            // A later hw element replaces both limits, even with none.
            hwData.minVersion = minVersion;
            hwData.maxVersion = maxVersion;
        } else if (name.compare(QLatin1String("fw"), Qt::CaseInsensitive) == 0) {
            const QString asset = element.attribute(QStringLiteral("asset"));
            const std::optional<oca_dfu::DfuFlashSegment> segment = strToSegment(asset);
            // An fw element naming no known segment is skipped.
            if (!segment)
                continue;

            std::optional<quint32> minVersion;
            std::optional<quint32> maxVersion;
            if (!readLimit(element, minName, &FieldUpdate::hexStrToUint32, minVersion))
                return error(
                    R::ParseError,
                    QStringLiteral("Error while parsing \"min_version\" of \"%1\"").arg(asset));
            if (!readLimit(element, maxName, &FieldUpdate::hexStrToUint32, maxVersion))
                return error(
                    R::ParseError,
                    QStringLiteral("Error while parsing \"max_version\" of \"%1\"").arg(asset));
            // operator[] creates the entry when no asset file was read for the segment, so its
            // limits are still checked against the installed version.
            SegmentData& entry = assets[*segment];
            entry.minVersion = minVersion;
            entry.maxVersion = maxVersion;
        }
    }
    return FieldUpdateStatus{R::Ok, std::nullopt};
}

} // namespace oca_dfu_field_update
