/*
 * Gives QML tests objects with the properties, signals and enumerations that the controls read
 * from "CppTypes", each state kept in a plain member a test can assign. A QML write to a MEMBER
 * property goes straight into the field and fires its notify signal. Invokable actions such as
 * aboutToShutDown and updateScheduledDevices only count or log their calls, so a test can check
 * that a control asked for an action while nothing else changes. The device-list object keeps two
 * QStandardItemModel instances whose role names are fixed at construction; tests fill rows by role
 * name and read back what the pane wrote through setData.
 */
#pragma once

#include <QObject>
#include <QSettings>
#include <QStandardItemModel>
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
    Q_PROPERTY(int shutDownCalls MEMBER m_shutDownCalls NOTIFY shutDownCallsChanged)

public:
    Q_INVOKABLE void aboutToShutDown()
    {
        // Only counts the call; busy and everything else stay as the test left them, so a test
        // compares shutDownCalls before and after the action.
        ++m_shutDownCalls;
        Q_EMIT shutDownCallsChanged();
    }

Q_SIGNALS:
    void busyChanged();
    void shutDownCallsChanged();

private:
    bool m_busy = false;
    int m_shutDownCalls = 0;
};

// The application's stored settings as the QML side leaves them, for
// tests that look at them or prepare them before a start.
class TestSettings : public QObject
{
    Q_OBJECT

public:
    // Each call builds a fresh QSettings, so these methods act on whatever organisation,
    // application name, format and path the process has set up by then. clear() removes every key
    // of that store.
    Q_INVOKABLE void clear() { QSettings().clear(); }
    Q_INVOKABLE QVariant value(const QString& key) const { return QSettings().value(key); }
    Q_INVOKABLE bool contains(const QString& key) const { return QSettings().contains(key); }
    Q_INVOKABLE void setValue(const QString& key, const QVariant& value)
    {
        QSettings().setValue(key, value);
    }
};

// The enumeration holders the device lists register, with the same values.
class FakeDevicesListSections : public QObject
{
    Q_OBJECT

public:
    enum Sections { FwUpdateScheduled = 0, Missing = 1, InSystem = 2, Available = 3, NotShown = 4 };
    Q_ENUM(Sections)
};

class FakeDeviceState : public QObject
{
    Q_OBJECT

public:
    enum State {
        NotInitialized = 0,
        Initializing = 1,
        IsReady = 2,
        ConnectingError = 3,
        InitializingError = 4,
        SendCommandError = 5
    };
    Q_ENUM(State)
};

// The sorted and the offline lists as plain item models whose rows a test
// adds by role name; the pane writes back through setData as on the real
// models.
class FakeExtendedDevicesLists : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* sorted READ sorted CONSTANT)
    Q_PROPERTY(QAbstractItemModel* offlineInSystem READ offlineInSystem CONSTANT)

public:
    FakeExtendedDevicesLists()
    {
        // The list order fixes the role numbers: name i gets Qt::UserRole + 1 + i, so listSection
        // is UserRole + 1 and canonicalName is UserRole + 15.
        const QStringList names{QStringLiteral("listSection"),
                                QStringLiteral("source"),
                                QStringLiteral("uid"),
                                QStringLiteral("displayName"),
                                QStringLiteral("displayNameCache"),
                                QStringLiteral("deviceState"),
                                QStringLiteral("needsFwUpdate"),
                                QStringLiteral("fwUpdateState"),
                                QStringLiteral("isIdentification"),
                                QStringLiteral("showInfo"),
                                QStringLiteral("serialNumber"),
                                QStringLiteral("ip"),
                                QStringLiteral("deviceModel"),
                                QStringLiteral("fwDate"),
                                QStringLiteral("canonicalName")};
        QHash<int, QByteArray> roles;
        for (int i = 0; i < names.size(); ++i)
            roles.insert(Qt::UserRole + 1 + i, names.at(i).toUtf8());
        m_sorted.setItemRoleNames(roles);
        // The offline list has only a uid role at Qt::UserRole + 1; its rows are counted rather
        // than filled (see setOfflineCount).
        m_offline.setItemRoleNames({{Qt::UserRole + 1, "uid"}});
    }

    QAbstractItemModel* sorted() { return &m_sorted; }
    QAbstractItemModel* offlineInSystem() { return &m_offline; }

    Q_INVOKABLE void clear()
    {
        m_sorted.clear();
        m_offline.clear();
    }

    Q_INVOKABLE void addRow(const QVariantMap& values)
    {
        // Each row is one item in one column. Every known role is set from the map by its name. A
        // name missing from the map stores an invalid QVariant, so addRow({uid: "a"}) leaves
        // displayName and the other roles undefined in QML. Map keys that match no role are
        // ignored.
        auto item = new QStandardItem;
        const QHash<int, QByteArray> roles = m_sorted.roleNames();
        for (auto it = roles.cbegin(); it != roles.cend(); ++it)
            item->setData(values.value(QString::fromUtf8(it.value())), it.key());
        m_sorted.appendRow(item);
    }

    Q_INVOKABLE QVariant rowValue(int row, const QString& role) const
    {
        // An unknown role name makes QHash::key return 0, the display role, which addRow never
        // sets. A row outside the model gives an invalid index. Both cases return an invalid
        // QVariant.
        return m_sorted.index(row, 0).data(m_sorted.roleNames().key(role.toUtf8()));
    }

    // Trims rows from the end or appends empty items until the count matches; a count of 0 or
    // below leaves the list empty. Example: with 3 rows, setOfflineCount(1) removes rows 2 and
    // then 1.
    Q_INVOKABLE void setOfflineCount(int count)
    {
        while (m_offline.rowCount() > count)
            m_offline.removeRow(m_offline.rowCount() - 1);
        while (m_offline.rowCount() < count)
            m_offline.appendRow(new QStandardItem);
    }

private:
    QStandardItemModel m_sorted;
    QStandardItemModel m_offline;
};

// Keeps the calls the pane makes on the panels model.
class FakePluginsListModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY callsChanged)

public:
    Q_INVOKABLE void addItem(const QVariant& uid) { record(QStringLiteral("add "), uid); }
    Q_INVOKABLE void removeItem(const QVariant& uid) { record(QStringLiteral("remove "), uid); }

Q_SIGNALS:
    void callsChanged();

private:
    // Calls are kept in order as "add <uid>" or "remove <uid>", using QVariant::toString of the
    // argument. A repeated uid is appended again.
    void record(const QString& what, const QVariant& uid)
    {
        m_calls.append(what + uid.toString());
        Q_EMIT callsChanged();
    }

    QStringList m_calls;
};

class FakeFwUpdateController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool updateAvailable MEMBER m_updateAvailable NOTIFY updateAvailableChanged)
    Q_PROPERTY(bool updateInProgress MEMBER m_updateInProgress NOTIFY updateInProgressChanged)
    Q_PROPERTY(int updateCalls MEMBER m_updateCalls NOTIFY updateCallsChanged)
    Q_PROPERTY(QStringList updateFailedDevices MEMBER m_updateFailedDevices NOTIFY
                   updateFailedDevicesChanged)

public:
    Q_INVOKABLE void updateScheduledDevices()
    {
        // Only counts the request; updateAvailable, updateInProgress and updateFailedDevices
        // change only when something assigns them.
        ++m_updateCalls;
        Q_EMIT updateCallsChanged();
    }

Q_SIGNALS:
    void updateAvailableChanged();
    void updateInProgressChanged();
    void updateCallsChanged();
    void updateFinished(bool success);
    void updateFailedDevicesChanged();

private:
    bool m_updateAvailable = false;
    bool m_updateInProgress = false;
    int m_updateCalls = 0;
    QStringList m_updateFailedDevices;
};
