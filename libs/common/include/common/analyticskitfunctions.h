#pragma once

#include <analytics-kit/countly.h>

#include <QUrl>

#include <chrono>
#include <memory>
#include <string>

namespace velt {

// The functions the application hands to the analytics kit. The kit calls
// them from its own thread.
class AnalyticsKitFunctions
{
public:
    // Blocking HTTP client: endpoint and path, for a GET "?" and the data
    // too, or the data as a POST body. Each call has its own network
    // manager and event loop in the calling thread, and ends by the
    // transfer timeout at the latest.
    class HttpClient
    {
    public:
        static constexpr std::chrono::milliseconds defaultTimeout{30000};

        explicit HttpClient(std::string endpoint,
                            std::chrono::milliseconds timeout = defaultTimeout);

        cly::HTTPResponse operator()(bool usePost, const std::string& path,
                                     const std::string& data) const;

        // Ends the request in flight at once, from any thread; every later
        // call of this client and its copies fails at once without sending.
        void abort() const;

    private:
        struct Flight;

        std::string m_endpoint;
        std::chrono::milliseconds m_timeout;
        std::shared_ptr<Flight> m_flight;
    };

    // The kit's messages as records of the module "Analytics".
    static void printLog(cly::LogLevel level, const std::string& message);

    // 64 lowercase hexadecimal characters of the SHA-256 of the text, after
    // a UTF-8 decode and re-encode.
    static std::string sha256(const std::string& data);
};

} // namespace velt
