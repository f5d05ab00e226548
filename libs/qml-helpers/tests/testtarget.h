#pragma once

#include <QObject>
#include <QVariant>
#include <QtQml>

// A property holder that records every write it receives and notifies
// only real changes, as controller properties do. "silent" has no notify
// signal.
class TestTarget : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant v READ v WRITE setV NOTIFY vChanged)
    Q_PROPERTY(QVariant silent READ silent WRITE setSilent)
public:
    using QObject::QObject;

    static void registerTypes() { qmlRegisterType<TestTarget>("TesselTest", 1, 0, "TestTarget"); }

    QVariant v() const { return m_v; }
    void setV(const QVariant& v)
    {
        written << v;
        if (m_v.userType() == v.userType() && m_v == v)
            return;
        m_v = v;
        emit vChanged();
    }

    QVariant silent() const { return m_silent; }
    void setSilent(const QVariant& silent) { m_silent = silent; }

    QVariantList written;

signals:
    void vChanged();

private:
    QVariant m_v;
    QVariant m_silent;
};
