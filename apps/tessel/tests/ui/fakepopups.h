#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stand-ins for what the window-wide popups read and call, with every state
// writable and every call kept, so that a test can force and check them.
class FakeAnalyticsSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isAnalyticsEnabled READ isAnalyticsEnabled WRITE setAnalyticsEnabled NOTIFY
                   isAnalyticsEnabledChanged)
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY isAnalyticsEnabledChanged)

public:
    bool isAnalyticsEnabled() const { return m_enabled; }
    bool hasValue() const { return m_hasValue; }

    void setAnalyticsEnabled(bool enabled)
    {
        m_enabled = enabled;
        m_hasValue = true;
        Q_EMIT isAnalyticsEnabledChanged(enabled);
    }

    // Back to a first start: nothing stored.
    Q_INVOKABLE void reset()
    {
        m_enabled = false;
        m_hasValue = false;
        Q_EMIT isAnalyticsEnabledChanged(false);
    }

Q_SIGNALS:
    void isAnalyticsEnabledChanged(bool enabled);

private:
    bool m_enabled = false;
    bool m_hasValue = false;
};

// Keeps the applying calls; reports the snapshot applied when the test says
// so, or at once inside the call with appliesAtOnce.
class FakeSnapshotsController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool hasSnapshots MEMBER m_hasSnapshots NOTIFY hasSnapshotsChanged)
    Q_PROPERTY(QString currentName MEMBER m_currentName NOTIFY currentNameChanged)
    Q_PROPERTY(bool appliesAtOnce MEMBER m_appliesAtOnce)
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY callsChanged)

public:
    Q_INVOKABLE void applyCurrentSnapshot() { record(QStringLiteral("applyCurrentSnapshot")); }
    Q_INVOKABLE void applyLastSettings() { record(QStringLiteral("applyLastSettings")); }
    Q_INVOKABLE void updateSnapshot() { record(QStringLiteral("updateSnapshot")); }

    Q_INVOKABLE void reset()
    {
        m_appliesAtOnce = false;
        m_calls.clear();
        Q_EMIT callsChanged();
    }

    Q_INVOKABLE void finishApply() { Q_EMIT snapshotApplied(); }

Q_SIGNALS:
    void hasSnapshotsChanged(bool hasSnapshots);
    void currentNameChanged();
    void callsChanged();
    void snapshotApplied();

private:
    void record(const QString& call)
    {
        m_calls.append(call);
        Q_EMIT callsChanged();
        if (m_appliesAtOnce)
            Q_EMIT snapshotApplied();
    }

    bool m_hasSnapshots = true;
    QString m_currentName;
    bool m_appliesAtOnce = false;
    QStringList m_calls;
};

// Receives what Qt.openUrlExternally would hand to the browser.
class OpenedUrls : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList urls MEMBER m_urls NOTIFY urlsChanged)

public:
    OpenedUrls()
    {
        for (const auto scheme : {"http", "https"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
    }

    ~OpenedUrls() override
    {
        for (const auto scheme : {"http", "https"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    }

    Q_INVOKABLE void clear()
    {
        m_urls.clear();
        Q_EMIT urlsChanged();
    }

public Q_SLOTS:
    void open(const QUrl& url)
    {
        m_urls.append(url.toString());
        Q_EMIT urlsChanged();
    }

Q_SIGNALS:
    void urlsChanged();

private:
    QStringList m_urls;
};
