#pragma once

#include <analytics-kit/event.h>
#include <analytics-kit/httpresponse.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cly {

enum class LogLevel : int {
    Debug = 1,
    Info = 2,
    Warning = 3,
    Error = 4,
    Fatal = 5,
};

// The process's analytics kit. It is configured first, then started: while
// started it keeps the events and user details it is given in memory, and
// its own thread hands them to the application's HTTP client at every
// session update and once more when it is stopped. Data given while it is
// stopped is dropped.
//
// Neither the application key nor the endpoint is ever written to the log
// function.
class Countly
{
public:
    using LoggerFunction = std::function<void(LogLevel level, const std::string& message)>;
    // Blocks until the request has ended; called from the kit's thread, or
    // from the caller's thread for work done inside one of its calls.
    using HTTPClientFunction =
        std::function<HTTPResponse(bool usePost, const std::string& path, const std::string& data)>;
    using SHA256Function = std::function<std::string(const std::string& data)>;
    // Ends the HTTP client's request in flight at once; called from a thread
    // other than the kit's. A request that begins just after the call must
    // end at once too.
    using HTTPAbortFunction = std::function<void()>;

    // The path of every request, relative to the endpoint.
    static constexpr const char* requestPath = "/i";
    // Stands for the application key in recorded calls.
    static constexpr const char* appKeyMarker = "<app key>";

    static Countly& getInstance();

    Countly(const Countly&) = delete;
    Countly& operator=(const Countly&) = delete;

    // Refused with a warning once started.
    void setAutomaticSessionUpdateInterval(unsigned short seconds);
    void setLogger(LoggerFunction logger);
    void setDeviceID(const std::string& deviceId, bool sameUser);
    void setMetrics(const std::string& os, const std::string& osVersion, const std::string& device,
                    const std::string& resolution, const std::string& carrier,
                    const std::string& appVersion);
    void setSha256(SHA256Function sha256);
    void setHTTPClient(HTTPClientFunction client);
    void setHTTPAbort(HTTPAbortFunction abort);

    // Begins a session. With startThread the kit's own thread sends; without
    // it everything waits for stop(). A second start() while started is
    // ignored.
    void start(const std::string& appKey, const std::string& host, int port, bool startThread);
    // Ends the session: the data still kept is sent, and the kit's thread is
    // joined.
    void stop();
    // Ends the session, giving the kit's thread at most wait to send the
    // data still kept; then the request in flight is ended through the abort
    // function, the rest is dropped and the call returns without waiting for
    // the thread, which is joined by the next start or when the kit goes.
    // Without a thread of its own the kit sends in this call, unbounded.
    void stop(std::chrono::milliseconds wait);
    // Waits for the thread that such a stop left behind; its request was
    // ended, so this is short. Called before the objects its HTTP function
    // uses go away (the application's event-loop objects at exit).
    void joinStopped();
    bool isStarted() const;

    void addEvent(const Event& event);
    void setCustomUserDetails(const std::map<std::string, std::string>& details);

    // For tests: every call from now on is kept in order as text, the
    // application key replaced by appKeyMarker. Switching on clears what was
    // kept.
    void setRecording(bool recording);
    std::vector<std::string> recordedCalls() const;

private:
    Countly();
    ~Countly();

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace cly
