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

// The set-ups the save prompt reads are faked in faketopbar.h.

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
