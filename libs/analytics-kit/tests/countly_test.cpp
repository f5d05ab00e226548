/*
 * Tests the process's single Countly kit against FakeApplication. Its HTTP client keeps each
 * request with the id of the thread that sent it, its logger keeps each message, and decodeForm
 * turns a request body back into fields. SetUp configures the kit and switches recording on, then
 * each test starts and stops sessions. TearDown stops the kit, unhooks the fixture's functions and
 * checks that no log message holds the key or the endpoint. HeldService blocks the kit's thread
 * inside a request to test stops that arrive mid-request.
 */
#include <analytics-kit/countly.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

using testing::AllOf;
using testing::Contains;
using testing::ElementsAre;
using testing::Not;
using testing::Pair;

namespace {

// Searched for in every log message and recorded call; neither may appear in them.
const std::string appKey = "0123456789abcdef0123456789abcdef01234567";
const std::string endpoint = "https://stats.example.invalid";

using Form = std::map<std::string, std::string>;

// Splits on each '&', then on the first '=', and turns each %XX back into its byte. '+' is left as
// it is, which works because the kit sends '+' as %2B.
Form decodeForm(const std::string& data)
{
    auto decode = [](const std::string& text) {
        std::string decoded;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                decoded += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                decoded += text[i];
            }
        }
        return decoded;
    };
    Form form;
    std::size_t start = 0;
    while (start <= data.size()) {
        std::size_t end = data.find('&', start);
        if (end == std::string::npos)
            end = data.size();
        const std::string field = data.substr(start, end - start);
        const std::size_t equals = field.find('=');
        form[decode(field.substr(0, equals))] = decode(field.substr(equals + 1));
        start = end + 1;
    }
    return form;
}

// The application's side of the kit: an HTTP client that keeps every
// request with the thread it came from, and a log function.
class FakeApplication
{
public:
    struct Request
    {
        bool usePost;
        std::string path;
        std::string data;
        std::thread::id thread;
        Form form() const { return decodeForm(data); }
    };

    // A request fails while failNext's count is above zero, each failure using one up, or always
    // after setSucceed(false). With failNext(1) the first request fails and the next passes.
    cly::HTTPResponse send(bool usePost, const std::string& path, const std::string& data)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back({usePost, path, data, std::this_thread::get_id()});
        // Wakes waitForRequests.
        m_changed.notify_all();
        const bool succeed = m_succeed && m_failures == 0;
        if (m_failures > 0)
            --m_failures;
        return {succeed, nlohmann::json("ok")};
    }

    void log(cly::LogLevel level, const std::string& message)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_log.emplace_back(level, message);
    }

    void setSucceed(bool succeed)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_succeed = succeed;
    }

    void failNext(int count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_failures = count;
    }

    std::vector<Request> requests() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

    std::vector<std::pair<cly::LogLevel, std::string>> log() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_log;
    }

    // Gives the kit's thread up to 20 s to reach count requests in all; returns false if it does
    // not.
    bool waitForRequests(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_requests.size() >= count; });
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_succeed = true;
    int m_failures = 0;
    std::vector<Request> m_requests;
    std::vector<std::pair<cly::LogLevel, std::string>> m_log;
};

class CountlyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The kit outlives each fixture, so everything is set again for each test. The 600 s
        // interval keeps update requests out of tests that do not shorten it.
        kit.setRecording(true);
        kit.setLogger(
            [this](cly::LogLevel level, const std::string& message) { app.log(level, message); });
        kit.setHTTPClient([this](bool usePost, const std::string& path, const std::string& data) {
            return app.send(usePost, path, data);
        });
        kit.setSha256([](const std::string& data) { return "digest-of-" + data; });
        kit.setDeviceID("machine-1", false);
        kit.setMetrics("linux", "12", "linux", "800x600", "", "1.2.3");
        kit.setAutomaticSessionUpdateInterval(600);
    }

    void TearDown() override
    {
        // Stopped first so that no thread of the kit calls into app, which goes with the fixture.
        // The functions capturing this are then cleared for the same reason.
        kit.stop();
        kit.setRecording(false);
        kit.setLogger({});
        kit.setHTTPClient({});
        kit.setHTTPAbort({});
        // Each test works on the process's one kit: no message may name
        // the key or the endpoint.
        for (const auto& [level, message] : app.log()) {
            EXPECT_EQ(message.find(appKey), std::string::npos) << message;
            EXPECT_EQ(message.find(endpoint), std::string::npos) << message;
        }
    }

    static cly::Event inputEvent(const std::string& input)
    {
        cly::Event event("device_input_changed", 1, 0, 0);
        event.addSegmentation("device_input", input);
        return event;
    }

    // One kit for the whole process: state left by one test reaches the next unless SetUp and
    // TearDown reset it.
    cly::Countly& kit = cly::Countly::getInstance();
    FakeApplication app;
};

TEST_F(CountlyTest, RecordsEveryCallInOrderWithTheKeyReplaced)
{
    // Switching recording on again drops the calls SetUp made, so the list begins with this test's
    // calls; setRecording itself is not recorded.
    kit.setRecording(true);
    kit.setAutomaticSessionUpdateInterval(600);
    kit.setLogger({});
    kit.setDeviceID("machine-1", false);
    kit.setMetrics("linux", "12", "linux", "0x0", "", "1.2.3");
    kit.setSha256([](const std::string&) { return std::string(); });
    kit.setHTTPClient([this](bool usePost, const std::string& path, const std::string& data) {
        return app.send(usePost, path, data);
    });
    kit.start(appKey, endpoint, 443, true);
    kit.addEvent(inputEvent("RCA"));
    kit.setCustomUserDetails({{"system_device_count", "2"}});
    kit.stop();

    const std::vector<std::string> calls = kit.recordedCalls();
    EXPECT_THAT(calls,
                ElementsAre("setAutomaticSessionUpdateInterval(600)", "setLogger(<none>)",
                            R"(setDeviceID("machine-1", false))",
                            R"(setMetrics("linux", "12", "linux", "0x0", "", "1.2.3"))",
                            "setSha256(<function>)", "setHTTPClient(<function>)",
                            R"(start(<app key>, "https://stats.example.invalid", 443, true))",
                            R"(addEvent({"count":1,"dur":0.0,"key":"device_input_changed",)"
                            R"("segmentation":{"device_input":"RCA"},"sum":0.0}))",
                            R"(setCustomUserDetails({"system_device_count":"2"}))", "stop()"));
    for (const std::string& call : calls)
        EXPECT_EQ(call.find(appKey), std::string::npos) << call;
}

TEST_F(CountlyTest, BeginsTheSessionFromItsOwnThreadWithKeyDeviceAndMetrics)
{
    kit.start(appKey, endpoint, 443, true);
    // The begin request is sent by the kit's thread, so the test waits for it.
    ASSERT_TRUE(app.waitForRequests(1));
    EXPECT_TRUE(kit.isStarted());

    const FakeApplication::Request begin = app.requests().front();
    EXPECT_TRUE(begin.usePost);
    EXPECT_EQ(begin.path, "/i");
    EXPECT_NE(begin.thread, std::this_thread::get_id());
    const Form form = begin.form();
    EXPECT_THAT(form,
                AllOf(Contains(Pair("app_key", appKey)), Contains(Pair("device_id", "machine-1")),
                      Contains(Pair("session", "begin"))));
    EXPECT_EQ(nlohmann::json::parse(form.at("metrics")),
              nlohmann::json::parse(R"({"_os":"linux","_os_version":"12","_device":"linux",
                  "_resolution":"800x600","_carrier":"","_app_version":"1.2.3"})"));
    // The checksum covers everything before it.
    const std::size_t checksumAt = begin.data.rfind("&checksum256=");
    ASSERT_NE(checksumAt, std::string::npos);
    EXPECT_EQ(form.at("checksum256"), "digest-of-" + begin.data.substr(0, checksumAt));
}

TEST_F(CountlyTest, StopHandsTheKeptDataOverFromTheKitsThreadAndJoinsIt)
{
    kit.start(appKey, endpoint, 443, true);
    // Awkward characters survive the request form.
    kit.addEvent(inputEvent("R&C=A %+ \xc3\xa4"));
    kit.addEvent(cly::Event("device_added", 1, 1, 0));
    kit.setCustomUserDetails({{"device_1", "L5"}, {"system_setup", "L5,L7"}});
    kit.setCustomUserDetails({{"device_1", "L6"}});
    kit.stop();
    EXPECT_FALSE(kit.isStarted());

    const std::vector<FakeApplication::Request> requests = app.requests();
    // Only begin and end, because the 600 s interval leaves no update between them.
    ASSERT_EQ(requests.size(), 2u);
    const Form end = requests[1].form();
    EXPECT_EQ(end.at("session"), "end");
    EXPECT_NE(requests[1].thread, std::this_thread::get_id());
    EXPECT_EQ(requests[1].thread, requests[0].thread);

    nlohmann::json events = nlohmann::json::parse(end.at("events"));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(events[0].contains("timestamp"));
    // The kit adds a timestamp to each kept event; it is removed before comparing with the event's
    // own JSON.
    events[0].erase("timestamp");
    EXPECT_EQ(events[0], inputEvent("R&C=A %+ \xc3\xa4").toJson());
    EXPECT_EQ(events[1].at("key"), "device_added");
    // The second details call replaced device_1 and left system_setup in place.
    EXPECT_EQ(nlohmann::json::parse(end.at("user_details")),
              nlohmann::json::parse(R"({"custom":{"device_1":"L6","system_setup":"L5,L7"}})"));
}

TEST_F(CountlyTest, DropsDataGivenWhileStopped)
{
    kit.addEvent(inputEvent("RCA"));
    kit.setCustomUserDetails({{"device_1", "L5"}});
    kit.start(appKey, endpoint, 443, true);
    kit.stop();
    kit.addEvent(inputEvent("XLR"));
    kit.start(appKey, endpoint, 443, true);
    kit.stop();

    const std::vector<FakeApplication::Request> requests = app.requests();
    // Two sessions give a begin and an end each. The event and details given before the first
    // start, and the event given between the sessions, are all dropped.
    ASSERT_EQ(requests.size(), 4u);
    for (const FakeApplication::Request& request : requests) {
        EXPECT_THAT(request.form(), Not(Contains(Pair("events", testing::_))));
        EXPECT_THAT(request.form(), Not(Contains(Pair("user_details", testing::_))));
    }
    EXPECT_THAT(app.log(),
                Contains(Pair(cly::LogLevel::Debug, "Event dropped: the kit is not started")));
    EXPECT_THAT(
        app.log(),
        Contains(Pair(cly::LogLevel::Debug, "User details dropped: the kit is not started")));
}

TEST_F(CountlyTest, RefusesTheIntervalOnceStarted)
{
    // One second is accepted before start; 600 is then refused, so updates keep coming every
    // second.
    kit.setAutomaticSessionUpdateInterval(1);
    kit.start(appKey, endpoint, 443, true);
    kit.setAutomaticSessionUpdateInterval(600);
    EXPECT_THAT(app.log(),
                Contains(Pair(cly::LogLevel::Warning,
                              "Session update interval not changed: the kit is "
                              "already started")));

    // Still one second: updates keep coming.
    kit.addEvent(inputEvent("XLR"));
    // Three requests: begin plus two updates.
    ASSERT_TRUE(app.waitForRequests(3));
    kit.stop();
    const std::vector<FakeApplication::Request> requests = app.requests();
    EXPECT_EQ(requests[1].form().at("session"), "update");
    EXPECT_EQ(requests[2].form().at("session"), "update");
    EXPECT_EQ(requests.back().form().at("session"), "end");
    // The event went out with whichever request followed it.
    const auto carrier = std::find_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.form().count("events") == 1;
    });
    ASSERT_NE(carrier, requests.end());
    EXPECT_EQ(nlohmann::json::parse(carrier->form().at("events"))[0].at("segmentation"),
              nlohmann::json::parse(R"({"device_input":"XLR"})"));
}

TEST_F(CountlyTest, RefusesAZeroInterval)
{
    kit.setAutomaticSessionUpdateInterval(0);
    EXPECT_THAT(app.log(),
                Contains(Pair(cly::LogLevel::Warning,
                              "Session update interval not changed: it must be at least 1 s")));
}

TEST_F(CountlyTest, WithoutAThreadStopSendsFromTheCallersThread)
{
    kit.start(appKey, endpoint, 443, false);
    kit.addEvent(inputEvent("RCA"));
    // Without a thread, nothing is sent before stop().
    EXPECT_TRUE(app.requests().empty());
    kit.stop();

    const std::vector<FakeApplication::Request> requests = app.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].form().at("session"), "begin");
    EXPECT_EQ(requests[1].form().at("session"), "end");
    // The end request, like begin, came from the caller's thread inside stop().
    EXPECT_EQ(requests[1].thread, std::this_thread::get_id());
}

TEST_F(CountlyTest, AFailedRequestAtStopEndsTheSessionAndDropsTheRest)
{
    app.setSucceed(false);
    // With no thread, begin waits in the queue; stop() queues end and sends from the front.
    kit.start(appKey, endpoint, 443, false);
    kit.addEvent(inputEvent("RCA"));
    kit.stop();

    // The begin request failed, so the end request was not tried.
    ASSERT_EQ(app.requests().size(), 1u);
    EXPECT_THAT(app.log(),
                Contains(Pair(cly::LogLevel::Warning,
                              "Request failed; 2 request(s) dropped at the end of the "
                              "session")));

    // Nothing is left over for the next session.
    app.setSucceed(true);
    kit.start(appKey, endpoint, 443, false);
    kit.stop();
    const std::vector<FakeApplication::Request> requests = app.requests();
    // requests[1] is the second session's begin. Its end request has no events, because the RCA
    // event went with the failed session.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].form().at("session"), "begin");
    EXPECT_EQ(requests[2].form().count("events"), 0u);
}

TEST_F(CountlyTest, AFailedRequestWhileReportingIsKeptForTheNextUpdate)
{
    // Trace: the thread's first send of begin fails and begin stays queued. After 1 s an update is
    // queued and both go out, so begin is sent twice with the same data before the update.
    app.failNext(1);
    kit.setAutomaticSessionUpdateInterval(1);
    kit.start(appKey, endpoint, 443, true);
    ASSERT_TRUE(app.waitForRequests(3));
    kit.stop();

    const std::vector<FakeApplication::Request> requests = app.requests();
    EXPECT_EQ(requests[0].form().at("session"), "begin");
    EXPECT_EQ(requests[1].data, requests[0].data);
    EXPECT_EQ(requests[2].form().at("session"), "update");
    EXPECT_THAT(app.log(),
                Contains(Pair(cly::LogLevel::Warning,
                              "Request failed; 1 request(s) kept for the next update")));
}

TEST_F(CountlyTest, ASecondStartIsIgnored)
{
    kit.start(appKey, endpoint, 443, false);
    kit.start(appKey, endpoint, 443, false);
    kit.stop();
    // One begin and one end: the second start neither queued a request nor reset the session.
    EXPECT_EQ(app.requests().size(), 2u);
    EXPECT_THAT(
        app.log(),
        Contains(Pair(cly::LogLevel::Warning, "Start ignored: the kit is already started")));
}

} // namespace

namespace {

// A service that holds the first request until the test lets it fail.
class HeldService
{
public:
    // Every call returns the default failed response. The first call blocks until release() or
    // until a second call arrives, and later calls return at once.
    cly::HTTPResponse send()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_calls;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_released || m_calls > 1; });
        return {};
    }
    // Gives the kit's thread up to 20 s to enter its first request.
    bool waitForFirstCall()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_calls > 0; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    int calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    bool m_released = false;
};

TEST_F(CountlyTest, AStopDuringAFailingRequestDoesNotTryAgain)
{
    HeldService service;
    // Replaces SetUp's client; TearDown clears it before service goes out of scope.
    kit.setHTTPClient([&](bool, const std::string&, const std::string&) { return service.send(); });
    kit.start(appKey, endpoint, 443, true);
    ASSERT_TRUE(service.waitForFirstCall());

    // stop() blocks until the thread is joined, and the thread is held in its request, so stop
    // runs on another thread.
    std::thread stopper([this] { kit.stop(); });
    // The stop has been asked for once the kit no longer counts as started.
    while (kit.isStarted())
        std::this_thread::yield();
    // The begin request now fails. The thread sees the stop and finish() drops begin and end
    // without trying, hence one call and "2 request(s)".
    service.release();
    stopper.join();

    EXPECT_EQ(service.calls(), 1);
    EXPECT_THAT(app.log(),
                Contains(Pair(cly::LogLevel::Warning,
                              "Request failed; 2 request(s) dropped at the end of the "
                              "session")));
}

// A stop with a bounded wait sends what the service takes in time; past the
// wait it ends the request in flight through the abort function and returns
// without waiting for the kit's thread, which sends nothing more.
TEST_F(CountlyTest, ABoundedStopSendsWhatTheServiceTakesInTime)
{
    int aborts = 0;
    // Counts calls to the abort function; the count must stay 0 when the thread finishes in time.
    kit.setHTTPAbort([&] { ++aborts; });
    kit.start(appKey, endpoint, 443, true);
    ASSERT_TRUE(app.waitForRequests(1));
    kit.setCustomUserDetails({{"system_device_count", "2"}});

    // The fake client answers at once, so the thread sends end well within 20 s and is joined.
    kit.stop(std::chrono::seconds(20));

    const auto requests = app.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests[1].form(),
                AllOf(Contains(Pair("session", "end")),
                      Contains(Pair("user_details", R"({"custom":{"system_device_count":"2"}})"))));
    EXPECT_EQ(aborts, 0);
    EXPECT_FALSE(kit.isStarted());
    EXPECT_THAT(kit.recordedCalls(), Contains("stop(20000 ms)"));
}

TEST_F(CountlyTest, ABoundedStopEndsTheRequestInFlight)
{
    HeldService service;
    int aborts = 0;
    kit.setHTTPClient([&](bool, const std::string&, const std::string&) { return service.send(); });
    kit.setHTTPAbort([&] { ++aborts; });
    kit.start(appKey, endpoint, 443, true);
    ASSERT_TRUE(service.waitForFirstCall());
    kit.addEvent(inputEvent("RCA"));

    // Returns while the service still holds the request.
    kit.stop(std::chrono::milliseconds(0));

    // With 0 ms the wait for threadDone fails at once. The bounded stop therefore sets discard,
    // keeps the thread as retired and calls the abort once.
    EXPECT_FALSE(kit.isStarted());
    EXPECT_EQ(aborts, 1);
    EXPECT_THAT(app.log(), Contains(Pair(cly::LogLevel::Info, "Session ended")));
    // The held request now fails; the thread sees discard and ends with no more calls and no
    // warning.
    service.release();
    // The next start waits for the old thread first.
    kit.setHTTPClient([this](bool usePost, const std::string& path, const std::string& data) {
        return app.send(usePost, path, data);
    });
    // This start joins the retired thread before beginning. With no thread of its own, it sends
    // nothing until TearDown's stop.
    kit.start(appKey, endpoint, 443, false);
    EXPECT_EQ(service.calls(), 1);
    EXPECT_EQ(aborts, 1);
    // discard kept the held request's failure from being reported.
    EXPECT_THAT(app.log(), Not(Contains(Pair(cly::LogLevel::Warning, testing::_))));
}

} // namespace
