/*
 * Captures every Qt log message into one static list while an instance lives: the constructor
 * empties the list and installs a handler that appends type, category and text, and the destructor
 * puts back the handler that was there before.
 */
#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// Records every message, with its type and category, while it lives.
class MessageLog
{
public:
    struct Message
    {
        QtMsgType type;
        QString category;
        QString text;
    };

    MessageLog()
    {
        s_messages.clear();
        m_previous = qInstallMessageHandler(&MessageLog::handler);
    }
    ~MessageLog() { qInstallMessageHandler(m_previous); }

    QVector<Message> messages() const { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        s_messages.append({type, QString::fromLatin1(context.category), text});
    }

    // Static because a QtMessageHandler is a plain function with no object to reach, so all
    // instances share this list.
    static inline QVector<Message> s_messages;
    QtMessageHandler m_previous = nullptr;
};
