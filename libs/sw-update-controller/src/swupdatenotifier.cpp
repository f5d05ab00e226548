/*
 * Implements the update notifier. The constructor loads the stored check record from the settings,
 * starts one check and starts a repeating timer. A check builds the manifest URL from the endpoint
 * setting and sends a GET through a Request that d->requests keeps alive. refuse() applies the
 * size limit and the deadline, and the request's promise is either finished with the body or
 * canceled. onManifest then stamps and saves the check date, parses the manifest and publishes
 * updateAvailable when its version is above the build's. The stored record is protected StructIO
 * binary.
 */
#include "swupdatenotifier_p.h"

#include <sw-update-controller/swversionmanifestparser.h>

#include <common/projectbuildinfo.h>
#include <common/qmlsingletonprovider.h>
#include <futures/chain.h>
#include <futures/onfinished.h>
#include <futures/readyfuture.h>
#include <logging/log.h>
#include <serialisation/structio.h>

#include <QQmlEngine>
#include <QSslError>

#include <algorithm>
#include <exception>

LOG_MODULE("SwUpdateNotifier")

namespace SwUpdateNotifierInternal {

// Settings key under which encodeRecord's bytes are stored.
const QString SettingsKey = QStringLiteral("sw-update-notifier-settings");
const QString EndpointKey = QStringLiteral("sw-update-endpoint");
const QString DefaultEndpoint = QStringLiteral(TESSEL_SW_UPDATE_ENDPOINT);
// The only path manifestUrl accepts.
const QString ManifestPath = QStringLiteral("/v0/tessel/latest");

namespace {

// Holds a single optional date, so a notifier that has never checked stores nullopt.
struct StoredRecord
{
    std::optional<QDate> lastCheckedForUpdate;

    static constexpr auto ssFields()
    {
        return StructIO::fields(
            StructIO::field("lastCheckedForUpdate", &StoredRecord::lastCheckedForUpdate));
    }
};

} // namespace

QByteArray encodeRecord(const std::optional<QDate>& lastChecked)
{
    // Saved with protection on; decodeRecord must load with the same flag.
    return StructIO::ssSave(StoredRecord{lastChecked}, true).toQByteArray();
}

// Exceptions thrown by ssLoad propagate out of here; loadConfiguration catches them.
std::optional<QDate> decodeRecord(const QByteArray& bytes)
{
    const StructIO::Buffer buffer(bytes);
    StructIO::BufferReader reader(buffer);
    StoredRecord record;
    StructIO::ssLoad(reader, record, true);
    return record.lastCheckedForUpdate;
}

std::optional<QUrl> manifestUrl(const QString& endpoint)
{
    // Whatever the setting holds, it may only name the host and port.
    const QUrl url(QStringLiteral("https://") + endpoint + ManifestPath, QUrl::StrictMode);
    if (endpoint.isEmpty() || !url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() ||
        url.path() != ManifestPath || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return url;
}

void Request::refuse(const QString& reason)
{
    // The refusal is set before abort, because abort's finished signal reads it. The body is
    // cleared so that no partial data is passed on.
    refusal = reason;
    body.clear();
    // Ends the reply at once: its finished signal reports the refusal.
    if (reply)
        reply->abort();
}

namespace {

// Message shared by the declared-length check and the received-length check.
QString tooLong()
{
    return QStringLiteral("Reply longer than %1 bytes").arg(MaxManifestSize);
}

} // namespace

void Request::readArrived()
{
    // After a refusal, any further readyRead is ignored.
    if (refusal || !reply)
        return;
    const QByteArray bytes = reply->readAll();
    // received is used only for the log line; body is what a later finish hands on.
    received += bytes.size();
    body += bytes;
    // Strictly greater, so a body of exactly MaxManifestSize bytes is accepted.
    if (body.size() > MaxManifestSize) {
        LOG_VERB << "Reply aborted after " << received << " bytes";
        refuse(tooLong());
    }
}

// Refuses early, from the Content-Length header, before the body arrives. Without that header the
// QVariant is invalid and readArrived enforces the limit instead.
void Request::checkDeclaredLength()
{
    if (refusal || !reply)
        return;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > MaxManifestSize) {
        LOG_VERB << "Reply aborted at its declared length of " << length.toLongLong() << " bytes";
        refuse(tooLong());
    }
}

Request::~Request()
{
    // Nothing may reach the notifier from a download being torn down.
    QObject::disconnect(&manager, nullptr, nullptr, nullptr);
    if (reply)
        QObject::disconnect(reply, nullptr, nullptr, nullptr);
}

} // namespace SwUpdateNotifierInternal

using namespace SwUpdateNotifierInternal;

namespace {

// Gives 0.0.0 without build info, so any manifest version above 0.0.0 counts as newer.
SwVersion buildVersion()
{
    const ProjectBuildInfo* info = ProjectBuildInfo::instance();
    return info ? SwVersion(info->versionMajor(), info->versionMinor(), info->versionPatch())
                : SwVersion();
}

} // namespace

// With no build info the build counts as external, which keeps the manifest address and content
// out of the logs.
SwUpdateNotifierPrivate::SwUpdateNotifierPrivate(SwUpdateNotifier::Options options)
    : options(std::move(options))
    , externalBuild(!ProjectBuildInfo::instance() || ProjectBuildInfo::instance()->externalBuild())
    , currentVersion(buildVersion())
{
}

// Looks the request up by raw pointer. Erasing it drops the last owning shared_ptr and destroys
// the Request; a pointer not found is ignored.
void SwUpdateNotifierPrivate::release(const Request* request)
{
    const auto found = std::find_if(
        requests.begin(), requests.end(),
        [request](const std::shared_ptr<Request>& kept) { return kept.get() == request; });
    if (found != requests.end())
        requests.erase(found);
}

SwUpdateNotifier::SwUpdateNotifier()
    : SwUpdateNotifier(Options())
{
}

// The first check starts here, and the timer's first tick comes one checkInterval later.
SwUpdateNotifier::SwUpdateNotifier(Options options)
    : d(std::make_unique<SwUpdateNotifierPrivate>(std::move(options)))
{
    loadConfiguration();
    checkForUpdate();
    d->timer.setInterval(d->options.checkInterval);
    d->timer.setSingleShot(false);
    connect(&d->timer, &QTimer::timeout, this, &SwUpdateNotifier::onTimerTick);
    d->timer.start();
}

SwUpdateNotifier::~SwUpdateNotifier()
{
    d.reset();
}

void SwUpdateNotifier::registerTypes(const char* uri)
{
    qRegisterMetaType<SwVersion>("SwVersion");
    qRegisterMetaType<SwUpdateInfo>("SwUpdateInfo");
    qmlRegisterSingletonType<SwUpdateNotifier>(uri, 1, 0, "SwUpdateNotifier",
                                               &qmlSingletonProvider<SwUpdateNotifier>);
}

QVariant SwUpdateNotifier::updateAvailable() const
{
    // An undefined QVariant means no update, which QML sees as undefined.
    return d->updateAvailable ? QVariant::fromValue(*d->updateAvailable) : QVariant();
}

std::optional<QDate> SwUpdateNotifier::lastCheckedForUpdate() const
{
    // A stored date that is not valid counts as no check at all.
    if (d->lastCheckedForUpdate && d->lastCheckedForUpdate->isValid())
        return d->lastCheckedForUpdate;
    return std::nullopt;
}

void SwUpdateNotifier::loadConfiguration()
{
    const QVariant stored = d->settings.value(SettingsKey);
    // When nothing is stored yet, a fresh record is written so the next start finds one.
    if (stored.isNull()) {
        LOG_WARN << "Couldn't find settings for sw update notifier! (First start?)";
        saveConfiguration();
        return;
    }
    // A value of the wrong type is overwritten with the current record.
    if (stored.userType() != QMetaType::QByteArray) {
        LOG_ERROR << "Couldn't load settings for sw update notifier! (Is not QByteArray. Corrupted "
                     "data?)";
        saveConfiguration();
        return;
    }
    try {
        // On a throw, lastCheckedForUpdate keeps its earlier value, and saveConfiguration then
        // overwrites the bad bytes.
        d->lastCheckedForUpdate = decodeRecord(stored.toByteArray());
    } catch (const std::exception&) {
        LOG_ERROR << "Failed to load sw update notifier settings from qsettings!";
        saveConfiguration();
    }
}

void SwUpdateNotifier::saveConfiguration()
{
    d->settings.setValue(SettingsKey, encodeRecord(d->lastCheckedForUpdate));
}

void SwUpdateNotifier::onTimerTick()
{
    // A check ends within the transfer time-out; until then a tick adds
    // nothing but a second request.
    if (d->checksInFlight > 0)
        return;
    checkForUpdate();
}

void SwUpdateNotifier::checkForUpdate()
{
    LOG_DEBUG;
    // Raised before the request starts and lowered in the continuation before onManifest, so
    // onTimerTick sees the check as running until its result is handled.
    ++d->checksInFlight;
    FutureTools::onFinished(readManifestContent(), this,
                            [this](const std::optional<QByteArray>& body) {
                                --d->checksInFlight;
                                onManifest(body);
                            });
}

QFuture<QByteArray> SwUpdateNotifier::readManifestContent()
{
    const QString endpoint = d->settings.value(EndpointKey).toString();
    // An empty setting uses DefaultEndpoint. A rejected setting is logged, and the code then tries
    // DefaultEndpoint.
    std::optional<QUrl> url = manifestUrl(endpoint.isEmpty() ? DefaultEndpoint : endpoint);
    if (!url) {
        LOG_WARN << "Ignoring setting " << EndpointKey << ", not a host or host:port: " << endpoint;
        url = manifestUrl(DefaultEndpoint);
    }
    const QString address = url ? url->toString() : QString();
    if (!d->externalBuild)
        LOG_VERB << "Reading sw update manifest from " << address;
    LOG_VERB << "Attempt 1 (openSSL)";

    // A missing body becomes a canceled future and is not retried; a body is passed on as a ready
    // future.
    return FutureTools::Chain<QByteArray>(httpsGetRequestOpenSsl(address), this)
        .then([](const std::optional<QByteArray>& body) {
            if (!body) {
                LOG_ERROR << "Attempt 1 (openSSL): request failed!";
                LOG_VERB << "Don't reattempt";
                return QtTools::createCanceledFuture<QByteArray>();
            }
            LOG_ERROR << "Attempt 1 (openSSL): request succeeded";
            return QtTools::createReadyFuture(*body);
        })
        .future();
}

QFuture<QByteArray> SwUpdateNotifier::httpsGetRequestOpenSsl(const QString& address)
{
    // d->requests owns the Request; the raw pointer captured by the lambdas below stays valid
    // until release erases it.
    auto request = std::make_shared<Request>();
    d->requests.push_back(request);
    Request* const raw = request.get();

    raw->request.setUrl(QUrl(address));
    // With the manual policy, a redirect reply is not followed.
    raw->request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                              QNetworkRequest::ManualRedirectPolicy);

    connect(&raw->manager, &QNetworkAccessManager::sslErrors, this,
            [](QNetworkReply*, const QList<QSslError>& errors) {
                LOG_ERROR << "sslErrors:";
                for (const QSslError& error : errors)
                    LOG_ERROR << "\t" << error.errorString();
            });
    connect(&raw->manager, &QNetworkAccessManager::encrypted, this, [](QNetworkReply*) {
        LOG_VERB << "SSL session has successfully completed the initial handshake";
    });
    connect(&raw->manager, &QNetworkAccessManager::finished, this,
            [this, raw](QNetworkReply* reply) {
                // Stops the deadline so it cannot refuse a request that has already finished. The
                // last bytes are then read through the same size check.
                raw->deadline.stop();
                if (reply->error() == QNetworkReply::NoError)
                    raw->readArrived();

                // The refusal is checked first, because the abort it caused also shows up as a
                // reply error; this way the logged reason is the refusal.
                if (raw->refusal) {
                    LOG_ERROR << "Failed to query the manifest endpoint: " << *raw->refusal;
                    raw->promise.cancel();
                } else if (reply->error() != QNetworkReply::NoError) {
                    LOG_ERROR << "Failed to query the manifest endpoint: " << reply->errorString();
                    raw->promise.cancel();
                } else {
                    raw->promise.finish(raw->body);
                }
                reply->deleteLater();
                // Released once this handler has returned.
                QMetaObject::invokeMethod(
                    this, [this, raw] { d->release(raw); }, Qt::QueuedConnection);
            });

    raw->reply = raw->manager.get(raw->request);
    // Without a limit the reply would take in whatever the server sends,
    // however fast, before it is read here.
    raw->reply->setReadBufferSize(ReadChunkSize);
    // metaDataChanged fires once the headers arrive, which lets the declared length be checked
    // before any body is read.
    connect(raw->reply, &QNetworkReply::metaDataChanged, this,
            [raw] { raw->checkDeclaredLength(); });
    connect(raw->reply, &QNetworkReply::readyRead, this, [raw] { raw->readArrived(); });

    // The whole transfer, from the name lookup to the last byte, however
    // slowly the bytes trickle in.
    const auto timeout = d->options.transferTimeout;
    raw->deadline.setSingleShot(true);
    // With the default 30 s the refusal reads "No complete reply within 30000 ms". The abort then
    // runs the finished handler, which cancels the promise.
    connect(&raw->deadline, &QTimer::timeout, this, [raw, timeout] {
        raw->refuse(QStringLiteral("No complete reply within %1 ms").arg(timeout.count()));
    });
    raw->deadline.start(timeout);
    return raw->promise.future();
}

void SwUpdateNotifier::onManifest(const std::optional<QByteArray>& body)
{
    // The date is stamped whether or not the check succeeded. An empty today function falls back
    // to the current date.
    d->lastCheckedForUpdate = d->options.today ? d->options.today() : QDate::currentDate();
    saveConfiguration();

    if (!body) {
        LOG_WARN << "could not read sw version manifest, exiting";
        return;
    }

    if (d->externalBuild) {
        LOG_VERB << "Recieved sw version manifest, parsing...";
    } else {
        LOG_VERB << "Recieved sw version manifest, content:";
        // The body is logged only up to its first NUL byte.
        const int textEnd = body->indexOf('\0');
        LOG_VERB << QString::fromUtf8(body->constData(), textEnd < 0 ? body->size() : textEnd);
        LOG_VERB << "Parsing sw version manifest...";
    }

    const std::optional<SwUpdateInfo> info = SwVersionManifestParser::parseManifest(*body);
    if (!info) {
        LOG_ERROR << "Failed to parse sw version manifest, exiting";
        return;
    }
    LOG_VERB << "Sw version manifest parsed successfully";

    // An older or equal version clears any earlier result. The signal is emitted on every parsed
    // manifest, even when the value is unchanged.
    if (info->version < d->currentVersion) {
        LOG_WARN << "Sw manifest latest version is smaller than current version of software, "
                    "exiting";
        d->updateAvailable.reset();
    } else if (info->version == d->currentVersion) {
        LOG_VERB << "Sw manifest latest version is the same as current version";
        d->updateAvailable.reset();
    } else {
        LOG_VERB << "Update available: " << d->currentVersion.toString() << " --> "
                 << info->version.toString();
        d->updateAvailable = info;
    }
    emit updateAvailableChanged(updateAvailable());
}
