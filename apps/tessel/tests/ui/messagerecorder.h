#pragma once

#include <QObject>
#include <QStringList>
#include <QtGlobal>

// The messages Qt and the QML console write, for tests that read the lines
// the grid logs or must see no warning; every message still reaches the
// previous handler.
class MessageRecorder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList messages READ messages NOTIFY messagesChanged)

public:
    MessageRecorder() { s_instance = this; }
    ~MessageRecorder() override
    {
        if (m_installed)
            qInstallMessageHandler(m_previous);
        s_instance = nullptr;
    }

    QStringList messages() const { return m_messages; }

    // Starts recording on the first call: the test library installs its
    // own handler once the tests begin.
    Q_INVOKABLE void clear()
    {
        if (!m_installed) {
            m_previous = qInstallMessageHandler(&MessageRecorder::handle);
            m_installed = true;
        }
        m_messages.clear();
        m_qmlWarnings.clear();
        Q_EMIT messagesChanged();
    }

    // The recorded warnings and worse that come from QML: the engine's
    // binding errors and the scripts' own; not those of the platform.
    Q_INVOKABLE QStringList qmlWarnings() const { return m_qmlWarnings; }

    // The recorded messages that begin with prefix.
    Q_INVOKABLE QStringList startingWith(const QString& prefix) const
    {
        QStringList found;
        for (const QString& message : m_messages) {
            if (message.startsWith(prefix))
                found.append(message);
        }
        return found;
    }

Q_SIGNALS:
    void messagesChanged();

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
    {
        if (s_instance) {
            s_instance->m_messages.append(message);
            if (type != QtDebugMsg && type != QtInfoMsg && fromQml(context, message))
                s_instance->m_qmlWarnings.append(message);
            if (s_instance->m_previous)
                s_instance->m_previous(type, context, message);
        }
    }

    static bool fromQml(const QMessageLogContext& context, const QString& message)
    {
        const auto isQmlUrl = [](const QString& text) {
            return text.startsWith(QLatin1String("qrc:")) ||
                text.startsWith(QLatin1String("file:"));
        };
        return (context.file && isQmlUrl(QString::fromUtf8(context.file))) || isQmlUrl(message);
    }

    inline static MessageRecorder* s_instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    bool m_installed = false;
    QStringList m_messages;
    QStringList m_qmlWarnings;
};
