/*
 * Feeds Qt's message handler output into the logging library. The constructor registers the
 * adapter as the singleton instance and installs messageOutput in place of the earlier handler,
 * which the destructor puts back. Each message reaches handle through that instance and becomes a
 * record that asks for a flush. The record goes to the default logger when one is ready. With
 * forward set, the message also goes on to the earlier handler.
 */
#include <logging/qtqmladapter.h>

#include <atomic>

namespace Logging {

struct QtQmlAdapter::Private
{
    explicit Private(bool forward)
        : forward(forward)
    {
    }

    Internal::ModuleLogger moduleLogger{"QtQmlAdapter"};
    const bool forward;
    QtMessageHandler previousHandler = nullptr;
    // Set when a message had to be dropped; cleared when the kept notices
    // are sent on.
    std::atomic<bool> messagesLost{false};
};

QtQmlAdapter::QtQmlAdapter(bool forward)
    : Internal::Singleton<QtQmlAdapter>(this)
{
    // When Private cannot be made, the registration done by the base constructor is undone before
    // the exception is rethrown.
    try {
        d = std::make_unique<Private>(forward);
    } catch (...) {
        clearInstance();
        throw;
    }
    d->previousHandler = qInstallMessageHandler(&QtQmlAdapter::messageOutput);
}

QtQmlAdapter::~QtQmlAdapter()
{
    qInstallMessageHandler(d->previousHandler);
}

QtMessageHandler QtQmlAdapter::getBackHandler() const noexcept
{
    return d->previousHandler;
}

Severity QtQmlAdapter::severityOf(QtMsgType type) noexcept
{
    switch (type) {
    case QtDebugMsg:
        return Debug;
    case QtWarningMsg:
        return Warn;
    case QtCriticalMsg:
        return Error;
    case QtFatalMsg:
        return Critical;
    case QtInfoMsg:
        return Info;
    }
    // Reached only for a value outside the listed message types; such messages are logged as
    // Debug.
    return Debug;
}

void QtQmlAdapter::messageOutput(QtMsgType type, const QMessageLogContext& context,
                                 const QString& text)
{
    if (QtQmlAdapter* adapter = instance())
        adapter->handle(type, context, text);
}

void QtQmlAdapter::handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // The context's file and function can be null; empty strings take their place, so the record
    // never holds a null source path.
    const char* file = context.file ? context.file : "";
    Record record = Record::create(severityOf(type), context.line, file, Internal::fileNameOf(file),
                                   context.function ? context.function : "");
    record.setModuleName(context.category);
    record.flagsOn(Record::Flush);
    const QByteArray utf8 = text.toUtf8();
    // The text goes in raw, so it is never quoted or separated.
    record.appendRaw(utf8.constData(), std::size_t(utf8.size()));

    if (const auto logger = Internal::DefaultLoggerHolder::readyLogger()) {
        // After a loss, the module logger first gets a bare record that asks only for a flush,
        // without writing anything, and then the message is passed on.
        if (d->messagesLost.exchange(false))
            d->moduleLogger.addRecord(Record::create(Record::Flush | Record::NoWrite));
        logger->addRecord(std::move(record));
    } else {
        d->messagesLost = true;
        Record notice = Record::create(Error, __LINE__, __FILE__, Internal::fileNameOf(__FILE__),
                                       "messageOutput");
        std::move(notice) << "Can't send log message!";
        d->moduleLogger.addRecord(std::move(notice));
    }

    if (d->forward && d->previousHandler)
        d->previousHandler(type, context, text);
}

} // namespace Logging
