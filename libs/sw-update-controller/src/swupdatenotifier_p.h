#pragma once

#include <sw-update-controller/swupdateinfo.h>
#include <sw-update-controller/swupdatenotifier.h>
#include <sw-update-controller/swversion.h>

#include <futures/promise.h>

#include <QByteArray>
#include <QDate>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace SwUpdateNotifierInternal {

extern const QString SettingsKey;
extern const QString EndpointKey;
extern const QString DefaultEndpoint;
extern const QString ManifestPath;
constexpr int MaxManifestSize = 64 * 1024;
// What the reply may hold before it is read: the most that can arrive
// beyond the manifest's limit before the reply is aborted.
constexpr int ReadChunkSize = 16 * 1024;

// The stored record of the last check: the serialisation library's
// protected binary form of an optional date.
QByteArray encodeRecord(const std::optional<QDate>& lastChecked);
// Throws the serialisation library's errors on damaged bytes.
std::optional<QDate> decodeRecord(const QByteArray& bytes);

// The manifest's https address on endpoint (a host or host:port), or
// nothing when endpoint is anything else.
std::optional<QUrl> manifestUrl(const QString& endpoint);

// One manifest download. The notifier keeps it until its reply has
// finished; dropping it earlier abandons the download and cancels the
// promise's future.
struct Request
{
    ~Request();

    // Stops the download; it then fails with reason.
    void refuse(const QString& reason);
    // Takes what has arrived into body; refuses a body beyond the limit.
    void readArrived();
    // Refuses a reply whose declared length is beyond the limit.
    void checkDeclaredLength();

    QNetworkRequest request;
    QNetworkAccessManager manager;
    QtTools::Promise<QByteArray> promise;
    QPointer<QNetworkReply> reply;
    QTimer deadline;
    QByteArray body;
    // Every byte of the body that has arrived, also those of a refused one.
    qint64 received = 0;
    std::optional<QString> refusal;
};

} // namespace SwUpdateNotifierInternal

class SwUpdateNotifierPrivate
{
public:
    explicit SwUpdateNotifierPrivate(SwUpdateNotifier::Options options);

    void release(const SwUpdateNotifierInternal::Request* request);

    const SwUpdateNotifier::Options options;
    const bool externalBuild;
    const SwVersion currentVersion;
    QSettings settings;
    std::optional<QDate> lastCheckedForUpdate;
    QTimer timer;
    std::optional<SwUpdateInfo> updateAvailable;
    int checksInFlight = 0;
    // Last, so that downloads go first.
    std::vector<std::shared_ptr<SwUpdateNotifierInternal::Request>> requests;
};
