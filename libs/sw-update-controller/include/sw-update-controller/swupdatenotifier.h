#pragma once

#include <common/singleton.h>

#include <QDate>
#include <QFuture>
#include <QObject>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SwUpdateNotifierPrivate;

// Tells QML when a newer release of the program exists. At construction and
// then once per interval it fetches the update manifest over https from the
// host named by the setting "sw-update-endpoint" (a host or host:port; a
// build-time default otherwise), compares its version with the build's own
// and publishes the outcome as updateAvailable: an SwUpdateInfo when the
// manifest names a newer version, undefined otherwise. The date of the last
// completed check is kept in the settings.
//
// A request fails on any TLS error, is not redirected, gives up after the
// transfer time-out and refuses a body above 64 KiB. A timer tick starts no
// check while another is still running.
class SwUpdateNotifier : public QObject, public Singleton<SwUpdateNotifier>
{
    Q_OBJECT
    Q_PROPERTY(QVariant updateAvailable READ updateAvailable NOTIFY updateAvailableChanged)

public:
    struct Options
    {
        // Today's local date, stamped on every completed check.
        std::function<QDate()> today = &QDate::currentDate;
        std::chrono::milliseconds checkInterval = std::chrono::hours(24);
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(30);
    };

    SwUpdateNotifier();
    explicit SwUpdateNotifier(Options options);
    ~SwUpdateNotifier() override;

    // Registers the QML singleton "SwUpdateNotifier" 1.0 in module uri.
    static void registerTypes(const char* uri);

    QVariant updateAvailable() const;

    // Starts one check.
    void checkForUpdate();

    // The date of the last completed check, when a valid one is stored.
    std::optional<QDate> lastCheckedForUpdate() const;

signals:
    void updateAvailableChanged(QVariant updateAvailable);

private:
    void loadConfiguration();
    void saveConfiguration();
    QFuture<QByteArray> readManifestContent();
    QFuture<QByteArray> httpsGetRequestOpenSsl(const QString& address);
    void onTimerTick();
    void onManifest(const std::optional<QByteArray>& body);

    std::unique_ptr<SwUpdateNotifierPrivate> d;
};
