#pragma once

#include <QObject>
#include <QSettings>
#include <QVariant>

// Stand-ins for the native singletons the controls read from "CppTypes",
// with every state writable so that a test can force it.
class FakeAudioSystemSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int mode MEMBER m_mode NOTIFY modeChanged)
    Q_PROPERTY(int voicing MEMBER m_voicing NOTIFY voicingChanged)
    Q_PROPERTY(bool sleepState MEMBER m_sleepState NOTIFY sleepStateChanged)
    Q_PROPERTY(bool blocked MEMBER m_blocked NOTIFY blockedChanged)
    Q_PROPERTY(bool busy MEMBER m_busy NOTIFY busyChanged)

Q_SIGNALS:
    void modeChanged();
    void voicingChanged();
    void sleepStateChanged();
    void blockedChanged();
    void busyChanged();

private:
    int m_mode = 1;
    int m_voicing = 0;
    bool m_sleepState = false;
    bool m_blocked = false;
    bool m_busy = false;
};

class FakeAudioSystemController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy MEMBER m_busy NOTIFY busyChanged)

Q_SIGNALS:
    void busyChanged();

private:
    bool m_busy = false;
};

// The application's stored settings as the QML side leaves them, for
// tests that look at them or prepare them before a start.
class TestSettings : public QObject
{
    Q_OBJECT

public:
    Q_INVOKABLE void clear() { QSettings().clear(); }
    Q_INVOKABLE QVariant value(const QString& key) const { return QSettings().value(key); }
    Q_INVOKABLE bool contains(const QString& key) const { return QSettings().contains(key); }
    Q_INVOKABLE void setValue(const QString& key, const QVariant& value)
    {
        QSettings().setValue(key, value);
    }
};
