#pragma once

#include <QObject>

// A watched object: one notified property and one that never notifies.
class Target : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY valueChanged)
    Q_PROPERTY(int silent MEMBER m_silent)

public:
    explicit Target(int value = 0, QObject* parent = nullptr)
        : QObject(parent)
        , m_value(value)
        , m_silent(value)
    {
    }

    int value() const { return m_value; }
    void setValue(int value)
    {
        m_silent = value;
        if (m_value == value)
            return;
        m_value = value;
        Q_EMIT valueChanged(value);
    }

    // Emits the notification without a change.
    void renotify() { Q_EMIT valueChanged(m_value); }

Q_SIGNALS:
    void valueChanged(int value);

private:
    int m_value;
    int m_silent;
};
