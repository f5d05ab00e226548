/*
 * Builds the logger the application runs with: a console sink, a rotating file sink when its file
 * can be opened, a filter chain that picks which records are written, a converter that marks Warn
 * and above, and a per-second rate limiter. All of these go into the default logger's pipeline.
 * Records logged earlier wait until setReady() and then pass through this pipeline. Qt's messages
 * are routed in last, and the destructor releases the pieces in reverse order.
 */
#include "logsetup.h"

#include <logging/converters.h>
#include <logging/filerotated.h>
#include <logging/filters.h>
#include <logging/qtqmladapter.h>
#include <logging/sinks.h>

#include <QCoreApplication>
#include <QStandardPaths>

#include <cstring>
#include <string_view>

namespace velt {

namespace {

// A message of Qt's Windows clipboard code that comes by the thousand and
// says nothing.
bool isClipboardRetry(const Logging::Record& record)
{
    static constexpr std::string_view message = "Retrying to obtain clipboard.";
    static constexpr char function[] = "struct IDataObject *__cdecl "
                                       "QWindowsClipboardRetrievalMimeData::retrieveDataObject("
                                       "void) const";
    // All three must agree, and the null check keeps strcmp off a record that has no function
    // name.
    return record.line() == 127 && record.messageView() == message && record.function() &&
        std::strcmp(record.function(), function) == 0;
}

bool isOcaLine(const Logging::Record& record)
{
    // A substring search, so the tag may stand anywhere in the message.
    return record.messageView().find("[OCA ") != std::string_view::npos;
}

} // namespace

std::string LogSetup::defaultLogFilePath()
{
    // Evaluated at each construction as a default argument, so the application name must be set
    // first; with the tests' home it gives <XDG_DATA_HOME>/Velt/Tessel/Tessel.log.
    return (QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
            QLatin1Char('/') + QCoreApplication::applicationName() + QStringLiteral(".log"))
        .toStdString();
}

LogSetup::LogSetup(const std::string& logFilePath, Logging::RateLimiter::Clock clock)
{
    using namespace Logging;
    using Logging::Internal::optional_bool;

    m_sinks = std::make_shared<Sinks::Chain>(
        std::initializer_list<std::shared_ptr<ISink>>{std::make_shared<Sinks::Console>()});
    try {
        m_sinks->add(std::make_shared<Sinks::FileRotated>(logFilePath, true, maxFileSize,
                                                          maxFileAgeDays, maxFilesCount));
        // Set only after add() returns, so a throwing file sink leaves it false and the chain
        // holds just the console.
        m_hasFileSink = true;
    } catch (...) {
        // Console only for this run.
    }

    // Order matters: the clipboard filter rejects before the OCA filter can accept, and the
    // closing Always(false) drops whatever no earlier filter accepted.
    m_filters = std::make_shared<Filters::Chain>(std::initializer_list<std::shared_ptr<IFilter>>{
        std::make_shared<Filters::Functor>([](const Record& record) -> optional_bool {
            if (isClipboardRetry(record))
                return false;
            return {};
        }),
        std::make_shared<Filters::Functor>([](const Record& record) -> optional_bool {
            if (isOcaLine(record))
                return true;
            return {};
        }),
        std::make_shared<Filters::Severity>(Logging::Info, 1, IFilter::AcceptOnly),
        std::make_shared<Filters::Module>("DevicesList", true, IFilter::AcceptOnly),
        std::make_shared<Filters::Module>("DeviceDetector", true, IFilter::AcceptOnly),
        std::make_shared<Filters::Module>("SwUpdateNotifier", true, IFilter::AcceptOnly),
        std::make_shared<Filters::Always>(optional_bool(false)),
    });

    m_converter = std::make_shared<Converters::Attention>();
    // Cleared first, so only Warn and above get marked.
    m_converter->filters().clear();
    m_converter->filters().add(std::make_shared<Filters::Severity>(Logging::Warn, 1));

    m_holder = std::make_unique<Internal::DefaultLoggerHolder>();
    const std::shared_ptr<Internal::DefaultLogger>& logger = m_holder->logger();
    logger->setMode(Logger::Synchronous);
    logger->setAutoflush(true);

    Sinks::Pipeline& pipeline = logger->pipeline();
    pipeline.sinks().clear();
    pipeline.sinks().add(m_sinks);
    pipeline.filters().clear();
    pipeline.filters().add(m_filters);
    pipeline.converters().clear();
    pipeline.converters().add(m_converter);
    pipeline.rateLimiter() =
        std::make_shared<RateLimiter>(repeatsPerSecond, std::chrono::seconds(1), std::move(clock));

    // Ready before the hand-over, so the waiting records go through the sinks and filters just
    // installed.
    m_holder->setReady();
    // What was logged before, such as the single-instance guard's lines.
    Internal::ModuleLogger::handOverWaiting();
    // Made last, so Qt messages arrive only once the pipeline is complete.
    m_qtAdapter = std::make_unique<QtQmlAdapter>(false);
}

LogSetup::~LogSetup()
{
    // The adapter goes first, so no Qt message reaches a logger that is being torn down; the
    // holder goes before the sinks and filters it shares.
    m_qtAdapter.reset();
    m_holder.reset();
    m_converter.reset();
    m_filters.reset();
    m_sinks.reset();
}

} // namespace velt
