/*
 * Tests the analytics service against the process's one recording kit, a loopback HTTP server that
 * either answers or stalls, and captured log records. Fixture tests write the key, endpoint and
 * consent into a temporary settings store, construct the consent settings and the service, and
 * then check the kit's recorded calls, whether it runs, and the log. A consent table shows when
 * the kit starts and stops and that a malformed key or endpoint keeps it stopped. Other tests
 * cover what is logged and sent, how withdrawal and exit end a stalled request, and the kit's log,
 * hash, machine and HTTP helpers.
 */
#include "analyticstestsupport.h"
#include "loopbackhttpserver.h"

#include <common/analytics.h>
#include <common/analyticskitfunctions.h>
#include <common/analyticssettings.h>

#include <tessel_test/eventloop.h>
#include <tessel_test/logcapture.h>

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QUrlQuery>

#include <gmock/gmock.h>

#include <algorithm>
#include <optional>
#include <thread>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::StartsWith;

namespace {

// Forty lowercase hex characters. FollowsTheConsent treats only this exact text as configured, and
// each changed form of it is refused.
const QString appKey = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
const std::string appVersion = "2.3.4";

std::string quoted(const std::string& text)
{
    // JSON-encodes the text with its quotes and escapes, which is how the kit's recorded calls
    // show their strings.
    return nlohmann::json(text).dump();
}

// One log record as the tests compare it.
struct Line
{
    std::string message;
    Logging::Severity severity;
    std::string function;
    std::string module;
    // All four fields must match; std::count and ElementsAre below rely on this.
    bool operator==(const Line& other) const
    {
        return message == other.message && severity == other.severity &&
            function == other.function && module == other.module;
    }
};

// Lets gtest print a Line in failure messages instead of its raw bytes.
void PrintTo(const Line& line, std::ostream* os)
{
    *os << "{\"" << line.message << "\", " << line.severity << ", " << line.function << ", "
        << line.module << "}";
}

std::vector<Line> loggedLines()
{
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    const auto messages = log.messages();
    const auto severities = log.severities();
    const auto functions = log.functions();
    const auto modules = log.modules();
    std::vector<Line> lines;
    // The capture keeps four parallel lists with one entry per record, and this zips them by
    // index. Each of them must be at least as long as messages.
    for (std::size_t i = 0; i < messages.size(); ++i)
        lines.push_back({messages[i], severities[i], functions[i], modules[i]});
    return lines;
}

std::vector<Line> loggedBy(const std::string& function)
{
    std::vector<Line> lines;
    for (const Line& line : loggedLines()) {
        if (line.function == function)
            lines.push_back(line);
    }
    return lines;
}

Line debug(const std::string& message, const std::string& function)
{
    // Every debug line the tests expect comes from the module "Analytics".
    return {message, Logging::Debug, function, "Analytics"};
}

// The settings store, the consent and the analytics service of one test;
// the process's one kit records every call made to it.
class AnalyticsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Recording starts before anything is constructed, so the calls made during construction
        // are captured too.
        kit.setRecording(true);
        tessel_test::LogCapture::instance().clear();
    }

    void TearDown() override
    {
        // Destroyed in the reverse of construct's order, while the kit still records.
        analytics.reset();
        consent.reset();
        kit.setRecording(false);
        // The service's key and address never reach a record.
        for (const Line& line : loggedLines()) {
            EXPECT_THAT(line.message, Not(HasSubstr(appKey.toStdString())));
            EXPECT_THAT(line.message, Not(HasSubstr(service.endpoint().toStdString())));
        }
    }

    void configure(const std::optional<QString>& key, const std::optional<QString>& endpoint)
    {
        // A missing value leaves its key unwritten, so a case can test an absent key or endpoint
        // apart from a malformed one.
        QSettings settings;
        if (key)
            settings.setValue(QStringLiteral("Analytics/appKey"), *key);
        if (endpoint)
            settings.setValue(QStringLiteral("Analytics/endpoint"), *endpoint);
    }

    void storeConsent(std::optional<bool> stored)
    {
        // With nothing stored, the consent question stays open, which the NoneStored and
        // FirstAllow cases rely on.
        if (stored)
            QSettings().setValue(QStringLiteral("Analytics/enabled"), *stored);
    }

    void construct()
    {
        // The consent object exists before the service that is built after it.
        consent = std::make_unique<velt::AnalyticsSettings>();
        analytics = std::make_unique<velt::Analytics>(appVersion);
    }

    // Configured for the loopback service, with the consent given.
    void constructReporting()
    {
        configure(appKey, service.endpoint());
        storeConsent(true);
        construct();
        // A fatal assertion in a helper ends only the helper; the calling test goes on even if the
        // kit did not start.
        ASSERT_TRUE(kit.isStarted());
    }

    int recordedStarts() const { return countCalls("start("); }
    int recordedStops() const { return countCalls("stop("); }
    int countCalls(const std::string& prefix) const
    {
        const auto calls = kit.recordedCalls();
        return int(std::count_if(calls.begin(), calls.end(), [&](const std::string& call) {
            // rfind at position 0 can match only at the start, so this is a starts-with test on
            // each recorded call.
            return call.rfind(prefix, 0) == 0;
        }));
    }

    // Declared first, so it is built before, and destroyed after, every member that touches the
    // settings.
    TemporarySettings store;
    LoopbackHttpServer service{LoopbackHttpServer::Mode::Answer};
    // The process has one kit, shared by every test, which is why SetUp and TearDown switch its
    // recording.
    cly::Countly& kit = cly::Countly::getInstance();
    std::unique_ptr<velt::AnalyticsSettings> consent;
    std::unique_ptr<velt::Analytics> analytics;
};

class AnalyticsSetUpTest : public AnalyticsTest, public testing::WithParamInterface<bool>
{};

TEST_P(AnalyticsSetUpTest, ConstructionSetsTheKitUpInOrder)
{
    // True stores a given consent before construction, false a refused one.
    const bool consentGiven = GetParam();
    configure(appKey, service.endpoint());
    storeConsent(consentGiven);
    construct();

    // The exact order of setup calls. The device id is the machine's id, and the metrics show no
    // carrier and a 0x0 screen.
    std::vector<std::string> expected{
        "setAutomaticSessionUpdateInterval(600)",
        "setLogger(<function>)",
        "setDeviceID(" + quoted(velt::Analytics::getInstanceID()) + ", false)",
        "setMetrics(\"linux\", " + quoted(velt::Analytics::osVersion()) +
            ", \"linux\", \"0x0\", \"\", " + quoted(appVersion) + ")",
        "setSha256(<function>)",
        "setHTTPClient(<function>)",
        "setHTTPAbort(<function>)",
    };
    // Only a given consent starts the kit. The record hides the key as <app key> and passes 443 as
    // the port.
    if (consentGiven)
        expected.push_back("start(<app key>, " + quoted(service.endpoint().toStdString()) +
                           ", 443, true)");
    EXPECT_EQ(kit.recordedCalls(), expected);
    EXPECT_EQ(kit.isStarted(), consentGiven);

    analytics.reset();
    EXPECT_FALSE(kit.isStarted());
    // Destroying the service stops a started kit once; a kit that never started records no stop.
    EXPECT_EQ(recordedStops(), consentGiven ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Consent, AnalyticsSetUpTest, testing::Bool(),
                         [](const auto& info) { return info.param ? "Given" : "NotGiven"; });

struct ConsentCase
{
    const char* name;
    std::optional<bool> stored;
    std::vector<bool> answers;
    // How many starts the kit records. Stops are expected to be starts less one when reporting
    // still runs at the end.
    int starts;
    bool reportingAtEnd;
    std::optional<QString> key = appKey;
    // Empty: the loopback service.
    std::optional<QString> endpoint = QString();
};

void PrintTo(const ConsentCase& c, std::ostream* os)
{
    *os << c.name;
}

class AnalyticsConsentTest : public AnalyticsTest, public testing::WithParamInterface<ConsentCase>
{};

TEST_P(AnalyticsConsentTest, FollowsTheConsent)
{
    const ConsentCase& c = GetParam();
    // Only the unchanged key together with the loopback endpoint counts as configured; every other
    // case must log the warning exactly once.
    const bool configured = c.key == appKey && c.endpoint && c.endpoint->isEmpty();
    configure(c.key, c.endpoint && c.endpoint->isEmpty() ? service.endpoint() : c.endpoint);
    storeConsent(c.stored);
    construct();
    // Answers given after construction, in order, as if the user answered the consent question.
    for (const bool answer : c.answers)
        velt::AnalyticsSettings::setAnalyticsEnabled(answer);

    EXPECT_EQ(recordedStarts(), c.starts);
    EXPECT_EQ(kit.isStarted(), c.reportingAtEnd);
    // WithdrawnStops records 1 start and ends stopped, so 1 - 0 = 1 stop. StoredTrueStartsOnce
    // still reports, so 1 - 1 = 0 stops.
    EXPECT_EQ(recordedStops(), c.starts - (c.reportingAtEnd ? 1 : 0));

    const Line notConfigured{"Analytics is not configured: the application key or the endpoint is "
                             "missing or malformed; nothing will be sent",
                             Logging::Warn, "Analytics", "Analytics"};
    const auto lines = loggedLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), notConfigured), configured ? 0 : 1);
    // Whatever the settings held, it stays out of every record.
    for (const Line& line : lines) {
        if (c.key && !c.key->isEmpty())
            EXPECT_THAT(line.message, Not(HasSubstr(c.key->toStdString())));
        if (c.endpoint && !c.endpoint->isEmpty())
            EXPECT_THAT(line.message, Not(HasSubstr(c.endpoint->toStdString())));
    }
}

// GivenAgainStaysStopped shows that a withdrawn consent does not restart the kit in the same run.
// AllowAfterDontAllowStarts shows that a first refusal, with nothing stored, does not block a
// later allow. ShortKey has 39 characters and LongKey 41. Each malformed key or endpoint gets
// consent and still never starts the kit.
INSTANTIATE_TEST_SUITE_P(
    Table, AnalyticsConsentTest,
    testing::Values(
        ConsentCase{"StoredTrueStartsOnce", true, {}, 1, true},
        ConsentCase{"WithdrawnStops", true, {false}, 1, false},
        ConsentCase{"GivenAgainStaysStopped", true, {false, true}, 1, false},
        ConsentCase{"StoredFalseNeverStarts", false, {}, 0, false},
        ConsentCase{"NoneStoredWaits", std::nullopt, {}, 0, false},
        ConsentCase{"FirstAllowStarts", std::nullopt, {true}, 1, true},
        ConsentCase{"AllowAfterDontAllowStarts", std::nullopt, {false, true}, 1, true},
        ConsentCase{"SecondAllowChangesNothing", std::nullopt, {true, true}, 1, true},
        ConsentCase{"NoKey", true, {true}, 0, false, std::nullopt},
        ConsentCase{"UppercaseKey", true, {true}, 0, false, appKey.toUpper()},
        ConsentCase{"ShortKey", true, {true}, 0, false, appKey.left(39)},
        ConsentCase{"LongKey", true, {true}, 0, false, appKey + QLatin1Char('0')},
        ConsentCase{"KeyWithNewline", true, {true}, 0, false, appKey + QLatin1Char('\n')},
        ConsentCase{"NoEndpoint", true, {true}, 0, false, appKey, std::nullopt},
        ConsentCase{"FtpEndpoint",
                    true,
                    {true},
                    0,
                    false,
                    appKey,
                    QStringLiteral("ftp://stats.example.invalid")},
        ConsentCase{"EndpointWithPath",
                    true,
                    {true},
                    0,
                    false,
                    appKey,
                    QStringLiteral("https://stats.example.invalid/api")},
        ConsentCase{"EndpointWithQuery",
                    true,
                    {true},
                    0,
                    false,
                    appKey,
                    QStringLiteral("https://stats.example.invalid?x=1")},
        ConsentCase{
            "EndpointWithoutHost", true, {true}, 0, false, appKey, QStringLiteral("https://")},
        ConsentCase{"EndpointWithoutScheme",
                    true,
                    {true},
                    0,
                    false,
                    appKey,
                    QStringLiteral("stats.example.invalid")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AnalyticsTest, AnHttpsEndpointWithAPortIsAccepted)
{
    // The port stays in the address handed to start, while the port argument stays 443.
    configure(appKey, QStringLiteral("https://stats.example.invalid:8443"));
    construct();
    // No consent was stored; enableTracking starts the kit anyway.
    analytics->enableTracking();
    EXPECT_THAT(
        kit.recordedCalls(),
        testing::Contains(R"(start(<app key>, "https://stats.example.invalid:8443", 443, true))"));
}

TEST_F(AnalyticsTest, LogEventWritesTheEventAndHandsItOver)
{
    constructReporting();
    // The expectations below hold only the calls made by the logEvent calls that follow.
    kit.setRecording(true);
    tessel_test::LogCapture::instance().clear();

    analytics->logEvent("device_input_changed", {{"device_input", "RCA"}}, 1, 0, 0);
    // Entries in ascending key order.
    analytics->logEvent("device_mode_changed",
                        {{"device_mode_to", "Advanced"}, {"device_mode_from", "Backplate"}}, 1, 0,
                        0);
    // The arguments after the segmentation are count, sum and duration, as the recorded JSON
    // shows. This call gives sum 1.0 and no segmentation key, yet its log still holds an empty
    // BEGIN/END pair.
    analytics->logEvent("device_added", {}, 1, 1, 0);

    EXPECT_THAT(
        loggedBy("logEvent"),
        ElementsAre(
            debug(R"(Send Event ("device_input_changed"))", "logEvent"),
            debug("Segmentation Data >>> BEGIN ", "logEvent"),
            debug(R"( "device_input" : "RCA")", "logEvent"), debug("<<< END", "logEvent"),
            debug(R"(Send Event ("device_mode_changed"))", "logEvent"),
            debug("Segmentation Data >>> BEGIN ", "logEvent"),
            debug(R"( "device_mode_from" : "Backplate")", "logEvent"),
            debug(R"( "device_mode_to" : "Advanced")", "logEvent"), debug("<<< END", "logEvent"),
            debug(R"(Send Event ("device_added"))", "logEvent"),
            debug("Segmentation Data >>> BEGIN ", "logEvent"), debug("<<< END", "logEvent")));
    EXPECT_THAT(
        kit.recordedCalls(),
        ElementsAre(R"(addEvent({"count":1,"dur":0.0,"key":"device_input_changed",)"
                    R"("segmentation":{"device_input":"RCA"},"sum":0.0}))",
                    R"(addEvent({"count":1,"dur":0.0,"key":"device_mode_changed","segmentation":)"
                    R"({"device_mode_from":"Backplate","device_mode_to":"Advanced"},"sum":0.0}))",
                    R"(addEvent({"count":1,"dur":0.0,"key":"device_added","sum":1.0}))"));
}

TEST_F(AnalyticsTest, LogUserDataHandsTheDetailsOverAndWritesThem)
{
    constructReporting();
    kit.setRecording(true);
    tessel_test::LogCapture::instance().clear();

    analytics->logUserData({{"system_setup", "L5,L7"}, {"system_device_count", "2"}});
    // An empty map is still logged as an empty block and handed over as {}.
    analytics->logUserData({});

    EXPECT_THAT(loggedBy("logUserData"),
                ElementsAre(debug("Send User Data >>> BEGIN ", "logUserData"),
                            debug(R"( "system_device_count" : "2")", "logUserData"),
                            debug(R"( "system_setup" : "L5,L7")", "logUserData"),
                            debug("<<< END", "logUserData"),
                            debug("Send User Data >>> BEGIN ", "logUserData"),
                            debug("<<< END", "logUserData")));
    EXPECT_THAT(
        kit.recordedCalls(),
        ElementsAre(R"(setCustomUserDetails({"system_device_count":"2","system_setup":"L5,L7"}))",
                    "setCustomUserDetails({})"));
}

TEST_F(AnalyticsTest, WithoutConsentNothingIsWrittenOrHandedOver)
{
    configure(appKey, service.endpoint());
    storeConsent(false);
    construct();
    kit.setRecording(true);
    tessel_test::LogCapture::instance().clear();

    analytics->logEvent("device_input_changed", {{"device_input", "XLR"}}, 1, 0, 0);
    analytics->logUserData({{"device_1", "L5"}});

    // Without consent, neither the log nor the kit sees either call.
    EXPECT_THAT(loggedLines(), IsEmpty());
    EXPECT_THAT(kit.recordedCalls(), IsEmpty());
}

TEST_F(AnalyticsTest, AfterAWithdrawalGivenAgainDataGoesToTheStoppedKit)
{
    constructReporting();
    velt::AnalyticsSettings::setAnalyticsEnabled(false);
    velt::AnalyticsSettings::setAnalyticsEnabled(true);
    kit.setRecording(true);

    analytics->logEvent("device_input_changed", {{"device_input", "XLR"}}, 1, 0, 0);
    // After a withdrawal and a new consent, the event still reaches the kit, which stays stopped.
    EXPECT_EQ(countCalls("addEvent("), 1);
    EXPECT_FALSE(kit.isStarted());
}

TEST_F(AnalyticsTest, EventsReachTheServiceWhenTheKitStops)
{
    constructReporting();
    // The session's begin request has arrived before anything is logged, so the two requests below
    // are the begin and the end.
    ASSERT_TRUE(service.waitForRequests(1));
    analytics->logEvent("device_input_changed", {{"device_input", "RCA"}}, 1, 0, 0);
    analytics->logUserData({{"system_device_count", "1"}});
    // Destroying the service stops the kit, which sends the event and the user details in the
    // session's end request.
    analytics.reset();

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/i");
    }
    const QUrlQuery begin(QString::fromUtf8(requests[0].body));
    EXPECT_EQ(begin.queryItemValue(QStringLiteral("session")), QStringLiteral("begin"));
    EXPECT_EQ(begin.queryItemValue(QStringLiteral("app_key")), appKey);

    const QUrlQuery end(QString::fromUtf8(requests[1].body));
    EXPECT_EQ(end.queryItemValue(QStringLiteral("session")), QStringLiteral("end"));
    const nlohmann::json events = nlohmann::json::parse(
        end.queryItemValue(QStringLiteral("events"), QUrl::FullyDecoded).toStdString());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].at("key"), "device_input_changed");
    EXPECT_EQ(events[0].at("segmentation").at("device_input"), "RCA");
    EXPECT_EQ(
        nlohmann::json::parse(
            end.queryItemValue(QStringLiteral("user_details"), QUrl::FullyDecoded).toStdString()),
        nlohmann::json::parse(R"({"custom":{"system_device_count":"1"}})"));
    // Signed with the application's SHA-256 of everything before it.
    const QByteArray body = requests[1].body;
    const int checksumAt = body.lastIndexOf("&checksum256=");
    // Must be found after the body's start. The digest has to match the sha256 of exactly the
    // bytes before the parameter.
    ASSERT_GT(checksumAt, 0);
    EXPECT_EQ(end.queryItemValue(QStringLiteral("checksum256")).toStdString(),
              velt::AnalyticsKitFunctions::sha256(body.left(checksumAt).toStdString()));
}

// A service that takes the request and never answers holds neither the
// withdrawal nor the exit: the request in flight is ended.
class AnalyticsStalledServiceTest : public AnalyticsTest
{
protected:
    void SetUp() override
    {
        AnalyticsTest::SetUp();
        // The base's own loopback service stays unused here; stalled takes each request and never
        // answers.
        configure(appKey, stalled.endpoint());
        storeConsent(true);
        construct();
        ASSERT_TRUE(kit.isStarted());
        // The begin request is now in flight and stays there.
        ASSERT_TRUE(stalled.waitForRequests(1));
    }

    LoopbackHttpServer stalled{LoopbackHttpServer::Mode::Stall};
};

TEST_F(AnalyticsStalledServiceTest, WithdrawalReturnsAtOnce)
{
    QElapsedTimer held;
    held.start();
    // A withdrawal stops the kit with no wait, as the stop(0 ms) record below shows.
    velt::AnalyticsSettings::setAnalyticsEnabled(false);
    // The call waits on nothing; the bound is far below the stalled request's
    // 30 s and leaves room for a busy machine's scheduling.
    EXPECT_LT(held.elapsed(), 1000);

    EXPECT_FALSE(kit.isStarted());
    EXPECT_THAT(kit.recordedCalls(), testing::Contains("stop(0 ms)"));
    // The request in flight ends aborted, and nothing follows it.
    EXPECT_TRUE(tessel_test::waitFor([] { return !loggedBy("operator()").empty(); }));
    // NetworkError 5 is the same error that ends a timed-out request, and it is the only line the
    // HTTP client logs.
    EXPECT_THAT(loggedBy("operator()"),
                ElementsAre(debug("HTTP request failed, error code: NetworkError(5, "
                                  "OperationCanceledError)",
                                  "operator()")));
    // The stalled service saw only the begin request.
    EXPECT_EQ(stalled.requests().size(), 1u);
}

TEST_F(AnalyticsStalledServiceTest, ExitEndsWithinItsWait)
{
    // The stop made on exit gets this wait, as the stop(50 ms) record below shows.
    analytics->setExitWait(std::chrono::milliseconds(50));
    // Leaves something to send at exit, while the stalled service still holds the begin request.
    analytics->logUserData({{"system_device_count", "1"}});

    QElapsedTimer held;
    held.start();
    analytics.reset();
    // Far below the client's own timeout of 30 s; the wait itself is short.
    EXPECT_LT(held.elapsed(), velt::Analytics::defaultExitWait.count());

    EXPECT_FALSE(kit.isStarted());
    EXPECT_THAT(kit.recordedCalls(), testing::Contains("stop(50 ms)"));
    EXPECT_TRUE(tessel_test::waitFor([] { return !loggedBy("operator()").empty(); }));
    // Still only the begin request: nothing queued behind the stalled one reached the service.
    EXPECT_EQ(stalled.requests().size(), 1u);
}

TEST(AnalyticsExit, WaitsTwoSecondsAtMostByDefault)
{
    EXPECT_EQ(velt::Analytics::defaultExitWait, std::chrono::seconds(2));
}

TEST_F(AnalyticsTest, TheKitsWarningsArriveThroughTheLogSink)
{
    constructReporting();
    tessel_test::LogCapture::instance().clear();
    // Changed after the kit has started, which the kit refuses with a warning through its logger.
    kit.setAutomaticSessionUpdateInterval(5);
    EXPECT_THAT(loggedBy("printLog"),
                ElementsAre(Line{"Session update interval not changed: the kit is already started",
                                 Logging::Warn, "printLog", "Analytics"}));
}

TEST(AnalyticsLogSink, MapsTheKitsLevels)
{
    // Levels 1 to 5 map in order from Debug to Critical; any other level, below or above that
    // range, is logged as Info.
    const std::vector<std::pair<int, Logging::Severity>> table{
        {1, Logging::Debug},    {2, Logging::Info}, {3, Logging::Warn}, {4, Logging::Error},
        {5, Logging::Critical}, {0, Logging::Info}, {6, Logging::Info}, {-1, Logging::Info}};
    for (const auto& [level, severity] : table) {
        tessel_test::LogCapture::instance().clear();
        // The quotes in the message pass through as written, without escapes.
        const std::string message = "level " + std::to_string(level) + " says \"hi\"";
        velt::AnalyticsKitFunctions::printLog(static_cast<cly::LogLevel>(level), message);
        EXPECT_THAT(loggedLines(), ElementsAre(Line{message, severity, "printLog", "Analytics"}))
            << "level " << level;
    }
}

TEST(AnalyticsSha256, HashesTheTextAsUtf8)
{
    using velt::AnalyticsKitFunctions;
    // The standard SHA-256 digests of "abc" and of the empty text, written as lowercase hex.
    EXPECT_EQ(AnalyticsKitFunctions::sha256("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(AnalyticsKitFunctions::sha256(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // Bytes that are not UTF-8 become U+FFFD before hashing.
    const std::string invalid = "a\xff"
                                "b";
    // The literals are split after the hex escape, because \xff followed by b would read as one
    // longer escape.
    EXPECT_EQ(AnalyticsKitFunctions::sha256(invalid),
              AnalyticsKitFunctions::sha256("a\xef\xbf\xbd"
                                            "b"));
    // So the digest is not taken over the raw bytes.
    EXPECT_NE(
        AnalyticsKitFunctions::sha256(invalid),
        QCryptographicHash::hash(QByteArray::fromStdString(invalid), QCryptographicHash::Sha256)
            .toHex()
            .toStdString());
}

TEST(AnalyticsDescription, DescribesThisMachine)
{
    EXPECT_EQ(velt::Analytics::os(), "linux");
    EXPECT_EQ(velt::Analytics::device(), "linux");
    EXPECT_EQ(velt::Analytics::osVersion(), QSysInfo::productVersion().toStdString());
    EXPECT_EQ(velt::Analytics::getInstanceID(), QSysInfo::machineUniqueId().toStdString());
    EXPECT_EQ(velt::Analytics::carrier(), "");
    // No GUI application here, so no screen.
    EXPECT_EQ(velt::Analytics::resolution(), "0x0");
}

// The HTTP client as the kit uses it: called from a thread of its own.
class AnalyticsHttpClientTest : public testing::Test
{
protected:
    void SetUp() override { tessel_test::LogCapture::instance().clear(); }

    static cly::HTTPResponse call(const velt::AnalyticsKitFunctions::HttpClient& client,
                                  bool usePost, const std::string& path, const std::string& data)
    {
        cly::HTTPResponse response;
        // The kit calls the client from a thread of its own. Joining before the return keeps
        // response and the captured references alive.
        std::thread thread([&] { response = client(usePost, path, data); });
        thread.join();
        return response;
    }
};

TEST_F(AnalyticsHttpClientTest, GetPutsTheDataUnchangedBehindTheQuery)
{
    LoopbackHttpServer service(LoopbackHttpServer::Mode::Answer);
    const velt::AnalyticsKitFunctions::HttpClient client(service.endpoint().toStdString());
    // Data that is already percent-encoded, which must reach the target byte for byte.
    const std::string data = "app_key=k&events=%5B%7B%22key%22%3A%22a%22%7D%5D&session=update";

    const cly::HTTPResponse response = call(client, false, "/i", data);

    ASSERT_EQ(service.requests().size(), 1u);
    const auto request = service.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target.toStdString(), "/i?" + data);
    EXPECT_TRUE(request.body.isEmpty());
    EXPECT_TRUE(response.success);
    // A successful request logs nothing.
    EXPECT_THAT(loggedLines(), IsEmpty());
}

TEST_F(AnalyticsHttpClientTest, PostSendsTheDataAsBodyAndReturnsTheBodyAsAJsonString)
{
    // The second argument is the body the service answers with.
    LoopbackHttpServer service(LoopbackHttpServer::Mode::Answer, R"({"result":"Success"})");
    const velt::AnalyticsKitFunctions::HttpClient client(service.endpoint().toStdString());

    const cly::HTTPResponse response = call(client, true, "/i", "session=end&x=%20y");

    ASSERT_EQ(service.requests().size(), 1u);
    const auto request = service.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/i");
    EXPECT_EQ(request.body, "session=end&x=%20y");
    EXPECT_TRUE(response.success);
    // The answer body comes back as one JSON string, not parsed into an object.
    ASSERT_TRUE(response.data.is_string());
    EXPECT_EQ(response.data.get<std::string>(), R"({"result":"Success"})");
}

TEST_F(AnalyticsHttpClientTest, ARefusedConnectionFails)
{
    const velt::AnalyticsKitFunctions::HttpClient client(
        "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::refusedPort()));

    const cly::HTTPResponse response = call(client, true, "/i", "session=begin");

    // A refused connection gives NetworkError 1, no data and one debug line.
    EXPECT_FALSE(response.success);
    EXPECT_TRUE(response.data.is_null());
    EXPECT_THAT(loggedLines(),
                ElementsAre(debug("HTTP request failed, error code: NetworkError(1, "
                                  "ConnectionRefusedError)",
                                  "operator()")));
}

TEST_F(AnalyticsHttpClientTest, AStalledServiceEndsByTheTimeout)
{
    LoopbackHttpServer service(LoopbackHttpServer::Mode::Stall);
    // A 300 ms timeout, instead of the default 30 s, keeps the test short. It ends as
    // OperationCanceledError, like the aborted request above.
    const velt::AnalyticsKitFunctions::HttpClient client(service.endpoint().toStdString(),
                                                         std::chrono::milliseconds(300));

    const cly::HTTPResponse response = call(client, true, "/i", "session=begin");

    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_FALSE(response.success);
    EXPECT_TRUE(response.data.is_null());
    EXPECT_THAT(loggedLines(),
                ElementsAre(debug("HTTP request failed, error code: NetworkError(5, "
                                  "OperationCanceledError)",
                                  "operator()")));
}

TEST(AnalyticsHttpClient, WaitsThirtySecondsByDefault)
{
    EXPECT_EQ(velt::AnalyticsKitFunctions::HttpClient::defaultTimeout, std::chrono::seconds(30));
}

} // namespace
