/*
 * Gives each notifier test a fresh start and a way to wait for asynchronous checks. SetUpTestSuite
 * makes QSettings use a temporary folder and trusts the server's certificate once for the whole
 * suite. SetUp then clears the settings, stores the server's address as the endpoint, sets a
 * default answer and empties the captured log. Tests adjust options and build notifiers with
 * makeNotifier. Because checks finish later on the event loop, tests count finished checks by
 * scanning the notifier's log for the last line each kind of check writes.
 */
#pragma once

// A notifier under test: its settings in a folder of its own, its endpoint
// the loopback HTTPS server, today fixed at 2025-01-01.

#include "logtestsupport.h"

#include <sw-update-controller/swupdatenotifier.h>

#include <loopback_https_server/loopbackhttpsserver.h>
#include <tessel_test/eventloop.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace SwUpdateTest {

using namespace std::chrono_literals;

// The last line of every way a check can end.
inline bool endsACheck(const std::string& line)
{
    // These must match the notifier's log text exactly. If a message changes, waitForChecks runs
    // to its timeout and the calling assertion fails.
    static const std::vector<std::string> ends = {
        "W could not read sw version manifest, exiting",
        "E Failed to parse sw version manifest, exiting",
        "W Sw manifest latest version is smaller than current version of software, exiting",
        "V Sw manifest latest version is the same as current version",
    };
    // rfind at position 0 is a prefix test, so any update line matches whatever versions follow
    // it.
    return std::find(ends.begin(), ends.end(), line) != ends.end() ||
        line.rfind("V Update available: ", 0) == 0;
}

inline QByteArray manifestBody(const QByteArray& version,
                               const QByteArray& url = "https://example.com/tessel")
{
    return R"({"latest-version": ")" + version + R"(", "info-url": ")" + url + R"("})";
}

class NotifierFixture : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("Velt"));
        QCoreApplication::setApplicationName(QStringLiteral("TesselSwUpdateTest"));
        // Kept in a static so the folder outlives every test of the suite; TearDownTestSuite
        // deletes it.
        s_settingsFolder = std::make_unique<QTemporaryDir>();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, s_settingsFolder->path());
        LoopbackHttpsServer::trustCertificate();
    }

    static void TearDownTestSuite() { s_settingsFolder.reset(); }

    void SetUp() override
    {
        QSettings settings;
        // Clearing first makes every test a first start with no stored record, which is why tests
        // expect the "Couldn't find settings" warning.
        settings.clear();
        settings.setValue(QStringLiteral("sw-update-endpoint"), server.hostAndPort());
        server.setAnswer({200, manifestBody("1.1.2")});
        tessel_test::LogCapture::instance().clear();
    }

    std::unique_ptr<SwUpdateNotifier> makeNotifier()
    {
        return std::make_unique<SwUpdateNotifier>(options);
    }

    static QByteArray stored()
    {
        return QSettings().value(QStringLiteral("sw-update-notifier-settings")).toByteArray();
    }

    static std::vector<std::string> log() { return logOf("SwUpdateNotifier"); }

    static int finishedChecks()
    {
        const std::vector<std::string> lines = log();
        // Counts over the whole captured log, so a test that reuses a notifier clears the log
        // before waiting for one more check.
        return int(std::count_if(lines.begin(), lines.end(), endsACheck));
    }

    static bool waitForChecks(int count, int timeoutMs = 20000)
    {
        return tessel_test::waitFor([count] { return finishedChecks() >= count; }, timeoutMs);
    }

    LoopbackHttpsServer server;
    // The date function pins the day of every check to 2025-01-01, which the stored-record tests
    // compare against.
    SwUpdateNotifier::Options options{[] { return QDate(2025, 1, 1); }, 24h, 30s};

private:
    static inline std::unique_ptr<QTemporaryDir> s_settingsFolder;
};

} // namespace SwUpdateTest
