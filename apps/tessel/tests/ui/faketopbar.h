#pragma once

#include <QAbstractListModel>
#include <QJsonValue>
#include <QObject>
#include <QStringList>
#include <QVariant>

#include <optional>

// The set-ups as the top bar, the close checks and the save prompt see
// them: a list whose rows and current index a test sets, and every call
// that would store or apply something kept as a line of text, in order.
// The snapshot is reported applied when the test says so, or at once
// inside the call with appliesAtOnce.
class FakeSnapshotsController : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int currentIdx READ currentIdx WRITE setCurrentIdx NOTIFY currentIdxChanged)
    Q_PROPERTY(bool hasSnapshots READ hasSnapshots WRITE setHasSnapshots NOTIFY hasSnapshotsChanged)
    Q_PROPERTY(
        QString currentName READ getCurrentName WRITE setCurrentName NOTIFY currentNameChanged)
    Q_PROPERTY(bool appliesAtOnce MEMBER m_appliesAtOnce)
    Q_PROPERTY(QStringList calls MEMBER m_calls NOTIFY callsChanged)

public:
    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(m_names.size());
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_names.size() || role != Qt::DisplayRole)
            return {};
        return m_names.at(index.row());
    }

    QHash<int, QByteArray> roleNames() const override { return {{Qt::DisplayRole, "displayRole"}}; }

    int currentIdx() const { return m_currentIdx; }
    bool hasSnapshots() const { return m_hasSnapshots; }

    void setHasSnapshots(bool value)
    {
        m_hasSnapshots = value;
        Q_EMIT hasSnapshotsChanged(m_hasSnapshots);
    }

    // A name shown whatever the rows hold, until the next reset.
    void setCurrentName(const QString& value)
    {
        m_currentName = value;
        Q_EMIT currentNameChanged();
    }

    // No names: only the placeholder row, as without stored set-ups.
    Q_INVOKABLE void reset(const QStringList& names, int currentIdx)
    {
        beginResetModel();
        m_hasSnapshots = !names.isEmpty();
        m_names = m_hasSnapshots ? names : QStringList{QStringLiteral("< No saved setups >")};
        m_currentIdx = currentIdx;
        endResetModel();
        m_currentName.reset();
        m_appliesAtOnce = false;
        m_calls.clear();
        Q_EMIT hasSnapshotsChanged(m_hasSnapshots);
        Q_EMIT currentIdxChanged(m_currentIdx);
        Q_EMIT currentNameChanged();
        Q_EMIT callsChanged();
    }

    // Keeps the rows.
    Q_INVOKABLE void reset()
    {
        m_appliesAtOnce = false;
        clearCalls();
    }

    Q_INVOKABLE void clearCalls()
    {
        m_calls.clear();
        Q_EMIT callsChanged();
    }

    Q_INVOKABLE void finishApply() { Q_EMIT snapshotApplied(); }
    Q_INVOKABLE void failSave() { Q_EMIT saveFailed(); }

    Q_INVOKABLE void applyCurrentSnapshot() { record(QStringLiteral("applyCurrentSnapshot")); }
    Q_INVOKABLE void applyLastSettings() { record(QStringLiteral("applyLastSettings")); }
    Q_INVOKABLE QJsonValue lastSettings() const { return {}; }
    Q_INVOKABLE void makeSnapshot(const QString& name)
    {
        record(QStringLiteral("makeSnapshot ") + name);
    }
    Q_INVOKABLE void updateSnapshot() { record(QStringLiteral("updateSnapshot")); }
    Q_INVOKABLE void renameSnapshot(const QString& name)
    {
        record(QStringLiteral("renameSnapshot ") + name);
    }
    Q_INVOKABLE void remove() { record(QStringLiteral("remove")); }
    Q_INVOKABLE QString generateNewName() const { return QStringLiteral("New Snapshot (fake)"); }
    Q_INVOKABLE QString getCurrentName() const
    {
        if (m_currentName)
            return *m_currentName;
        return m_currentIdx >= 0 && m_currentIdx < m_names.size() ? m_names.at(m_currentIdx)
                                                                  : QString();
    }

public Q_SLOTS:
    void setCurrentIdx(int value, bool doLoad)
    {
        record(QStringLiteral("setCurrentIdx %1%2").arg(value).arg(doLoad ? "" : " false"));
        if (value == m_currentIdx)
            return;
        m_currentIdx = value;
        Q_EMIT currentIdxChanged(m_currentIdx);
        Q_EMIT currentNameChanged();
    }
    void setCurrentIdx(int value) { setCurrentIdx(value, true); }

Q_SIGNALS:
    void currentIdxChanged(int currentIdx);
    void hasSnapshotsChanged(bool hasSnapshots);
    void currentNameChanged();
    void snapshotApplied();
    void saveFailed();
    void callsChanged();

private:
    void record(const QString& call)
    {
        m_calls.append(call);
        Q_EMIT callsChanged();
        if (m_appliesAtOnce)
            Q_EMIT snapshotApplied();
    }

    QStringList m_names{QStringLiteral("< No saved setups >")};
    int m_currentIdx = 0;
    bool m_hasSnapshots = false;
    std::optional<QString> m_currentName;
    bool m_appliesAtOnce = false;
    QStringList m_calls;
};

// Answers whether there are unsaved changes as a test sets it, and counts
// the questions.
class FakeStateChangeTracker : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool changes MEMBER m_changes NOTIFY changesChanged)
    Q_PROPERTY(int questions MEMBER m_questions NOTIFY questionsChanged)

public:
    Q_INVOKABLE bool hasStateChanges()
    {
        ++m_questions;
        Q_EMIT questionsChanged();
        return m_changes;
    }

Q_SIGNALS:
    void changesChanged();
    void questionsChanged();

private:
    bool m_changes = false;
    int m_questions = 0;
};

// The update check's outcome as a test sets it: an object with the
// "infoUrl" of the newer release, or undefined.
class FakeSwUpdateNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant updateAvailable READ updateAvailable WRITE setUpdateAvailable NOTIFY
                   updateAvailableChanged)

public:
    QVariant updateAvailable() const { return m_updateAvailable; }
    void setUpdateAvailable(const QVariant& value)
    {
        m_updateAvailable = value;
        Q_EMIT updateAvailableChanged(m_updateAvailable);
    }

Q_SIGNALS:
    void updateAvailableChanged(QVariant updateAvailable);

private:
    QVariant m_updateAvailable;
};
