/*
 * Implements the analytics kit as a single object whose Private state sits behind one mutex.
 * start() builds a "begin" request into a bounded queue and may start a thread. That thread's
 * runSession() sends the queue, sleeps for the update interval on the wake condition, then queues
 * an "update" request built from the events and user details gathered meanwhile. stop() sets
 * stopRequested and either joins that thread, which queues and sends "end", or sends "end" itself
 * when there is no thread. A bounded stop instead sets discard, keeps the thread as retired and
 * calls the abort function. The HTTP client, abort and logger run with the main mutex released.
 */
#include <analytics-kit/countly.h>

#include "requestform_p.h"

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace cly {

namespace {

// A stalled service must not make the kept requests grow without end.
constexpr std::size_t maxQueuedRequests = 100;

std::string functionArgument(bool set)
{
    return set ? "<function>" : "<none>";
}

// Produces a JSON string literal, so quotes and escapes appear in recorded calls; machine-1 is
// recorded with surrounding quotes.
std::string quoted(const std::string& text)
{
    return nlohmann::json(text).dump();
}

std::string boolText(bool value)
{
    return value ? "true" : "false";
}

// Wall-clock milliseconds since the epoch, stamped on each request and on each kept event.
std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace

class Countly::Private
{
public:
    // The logger is copied under its own mutex and called after that mutex is released. A logger
    // that itself calls setLogger therefore cannot deadlock, and a replacement during the call
    // does not affect it.
    void log(LogLevel level, const std::string& message) const
    {
        LoggerFunction logger;
        {
            std::lock_guard<std::mutex> lock(loggerMutex);
            logger = this->logger;
        }
        if (logger)
            logger(level, message);
    }

    // Calls are kept only while recording is on; otherwise the text is discarded.
    void record(std::string call)
    {
        std::lock_guard<std::mutex> lock(recordingMutex);
        if (recording)
            calls.push_back(std::move(call));
    }

    // Takes the events and user details kept so far into a new request.
    std::string buildRequest(const char* session)
    {
        // The caller holds mutex. The first fields always come in the order app_key, device_id,
        // timestamp, session. Metrics follow only for "begin", then events and user_details only
        // when some were kept, so an "update" with nothing kept has just those four.
        Internal::FormFields fields{{"app_key", appKey},
                                    {"device_id", deviceId},
                                    {"timestamp", std::to_string(nowMs())},
                                    {"session", session}};
        if (std::string_view(session) == "begin")
            fields.emplace_back("metrics", metrics.dump());
        if (!events.empty())
            fields.emplace_back("events", nlohmann::json(events).dump());
        if (!userDetails.empty())
            fields.emplace_back("user_details", nlohmann::json{{"custom", userDetails}}.dump());
        // Cleared here so each event and detail travels in exactly one request, even if that
        // request is later dropped.
        events.clear();
        userDetails.clear();
        std::string data = Internal::encodeForm(fields);
        // The digest is taken over the whole encoded form, so it covers every field before the
        // checksum.
        if (sha256)
            data += "&checksum256=" + Internal::percentEncode(sha256(data));
        return data;
    }

    // Returns how many older requests had to make room.
    std::size_t queueRequest(std::string data)
    {
        // Oldest requests go first: with 100 kept, a new one makes 101, the front one is popped
        // and 1 is returned.
        requests.push_back(std::move(data));
        std::size_t dropped = 0;
        while (requests.size() > maxQueuedRequests) {
            requests.pop_front();
            ++dropped;
        }
        return dropped;
    }

    // Sends the kept requests in order, the lock released during each, and
    // stops at the first failure so that a stalled service costs one
    // request's time. Returns whether all went out.
    bool sendQueued(std::unique_lock<std::mutex>& lock)
    {
        while (!requests.empty() && !discard) {
            // The request and client are copied before unlocking, so setHTTPClient or a stop
            // during the call cannot change what is being sent. The request stays at the front
            // until it succeeds, so a failed one is retried first at the next send.
            const std::string data = requests.front();
            const HTTPClientFunction client = httpClient;
            lock.unlock();
            // With no client set, the default response counts as a failure.
            const HTTPResponse response = client ? client(true, requestPath, data) : HTTPResponse{};
            lock.lock();
            // A stop that stopped waiting has cleared the queue meanwhile.
            if (discard || !response.success)
                return false;
            requests.pop_front();
        }
        return true;
    }

    // Returns whether the service took everything.
    bool sendWithReport(std::unique_lock<std::mutex>& lock, bool final)
    {
        // Under discard the queue is dropped quietly and reported as sent, so no warning follows a
        // stop that stopped waiting, nor the exit.
        const bool sent = !discard && sendQueued(lock);
        if (discard) {
            requests.clear();
            return true;
        }
        if (sent)
            return true;
        const std::size_t left = requests.size();
        // Example: the begin request fails during a stop with no thread. Begin and end are both
        // queued, so left is 2 and both are cleared, giving "2 request(s) dropped at the end of
        // the session".
        if (final)
            requests.clear();
        // The warning is logged with the kit's mutex released.
        lock.unlock();
        reportFailure(left, final);
        lock.lock();
        return false;
    }

    void reportFailure(std::size_t left, bool final) const
    {
        log(LogLevel::Warning,
            "Request failed; " + std::to_string(left) + " request(s) " +
                (final ? "dropped at the end of the session" : "kept for the next update"));
    }

    void queueWithReport(std::unique_lock<std::mutex>& lock, const char* session)
    {
        const std::size_t dropped = queueRequest(buildRequest(session));
        if (dropped == 0)
            return;
        lock.unlock();
        log(LogLevel::Warning,
            "Request queue full; " + std::to_string(dropped) + " oldest request(s) dropped");
        lock.lock();
    }

    // When the service has just failed while the stop waited, it is not
    // tried again: the exit waits for one request at most.
    void finish(std::unique_lock<std::mutex>& lock, bool trySending = true)
    {
        // trySending is false only when runSession's last send failed and a stop was already asked
        // for. The end request is still queued so that it counts in the number dropped.
        if (discard) {
            requests.clear();
            return;
        }
        queueWithReport(lock, "end");
        if (trySending) {
            sendWithReport(lock, true);
            return;
        }
        const std::size_t left = requests.size();
        requests.clear();
        lock.unlock();
        reportFailure(left, true);
        lock.lock();
    }

    // A stop that no longer waits leaves the thread with discard set, which
    // it then sees in place of stopRequested: the next session may have
    // cleared that before the thread got to it.
    bool ending() const { return stopRequested || discard; }

    void runSession(std::unique_lock<std::mutex>& lock)
    {
        // Each round sends what is kept, then sleeps for up to updateInterval. The wait releases
        // the mutex so addEvent and stop can get in, and stopSession's notify cuts it short.
        for (;;) {
            const bool sent = sendWithReport(lock, false);
            if (ending()) {
                // A stop seen straight after sending passes on whether that send worked, so a
                // service that has just failed is not tried again.
                finish(lock, sent);
                return;
            }
            // The predicate is true only for a stop, which leaves the loop for a final send. A
            // plain timeout returns false and builds the next update.
            if (wake.wait_for(lock, updateInterval, [this] { return ending(); }))
                break;
            queueWithReport(lock, "update");
        }
        finish(lock);
    }

    void run()
    {
        // threadDone is set and signalled under the mutex, so stopSession's wait on done cannot
        // miss it.
        std::unique_lock<std::mutex> lock(mutex);
        runSession(lock);
        threadDone = true;
        done.notify_all();
    }

    // Returns the abort function to call, once the lock is released, when
    // the thread was left sending.
    HTTPAbortFunction stopSession(std::unique_lock<std::mutex>& lock,
                                  std::optional<std::chrono::milliseconds> wait)
    {
        HTTPAbortFunction abort;
        // Set first so that addEvent and setCustomUserDetails drop data and isStarted() reports
        // false from here on, while the thread sees ending().
        stopRequested = true;
        if (thread.joinable()) {
            lock.unlock();
            wake.notify_all();
            lock.lock();
            // Without a wait the thread is joined however long it takes. With a wait, wait_for
            // returns false if threadDone is still unset when time runs out, which for 0 ms is at
            // once when the thread is inside a request.
            if (!wait || done.wait_for(lock, *wait, [this] { return threadDone; })) {
                // Moved out before unlocking so no other call joins the same thread. The join runs
                // unlocked because the thread needs the mutex to finish.
                std::thread ended = std::move(thread);
                lock.unlock();
                ended.join();
                lock.lock();
            } else {
                // discard makes the thread drop everything when it comes back. It is kept as
                // retired for the next start, joinStopped or the destructor to join, and the abort
                // function is handed to the caller to run unlocked.
                discard = true;
                retired = std::move(thread);
                abort = httpAbort;
            }
        } else {
            // With no thread, the end request and anything kept since start are sent from the
            // caller's thread, with no time limit.
            finish(lock);
        }
        // Reset so a later start begins clean: nothing kept crosses into the next session, and the
        // key is not held once stopped.
        started = false;
        stopRequested = false;
        appKey.clear();
        events.clear();
        userDetails.clear();
        requests.clear();
        return abort;
    }

    // Guards only logger, so logging never waits on the main mutex.
    mutable std::mutex loggerMutex;
    LoggerFunction logger;

    // Recording has its own mutex; each public call records itself before taking any other lock.
    std::mutex recordingMutex;
    bool recording = false;
    std::vector<std::string> calls;

    // Guards every field below, which the caller's threads and the kit's thread share.
    std::mutex mutex;
    std::condition_variable wake;
    // Read by the thread at each wait, and changed only while the kit is not started.
    std::chrono::seconds updateInterval{60};
    std::string deviceId;
    nlohmann::json metrics = nlohmann::json::object();
    SHA256Function sha256;
    HTTPClientFunction httpClient;
    HTTPAbortFunction httpAbort;

    bool started = false;
    // True only inside a stop call: stopSession sets it and clears it before returning. While it
    // is set, isStarted() is false and a second stop returns at once.
    bool stopRequested = false;
    // Set when nothing may be sent any more: at process exit, and by a stop
    // that stopped waiting for the thread.
    bool discard = false;
    std::thread thread;
    // Set by the thread as it ends.
    bool threadDone = false;
    std::condition_variable done;
    // The thread of a session whose stop did not wait for it.
    std::thread retired;
    std::string appKey;
    std::vector<nlohmann::json> events;
    std::map<std::string, std::string> userDetails;
    std::deque<std::string> requests;
};

Countly::Countly()
    : d(std::make_unique<Private>())
{
}

Countly::~Countly()
{
    // Both threads are moved out under the lock, so each is joined exactly once, here.
    std::thread thread;
    std::thread retired;
    HTTPAbortFunction abort;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->stopRequested = true;
        // With discard set, a thread in its wait or coming back from a request finishes without
        // sending anything more.
        d->discard = true;
        thread = std::move(d->thread);
        retired = std::move(d->retired);
        abort = d->httpAbort;
    }
    d->wake.notify_all();
    // Nothing may be sent any more: a request in flight must not hold the
    // process's exit.
    if (abort && thread.joinable())
        abort();
    if (thread.joinable())
        thread.join();
    // The retired thread already had its request ended by the bounded stop that left it behind, so
    // only the current thread gets the abort.
    if (retired.joinable())
        retired.join();
}

Countly& Countly::getInstance()
{
    // Built on first use and destroyed at process exit, when the destructor above runs.
    static Countly instance;
    return instance;
}

void Countly::setAutomaticSessionUpdateInterval(unsigned short seconds)
{
    d->record("setAutomaticSessionUpdateInterval(" + std::to_string(seconds) + ")");
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // The interval is accepted only before start and when nonzero. The message checks zero
        // first, so 0 while started reports the 1 s rule.
        if (!d->started && seconds > 0) {
            d->updateInterval = std::chrono::seconds(seconds);
            return;
        }
    }
    d->log(LogLevel::Warning,
           seconds == 0 ? "Session update interval not changed: it must be at least 1 s"
                        : "Session update interval not changed: the kit is already started");
}

void Countly::setLogger(LoggerFunction logger)
{
    d->record("setLogger(" + functionArgument(bool(logger)) + ")");
    std::lock_guard<std::mutex> lock(d->loggerMutex);
    d->logger = std::move(logger);
}

void Countly::setDeviceID(const std::string& deviceId, bool sameUser)
{
    d->record("setDeviceID(" + quoted(deviceId) + ", " + boolText(sameUser) + ")");
    std::lock_guard<std::mutex> lock(d->mutex);
    d->deviceId = deviceId;
}

void Countly::setMetrics(const std::string& os, const std::string& osVersion,
                         const std::string& device, const std::string& resolution,
                         const std::string& carrier, const std::string& appVersion)
{
    d->record("setMetrics(" + quoted(os) + ", " + quoted(osVersion) + ", " + quoted(device) + ", " +
              quoted(resolution) + ", " + quoted(carrier) + ", " + quoted(appVersion) + ")");
    std::lock_guard<std::mutex> lock(d->mutex);
    // Replaces all six metrics; they go out only with the next begin request.
    d->metrics = {{"_os", os},           {"_os_version", osVersion},
                  {"_device", device},   {"_resolution", resolution},
                  {"_carrier", carrier}, {"_app_version", appVersion}};
}

void Countly::setSha256(SHA256Function sha256)
{
    d->record("setSha256(" + functionArgument(bool(sha256)) + ")");
    std::lock_guard<std::mutex> lock(d->mutex);
    d->sha256 = std::move(sha256);
}

void Countly::setHTTPClient(HTTPClientFunction client)
{
    d->record("setHTTPClient(" + functionArgument(bool(client)) + ")");
    std::lock_guard<std::mutex> lock(d->mutex);
    d->httpClient = std::move(client);
}

void Countly::setHTTPAbort(HTTPAbortFunction abort)
{
    d->record("setHTTPAbort(" + functionArgument(bool(abort)) + ")");
    std::lock_guard<std::mutex> lock(d->mutex);
    d->httpAbort = std::move(abort);
}

void Countly::start(const std::string& appKey, const std::string& host, int port, bool startThread)
{
    // The key is recorded as appKeyMarker, never as given.
    d->record(std::string("start(") + appKeyMarker + ", " + quoted(host) + ", " +
              std::to_string(port) + ", " + boolText(startThread) + ")");
    // The thread of an earlier session ends before this one's begins.
    std::thread retired;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        // The old thread is joined before started is checked and before discard is cleared below.
        // It must still see discard to end quietly, and must not share the new session's fields.
        retired = std::move(d->retired);
    }
    if (retired.joinable())
        retired.join();
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        // A second start returns before touching the queue, so only one begin is sent.
        if (d->started) {
            lock.unlock();
            d->log(LogLevel::Warning, "Start ignored: the kit is already started");
            return;
        }
        d->started = true;
        d->stopRequested = false;
        d->discard = false;
        d->appKey = appKey;
        // Queued before the thread starts, so begin is that thread's first send; without a thread
        // it waits for stop().
        d->queueWithReport(lock, "begin");
        if (startThread) {
            // Cleared before the thread exists, so a bounded stop waits on this thread's flag and
            // not on one left by an old thread.
            d->threadDone = false;
            d->thread = std::thread([this] { d->run(); });
        }
    }
    d->log(LogLevel::Info, "Session started");
}

void Countly::stop()
{
    d->record("stop()");
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        // Covers both a stopped kit and a stop already running on another thread, which has set
        // stopRequested.
        if (!d->started || d->stopRequested)
            return;
        d->stopSession(lock, std::nullopt);
    }
    d->log(LogLevel::Info, "Session ended");
}

void Countly::stop(std::chrono::milliseconds wait)
{
    // A 20 s wait, for example, is recorded as "stop(20000 ms)".
    d->record("stop(" + std::to_string(wait.count()) + " ms)");
    HTTPAbortFunction abort;
    {
        std::unique_lock<std::mutex> lock(d->mutex);
        if (!d->started || d->stopRequested)
            return;
        abort = d->stopSession(lock, wait);
    }
    // Called after the lock is released. Once its request ends, the thread takes the lock and sees
    // discard.
    if (abort)
        abort();
    d->log(LogLevel::Info, "Session ended");
}

void Countly::joinStopped()
{
    std::thread retired;
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        retired = std::move(d->retired);
    }
    if (retired.joinable())
        retired.join();
}

bool Countly::isStarted() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    // False as soon as a stop begins, even while that stop still waits for the thread.
    return d->started && !d->stopRequested;
}

void Countly::addEvent(const Event& event)
{
    // Recorded without the timestamp, which is added only to an event that is kept.
    nlohmann::json json = event.toJson();
    d->record("addEvent(" + json.dump() + ")");
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->started && !d->stopRequested) {
            json["timestamp"] = nowMs();
            d->events.push_back(std::move(json));
            return;
        }
    }
    d->log(LogLevel::Debug, "Event dropped: the kit is not started");
}

void Countly::setCustomUserDetails(const std::map<std::string, std::string>& details)
{
    d->record("setCustomUserDetails(" + nlohmann::json(details).dump() + ")");
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        if (d->started && !d->stopRequested) {
            // Merged key by key: {device_1: L5, system_setup: L5,L7} followed by {device_1: L6}
            // keeps L6 and L5,L7 until the next request takes them.
            for (const auto& [key, value] : details)
                d->userDetails[key] = value;
            return;
        }
    }
    d->log(LogLevel::Debug, "User details dropped: the kit is not started");
}

void Countly::setRecording(bool recording)
{
    std::lock_guard<std::mutex> lock(d->recordingMutex);
    d->recording = recording;
    // Cleared when switching recording off as well as on.
    d->calls.clear();
}

std::vector<std::string> Countly::recordedCalls() const
{
    std::lock_guard<std::mutex> lock(d->recordingMutex);
    // Returns a copy, taken under the lock.
    return d->calls;
}

} // namespace cly
