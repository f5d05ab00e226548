#pragma once

#include <tessel_test/eventloop.h>
#include <tessel_test/printers.h>
#include <oca/ocp1.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace oca_test {

// "3b 00 01" -> the bytes; blanks are ignored.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

template <typename T>
QByteArray encode(const T& value)
{
    return Ocp1::encodePdu(value);
}

// Decodes a T from bytes and reports how many bytes were consumed.
template <typename T>
T decode(const QByteArray& bytes, qint64* consumed = nullptr, QDataStream::Status* status = nullptr)
{
    QDataStream stream(bytes);
    Ocp1::configureStream(stream);
    T value;
    stream >> value;
    if (consumed)
        *consumed = bytes.size() - Ocp1::bytesLeft(stream);
    if (status)
        *status = stream.status();
    return value;
}

using tessel_test::waitFor;

// Collects the log lines of one logging category while it lives, with
// every level of that category switched on.
class CategoryLog
{
public:
    explicit CategoryLog(const char* category)
        : m_category(category)
    {
        s_current = this;
        QLoggingCategory::setFilterRules(QStringLiteral("%1=true").arg(QLatin1String(category)));
        m_previous = qInstallMessageHandler(&CategoryLog::handle);
    }
    ~CategoryLog()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_current = nullptr;
    }
    CategoryLog(const CategoryLog&) = delete;
    CategoryLog& operator=(const CategoryLog&) = delete;

    QStringList lines(QtMsgType type) const
    {
        QStringList result;
        for (const auto& entry : m_entries) {
            if (entry.first == type)
                result.append(entry.second);
        }
        return result;
    }
    QStringList warnings() const { return lines(QtWarningMsg); }
    QStringList debugLines() const { return lines(QtDebugMsg); }
    QStringList infoLines() const { return lines(QtInfoMsg); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (s_current && context.category && s_current->m_category == context.category)
            s_current->m_entries.append({type, text});
    }

    static inline CategoryLog* s_current = nullptr;
    const QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
    QList<QPair<QtMsgType, QString>> m_entries;
};

// The OCP.1 library's own category.
class OcaServerLog : public CategoryLog
{
public:
    OcaServerLog()
        : CategoryLog("ocaserver")
    {
    }
};

// Qt's default category, where qWarning() and qInfo() write.
class DefaultLog : public CategoryLog
{
public:
    DefaultLog()
        : CategoryLog("default")
    {
    }
};

} // namespace oca_test
