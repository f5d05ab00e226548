#pragma once

#include <logging/modulelogger.h>

#include <QString>
#include <QtGlobal>

#include <memory>

namespace Logging {

// Routes Qt's and QML's messages into the default logger while it exists.
// Each message becomes a record of the message's category, written and
// flushed at once. While no logger is ready the message is dropped and an
// Error notice "Can't send log message!" of module "QtQmlAdapter" is kept
// instead. One adapter at a time.
class QtQmlAdapter : public Internal::Singleton<QtQmlAdapter>
{
public:
    // forward: also hand every message to the handler installed before.
    explicit QtQmlAdapter(bool forward);
    ~QtQmlAdapter();

    static void messageOutput(QtMsgType type, const QMessageLogContext& context,
                              const QString& text);
    static Severity severityOf(QtMsgType type) noexcept;

    QtMessageHandler getBackHandler() const noexcept;

private:
    void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace Logging
