#pragma once

// Reading what the update check logged: its own records, one module at a
// time, and the Qt messages of the JSON validator.

#include <tessel_test/logcapture.h>

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace SwUpdateTest {

// "<severity letter> <message>" of every record of module, in order.
inline std::vector<std::string> logOf(const std::string& module)
{
    tessel_test::LogCapture& log = tessel_test::LogCapture::instance();
    const std::vector<std::string> messages = log.messages();
    const std::vector<std::string> modules = log.modules();
    const std::vector<Logging::Severity> severities = log.severities();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (modules.at(i) != module)
            continue;
        static const char letters[] = "VDIWEC";
        const auto severity = static_cast<std::size_t>(severities.at(i));
        lines.push_back(std::string(1, severity < 6 ? letters[severity] : '?') + ' ' +
                        messages.at(i));
    }
    return lines;
}

// Keeps the critical Qt messages written while it lives, white space
// simplified.
class QtCriticalMessages
{
public:
    QtCriticalMessages()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&QtCriticalMessages::handle);
    }
    ~QtCriticalMessages() { qInstallMessageHandler(m_previous); }

    QStringList messages() const { return s_messages; }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (type == QtCriticalMsg)
            s_messages.append(message.simplified());
    }

    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};

} // namespace SwUpdateTest
