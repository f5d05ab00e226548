#pragma once

// The test binary's default logger, writing synchronously into a memory
// sink, as the application's logger writes into its files.
//
// Module loggers attach to the first default logger that is ready and keep
// it, so one capture serves the whole test binary: a test clears it first
// and reads what its code under test logged.
//
//     tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
//     log.clear();
//     ...
//     EXPECT_THAT(log.messages(), ElementsAre(...));

#include <tessel_test/memorysink.h>

#include <logging/modulelogger.h>

#include <memory>

namespace tessel_test {

class LogCapture
{
public:
    static LogCapture& instance()
    {
        static LogCapture capture;
        return capture;
    }

    MemorySink& sink() { return *m_sink; }
    void clear() { m_sink->clear(); }
    std::vector<std::string> messages() const { return m_sink->messages(); }
    std::vector<std::string> modules() const { return m_sink->modules(); }
    std::vector<std::string> functions() const { return m_sink->functions(); }
    std::vector<Logging::Severity> severities() const { return m_sink->severities(); }
    std::vector<std::int64_t> creationTimes() const { return m_sink->creationTimes(); }

    // The messages of severity from and up, of every module.
    std::vector<std::string> messagesFrom(Logging::Severity from) const
    {
        const std::vector<std::string> all = messages();
        const std::vector<Logging::Severity> severity = severities();
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (severity.at(i) >= from)
                kept.push_back(all.at(i));
        }
        return kept;
    }

private:
    LogCapture()
    {
        m_holder.logger()->setMode(Logging::Logger::Synchronous);
        m_holder.logger()->pipeline().reset();
        m_holder.logger()->pipeline().sinks().add(m_sink);
        m_holder.setReady();
    }

    std::shared_ptr<MemorySink> m_sink = std::make_shared<MemorySink>();
    Logging::Internal::DefaultLoggerHolder m_holder;
};

} // namespace tessel_test
