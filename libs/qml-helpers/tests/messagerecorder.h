/*
 * Captures the text of Qt log messages of one type while an instance lives: the constructor stores
 * the type, empties the static list and installs the handler, and the destructor restores the
 * previous handler. Messages of other types are dropped, not passed on.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Records the messages of one severity while it lives.
class MessageRecorder
{
public:
    explicit MessageRecorder(QtMsgType type)
    {
        s_type = type;
        s_messages.clear();
        m_previous = qInstallMessageHandler(&MessageRecorder::handler);
    }
    ~MessageRecorder() { qInstallMessageHandler(m_previous); }

    QStringList messages() const { return s_messages; }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type == s_type)
            s_messages << text;
    }

    static inline QtMsgType s_type = QtDebugMsg;
    static inline QStringList s_messages;
    QtMessageHandler m_previous = nullptr;
};
