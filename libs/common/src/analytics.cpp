/*
 * Reports usage through the analytics kit, a process-wide object set up once here. The application
 * key and endpoint come from the settings and must both pass their checks, while the device ID,
 * metrics, logger, hash and HTTP client are handed to the kit in the constructor. A Session is
 * held while consent is given and released when it is withdrawn, yet the kit is started at most
 * once in a run. Each HTTP request runs to its end on the calling thread in its own event loop,
 * and the Flight shared by the client's copies lets abort() from another thread end it. The
 * destructor gives the last session m_exitWait, then waits in joinStopped.
 */
#include <common/analytics.h>
#include <common/analyticskitfunctions.h>
#include <common/analyticssettings.h>

#include <logging/log.h>

#include <QCryptographicHash>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QSettings>
#include <QSysInfo>

#include <mutex>
#include <string_view>

LOG_MODULE("Analytics")

namespace velt {

namespace {

const QString appKeyKey = QStringLiteral("Analytics/appKey");
const QString endpointKey = QStringLiteral("Analytics/endpoint");

constexpr unsigned short sessionUpdateIntervalSeconds = 600;
constexpr int servicePort = 443;

bool isValidAppKey(const QString& key)
{
    // Exactly 40 lowercase hex digits; a single uppercase digit such as 'A' rejects the key.
    if (key.size() != 40)
        return false;
    for (const QChar c : key) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

// A base URL the client can put a path behind: http or https, a host, and
// nothing after the authority.
bool isValidEndpoint(const QUrl& url)
{
    // The client appends paths directly to this text, so even a trailing '/', whose path is "/",
    // is rejected.
    return url.isValid() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http")) &&
        !url.host().isEmpty() && url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
}

} // namespace

// Holding one means the kit is reporting. Its end gives the kit stopWait
// to send what it keeps: nothing for a withdrawal, whose request in flight
// is ended at once.
class Analytics::Session
{
public:
    Session(const std::string& appKey, const std::string& endpoint)
    {
        cly::Countly::getInstance().start(appKey, endpoint, servicePort, true);
    }
    ~Session() { cly::Countly::getInstance().stop(stopWait); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::chrono::milliseconds stopWait{0};
};

Analytics::Analytics(const std::string& appVersion)
{
    const QSettings settings;
    const QString appKey = settings.value(appKeyKey).toString();
    // StrictMode makes malformed text an invalid URL rather than one that is repaired.
    const QUrl endpoint(settings.value(endpointKey).toString(), QUrl::StrictMode);
    // Both must pass; otherwise m_appKey and m_endpoint stay empty and enableTracking never starts
    // a session.
    m_configured = isValidAppKey(appKey) && isValidEndpoint(endpoint);
    if (m_configured) {
        m_appKey = appKey.toStdString();
        m_endpoint = endpoint.toString(QUrl::FullyEncoded).toStdString();
    } else {
        LOG_WARN << "Analytics is not configured: the application key or the endpoint is missing "
                    "or malformed; nothing will be sent";
    }

    cly::Countly& kit = cly::Countly::getInstance();
    kit.setAutomaticSessionUpdateInterval(sessionUpdateIntervalSeconds);
    kit.setLogger(&AnalyticsKitFunctions::printLog);
    kit.setDeviceID(getInstanceID(), false);
    kit.setMetrics(os(), osVersion(), device(), resolution(), carrier(), appVersion);
    kit.setSha256(&AnalyticsKitFunctions::sha256);
    const AnalyticsKitFunctions::HttpClient client(m_endpoint);
    kit.setHTTPClient(client);
    // The kit is started at most once in a run, so a client that was told
    // to abort never needs to send again.
    kit.setHTTPAbort([client] { client.abort(); });

    // AnalyticsSettings must already exist: this call and the connect below both use its instance.
    if (AnalyticsSettings::isAnalyticsEnabled())
        enableTracking();

    connect(AnalyticsSettings::instance(), &AnalyticsSettings::analyticsConsentChanged, this,
            [this](bool enabled) {
                if (enabled)
                    enableTracking();
                else
                    disableTacking();
            });
}

Analytics::~Analytics()
{
    // Only the destructor hands over the exit wait; a withdrawal through disableTacking ends its
    // session with stopWait zero.
    if (m_session)
        m_session->stopWait = m_exitWait;
    // The session stops the kit before joinStopped is asked to wait for it.
    m_session.reset();
    // A session ended without waiting may still be unwinding its aborted
    // request; its thread must not run past the application's objects.
    cly::Countly::getInstance().joinStopped();
}

void Analytics::setExitWait(std::chrono::milliseconds wait)
{
    m_exitWait = wait;
}

void Analytics::enableTracking()
{
    // m_startedOnce keeps consent given again after a withdrawal from starting the kit a second
    // time, whose client stays aborted.
    if (m_session || m_startedOnce || !m_configured)
        return;
    m_session = std::make_unique<Session>(m_appKey, m_endpoint);
    m_startedOnce = true;
}

void Analytics::disableTacking()
{
    m_session.reset();
}

void Analytics::logEvent(const std::string& key,
                         const std::map<std::string, std::string>& segmentation, int count, int sum,
                         int duration)
{
    // Dropped without consent; the check reads the stored answer, not whether a session runs.
    if (!AnalyticsSettings::isAnalyticsEnabled())
        return;
    // The kit takes sum and duration as doubles.
    cly::Event event(key, count, static_cast<double>(sum), static_cast<double>(duration));
    LOG_DEBUG << "Send Event (" << key << ")";
    LOG_DEBUG << "Segmentation Data >>> BEGIN ";
    for (const auto& [entryKey, value] : segmentation) {
        event.addSegmentation(entryKey, value);
        LOG_DEBUG << " " << entryKey << " : " << value;
    }
    LOG_DEBUG << "<<< END";
    cly::Countly::getInstance().addEvent(event);
}

void Analytics::logUserData(const std::map<std::string, std::string>& details)
{
    if (!AnalyticsSettings::isAnalyticsEnabled())
        return;
    cly::Countly::getInstance().setCustomUserDetails(details);
    LOG_DEBUG << "Send User Data >>> BEGIN ";
    for (const auto& [key, value] : details)
        LOG_DEBUG << " " << key << " : " << value;
    LOG_DEBUG << "<<< END";
}

std::string Analytics::getInstanceID()
{
    return QSysInfo::machineUniqueId().toStdString();
}

std::string Analytics::os()
{
    return "linux";
}

std::string Analytics::osVersion()
{
    // Read once per process and kept.
    static const std::string version = QSysInfo::productVersion().toUtf8().toStdString();
    return version;
}

std::string Analytics::device()
{
    return "linux";
}

std::string Analytics::resolution()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the size reads "0x0"; otherwise a screen 1920 wide and 1080 high
    // gives "1920x1080".
    if (!screen)
        return "0x0";
    const QSize size = screen->size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString();
}

std::string Analytics::carrier()
{
    return {};
}

// The request in flight, shared by a client's copies, and whether they
// were told to abort.
struct AnalyticsKitFunctions::HttpClient::Flight
{
    // Guards both fields below, which abort() touches from another thread.
    std::mutex mutex;
    // Once set it stays set: every later request from any copy returns a failed response.
    bool aborted = false;
    QNetworkReply* reply = nullptr;
};

AnalyticsKitFunctions::HttpClient::HttpClient(std::string endpoint,
                                              std::chrono::milliseconds timeout)
    : m_endpoint(std::move(endpoint))
    , m_timeout(timeout)
    , m_flight(std::make_shared<Flight>())
{
}

void AnalyticsKitFunctions::HttpClient::abort() const
{
    std::lock_guard<std::mutex> lock(m_flight->mutex);
    m_flight->aborted = true;
    // The reply lives in the calling thread's event loop; it is deleted only
    // after it left the flight, under the lock.
    if (m_flight->reply)
        QMetaObject::invokeMethod(m_flight->reply, &QNetworkReply::abort, Qt::QueuedConnection);
}

cly::HTTPResponse AnalyticsKitFunctions::HttpClient::operator()(bool usePost,
                                                                const std::string& path,
                                                                const std::string& data) const
{
    cly::HTTPResponse response;
    // For a GET the data becomes the query after '?'; for a POST it is sent as the body.
    std::string url = m_endpoint + path;
    if (!usePost)
        url += "?" + data;

    {
        std::lock_guard<std::mutex> lock(m_flight->mutex);
        // Checked early so that no manager is built for a client already aborted.
        if (m_flight->aborted)
            return response;
    }
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(QString::fromStdString(url), QUrl::TolerantMode));
    // A stalled service must not hold the kit's thread, and with it the
    // application's exit, which joins that thread.
    request.setTransferTimeout(static_cast<int>(m_timeout.count()));
    QNetworkReply* reply = nullptr;
    {
        // The reply is created and published under the same lock as the flag, so abort() either
        // sets the flag first or finds this reply to abort.
        std::lock_guard<std::mutex> lock(m_flight->mutex);
        if (m_flight->aborted)
            return response;
        reply =
            usePost ? manager.post(request, QByteArray::fromStdString(data)) : manager.get(request);
        m_flight->reply = reply;
    }
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that had already finished would not emit finished again, and the loop would never
    // quit.
    if (!reply->isFinished())
        loop.exec();
    {
        std::lock_guard<std::mutex> lock(m_flight->mutex);
        // Cleared before the reply goes with the manager, so abort() no longer queues a call to
        // it.
        m_flight->reply = nullptr;
    }

    // Any error, an abort or the transfer timeout included, leaves success false and data empty.
    if (reply->error() != QNetworkReply::NoError) {
        LOG_DEBUG << "HTTP request failed, error code: " << reply->error();
        return response;
    }
    response.success = true;
    response.data = reply->readAll().toStdString();
    return response;
}

void AnalyticsKitFunctions::printLog(cly::LogLevel level, const std::string& message)
{
    // Info remains for any level the switch does not name.
    Logging::Severity severity = Logging::Info;
    switch (level) {
    case cly::LogLevel::Debug:
        severity = Logging::Debug;
        break;
    case cly::LogLevel::Info:
        severity = Logging::Info;
        break;
    case cly::LogLevel::Warning:
        severity = Logging::Warn;
        break;
    case cly::LogLevel::Error:
        severity = Logging::Error;
        break;
    case cly::LogLevel::Fatal:
        severity = Logging::Critical;
        break;
    }
    LOG_STATEMENT(severity) << Logging::Raw(std::string_view(message));
}

std::string AnalyticsKitFunctions::sha256(const std::string& data)
{
    // Decoding and encoding again replaces invalid UTF-8 sequences before hashing; the digest
    // comes back as 64 lowercase hex characters.
    const QByteArray bytes = QString::fromUtf8(data.data(), int(data.size())).toUtf8();
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

} // namespace velt
