/*
 * Turns downloaded manifest bytes into an update offer. parseManifest applies its gates in order.
 * The bytes must be JSON and the document an object. The object must fit the schema, and info-url
 * must be an absolute https address with a host. Finally, latest-version must parse as a
 * three-part version. Each failure logs one error line and returns an empty optional; only when
 * every gate passes does it return the version together with the info address exactly as received.
 */
#include <sw-update-controller/swversionmanifestparser.h>

#include <logging/log.h>
#include <qml-helpers/jsonvalidator.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <stdexcept>

LOG_MODULE("SwVersionManifestParser")

const QString SwVersionManifestParser::LatestVersionKey = QStringLiteral("latest-version");
const QString SwVersionManifestParser::InfoUrlKey = QStringLiteral("info-url");

namespace {

std::shared_ptr<QtTools::JsonValidator::Internal::RootValidator> manifestSchema()
{
    using namespace QtTools::JsonValidator;
    // Built anew on each call. It expects both keys to hold strings, and info-url additionally
    // must not be empty.
    return Root(Object(Field(SwVersionManifestParser::LatestVersionKey, String()),
                       Field(SwVersionManifestParser::InfoUrlKey, String(NonEmpty))));
}

// The page is later opened in the system browser as it stands, so only an
// absolute https address with a host is taken.
bool isHttpsPage(const QString& text)
{
    // StrictMode makes QUrl refuse text it would otherwise tolerate, so a malformed address fails
    // isValid.
    const QUrl url(text, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() &&
        url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        !url.host().isEmpty();
}

} // namespace

std::optional<SwUpdateInfo> SwVersionManifestParser::parseManifest(const QByteArray& data)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (document.isNull()) {
        LOG_ERROR << "Wrong json structure";
        return std::nullopt;
    }
    if (!document.isObject()) {
        LOG_ERROR << "Sw version manifest is not a json object";
        return std::nullopt;
    }

    const QJsonObject manifest = document.object();
    QtTools::JsonValidator::Logger validationLogger;
    // The || short-circuits, so the address test only runs once the schema has passed. A value
    // such as "javascript:alert(1)" satisfies the schema and is refused by the https test.
    if (!manifestSchema()->check(validationLogger, manifest) ||
        !isHttpsPage(manifest.value(InfoUrlKey).toString())) {
        LOG_ERROR << "Sw version manifest: unexpected json structure";
        return std::nullopt;
    }

    const QString versionText = manifest.value(LatestVersionKey).toString();
    const QString infoUrl = manifest.value(InfoUrlKey).toString();
    std::optional<SwVersion> version;
    try {
        // A wrong shape yields nullopt and a part above the 32-bit limit throws. Both cases end in
        // the same error below.
        version = SwVersion::fromString(versionText.toStdString());
    } catch (const std::out_of_range&) {
        // A part beyond 32 bits is as unreadable as any other bad version.
    }
    if (!version) {
        LOG_ERROR << "Failed to parse latest sw version";
        return std::nullopt;
    }

    LOG_VERB << "Parsed latest sw version: " << version->toString();
    LOG_VERB << "Parsed info url: " << infoUrl;
    return SwUpdateInfo{*version, infoUrl};
}
